#pragma once
// The paving loop of a run, one for both dimensions: the domain is paved by
// bisection at the split ratio, each piece wider than the precision is painted
// by the degree its test finds or cut in two, the pieces at the precision are
// kept as small boxes and checked last. Which tests, classic or certified, is
// the engine's business (degree/engine.h); the loop hands each piece's notes
// to its halves' tests.
//
// One dimension: pieces have one component; what is painted, kept as a small
// box or kept as unsplittable is the strip of the piece across the band
// [-precision, precision]. Two dimensions: the pieces themselves.
//
// Faults: a floating-point fault throws floating_point_fault where it happens;
// a stop request throws run_stopped between pieces. In both cases what was
// painted stays, the lists keep what they held, and the final paving lists
// what was not reached.

#include "degree/engine.h"
#include "interval/box.h"
#include "paving/state.h"

namespace quorvane {

/// Throws std::invalid_argument naming the precision unless it is positive: a
/// paving needs one to end.
void check_precision(double precision);

/// Paves `domain` (one or two components, the engine's) at `precision` with
/// the engine's tests, painting on the state's upper plot; empties the small,
/// black and unsplittable boxes first and fills the state's result. A
/// precision that is not positive throws std::invalid_argument before anything
/// changes.
void pave(solver_state& state, double precision, const box& domain, degree_engine& engine, run_observer& observer);

}  // namespace quorvane

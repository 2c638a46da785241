#pragma once
// A run: its set-up (paving/run_setup.h), then the paving of its domain
// (paving/pave.h) with the degree engine of its method. A front end that paves
// on a worker thread calls prepare_run on its own thread, then pave_run on
// the worker; start_run does both.
//
// Faults: a floating-point fault throws floating_point_fault where it happens;
// a stop request throws run_stopped between pieces. In both cases what was
// painted stays and the lists keep what they held.
//
// Inputs that would make a run endless throw std::invalid_argument with a
// message naming the field: a bound that reads as an infinite number
// (prepare_run, before the plots are touched) and a precision that is not
// positive (pave_run, before the lists are emptied). Front ends refuse both
// beforehand (check_run_inputs).

#include "degree/make_engine.h"
#include "interval/box.h"
#include "paving/pave.h"
#include "paving/run_setup.h"
#include "paving/state.h"

namespace quorvane {

/// Paves the domain that prepare_run returned with the given precision and
/// degree method, on state.worker_threads threads with the state's classic
/// engine (degree/make_engine.h). A certified paving of functions it cannot
/// certify (check_certified_function) throws std::invalid_argument before the
/// lists are emptied.
void pave_run(solver_state& state, double precision, const box& domain, run_observer& observer,
              degree_method method = degree_method::classic);

/// The start of a run: empties black_boxes and expression_table, clears the
/// floating-point flags, then sets up and paves a run of settings.dimension
/// with settings.precision and settings.method (nothing for a dimension other
/// than 1 or 2).
void start_run(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer);

}  // namespace quorvane

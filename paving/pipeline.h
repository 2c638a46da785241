#pragma once
// The pipelines of a run and their paving loops.
//
// A run is prepared (bounds read, frames attached and blanked, labels set,
// expressions built, derived, simplified, written as LaTeX, expression table
// filled) and then paved. A front end that paves on a worker thread calls the
// two halves separately; sivia_1d / sivia_2d do both.
//
// Faults: a floating-point fault throws floating_point_fault where it happens;
// a stop request throws run_stopped between pieces. In both cases what was
// painted stays and the lists keep what they held.
//
// Inputs that would make a run endless throw std::invalid_argument with a
// message naming the field: a bound that reads as an infinite number (prepare_*,
// before the plots are touched) and a precision that is not positive (pave_*,
// before the lists are emptied). Front ends refuse both beforehand
// (check_run_inputs).

#include <filesystem>

#include "interval/box.h"
#include "paving/state.h"

namespace quorvane {

/// Where a run paints and writes.
struct run_targets {
    canvas* upper_canvas = nullptr;         ///< the upper plot (the domain, painted by degree)
    canvas* lower_canvas = nullptr;         ///< the lower plot (the image of f)
    std::filesystem::path latex_dir = ".";  ///< where the LaTeX documents go
};

/// Steps of the one-dimensional pipeline up to the paving; returns the domain
/// (one component).
box prepare_1d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer);
/// Paves the one-dimensional domain with the given precision and degree tests.
/// A certified paving of functions it cannot certify (degree/certified/certified.h,
/// check_certified_function) throws std::invalid_argument before the lists
/// are emptied.
void pave_1d(solver_state& state, double precision, const box& domain, run_observer& observer,
             degree_method method = degree_method::classic);
void sivia_1d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
              run_observer& observer);

/// Steps of the two-dimensional pipeline up to the paving; returns the domain
/// (two components).
box prepare_2d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer);
void pave_2d(solver_state& state, double precision, const box& domain, run_observer& observer,
             degree_method method = degree_method::classic);
void sivia_2d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
              run_observer& observer);

/// The start of a run: empties black_boxes and expression_table, clears the
/// floating-point flags and runs the pipeline of settings.dimension (nothing
/// for another value).
void start_run(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer);

}  // namespace quorvane

#pragma once
// The set-up of a run, before its paving: the domain read from the bound
// fields, both plots attached to their canvases and blanked, the lower plot's
// bounds set and shown, the expression table built (the functions as typed,
// their derivatives simplified) and written as LaTeX documents. A front end
// that paves on a worker thread sets a run up on its own thread first.
//
// Faults: a floating-point fault throws floating_point_fault where it happens
// (a domain or band of width 0 faults at the first drawing). A bound that
// reads as an infinite number throws std::invalid_argument naming the field,
// before the plots are touched; front ends refuse it beforehand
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

/// Sets up a run of settings.dimension (1 or 2) from the inputs: empties
/// black_boxes and expression_table, reads the domain into the upper bounds of
/// the settings, starts the state's result, blanks both plots, sets the lower
/// plot's bounds (in one dimension the domain across and [-6, 6] up; in two
/// [-20, 20] x [-4, 40]) and tells the observer, fills the expression table
/// ({f, df/dx}, or {f1, f2, df1/dx, df1/dy, df2/dx, df2/dy}), warns how
/// exponents are read and writes the LaTeX documents (a file that cannot be
/// written is a warning). Returns the domain (1 or 2 components).
box prepare_run(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
                run_observer& observer);

}  // namespace quorvane

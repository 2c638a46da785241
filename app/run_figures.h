#pragma once
// What the figures of a run show around its plots: axes for the world
// rectangle of each plot, the legend of the classes and degrees that occur in
// the final paving, and the run's settings.

#include <string>
#include <vector>

#include "render/figure_info.h"
#include "results/result.h"
#include "paving/state.h"

namespace quorvane {

/// The run's settings as lines of text: the function, then the domain,
/// precision, seed (when known), dimension and method (when there is one).
std::vector<std::string> run_notes(const solver_state& state, const result_context& context);

/// The legend of the final paving: a grey per degree that occurs, then white
/// for degree 0 (two dimensions), white for enclosed, black for undecided and
/// white for not reached, each only when it occurs.
std::vector<legend_entry> paving_legend(const paving_result& result);

/// The upper plot: the domain (x only in one dimension, where the height is
/// the band of the precision), the legend of the paving and the notes.
figure_info upper_plot_figure(const solver_state& state, const result_context& context);
/// The lower plot: its world rectangle, with the legend of the context's image
/// map when it has one and f's markers when `markers` (the mouse readout drew
/// on it), and the notes.
figure_info lower_plot_figure(const solver_state& state, const result_context& context, bool markers);

}  // namespace quorvane

#pragma once
// The mouse readout of the upper plot: world coordinates under the mouse and the
// marker at their image.

#include <optional>
#include <vector>

#include "expression/expression.h"
#include "interval/box.h"
#include "paving/state.h"

namespace quorvane {

struct readout_result {
    double mouse_x = 0;
    double mouse_y = 0;
    /// The marker to paint blue on the lower plot: present once plots_ready is set
    /// and the expression table holds the entries it evaluates (with nodes).
    std::optional<box> marker;
    /// f at the point (one dimension) or f1 and f2 (two), when the marker is there.
    std::optional<double> value1, value2;
};

/// Mouse at pixel (px, py) of a paint box of w x h pixels: sets settings.mouse_x
/// and mouse_y and computes the marker with value_at, for the current dimension.
/// Throws floating_point_fault when the evaluation faults (flags are cleared first).
readout_result mouse_readout(run_settings& settings, const std::vector<expression>& table, int px, int py, int w,
                             int h);

}  // namespace quorvane

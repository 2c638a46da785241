#pragma once
// Tick marks for a plot axis: round values (1, 2 or 5 times a power of ten
// apart) inside a range, with their labels. The window's axes and the saved
// figures both draw these, so that a plot and its figure carry the same ticks.

#include <string>
#include <vector>

namespace quorvane {

struct axis_tick {
    double value;       ///< in [lo, hi]
    std::string label;  ///< fixed-point, "." as separator, never "-0"
};

/// The multiples of step that lie in [lo, hi] (give or take a rounding error,
/// the value then clamped onto the range), in increasing order. The step is the
/// first of 1, 2, 5 or 10 x 10^k at least (hi - lo) / count, so there are about
/// count of them (at most count + 1). Labels have as many decimals as the
/// step needs (0.5 -> one, 2 -> none). Empty when lo >= hi, either is not
/// finite, or count < 1.
std::vector<axis_tick> axis_ticks(double lo, double hi, int count);

}  // namespace quorvane

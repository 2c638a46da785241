#pragma once
// Tick positions for a plot axis: round numbers (1, 2 or 5 times a power of
// ten apart) inside a range.

#include <vector>

namespace quorvane {

/// Multiples of one step of 1, 2 or 5 x 10^k that lie in [lo, hi], give or take
/// a rounding error (in
/// increasing order), the step being the smallest of those that gives at most
/// max_count ticks. Values within a millionth of a step of 0 are exactly 0.
/// Empty when lo >= hi, either is not finite, or max_count < 1.
std::vector<double> axis_ticks(double lo, double hi, int max_count);

}  // namespace quorvane

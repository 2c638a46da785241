#pragma once
// Reading and checking the inputs of a run before it starts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expression/eval/exponent_warnings.h"
#include "expression/expression.h"
#include "expression/names.h"
#include "expression/number_text.h"
#include "paving/state.h"

namespace quorvane {

/// Largest canvas side, in pixels, that a plot is assumed to have when the
/// scale of its frame is checked (the frame keeps its scale in single precision).
inline constexpr int max_canvas_side = 16384;

/// Bounds of a domain must lie within +-max_bound, half the largest double, so
/// that their sum and difference (midpoints, widths) stay finite; so must the
/// precision, whose band [-p, p] is the upper plot's height in one dimension.
double max_bound();

/// The largest gap between two neighbouring doubles within [a, b]: no
/// bisection can make a piece of [a, b] narrower than that near its bound of
/// largest magnitude.
double spacing_of_doubles(double a, double b);

/// The narrowest range a plot frame can show on a canvas of max_canvas_side
/// pixels without its single-precision scale overflowing.
double narrowest_drawable_range();

/// Checks the inputs a run of settings.dimension would read, so that a run that
/// starts can end:
/// - the function text(s) parse without diagnostic, have nodes, and name no
///   variable but x (and y in two dimensions), and their derivatives are
///   within the size limits of derivative_size.h;
/// - the bounds are numbers within +-max_bound(), and the domain along each
///   read axis is wider than 0 and than narrowest_drawable_range();
/// - the precision is a positive number of at most max_bound(), at least the
///   spacing of doubles of each axis (a piece narrower than that cannot be cut,
///   so a finer precision is never reached), and in one dimension at least half
///   narrowest_drawable_range() (the band [-p, p] is drawn);
/// - the dimension is 1 or 2;
/// - for a certified run, the functions are ones it can certify
///   (check_certified_function).
/// The first failure is returned, naming the field; for a precision too fine,
/// the message gives the smallest that works for the domain.
std::optional<input_error> check_run_inputs(const run_settings& settings, const run_inputs& inputs);

/// The checks of check_run_inputs for a certified run that concern the
/// function and its domain (all but the precision's), for the tools that
/// evaluate the map without paving (the preimages of a value).
std::optional<input_error> check_certified_map_inputs(int dimension, const run_inputs& inputs);

}  // namespace quorvane

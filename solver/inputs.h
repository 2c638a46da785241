#pragma once
// Reading and checking the inputs of a run before it starts.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expression/expression.h"
#include "solver/state.h"

namespace quorvane {

/// A refused input: the field as the user sees it ("F1", "x lower bound", ...)
/// and a whole sentence for a person, starting with the field's name.
struct input_error {
    std::string field;
    std::string message;
};

/// A complete decimal number, "." or "," as decimal separator, optional sign and
/// exponent, blanks around it allowed; nothing else ("abc", "3x", "" are refused).
/// Non-finite results are refused.
std::optional<double> parse_number(std::string_view text);

/// The value of the longest leading part of text that reads as a decimal number
/// ("." separator, leading blanks skipped), 0 when there is none: how a run reads
/// a bound that is not a complete number ("3x" reads 3). Out of range gives
/// +-infinity or +-0.
double leading_number(std::string_view text);

/// parse_number(text) when it reads, else leading_number(text).
double read_bound(std::string_view text);

/// Numbers as text: general format, up to 15 significant digits, "." separator
/// (-6 reads "-6", 0.01 reads "0.01").
std::string format_number(double v);

/// A value from the user as a message shows it: in double quotes, cut after
/// about 60 characters with "…" (never inside a UTF-8 character).
std::string echo(std::string_view text);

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

/// A variable of an expression whose name is not one of the run's variables.
struct unknown_name {
    std::string name;
    int column = 0;  ///< 1-based, in the expression's text (0 when unknown)
};

/// The Variable nodes of e named other than x (and y when dimension is 2), in
/// the order of the text. e must have been parsed from e.text.
std::vector<unknown_name> unknown_names(const expression& e, int dimension);

/// Warnings about the Power nodes of e (parsed from e.text) as a run reads
/// them, naming `field` and the column of the "^": an exponent that holds a
/// variable (used as the truncated lower bound of its enclosure over each
/// piece), or a constant one that is not an integer up to rounding (used
/// truncated). The floating-point flags are left as they were.
std::vector<std::string> exponent_warnings(const expression& e, const std::string& field);

}  // namespace quorvane

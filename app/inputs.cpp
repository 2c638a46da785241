/*
 * Decides whether a run may start, through a chain of checks that each return the first
 * input_error or nothing. Function texts come first, then the bounds of each axis, then the
 * precision, then what the certified method accepts. check_axis hands its parsed bounds on as
 * axis_bounds, which check_precision needs, so the domain must be accepted before the precision is
 * judged. The numeric limits keep later midpoints, widths and single-precision plot scales finite.
 */
#include "app/inputs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "degree/certified/certified.h"
#include "expression/derivative_size.h"
#include "expression/expression.h"
#include "expression/names.h"
#include "expression/number_text.h"

namespace quorvane {

namespace {

// Shortest text that reads back as v: a threshold the user may type as shown.
std::string exact_text(double v) {
    char buffer[64];
    // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// Used only in the wording of a message; which names are accepted is decided by unknown_names, so
// a change there has to be repeated here.
constexpr const char* function_list = "sin, cos, tan, atan, sinh, cosh, exp, ln, sqrt, sqr";

std::optional<input_error> check_number(std::string_view text, const std::string& field, double& value) {
    switch (read_complete(text, value)) {
    case number_status::ok:
        return std::nullopt;
    case number_status::empty:
        return input_error{field, field + ": a number is required (the field is empty)"};
    case number_status::not_a_number:
        return input_error{field, field + ": " + echo(text) + " is not a number"};
    case number_status::not_finite:
        return input_error{field, field + ": " + echo(text) + " is too large (not a finite number)"};
    }
    // Reached only for a status outside the four cases; having no default lets the compiler warn
    // when an enumerator is added.
    return input_error{field, field + ": unreadable number"};
}

std::optional<input_error> check_function(const std::string& text, const std::string& field, int dimension) {
    // The order matters: names are looked up only in a text that parsed and has a root, and the
    // derivative size is judged only once every name is known.
    const expression e(text);
    if (!e.diagnostics.empty()) return input_error{field, describe(e.diagnostics.front(), field)};
    if (!e.has_root()) return input_error{field, field + ": the function is empty"};
    const std::vector<unknown_name> unknown = unknown_names(e, dimension);
    if (unknown.empty()) {
        // Decided before the run derives anything or writes a LaTeX file.
        if (auto too_large = derivative_size_error(e, field)) return input_error{field, std::move(*too_large)};
        return std::nullopt;
    }
    const unknown_name& u = unknown.front();
    std::string message = field + ": unknown name \"" + u.name + "\"";
    if (u.column > 0) message += " at column " + std::to_string(u.column);
    std::string lowered = u.name;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Catches a capital typed for a variable: "X" suggests x, while "Y" suggests y only in two
    // dimensions, where y exists.
    if (lowered == "x" || (dimension == 2 && lowered == "y")) message += "; did you mean " + lowered + "?";
    message += dimension == 2 ? " (the variables are x and y; " : " (in one dimension the only variable is x; ";
    message += std::string("the functions are ") + function_list + ")";
    return input_error{field, message};
}

// The bounds of one axis, once they are accepted.
struct axis_bounds {
    double lower = 0, upper = 0;
};

std::optional<input_error> check_axis(const std::string& lower_text, const std::string& upper_text, const char* axis,
                                      axis_bounds& bounds) {
    const std::string lower_field = std::string(axis) + " lower bound";
    const std::string upper_field = std::string(axis) + " upper bound";
    double a = 0, b = 0;
    if (auto error = check_number(lower_text, lower_field, a)) return error;
    if (auto error = check_number(upper_text, upper_field, b)) return error;
    const std::string domain = std::string("the domain [") + axis + "]";
    if (a == b)
        return input_error{upper_field, upper_field + ": " + domain + " has width 0 (both bounds are " +
                                            format_number(a) + ")"};
    // Both bounds can be finite while their difference is not: -1e308 and 1e308 are 2e308 apart,
    // beyond the largest double.
    if (!std::isfinite(std::fabs(b - a)))
        return input_error{upper_field, upper_field + ": " + domain + " is too wide (from " + format_number(a) +
                                            " to " + format_number(b) + ")"};
    // Midpoints add the bounds.
    for (const auto& [v, field] : {std::pair{a, &lower_field}, std::pair{b, &upper_field}})
        if (std::fabs(v) > max_bound())
            return input_error{*field, *field + ": " + format_number(v) +
                                           " is too large for the run's arithmetic (bounds must lie within +-" +
                                           exact_text(max_bound()) + ")"};
    // The same quotient that narrowest_drawable_range searches with, so the smallest width named
    // in the message passes when typed. With 16384 pixels the limit is a width of about 4.8e-35.
    if (!(max_canvas_side / std::fabs(b - a) <= std::numeric_limits<float>::max()))
        return input_error{upper_field, upper_field + ": " + domain + " from " + format_number(a) + " to " +
                                            format_number(b) + " is too narrow to be drawn (its width must be at least " +
                                            exact_text(narrowest_drawable_range()) + ")"};
    // Reversed bounds are accepted and put in order here: 5 and -1 give [-1, 5].
    bounds = {std::min(a, b), std::max(a, b)};
    return std::nullopt;
}

// The precision is reached only where bisection can cut pieces that fine, and
// in one dimension it is the half-height of the upper plot's band.
std::optional<input_error> check_precision(double p, int dimension, const axis_bounds& x, const axis_bounds& y) {
    const std::string field = "Precision";
    // Written as !(p > 0) so that NaN is refused together with zero and negative values.
    if (!(p > 0) || !std::isfinite(p))
        return input_error{field, field + ": must be a positive finite number (it is " + format_number(p) + ")"};
    if (p > max_bound())
        return input_error{field, field + ": " + format_number(p) + " is too large for the run's arithmetic (at most " +
                                      exact_text(max_bound()) + ")"};
    const double spacing_x = spacing_of_doubles(x.lower, x.upper);
    const double spacing_y = dimension == 2 ? spacing_of_doubles(y.lower, y.upper) : 0.0;
    const double band = dimension == 1 ? narrowest_drawable_range() / 2 : 0.0;
    // The coarsest limit wins. For x in [0, 1] in one dimension the spacing is about 1.1e-16 and
    // the band needs only about 2.4e-35, so the spacing decides; the band takes over for domains
    // very close to 0.
    const double smallest = std::max({spacing_x, spacing_y, band});
    if (p >= smallest) return std::nullopt;
    std::string why;
    // In two dimensions band is 0 and the spacings are positive, so this branch is taken only in
    // one dimension.
    if (smallest == band) {
        why = "the band from -p to p of the upper plot would be too narrow to be drawn";
    } else {
        const bool along_x = smallest == spacing_x;
        const axis_bounds& a = along_x ? x : y;
        // Doubles lie farthest apart at the bound of largest magnitude, so that is the place the
        // message names. If both axes tie, x is reported.
        const double m = std::fabs(a.upper) >= std::fabs(a.lower) ? a.upper : a.lower;
        why = std::string("neighbouring doubles are ") + exact_text(smallest) + " apart near " + (along_x ? "x" : "y") +
              " = " + format_number(m) + ", so no piece can be cut finer and the run would never end";
    }
    return input_error{field, field + ": " + format_number(p) + " is too fine for this domain (" + why +
                                  "); the smallest precision that works for this domain is " + exact_text(smallest)};
}

}  // namespace

double max_bound() { return std::numeric_limits<double>::max() / 2; }

double spacing_of_doubles(double a, double b) {
    const double m = std::max(std::fabs(a), std::fabs(b));
    // An infinite spacing makes every finite precision too fine.
    if (std::isnan(m) || std::isinf(m)) return std::numeric_limits<double>::infinity();
    // nextafter(0, 0) is 0 and would report no gap at all, so the smallest positive double stands
    // in.
    if (m == 0) return std::numeric_limits<double>::denorm_min();
    // The gap is taken below m because the interval has no doubles of larger magnitude. At m = 1
    // it is 2^-53, half the gap just above 1.
    return m - std::nextafter(m, 0.0);
}

double narrowest_drawable_range() {
    constexpr double largest_scale = std::numeric_limits<float>::max();
    // This division is rounded, so r may fall just short of the limit; the loop moves up one
    // double at a time until the test holds.
    double r = max_canvas_side / largest_scale;
    while (!(max_canvas_side / r <= largest_scale)) r = std::nextafter(r, std::numeric_limits<double>::infinity());
    return r;
}

namespace {

// The checks of a run but the precision's, giving the domain's bounds.
std::optional<input_error> check_function_and_domain(int dimension, const run_inputs& inputs, axis_bounds& x,
                                                     axis_bounds& y) {
    // Comes first because the checks below compare only with 2 and would treat a dimension of 3
    // like 1.
    if (dimension != 1 && dimension != 2)
        return input_error{"Dimension", "Dimension: must be 1 or 2 (it is " + std::to_string(dimension) + ")"};
    if (auto error = check_function(inputs.f1, "F1", dimension)) return error;
    if (dimension == 2)
        if (auto error = check_function(inputs.f2, "F2", dimension)) return error;
    if (auto error = check_axis(inputs.x_min, inputs.x_max, "x", x)) return error;
    // In one dimension the y texts are not read and y keeps its bounds of 0, so nothing typed
    // there can block a run.
    if (dimension == 2)
        if (auto error = check_axis(inputs.y_min, inputs.y_max, "y", y)) return error;
    return std::nullopt;
}

std::optional<input_error> check_certified_functions(int dimension, const run_inputs& inputs) {
    if (auto error = check_certified_function(inputs.f1, "F1")) return error;
    if (dimension == 2)
        if (auto error = check_certified_function(inputs.f2, "F2")) return error;
    return std::nullopt;
}

}  // namespace

std::optional<input_error> check_run_inputs(const run_settings& settings, const run_inputs& inputs) {
    const int dimension = settings.dimension;
    axis_bounds x, y;
    if (auto error = check_function_and_domain(dimension, inputs, x, y)) return error;
    if (auto error = check_precision(settings.precision, dimension, x, y)) return error;
    // Comes last, so an error that would stop either method is reported before one that concerns
    // only the certified method.
    if (settings.method == degree_method::certified)
        if (auto error = check_certified_functions(dimension, inputs)) return error;
    return std::nullopt;
}

std::optional<input_error> check_certified_map_inputs(int dimension, const run_inputs& inputs) {
    // The bounds are only needed to run the checks; they are dropped afterwards, since no
    // precision is compared with them.
    axis_bounds x, y;
    if (auto error = check_function_and_domain(dimension, inputs, x, y)) return error;
    return check_certified_functions(dimension, inputs);
}

}  // namespace quorvane

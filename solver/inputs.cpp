/*
 * Turns the texts and settings of a run into checked numbers, or into one message about the first
 * input that is refused. Number texts go through scan_decimal, which rewrites the spelling, then
 * convert, which gives it a value; parse_number insists that the whole text is used, while
 * leading_number takes what it can. check_run_inputs chains the checks, and later ones rely on
 * earlier ones: the precision is compared with axis bounds that are already finite, ordered and
 * apart. In these checks an empty optional means accepted. unknown_names and exponent_warnings
 * walk the nodes of a parsed expression and pair them by index with columns computed from its
 * text.
 */
#include "solver/inputs.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "expression/evaluate.h"
#include "expression/derivative_size.h"
#include "expression/expression.h"
#include "solver/certified.h"

namespace quorvane {

namespace {

// Compares character codes directly, so the result depends neither on the locale nor on whether
// char is signed.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/// A decimal number found at the start of a text: where it ends and its
/// spelling with "." as separator and no "+" sign (what from_chars reads).
struct scanned_number {
    std::size_t end = 0;
    std::string spelling;
};

/// The longest prefix of s that reads as [sign] mantissa [exponent]; the
/// mantissa needs at least one digit, an exponent without digits is left out.
std::optional<scanned_number> scan_decimal(std::string_view s, bool comma_separator) {
    scanned_number out;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') out.spelling += '-';
        ++i;
    }
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        out.spelling += s[i++];
        ++digits;
    }
    // The separator is taken only if a digit stands on at least one side: "5." and ".5" both read,
    // while a lone "." leaves digits at 0 and is rejected below. A second separator ends the scan,
    // so "1.2.3" stops after "1.2".
    if (i < s.size() && (s[i] == '.' || (comma_separator && s[i] == ','))) {
        std::size_t j = i + 1;
        std::string fraction;
        while (j < s.size() && is_digit(s[j])) fraction += s[j++];
        if (digits + fraction.size() > 0) {
            out.spelling += '.';
            out.spelling += fraction;
            digits += fraction.size();
            i = j;
        }
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // Looks ahead with j and moves i only once a digit is found. For "2e+" the end stays at 1,
        // so read_complete refuses the text while leading_number still gives 2.
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
        const std::size_t first = j;
        while (j < s.size() && is_digit(s[j])) exponent += s[j++];
        if (j > first) {
            out.spelling += exponent;
            i = j;
        }
    }
    out.end = i;
    return out;
}

/// Value of a spelling made by scan_decimal. Out of range gives +-infinity
/// (too large) or +-0 (too small), as strtod would.
double convert(const std::string& spelling) {
    double v = 0;
    const char* first = spelling.data();
    const char* last = first + spelling.size();
    const auto result = std::from_chars(first, last, v);
    // from_chars leaves v unchanged when the value is out of range and reports overflow and
    // underflow alike, so the digits have to tell them apart.
    if (result.ec != std::errc::result_out_of_range) return v;

    // Decimal exponent of the leading significant digit decides which way it
    // went out of range; the value is far from the limits, so an estimate does.
    const bool negative = spelling[0] == '-';
    long long exponent = 0;
    const std::size_t e = spelling.find('e');
    if (e != std::string::npos) {
        std::size_t k = e + 1;
        bool exponent_negative = false;
        if (k < spelling.size() && (spelling[k] == '+' || spelling[k] == '-')) exponent_negative = spelling[k++] == '-';
        for (; k < spelling.size(); ++k) {
            // Stops accumulating once the exponent reaches a thousand million, so a very long run
            // of digits cannot overflow; the largest value reached is 9,999,999,999.
            if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (spelling[k] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    const std::string mantissa = spelling.substr(negative ? 1 : 0, e == std::string::npos ? std::string::npos
                                                                                           : e - (negative ? 1 : 0));
    const std::size_t point = mantissa.find('.');
    const std::size_t integer_digits = point == std::string::npos ? mantissa.size() : point;
    // Power of ten of the first nonzero digit. In "123.4" it is at k = 0 with 3 integer digits,
    // giving 2; in "0.001" it is at k = 4 with 1 integer digit, giving -3.
    long long leading = 0;
    for (std::size_t k = 0; k < mantissa.size(); ++k) {
        if (mantissa[k] == '.' || mantissa[k] == '0') continue;
        leading = k < integer_digits ? static_cast<long long>(integer_digits - k - 1)
                                     : -static_cast<long long>(k - integer_digits);
        break;
    }
    // "0.001e400" gives 400 - 3 = 397, hence infinity; "12e-400" gives -400 + 1 = -399, hence
    // zero. The sign is put back afterwards, so a tiny negative number becomes -0.
    const double magnitude = exponent + leading < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}

enum class number_status { ok, empty, not_a_number, not_finite };

// A comma is always a decimal separator here: "1,000" reads as 1, and "1,000.5" is refused. A
// number too small for a double is accepted as zero, since that is finite. value is left alone for
// empty and not_a_number, but holds an infinity for not_finite, so callers must look at the status
// first.
number_status read_complete(std::string_view text, double& value) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    const std::string_view core = text.substr(begin, end - begin);
    if (core.empty()) return number_status::empty;
    const auto scanned = scan_decimal(core, true);
    if (!scanned || scanned->end != core.size()) return number_status::not_a_number;
    value = convert(scanned->spelling);
    return std::isfinite(value) ? number_status::ok : number_status::not_finite;
}

// Shortest text that reads back as v: a threshold the user may type as shown.
std::string exact_text(double v) {
    char buffer[64];
    // to_chars writes no terminating null, so the string is built from the end pointer it returns.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// Used only in the wording of the unknown-name message, so it must be kept in step by hand with
// the functions the expression code accepts.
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
    // Not reached for the four statuses above; it gives the path after the switch a return value.
    return input_error{field, field + ": unreadable number"};
}

// Reports one problem at a time, in the order diagnostics, empty expression, unknown names,
// derivative size. The size is examined only when the names are all known.
std::optional<input_error> check_function(const std::string& text, const std::string& field, int dimension) {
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
    // tolower is undefined for negative arguments other than EOF, which bytes beyond ASCII would
    // be where char is signed.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Catches a variable typed in upper case: "X" suggests x. "Y" suggests y only in two
    // dimensions, because y is no variable in one.
    if (lowered == "x" || (dimension == 2 && lowered == "y")) message += "; did you mean " + lowered + "?";
    message += dimension == 2 ? " (the variables are x and y; " : " (in one dimension the only variable is x; ";
    message += std::string("the functions are ") + function_list + ")";
    return input_error{field, message};
}

// The bounds of one axis, once they are accepted.
struct axis_bounds {
    double lower = 0, upper = 0;
};

// The bounds may be given in either order: 5 and -2 are stored as [-2, 5]. The result is written
// only on success, and then lower < upper holds.
std::optional<input_error> check_axis(const std::string& lower_text, const std::string& upper_text, const char* axis,
                                      axis_bounds& bounds) {
    const std::string lower_field = std::string(axis) + " lower bound";
    const std::string upper_field = std::string(axis) + " upper bound";
    double a = 0, b = 0;
    if (auto error = check_number(lower_text, lower_field, a)) return error;
    if (auto error = check_number(upper_text, upper_field, b)) return error;
    const std::string domain = std::string("the domain [") + axis + "]";
    // Must come before the division by the width further down, which would otherwise divide by
    // zero.
    if (a == b)
        return input_error{upper_field, upper_field + ": " + domain + " has width 0 (both bounds are " +
                                            format_number(a) + ")"};
    // Two finite bounds can still have an infinite difference, such as -1.7e308 and 1.7e308.
    if (!std::isfinite(std::fabs(b - a)))
        return input_error{upper_field, upper_field + ": " + domain + " is too wide (from " + format_number(a) +
                                            " to " + format_number(b) + ")"};
    // Midpoints add the bounds.
    for (const auto& [v, field] : {std::pair{a, &lower_field}, std::pair{b, &upper_field}})
        if (std::fabs(v) > max_bound())
            return input_error{*field, *field + ": " + format_number(v) +
                                           " is too large for the run's arithmetic (bounds must lie within +-" +
                                           exact_text(max_bound()) + ")"};
    // The quotient stands for the scale of the plot in pixels per unit. A width of 1e-35 gives
    // about 1.6e39, above the largest float of about 3.4e38, and is refused; 1e-30 passes. The
    // negated comparison would also refuse a NaN.
    if (!(max_canvas_side / std::fabs(b - a) <= std::numeric_limits<float>::max()))
        return input_error{upper_field, upper_field + ": " + domain + " from " + format_number(a) + " to " +
                                            format_number(b) + " is too narrow to be drawn (its width must be at least " +
                                            exact_text(narrowest_drawable_range()) + ")"};
    bounds = {std::min(a, b), std::max(a, b)};
    return std::nullopt;
}

// The precision is reached only where bisection can cut pieces that fine, and
// in one dimension it is the half-height of the upper plot's band.
std::optional<input_error> check_precision(double p, int dimension, const axis_bounds& x, const axis_bounds& y) {
    const std::string field = "Precision";
    // Written as !(p > 0) so that NaN is refused along with zero and negative values.
    if (!(p > 0) || !std::isfinite(p))
        return input_error{field, field + ": must be a positive finite number (it is " + format_number(p) + ")"};
    if (p > max_bound())
        return input_error{field, field + ": " + format_number(p) + " is too large for the run's arithmetic (at most " +
                                      exact_text(max_bound()) + ")"};
    const double spacing_x = spacing_of_doubles(x.lower, x.upper);
    // In one dimension y was never read, so it contributes 0 and drops out of the maximum below.
    // The band does the same in two dimensions.
    const double spacing_y = dimension == 2 ? spacing_of_doubles(y.lower, y.upper) : 0.0;
    const double band = dimension == 1 ? narrowest_drawable_range() / 2 : 0.0;
    // The coarsest limit governs, since pieces must be cut along each axis. With x in [0, 1] and y
    // in [0, 1000] the spacings are about 1.1e-16 and 1.1e-13, so the second decides.
    const double smallest = std::max({spacing_x, spacing_y, band});
    if (p >= smallest) return std::nullopt;
    std::string why;
    // Exact comparison works because smallest is a copy of one of the three values. In two
    // dimensions band is 0 while the spacings are positive, so this branch is taken only in one
    // dimension.
    if (smallest == band) {
        why = "the band from -p to p of the upper plot would be too narrow to be drawn";
    } else {
        const bool along_x = smallest == spacing_x;
        const axis_bounds& a = along_x ? x : y;
        // The end of larger magnitude is where spacing_of_doubles measured the gap, so the message
        // names that point.
        const double m = std::fabs(a.upper) >= std::fabs(a.lower) ? a.upper : a.lower;
        why = std::string("neighbouring doubles are ") + exact_text(smallest) + " apart near " + (along_x ? "x" : "y") +
              " = " + format_number(m) + ", so no piece can be cut finer and the run would never end";
    }
    return input_error{field, field + ": " + format_number(p) + " is too fine for this domain (" + why +
                                  "); the smallest precision that works for this domain is " + exact_text(smallest)};
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    double v = 0;
    if (read_complete(text, v) != number_status::ok) return std::nullopt;
    return v;
}

double leading_number(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin])) ++begin;
    // Unlike parse_number, a comma ends the number here: "3,5" gives 3.
    const auto scanned = scan_decimal(text.substr(begin), false);
    return scanned ? convert(scanned->spelling) : 0.0;
}

// The two readers treat a comma differently, so "3,5" gives 3.5 but "3,5x" gives 3. A complete
// number that is out of range, such as "1e999", is refused by the first and comes back as infinity
// from the second.
double read_bound(std::string_view text) {
    if (const auto v = parse_number(text)) return *v;
    return leading_number(text);
}

std::string format_number(double v) {
    char buffer[64];
    // Fifteen digits hide binary rounding noise, but two neighbouring doubles can then print
    // alike. Limits the user may type back therefore use exact_text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string echo(std::string_view text) {
    constexpr std::size_t longest = 60;
    std::size_t characters = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continues a character
        // Tested on the first byte of the 61st character, so the cut falls between characters. A
        // text of exactly 60 characters never gets here and is shown whole.
        if (characters == longest) {
            cut = i;
            break;
        }
        ++characters;
    }
    std::string r(1, '"');
    r.append(text.substr(0, cut));
    r.push_back('"');
    // Placed before the closing quote, which is the last byte of r.
    if (cut < text.size()) r.insert(r.size() - 1, "\u2026");
    return r;
}

double max_bound() { return std::numeric_limits<double>::max() / 2; }

double spacing_of_doubles(double a, double b) {
    const double m = std::max(std::fabs(a), std::fabs(b));
    if (std::isnan(m) || std::isinf(m)) return std::numeric_limits<double>::infinity();
    // Stepping from zero toward zero does not move, so the subtraction below would give 0; the
    // smallest positive double is returned instead.
    if (m == 0) return std::numeric_limits<double>::denorm_min();
    // Measures the gap on the side toward zero. At a power of two this is half the gap on the
    // other side: for m = 1 it is 2^-53, not 2^-52.
    return m - std::nextafter(m, 0.0);
}

double narrowest_drawable_range() {
    constexpr double largest_scale = std::numeric_limits<float>::max();
    // The division rounds, so r may land just below the limit. The loop steps up one double at a
    // time until the same test as in check_axis holds, which makes the width quoted in its message
    // one that passes.
    double r = max_canvas_side / largest_scale;
    while (!(max_canvas_side / r <= largest_scale)) r = std::nextafter(r, std::numeric_limits<double>::infinity());
    return r;
}

std::optional<input_error> check_run_inputs(const run_settings& settings, const run_inputs& inputs) {
    const int dimension = settings.dimension;
    if (dimension != 1 && dimension != 2)
        return input_error{"Dimension", "Dimension: must be 1 or 2 (it is " + std::to_string(dimension) + ")"};
    if (auto error = check_function(inputs.edit1, "F1", dimension)) return error;
    if (dimension == 2)
        if (auto error = check_function(inputs.edit2, "F2", dimension)) return error;
    // In one dimension y keeps its zeros, and check_precision does not read it then.
    axis_bounds x, y;
    if (auto error = check_axis(inputs.edit3, inputs.edit4, "x", x)) return error;
    if (dimension == 2)
        if (auto error = check_axis(inputs.edit5, inputs.edit6, "y", y)) return error;
    if (auto error = check_precision(settings.precision, dimension, x, y)) return error;
    // Comes after check_function has accepted the same texts, so only functions that parse and use
    // known variables get this far.
    if (settings.method == run_method::certified) {
        if (auto error = check_certified_function(inputs.edit1, "F1")) return error;
        if (dimension == 2)
            if (auto error = check_certified_function(inputs.edit2, "F2")) return error;
    }
    return std::nullopt;
}

// A name used twice gives two entries, each with its own column.
std::vector<unknown_name> unknown_names(const expression& e, int dimension) {
    std::vector<unknown_name> found;
    std::vector<int> columns;
    bool columns_read = false;
    for (std::size_t i = 0; i < e.nodes.size(); ++i) {
        const Node& n = e.nodes[i];
        if (n.kind != kind::Variable) continue;
        const std::string name = n.name;
        if (name == "x" || (dimension == 2 && name == "y")) continue;
        // Columns are computed at the first unknown name and then reused, so an expression without
        // one skips that work.
        if (!columns_read) {
            columns = node_columns(e.text);
            columns_read = true;
        }
        // The columns match the nodes by index only if both lists have the same length; otherwise
        // the column is given as 0, which check_function leaves out of its message.
        found.push_back({name, columns.size() == e.nodes.size() ? columns[i] : 0});
    }
    return found;
}

std::vector<std::string> exponent_warnings(const expression& e, const std::string& field) {
    std::vector<std::string> warnings;
    const std::vector<Node>& nodes = e.nodes;
    std::vector<int> columns;
    bool columns_read = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].kind != kind::Power) continue;
        if (!columns_read) {
            columns = node_columns(e.text);
            columns_read = true;
        }
        std::string where = field + ": the exponent after \"^\"";
        if (columns.size() == nodes.size()) where += " at column " + std::to_string(columns[i]);
        const int exponent = nodes[i].right;
        // With a variable inside, the exponent has no single value to print, so this case is
        // settled before the evaluation below.
        if (!holds_no_variable(nodes, exponent)) {
            warnings.push_back(where + " depends on a variable; it is used as an integer, truncated toward zero (in "
                                       "a run, the lower bound of its enclosure over each piece)");
            continue;
        }
        // Evaluated as the run evaluates it; whatever flags this raises are not the run's.
        std::fexcept_t flags;
        // Saved before the evaluation and put back on both ways out, normal and by exception, so
        // the caller sees its own floating-point flags.
        std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
        double v = 0;
        try {
            // The exponent holds no variable, so the zero intervals passed for the variables do
            // not affect the result.
            v = lower(enclose_node(nodes, exponent, interval(0.0, 0.0), interval(0.0, 0.0)));
        } catch (const std::exception&) {
            // An exponent that cannot be evaluated gets no warning, and the remaining Power nodes
            // are still examined.
            std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
            continue;
        }
        std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
        if (integer_up_to_rounding(v)) continue;
        warnings.push_back(where + " is " + format_number(v) + ", not an integer; it is used as " +
                           std::to_string(constant_power_exponent(v)) + " (truncated toward zero)");
    }
    return warnings;
}

}  // namespace quorvane

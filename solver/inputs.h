#pragma once
// Reading and checking the inputs of a run before it starts.

#include <optional>
#include <string>
#include <string_view>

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

/// Checks the inputs a run of settings.dimension would read: the function
/// text(s) parse without diagnostic and have nodes, the bounds are numbers, the
/// domain has a positive width along each read axis, the precision is a positive
/// finite number, the dimension is 1 or 2; for a certified run, the functions
/// are ones it can certify (check_certified_function).
std::optional<input_error> check_run_inputs(const run_settings& settings, const run_inputs& inputs);

}  // namespace quorvane

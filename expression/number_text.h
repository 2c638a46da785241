#pragma once
// Numbers read from and written as text, whatever the process locale is.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

/// A complete decimal number, "." or "," as decimal separator, optional sign and
/// exponent, blanks around it allowed; nothing else ("abc", "3x", "" are refused).
/// Non-finite results are refused.
std::optional<double> parse_number(std::string_view text);

/// How a text reads as a complete number (parse_number, with the reason of a refusal).
enum class number_status { ok, empty, not_a_number, not_finite };
/// Sets value when the status is ok or not_finite.
number_status read_complete(std::string_view text, double& value);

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

}  // namespace quorvane

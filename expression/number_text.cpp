/*
 * Turns text into doubles and back without consulting the locale. The readers skip blanks, let
 * scan_decimal copy the longest numeric prefix into a normalised spelling, and pass that to
 * convert, which also settles results out of range. They differ in strictness: read_complete wants
 * the whole text used and also takes a comma as separator, while leading_number is content with a
 * prefix and knows only the point. read_bound tries the strict way first, then the lenient one.
 */
#include "expression/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace quorvane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// std::isspace would depend on the C locale and is undefined for a negative char.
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
    if (i < s.size() && (s[i] == '.' || (comma_separator && s[i] == ','))) {
        // Looks ahead with j and moves i only if there is a digit on either side: "5." and ".5"
        // are taken whole, a lone "." is not consumed.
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
        // Same look-ahead: for "3e" or "3e+" i stays behind the 3, so read_complete refuses the
        // text while leading_number gives 3.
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
    // A range error leaves v unchanged and does not tell too large from too small, so the rest
    // works that out.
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
            // Stops growing at ten digits, so a very long exponent cannot overflow long long.
            if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (spelling[k] - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    const std::string mantissa = spelling.substr(negative ? 1 : 0, e == std::string::npos ? std::string::npos
                                                                                           : e - (negative ? 1 : 0));
    const std::size_t point = mantissa.find('.');
    const std::size_t integer_digits = point == std::string::npos ? mantissa.size() : point;
    // Power of ten of the first nonzero digit: 2 for "123", -(4 - 1) = -3 for "0.001".
    // "0.001e-400" sums to -403 and gives 0; "1e400" sums to 400 and gives infinity.
    long long leading = 0;
    for (std::size_t k = 0; k < mantissa.size(); ++k) {
        if (mantissa[k] == '.' || mantissa[k] == '0') continue;
        leading = k < integer_digits ? static_cast<long long>(integer_digits - k - 1)
                                     : -static_cast<long long>(k - integer_digits);
        break;
    }
    const double magnitude = exponent + leading < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}

}  // namespace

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

std::optional<double> parse_number(std::string_view text) {
    double v = 0;
    if (read_complete(text, v) != number_status::ok) return std::nullopt;
    return v;
}

double leading_number(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && is_blank(text[begin])) ++begin;
    // A comma ends the number here: "1,5x" gives 1, whereas read_complete reads "1,5" as 1.5.
    const auto scanned = scan_decimal(text.substr(begin), false);
    return scanned ? convert(scanned->spelling) : 0.0;
}

double read_bound(std::string_view text) {
    // parse_number refuses "1e400", and leading_number then returns infinity, so the bound can be
    // non-finite.
    if (const auto v = parse_number(text)) return *v;
    return leading_number(text);
}

std::string format_number(double v) {
    char buffer[64];
    // Fifteen digits print 0.1 + 0.2 as "0.3", so the text need not read back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string echo(std::string_view text) {
    constexpr std::size_t longest = 60;
    std::size_t characters = 0, cut = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continues a character
        // Reached when a 61st character begins, so i is on its first byte; a text of exactly 60
        // characters stays whole.
        if (characters == longest) {
            cut = i;
            break;
        }
        ++characters;
    }
    std::string r(1, '"');
    r.append(text.substr(0, cut));
    r.push_back('"');
    if (cut < text.size()) r.insert(r.size() - 1, "\u2026");
    return r;
}

}  // namespace quorvane

// Decimal input: the two doubles around the real number a decimal literal
// denotes, read with the C library in the two directed rounding modes.

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string>

#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/rounding.h"

namespace quorvane {

using namespace rigorous_detail;

namespace {

// The C locale, for strtod whatever the process locale is.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

[[noreturn]] void bad_decimal(std::string_view text, const std::string& what) {
    throw std::invalid_argument("not a decimal number: \"" + std::string(text) + "\": " + what);
}

// strtod in the given rounding mode (glibc's strtod rounds correctly in the
// current mode).
double parse_rounded(const std::string& normalised, int mode) {
    const int saved_mode = std::fegetround();
    std::fesetround(mode);
    const double v = strtod_l(normalised.c_str(), nullptr, c_locale());
    std::fesetround(saved_mode);
    return v;
}

}  // namespace

rinterval r_from_decimal(std::string_view text) {
    std::string normalised;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normalised += text[i++];
    std::size_t digits = 0;
    bool separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            normalised += c;
            ++digits;
        } else if ((c == '.' || c == ',') && !separator) {
            normalised += '.';
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0) bad_decimal(text, text.empty() ? "it is empty" : "no digit before the exponent or at the start");
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            bad_decimal(text, "unexpected character '" + std::string(1, text[i]) + "' at position " + std::to_string(i + 1));
        normalised += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normalised += text[i++];
        std::size_t exponent_digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++exponent_digits) normalised += text[i];
        if (exponent_digits == 0) bad_decimal(text, "the exponent has no digits");
        if (i < text.size())
            bad_decimal(text, "unexpected character '" + std::string(1, text[i]) + "' at position " + std::to_string(i + 1));
    }

    const int saved_errno = errno;
    std::fexcept_t saved_flags;
    std::fegetexceptflag(&saved_flags, fp_fault_flags);
    const double lo = parse_rounded(normalised, FE_DOWNWARD);
    const double hi = parse_rounded(normalised, FE_UPWARD);
    std::fesetexceptflag(&saved_flags, fp_fault_flags);
    errno = saved_errno;
    // Beyond the doubles, strtod gives ±HUGE_VAL in every mode.
    return rinterval{lo == inf ? max_double : lo, hi == -inf ? -max_double : hi, true};
}

}  // namespace quorvane

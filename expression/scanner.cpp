#include "expression/scanner.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>

#include "expression/diagnostic_sink.h"
#include "expression/node.h"

namespace quorvane {

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_operator_character(unsigned char c) {
    switch (c) {
    case '(':
    case ')':
    case '*':
    case '/':
    case ';':
    case '^':
    case '+':
    case '-':
        return true;
    default:
        return false;
    }
}

struct function_name {
    std::string_view lower, capitalised, upper;
    char code;
};

// Each name in exactly three spellings; any other mixture of cases is an
// identifier.
constexpr function_name function_names[] = {
    {"sin", "Sin", "SIN", kind::Sin},       {"cos", "Cos", "COS", kind::Cos},
    {"cosh", "Cosh", "COSH", kind::Cosh},   {"sinh", "Sinh", "SINH", kind::Sinh},
    {"tan", "Tan", "TAN", kind::Tan},       {"atan", "Atan", "ATAN", kind::Arctan},
    {"exp", "Exp", "EXP", kind::Exp},       {"ln", "Ln", "LN", kind::Ln},
    {"sqrt", "Sqrt", "SQRT", kind::Sqrt},   {"sqr", "Sqr", "SQR", kind::Square},
};

char function_code(std::string_view word) {
    for (const auto& f : function_names)
        if (word == f.lower || word == f.capitalised || word == f.upper) return f.code;
    return 0;
}

// Value of a literal already matched by the number pattern (digits, an optional
// ",digits" and an optional exponent). Locale-independent: the comma becomes
// the "." that from_chars expects.
double literal_value(std::string_view literal, bool& out_of_range) {
    std::string buffer(literal);
    for (char& c : buffer)
        if (c == ',') c = '.';
    double value = 0.0;
    const auto result = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_of_range = false;
    if (result.ec != std::errc::result_out_of_range) return value;

    // Out of range either way: decide between overflow and underflow from the
    // decimal exponent of the first significant digit.
    long long magnitude = 0;
    bool seen_significant = false, after_comma = false;
    std::size_t i = 0;
    for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
        const char c = literal[i];
        if (c == ',') {
            after_comma = true;
        } else if (!seen_significant && c == '0') {
            if (after_comma) --magnitude;
        } else if (!seen_significant) {
            seen_significant = true;
            if (after_comma) --magnitude;
        } else if (!after_comma) {
            ++magnitude;
        }
    }
    long long exponent = 0;
    bool negative_exponent = false;
    if (i < literal.size()) {
        ++i;
        if (literal[i] == '+' || literal[i] == '-') negative_exponent = literal[i++] == '-';
        for (; i < literal.size(); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    }
    magnitude += negative_exponent ? -exponent : exponent;
    if (magnitude < 0) return 0.0;  // closer to 0 than to any double but 0
    out_of_range = true;
    return 0.0;
}

// A positive decimal number as its significant digits d1 d2 ... (no leading or
// trailing zero) and the exponent e of 0.d1d2... x 10^e; no digits for 0.
struct decimal_digits {
    std::string digits;
    long long exponent = 0;
};

// `mantissa` holds digits and at most one separator ("," or "."); `exponent`
// is the power of ten written after it.
decimal_digits normalise(std::string_view mantissa, long long exponent) {
    decimal_digits d;
    long long integer_digits = 0;
    bool after_separator = false;
    for (const char c : mantissa) {
        if (c == ',' || c == '.') {
            after_separator = true;
            continue;
        }
        if (!after_separator) ++integer_digits;
        if (d.digits.empty() && c == '0') {
            --integer_digits;  // a leading zero moves the first significant digit right
            continue;
        }
        d.digits += c;
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    d.exponent = integer_digits + exponent;
    return d;
}

// Sign of (literal - v), v >= 0 being the double that the literal was read as:
// compares the literal's digits with the exact decimal expansion of v (every
// double has a finite one, of at most 767 significant digits).
signed char literal_rounding(std::string_view literal, double v) {
    const std::size_t e = literal.find_first_of("eE");
    long long exponent = 0;
    bool negative = false;
    if (e != std::string_view::npos) {
        std::size_t i = e + 1;
        if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
        // Saturated: far beyond any double either way.
        for (; i < literal.size(); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
        if (negative) exponent = -exponent;
    }
    const decimal_digits exact = normalise(literal.substr(0, e), exponent);

    char buffer[1100];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific, 800);
    const std::string_view text(buffer, static_cast<std::size_t>(printed.ptr - buffer));
    const std::size_t p = text.find('e');
    long long v_exponent = 0;
    std::from_chars(text.data() + p + (text[p + 1] == '+' ? 2 : 1), text.data() + text.size(), v_exponent);
    const decimal_digits read = normalise(text.substr(0, p), v_exponent);

    if (exact.digits.empty() || read.digits.empty()) {
        if (exact.digits.empty() == read.digits.empty()) return 0;
        return exact.digits.empty() ? -1 : 1;
    }
    if (exact.exponent != read.exponent) return exact.exponent > read.exponent ? 1 : -1;
    const int order = exact.digits.compare(read.digits);
    return order == 0 ? 0 : (order > 0 ? 1 : -1);
}

}  // namespace

void scanner::start_scan(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    try {
        input_.assign(text);
    } catch (const std::bad_alloc&) {
        std::fputs("quorvane: scanner: cannot allocate memory for the copy of the input\n", stderr);
        std::exit(2);
    }
    pos_ = 0;
}

token scanner::next_token() {
    token t;
    const std::size_t size = input_.size();
    auto at = [&](std::size_t i) { return i < size ? static_cast<unsigned char>(input_[i]) : 0u; };

    for (;;) {
        if (pos_ >= size) {
            t.kind = token_kind::end;
            t.position = size;
            return t;
        }
        const unsigned char c = at(pos_);
        if (is_digit(c) || is_operator_character(c) || is_letter(c)) break;
        // Anything else is skipped and echoed, one character per write.
        if (!is_blank(c) && t.stray_position == token::no_position) t.stray_position = pos_;
        if (echo_) emit_diagnostic(std::string_view(&input_[pos_], 1));
        ++pos_;
    }

    const std::size_t start = pos_;
    const unsigned char c = at(pos_);
    t.position = start;
    if (is_digit(c)) {
        std::size_t end = start;
        while (is_digit(at(end))) ++end;
        // The optional parts are taken only when complete.
        if (at(end) == ',' && is_digit(at(end + 1))) {
            end += 1;
            while (is_digit(at(end))) ++end;
        }
        if (at(end) == 'e' || at(end) == 'E') {
            std::size_t digits = end + 1;
            if (at(digits) == '+' || at(digits) == '-') ++digits;
            if (is_digit(at(digits))) {
                end = digits;
                while (is_digit(at(end))) ++end;
            }
        }
        t.kind = token_kind::number;
        t.text.assign(input_, start, end - start);
        t.number = literal_value(t.text, t.out_of_range);
        if (!t.out_of_range) t.rounding = literal_rounding(t.text, t.number);
        pos_ = end;
    } else if (is_operator_character(c)) {
        t.kind = token_kind::character;
        t.character = static_cast<char>(c);
        t.text.assign(1, static_cast<char>(c));
        pos_ = start + 1;
    } else {
        std::size_t end = start + 1;
        while (is_letter(at(end)) || is_digit(at(end))) ++end;
        t.text.assign(input_, start, end - start);
        // A function name ties with the identifier of the same length and wins
        // by coming first; a longer identifier wins by length.
        t.function = function_code(t.text);
        t.kind = t.function != 0 ? token_kind::function : token_kind::variable;
        pos_ = end;
    }
    return t;
}

}  // namespace quorvane

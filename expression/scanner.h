#pragma once
// Cuts the text of one expression into tokens: longest match, table order on
// ties; every character outside the patterns is echoed to the diagnostic sink
// and skipped.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane {

enum class token_kind { number, variable, function, character, end };

struct token {
    token_kind kind = token_kind::end;
    double number = 0.0;       ///< number: the literal's value
    std::string text;          ///< the characters of the token as written
    char function = 0;         ///< function: the node kind code ('S', 'C', ...)
    char character = 0;        ///< character: one of ( ) * / ; ^ + -
    std::size_t position = 0;  ///< 0-based offset of the token's first character
    bool out_of_range = false; ///< number: the literal does not fit in a double
    /// number: where the literal's exact value lies against `number` (see
    /// Node::rounding): 0 exact, +1 above, -1 below.
    signed char rounding = 0;
    /// Offset of the first character other than a blank (space, tab, line end)
    /// that was skipped between the previous token and this one; no_position
    /// when there was none.
    std::size_t stray_position = no_position;

    static constexpr std::size_t no_position = static_cast<std::size_t>(-1);
};

class scanner {
public:
    /// Makes `text` the whole input (up to its first NUL), discarding the rest of
    /// any previous input.
    void start_scan(std::string_view text);
    /// The next token; end of input after the last character, for ever.
    token next_token();
    /// Whether skipped characters are echoed to the diagnostic sink (they are
    /// unless told otherwise).
    void set_echo(bool echo) { echo_ = echo; }

private:
    std::string input_;
    std::size_t pos_ = 0;
    bool echo_ = true;
};

}  // namespace quorvane

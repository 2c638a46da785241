/*
 * Reads one JSON value from a line of text by recursive descent and looks up members in the
 * result. The first character of a value picks the routine that reads it, and containers call back
 * into the same entry point one level deeper. All routines share one cursor into the text, which
 * moves forward as input is consumed, and one error slot. A routine that returns false ends the
 * whole parse, and the caller then gets the error instead of a half-filled value.
 */
#include "checker/json_line.h"

#include <charconv>

namespace quorvane::check {

const json* json::find(std::string_view k) const {
    if (t != type::object) return nullptr;
    // Members stay in file order with duplicates kept, so the first one wins: in {"a":1,"a":2},
    // find("a") gives 1. The pointer refers into this object's vector and is good only while that
    // vector is unchanged.
    for (const auto& [key, value] : members)
        if (key == k) return &value;
    return nullptr;
}

namespace {

// Holds a view of the text, so the text must outlive the reader; the values it fills own copies of
// their strings.
class reader {
public:
    explicit reader(std::string_view text) : s_(text) {}

    bool value(json& out, int depth) {
        // Bounds the recursion, so that a long run of "[" cannot exhaust the stack. The outermost
        // value has depth 0, so 65 nested arrays are read and a 66th is refused.
        if (depth > 64) return fail("nested too deeply");
        blanks();
        if (at_end()) return fail("a value is missing");
        const char c = s_[i_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.t = json::type::string;
            return string(out.s);
        }
        if (c == 't' || c == 'f' || c == 'n') return word(out);
        return number(out);
    }

    bool finish() {
        blanks();
        return at_end() || fail("unexpected text after the value");
    }

    std::string error;

private:
    bool at_end() const { return i_ >= s_.size(); }
    void blanks() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    bool fail(const std::string& what) {
        // Only the first failure is kept, as it is the closest to the cause. The column is the
        // cursor's byte position plus one at the moment of the call.
        if (error.empty()) error = what + " at column " + std::to_string(i_ + 1);
        return false;
    }
    bool expect(char c) {
        blanks();
        if (at_end() || s_[i_] != c) return fail(std::string("'") + c + "' expected");
        ++i_;
        return true;
    }

    bool object(json& out, int depth) {
        out.t = json::type::object;
        ++i_;
        blanks();
        if (!at_end() && s_[i_] == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            blanks();
            std::string key;
            // This also refuses a comma before "}", since after a comma the loop comes back here
            // and needs a quote.
            if (at_end() || s_[i_] != '"') return fail("a key expected");
            if (!string(key) || !expect(':')) return false;
            json v;
            if (!value(v, depth + 1)) return false;
            out.members.emplace_back(std::move(key), std::move(v));
            blanks();
            if (at_end()) return fail("'}' expected");
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            return expect('}');
        }
    }

    bool array(json& out, int depth) {
        out.t = json::type::array;
        ++i_;
        blanks();
        if (!at_end() && s_[i_] == ']') {
            ++i_;
            return true;
        }
        for (;;) {
            json v;
            // After a comma a value must follow, so in [1,] the "]" is handed to number(), which
            // refuses it.
            if (!value(v, depth + 1)) return false;
            out.items.push_back(std::move(v));
            blanks();
            if (at_end()) return fail("']' expected");
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            return expect(']');
        }
    }

    // Called with the cursor on the opening quote; on success it stands just past the closing one.
    // A text that ends inside the string or right after a backslash is refused.
    bool string(std::string& out) {
        ++i_;
        const std::size_t start = i_;
        // The common case, a string without escapes, in one copy.
        while (!at_end() && s_[i_] != '"' && s_[i_] != '\\') ++i_;
        out.assign(s_.substr(start, i_ - start));
        while (!at_end() && s_[i_] != '"') {
            char c = s_[i_++];
            if (c == '\\') {
                if (at_end()) break;
                const char e = s_[i_++];
                switch (e) {
                case '"': case '\\': case '/': c = e; break;
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return fail("a short \\u escape");
                    unsigned code = 0;
                    const auto r = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, code, 16);
                    // from_chars stops at the first character that is not a hex digit, so a
                    // pointer short of the fourth means that fewer than four digits were given.
                    if (r.ptr != s_.data() + i_ + 4) return fail("a bad \\u escape");
                    i_ += 4;
                    // UTF-8 of the code point (surrogates are kept as they are: the
                    // checker reads no text it cannot print back).
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    // Goes on with the outer loop, because the bytes are already appended and the
                    // append below would add the backslash itself.
                    continue;
                }
                default: return fail("a bad escape");
                }
            }
            out += c;
        }
        if (at_end()) return fail("the string does not end");
        ++i_;
        return true;
    }

    bool word(json& out) {
        for (const auto& [w, t, b] : {std::tuple{"true", json::type::boolean, true},
                                      std::tuple{"false", json::type::boolean, false},
                                      std::tuple{"null", json::type::null, false}}) {
            const std::string_view word(w);
            // Only a prefix is compared, so "truex" matches here; the leftover "x" is then refused
            // by finish() or by the container's check for its closing bracket.
            if (s_.substr(i_, word.size()) == word) {
                i_ += word.size();
                out.t = t;
                out.b = b;
                return true;
            }
        }
        return fail("unexpected text");
    }

    bool number(json& out) {
        // JSON's grammar: -? digits (. digits)? ([eE] [+-]? digits)?
        const std::size_t start = i_;
        const auto digits = [&] {
            const std::size_t k = i_;
            while (!at_end() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ > k;
        };
        if (!at_end() && s_[i_] == '-') ++i_;
        if (!digits()) return fail("a number expected");
        if (!at_end() && s_[i_] == '.') {
            ++i_;
            if (!digits()) return fail("digits expected after '.'");
        }
        if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) return fail("digits expected in the exponent");
        }
        out.t = json::type::number;
        // The grammar was checked first, so from_chars only converts. It does not depend on the
        // locale, and a literal such as 1e999 comes back as out of range.
        const auto r = std::from_chars(s_.data() + start, s_.data() + i_, out.n);
        if (r.ec != std::errc() || r.ptr != s_.data() + i_) {
            // Moves the cursor back so that the column in the message is where the number starts.
            i_ = start;
            return fail("a number beyond the doubles");
        }
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<json> parse_json(std::string_view text, std::string& error) {
    reader r(text);
    json v;
    // finish() runs only after a value was read, and turns down a line such as "1 2" that holds
    // more than one.
    if (!r.value(v, 0) || !r.finish()) {
        error = r.error;
        return std::nullopt;
    }
    return v;
}

}  // namespace quorvane::check

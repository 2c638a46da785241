/*
 * Builds a JSON document by appending to one string, with no tree in between. A stack holds one
 * flag per open container, which decides where commas go, and after_key_ ties a value to the key
 * just written. Nesting is not checked: callers must pair each begin with its end, write keys only
 * inside objects and follow each key with one value. The helpers at the end write intervals, boxes
 * and expressions through the same calls.
 */
#include "results/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace quorvane {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n = 0;
    std::uint32_t code = 0;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms. The bytes C3 A9
    // give 3, then (3 << 6) | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        code = (code << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    if ((n == 3 && code < 0x800) || (n == 4 && code < 0x10000) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// The shortest round-trip text of v, in `buffer`.
std::string_view shortest_chars(double v, char (&buffer)[64]) {
    // Without a precision argument to_chars picks the shortest text that reads back as the same
    // double, and it ignores the locale.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    if (result.ec != std::errc()) return "nan";  // cannot happen for a 64-byte buffer
    return std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace

std::string shortest_number(double v) {
    char buffer[64];
    return std::string(shortest_chars(v, buffer));
}

std::string json_quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_json_quote(out, s);
    return out;
}

void append_json_quote(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                const std::size_t n = utf8_sequence_length(s, i);
                if (n == 0) {
                    // Only the one bad byte is replaced, and scanning resumes at the next. A text
                    // ending in E2 82 therefore yields two replacement characters.
                    out += "\\ufffd";
                } else {
                    out.append(s.substr(i, n));
                    i += n;
                    // The whole sequence has been consumed, so the single-byte step below must be
                    // skipped.
                    continue;
                }
            }
        }
        ++i;
    }
    out += '"';
}

// Must run before each value or opening bracket is appended. After a key the comma is already
// settled, so only the flag is reset; otherwise a comma goes before every element but the first.
// At top level nothing is added.
void json_writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_element_.empty()) {
        if (has_element_.back()) out_ += ',';
        has_element_.back() = true;
    }
}

json_writer& json_writer::begin_object() {
    before_value();
    out_ += '{';
    has_element_.push_back(false);
    return *this;
}

json_writer& json_writer::end_object() {
    // Needs an open container. The parent's flag was set when this one was opened, so the next
    // sibling gets its comma.
    has_element_.pop_back();
    out_ += '}';
    return *this;
}

json_writer& json_writer::begin_array() {
    before_value();
    out_ += '[';
    has_element_.push_back(false);
    return *this;
}

json_writer& json_writer::end_array() {
    has_element_.pop_back();
    out_ += ']';
    return *this;
}

json_writer& json_writer::key(std::string_view k) {
    // The comma is written here, and after_key_ stops before_value from adding another between the
    // colon and the value.
    if (has_element_.back()) out_ += ',';
    has_element_.back() = true;
    append_json_quote(out_, k);
    out_ += ':';
    after_key_ = true;
    return *this;
}

json_writer& json_writer::value(double v) {
    before_value();
    if (std::isnan(v))
        out_ += "\"nan\"";
    else if (std::isinf(v))
        out_ += v > 0 ? "\"inf\"" : "\"-inf\"";
    else {
        char buffer[64];
        out_ += shortest_chars(v, buffer);  // shortest_number(v), without a string of its own
    }
    return *this;
}

json_writer& json_writer::value(std::int64_t v) {
    before_value();
    // The longest 64-bit value, the most negative one, takes 20 characters, so the conversion
    // cannot run out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    out_.append(buffer, result.ptr);
    return *this;
}

json_writer& json_writer::value(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

json_writer& json_writer::value(std::string_view v) {
    before_value();
    append_json_quote(out_, v);
    return *this;
}

json_writer& json_writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

void write_interval(json_writer& w, const interval& x) {
    w.begin_array().value(lower(x)).value(upper(x)).end_array();
}

void write_box(json_writer& w, const box& b) {
    w.begin_array();
    // Box components are numbered from 1.
    for (int i = 1; i <= b.size(); ++i) write_interval(w, b[i]);
    w.end_array();
}

void write_expression(json_writer& w, const expression& e, const std::string& field) {
    w.begin_object();
    w.key("text").value(e.text);
    w.key("nodes").begin_array();
    for (const Node& n : e.nodes) {
        w.begin_object();
        w.key("index").value(static_cast<std::int64_t>(n.index));
        // The kind is a single character without a terminator, hence the explicit length of 1.
        w.key("kind").value(std::string_view(&n.kind, 1));
        w.key("left").value(static_cast<std::int64_t>(n.left));
        w.key("right").value(static_cast<std::int64_t>(n.right));
        // strnlen stops at the array's end, so a name that fills it without a terminating zero is
        // still read within bounds.
        if (n.kind == kind::Variable) w.key("name").value(std::string_view(n.name, strnlen(n.name, sizeof n.name)));
        if (n.kind == kind::Constant) w.key("value").value(n.value);
        w.end_object();
    }
    w.end_array();
    w.key("diagnostics").begin_array();
    for (const parse_diagnostic& d : e.diagnostics) w.value(describe(d, field));
    w.end_array();
    w.end_object();
}

}  // namespace quorvane

#pragma once
// A small JSON writer: the command-line front end's output and the result files.
//
// Numbers are written in their shortest round-trip form (equal doubles print
// equal text), with "." whatever the locale; infinities and NaN, which JSON
// cannot hold, are written as the strings "inf", "-inf" and "nan". Strings are
// escaped, and bytes that are not valid UTF-8 become U+FFFD, so the document is
// always valid JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expression/expression.h"
#include "interval/box.h"
#include "interval/interval.h"

namespace quorvane {

class json_writer {
public:
    json_writer& begin_object();
    json_writer& end_object();
    json_writer& begin_array();
    json_writer& end_array();
    /// The key of the next value inside an object.
    json_writer& key(std::string_view k);

    json_writer& value(double v);
    json_writer& value(std::int64_t v);
    json_writer& value(int v) { return value(static_cast<std::int64_t>(v)); }
    json_writer& value(std::uint32_t v) { return value(static_cast<std::int64_t>(v)); }
    json_writer& value(std::size_t v) { return value(static_cast<std::int64_t>(v)); }
    json_writer& value(bool v);
    json_writer& value(std::string_view v);
    json_writer& value(const char* v) { return value(std::string_view(v)); }
    json_writer& null();

    /// The document so far.
    const std::string& text() const { return out_; }
    /// Hands the document over (the writer is left empty).
    std::string release() { return std::move(out_); }
    /// Room for a document of about n bytes, so that a long one is not copied
    /// as it grows.
    void reserve(std::size_t n) { out_.reserve(n); }

private:
    void before_value();

    std::string out_;
    // One entry per open container: true once it holds an element.
    std::vector<bool> has_element_;
    bool after_key_ = false;
};

/// Shortest round-trip text of a finite double ("0.1", "1e+60", "-0").
std::string shortest_number(double v);

/// A JSON string literal, quotes included.
std::string json_quote(std::string_view s);
/// The same, appended to out.
void append_json_quote(std::string& out, std::string_view s);

/// [lower, upper] of an interval (a point gives [v, v]).
void write_interval(json_writer& w, const interval& x);
/// [[lower, upper], ...], one pair per component.
void write_box(json_writer& w, const box& b);
/// {"text", "nodes", "diagnostics"}; diagnostics are described for `field`.
void write_expression(json_writer& w, const expression& e, const std::string& field);

}  // namespace quorvane

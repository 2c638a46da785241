#pragma once
// A small JSON reader for the lines of a certificate file: objects, arrays,
// numbers (read as the double they denote), strings, true, false and null.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::check {

struct json {
    enum class type { null, boolean, number, string, array, object };
    type t = type::null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<json> items;
    std::vector<std::pair<std::string, json>> members;

    /// The member named k, or null when there is none (or this is no object).
    const json* find(std::string_view k) const;
};

/// Parses one whole JSON value (blanks around it allowed). On failure returns
/// nothing and sets `error` to what is wrong and where (1-based column).
std::optional<json> parse_json(std::string_view text, std::string& error);

}  // namespace quorvane::check

#include "degree/certified/certified_table.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "expression/derivative.h"

namespace quorvane {

// ---- The expressions of a certified run -------------------------------------------

bool simplification_is_exact(const expression& e) {
    // The rules test `value == 0` and `value == 1`; for a rounded literal that
    // compares equal, x + c -> x, x * c -> 0 and the like would drop its true
    // value. Constants that the rules make themselves are exact.
    for (const Node& n : e.nodes)
        if (n.kind == kind::Constant && n.rounding != 0 && (n.value == 0.0 || n.value == 1.0)) return false;
    return true;
}

certified_table make_certified_table(const std::vector<expression>& table, int dimension) {
    certified_table t;
    t.dimension = dimension;
    const int functions = dimension == 2 ? 2 : 1;
    for (int i = 0; i < functions && i < static_cast<int>(table.size()); ++i) t.entries.push_back(table[i]);
    if (static_cast<int>(t.entries.size()) < functions) return t;
    // Derived again rather than taken from the table, so that only what is
    // known here decides whether they are simplified; the passes are the run's.
    const int passes = dimension == 2 ? 3 : 1;
    for (int i = 0; i < functions; ++i) {
        const expression f = t.entries[static_cast<std::size_t>(i)];  // a copy: entries grow below
        const bool simplify = simplification_is_exact(f);
        for (const char variable : {'x', 'y'}) {
            if (dimension == 1 && variable == 'y') continue;
            expression d = derivative(f, variable);
            if (simplify)
                for (int pass = 0; pass < passes; ++pass) d.simplify();
            t.entries.push_back(std::move(d));
        }
    }
    // In two dimensions the second derivatives too, for Taylor forms:
    // d2f/dx2, d2f/dxdy, d2f/dy2 of f1, then of f2.
    if (dimension == 2) {
        for (int i = 0; i < 2; ++i) {
            const expression fx = t.entries[static_cast<std::size_t>(2 + 2 * i)];
            const expression fy = t.entries[static_cast<std::size_t>(3 + 2 * i)];
            const bool simplify = simplification_is_exact(t.entries[static_cast<std::size_t>(i)]);
            for (const auto& [e, variable] : {std::pair{&fx, 'x'}, std::pair{&fx, 'y'}, std::pair{&fy, 'y'}}) {
                expression d = derivative(*e, variable);
                if (simplify)
                    for (int pass = 0; pass < passes; ++pass) d.simplify();
                t.entries.push_back(std::move(d));
            }
        }
    }
    t.program = std::make_shared<const rigorous_program>(t.entries);
    return t;
}

// ---- Refusals ---------------------------------------------------------------------

namespace {

// 1-based column of a byte offset, counting characters (UTF-8).
int column_of(const std::string& text, std::int32_t position) {
    int column = 1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(position) && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return column;
}

bool depends_on_a_variable(const std::vector<Node>& nodes, int i) {
    std::vector<int> work{i};
    while (!work.empty()) {
        const Node& n = nodes[static_cast<std::size_t>(work.back())];
        work.pop_back();
        if (n.kind == kind::Variable) return true;
        if (n.left >= 0) work.push_back(n.left);
        if (n.right >= 0) work.push_back(n.right);
    }
    return false;
}

}  // namespace

std::optional<input_error> check_certified_function(const std::string& text, const std::string& field) {
    const expression e(text);
    // Names first: the derivative reads a name by its first letter and the
    // evaluation by the whole name, so only x and y mean one thing to both.
    for (const Node& n : e.nodes) {
        if (n.kind != kind::Variable) continue;
        const std::string name = n.name;
        if (name == "x" || name == "y") continue;
        return input_error{field, field + ": unknown name \"" + name + "\" at column " +
                                      std::to_string(column_of(text, n.position)) +
                                      "; the certified method knows only x and y"};
    }
    for (const Node& n : e.nodes) {
        if (n.kind != kind::Power) continue;
        const std::string where = " at column " + std::to_string(column_of(text, n.position));
        if (depends_on_a_variable(e.nodes, n.right))
            return input_error{field, field + ": the exponent of \"^\"" + where +
                                          " depends on x or y; the certified method needs an integer constant"};
        const rinterval v = enclose_rigorous_node(e.nodes, n.right, r_point(0.0), r_point(0.0));
        const bool integer = v.defined && v.lo == v.hi && std::fabs(v.lo) <= 2147483647.0 && v.lo == std::trunc(v.lo);
        if (!integer)
            return input_error{field, field + ": the exponent of \"^\"" + where +
                                          " is not an integer; the certified method needs an integer constant"};
    }
    return std::nullopt;
}

certified_table certified_table_for_run(const std::vector<expression>& table, int dimension) {
    const int functions = dimension == 2 ? 2 : 1;
    for (int i = 0; i < functions && i < static_cast<int>(table.size()); ++i)
        if (const auto refused = check_certified_function(table[static_cast<std::size_t>(i)].text, i == 0 ? "F1" : "F2"))
            throw std::invalid_argument(refused->message);
    return make_certified_table(table, dimension);
}

}  // namespace quorvane

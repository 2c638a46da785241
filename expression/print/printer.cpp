#include "expression/print/printer.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace quorvane {

std::string fixed_text(double value) {
    // Room for the 309 integer digits of the largest double, the point, six
    // decimals and a sign. std::to_chars ignores the process locale, so the
    // decimal point is always ".".
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

namespace {

// What surrounds the operands of a node: `open` L `middle` R `close`.
struct pieces {
    std::string_view open, middle, close;
};

pieces pieces_of(char k) {
    switch (k) {
        case kind::Add: return {"(", ")+(", ")"};
        case kind::Subtract: return {"(", ")-(", ")"};
        case kind::Multiply: return {"(", ")*(", ")"};
        case kind::Divide: return {"(", ")/(", ")"};
        case kind::Power: return {"(", ")^{(", ")}"};
        case kind::Negate: return {"(-(", "", "))"};
        case kind::Cos: return {"cos( ", "", ")"};
        case kind::Sin: return {"sin(", "", ")"};
        case kind::Cosh: return {"cosh(", "", ")"};
        case kind::Sinh: return {"sinh(", "", ")"};
        case kind::Sqrt: return {"sqrt(", "", ")"};
        case kind::Exp: return {"exp(", "", ")"};
        case kind::Ln: return {"log(", "", ")"};
        case kind::Tan: return {"tan(", "", ")"};
        case kind::Arctan: return {"atan(", "", ")"};
        case kind::Square: return {"sqr(", "", ")"};
        default: return {};
    }
}

std::string_view variable_text(const Node& n) {
    const std::string_view name(n.name, strnlen(n.name, sizeof n.name));
    if (name == "x" || name == "y" || name == "v1" || name == "v2") return name;
    return {};
}

// A pending piece of output: either a fixed text or the subtree at `node`.
struct task {
    int node;  // -1 for a fixed text
    std::string_view text;
};

void check_operand(int parent, int child) {
    if (child < -1 || child >= parent)
        throw std::invalid_argument("expression node " + std::to_string(parent) + ": operand " +
                                    std::to_string(child) + " is not an earlier node");
}

}  // namespace

std::string infix_text(const std::vector<Node>& nodes, int position) {
    if (position == -1) return {};
    if (position < 0 || static_cast<std::size_t>(position) >= nodes.size())
        throw std::out_of_range("expression node " + std::to_string(position) + " does not exist (" +
                                std::to_string(nodes.size()) + " nodes)");
    // Output is appended in reading order to one string, so the cost is linear
    // in the length of the text whatever the shape of the tree.
    std::string out;
    std::vector<task> pending{{position, {}}};
    while (!pending.empty()) {
        const task t = pending.back();
        pending.pop_back();
        if (t.node < 0) {
            out += t.text;
            continue;
        }
        const Node& n = nodes[static_cast<std::size_t>(t.node)];
        if (n.kind == kind::Constant) {
            out += fixed_text(n.value);
            continue;
        }
        if (n.kind == kind::Variable) {
            out += variable_text(n);
            continue;
        }
        const pieces p = pieces_of(n.kind);
        if (p.open.empty()) continue;  // unknown kind: no text
        check_operand(t.node, n.left);
        check_operand(t.node, n.right);
        out += p.open;
        pending.push_back({-1, p.close});
        if (!p.middle.empty()) {
            if (n.right != -1) pending.push_back({n.right, {}});
            pending.push_back({-1, p.middle});
        }
        if (n.left != -1) pending.push_back({n.left, {}});
    }
    return out;
}

}  // namespace quorvane

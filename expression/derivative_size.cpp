#include "expression/derivative_size.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "expression/print/printer.h"

namespace quorvane {

namespace {

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

// Saturating sum: a shared node in a hand-built array can make a copy
// exponentially large, and the count must still compare above the limit.
std::uint64_t total(std::initializer_list<std::uint64_t> terms) {
    std::uint64_t sum = 0;
    for (const std::uint64_t t : terms) sum = t > saturated - sum ? saturated : sum + t;
    return sum;
}

// Nodes and printed characters of what derive_node or copy_subtree appends for
// one source node; `ok` is false where they would throw.
struct measure {
    std::uint64_t nodes = 0;
    std::uint64_t text = 0;
    bool ok = false;
};

// Length of the "%f" text of the constants that the rules make (0, 1 and 2).
constexpr std::uint64_t rule_constant = 8;  // "1.000000"

std::uint64_t variable_text_length(const Node& n) {
    const std::string_view name(n.name, strnlen(n.name, sizeof n.name));
    return name == "x" || name == "y" || name == "v1" || name == "v2" ? name.size() : 0;
}

// Characters the printer puts around the operand(s) of a kind, for example 5
// for "(" L ")+(" R ")"; 0 for a kind it prints as nothing.
std::uint64_t printed_pieces(char k) {
    switch (k) {
        case kind::Add:
        case kind::Subtract:
        case kind::Multiply:
        case kind::Divide: return 5;
        case kind::Power: return 7;  // "(" L ")^{(" R ")}"
        case kind::Negate: return 5;  // "(-(" U "))"
        case kind::Cos: return 6;     // "cos( " U ")"
        case kind::Sin: return 5;
        case kind::Cosh: return 6;
        case kind::Sinh: return 6;
        case kind::Sqrt: return 6;
        case kind::Exp: return 5;
        case kind::Ln: return 5;  // "log(" U ")"
        case kind::Tan: return 5;
        case kind::Arctan: return 6;
        case kind::Square: return 5;
        default: return 0;
    }
}

bool is_operand(int child, int parent) { return child >= 0 && child < parent; }

}  // namespace

derivative_size predict_derivative_size(const expression& e) {
    const std::vector<Node>& nodes = e.nodes;
    if (nodes.empty()) return {};
    const int size = static_cast<int>(nodes.size());
    // copy[i]: what copy_subtree(nodes, i) appends; der[i]: derive_node.
    // Operands are earlier nodes, so one pass upwards sees them first.
    std::vector<measure> copy(nodes.size()), der(nodes.size());
    for (int i = 0; i < size; ++i) {
        const Node& n = nodes[static_cast<std::size_t>(i)];
        const char k = n.kind;
        measure& c = copy[static_cast<std::size_t>(i)];
        measure& d = der[static_cast<std::size_t>(i)];

        if (k == kind::Constant || k == kind::Variable) {
            c = {1, k == kind::Constant ? fixed_text(n.value).size() : variable_text_length(n), true};
            d = {1, rule_constant, true};
            continue;
        }
        const bool unary = is_unary_kind(k);
        if (!is_operand(n.left, i) || (!unary && !is_operand(n.right, i))) continue;  // both stay !ok
        const measure& cu = copy[static_cast<std::size_t>(n.left)];
        const measure& du = der[static_cast<std::size_t>(n.left)];
        const measure none{0, 0, true};
        const measure& cv = unary ? none : copy[static_cast<std::size_t>(n.right)];
        const measure& dv = unary ? none : der[static_cast<std::size_t>(n.right)];

        // A copy has the source's shape; a kind the printer does not know
        // prints as nothing, operands included.
        const std::uint64_t pieces = printed_pieces(k);
        c = {total({1, cu.nodes, cv.nodes}), pieces == 0 ? 0 : total({pieces, cu.text, cv.text}), cu.ok && cv.ok};

        // The derivative rules of derivative.cpp, counted: nodes appended, and
        // the characters of their printed text (each Constant of a rule is 8).
        const bool uses_all = cu.ok && du.ok && cv.ok && dv.ok;
        switch (k) {
            case kind::Add:
            case kind::Subtract:  // (a)+(b)
                d = {total({du.nodes, dv.nodes, 1}), total({du.text, dv.text, 5}), du.ok && dv.ok};
                break;
            case kind::Multiply:  // ((a)*(b))+((c)*(d))
                d = {total({du.nodes, cv.nodes, cu.nodes, dv.nodes, 3}), total({du.text, cv.text, cu.text, dv.text, 15}),
                     uses_all};
                break;
            case kind::Divide:  // (((a)*(b))-((c)*(d)))/((b)^{(2)}), b drawn twice, stored once
                d = {total({du.nodes, cv.nodes, cu.nodes, dv.nodes, 6}),
                     total({du.text, cv.text, cu.text, dv.text, cv.text, 35}), uses_all};
                break;
            case kind::Power:  // (v)*((a)*((u)^{((v)-(1))})): v copied twice, never derived
                d = {total({cv.nodes, cu.nodes, du.nodes, cv.nodes, 5}),
                     total({cv.text, cu.text, du.text, cv.text, 30}), cu.ok && du.ok && cv.ok};
                break;
            case kind::Negate:  // (-(a))
                d = {total({du.nodes, 1}), total({du.text, 5}), du.ok};
                break;
            default: {
                // a = D(u) times or over a function of a copy of u.
                std::uint64_t extra_nodes = 0, extra_text = 0;
                switch (k) {
                    case kind::Sin: extra_nodes = 2, extra_text = 11; break;   // (a)*(cos( b))
                    case kind::Sinh: extra_nodes = 2, extra_text = 11; break;  // (a)*(cosh(b))
                    case kind::Cosh: extra_nodes = 2, extra_text = 11; break;  // (a)*(sinh(b))
                    case kind::Exp: extra_nodes = 2, extra_text = 10; break;   // (a)*(exp(b))
                    case kind::Cos: extra_nodes = 3, extra_text = 15; break;   // (a)*((-(sin(b))))
                    case kind::Ln: extra_nodes = 1, extra_text = 5; break;     // (a)/(b)
                    case kind::Sqrt: extra_nodes = 4, extra_text = 24; break;  // (a)/((2)*(sqrt(b)))
                    case kind::Square: extra_nodes = 3, extra_text = 18; break;  // (a)*((2)*(b))
                    case kind::Tan: extra_nodes = 4, extra_text = 26; break;     // (a)/((cos( b))^{(2)})
                    case kind::Arctan: extra_nodes = 5, extra_text = 33; break;  // (a)/((1)+((b)^{(2)}))
                    default: continue;                                           // no rule: derive throws
                }
                d = {total({du.nodes, cu.nodes, extra_nodes}), total({du.text, cu.text, extra_text}), du.ok && cu.ok};
                break;
            }
        }
    }
    const measure& root = der.back();
    if (!root.ok)
        throw std::invalid_argument("expression of " + std::to_string(size) +
                                    " nodes: malformed node array, cannot differentiate");
    return {root.nodes, root.text};
}

std::optional<std::string> derivative_size_error(const expression& e, const std::string& field) {
    const derivative_size s = predict_derivative_size(e);
    if (s.nodes > max_derivative_nodes)
        return field + ": too large to differentiate: its derivative would have " +
               (s.nodes == saturated ? std::string("more than 10^19") : std::to_string(s.nodes)) +
               " nodes, more than the limit of " + std::to_string(max_derivative_nodes) +
               " (a chain of n products, quotients or powers has a derivative of about n^2 nodes; write x*x*...*x "
               "as x^n)";
    if (s.text_length > max_derivative_text)
        return field + ": too large to differentiate: the text of its derivative would have " +
               (s.text_length == saturated ? std::string("more than 10^19") : std::to_string(s.text_length)) +
               " characters, more than the limit of " + std::to_string(max_derivative_text) +
               " (constants are printed with all their digits)";
    return std::nullopt;
}

}  // namespace quorvane

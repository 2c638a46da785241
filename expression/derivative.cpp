#include "expression/derivative.h"

#include <array>
#include <span>
#include <stdexcept>
#include <string>

namespace quorvane {

namespace {

// Every derivative and copy rule is a short program of steps run in order. A
// step either recurses into an operand (derive or copy it) or appends one node
// whose operands are the results of earlier steps. Running the programs on an
// explicit stack keeps the exact append order of the recursive rules while
// letting the depth of the tree be anything.
enum class op : unsigned char {
    derive_left,
    derive_right,
    copy_left,
    copy_right,
    append,           // a node of `node_kind` (a Constant carries `constant`)
    append_same,      // a node of the source node's kind, name and value
    derive_variable,  // Constant 1 or 0 by the first character of the name
};

inline constexpr int no_slot = -1;

struct step {
    op what;
    char node_kind = 0;
    int a = no_slot;  // step whose result becomes `left`
    int b = no_slot;  // step whose result becomes `right`
    double constant = 0.0;
};

constexpr step derive_l{op::derive_left};
constexpr step derive_r{op::derive_right};
constexpr step copy_l{op::copy_left};
constexpr step copy_r{op::copy_right};
constexpr step make(char k, int a, int b = no_slot) { return step{op::append, k, a, b}; }
constexpr step constant(double c) { return step{op::append, kind::Constant, no_slot, no_slot, c}; }

// Derivative rules; the comments give the steps' results by name.
// a = D(u); b = D(v); Add(a, b)
constexpr std::array add_rule{derive_l, derive_r, make(kind::Add, 0, 1)};
constexpr std::array subtract_rule{derive_l, derive_r, make(kind::Subtract, 0, 1)};
// a = D(u); b = K(v); p = a*b; c = K(u); d = D(v); q = c*d; p + q
constexpr std::array multiply_rule{derive_l, copy_r, make(kind::Multiply, 0, 1), copy_l, derive_r,
                                   make(kind::Multiply, 3, 4), make(kind::Add, 2, 5)};
// As the product, then m = p - q; t = 2; s = b^t; m / s. The copy b of v has two
// parents (p and s): the only shared node of a derivative.
constexpr std::array divide_rule{derive_l,
                                 copy_r,
                                 make(kind::Multiply, 0, 1),
                                 copy_l,
                                 derive_r,
                                 make(kind::Multiply, 3, 4),
                                 make(kind::Subtract, 2, 5),
                                 constant(2.0),
                                 make(kind::Power, 1, 7),
                                 make(kind::Divide, 6, 8)};
// o = 1; a = K(v); m = a - o; b = K(u); p = b^m; c = D(u); q = c*p; d = K(v); d*q.
// The exponent is copied, never differentiated.
constexpr std::array power_rule{constant(1.0),
                                copy_r,
                                make(kind::Subtract, 1, 0),
                                copy_l,
                                make(kind::Power, 3, 2),
                                derive_l,
                                make(kind::Multiply, 5, 4),
                                copy_r,
                                make(kind::Multiply, 7, 6)};
constexpr std::array negate_rule{derive_l, make(kind::Negate, 0)};
// a = D(u); b = K(u); c = f'(b); a * c, for the functions whose derivative is
// another function of the same operand.
constexpr std::array sin_rule{derive_l, copy_l, make(kind::Cos, 1), make(kind::Multiply, 0, 2)};
constexpr std::array sinh_rule{derive_l, copy_l, make(kind::Cosh, 1), make(kind::Multiply, 0, 2)};
constexpr std::array cosh_rule{derive_l, copy_l, make(kind::Sinh, 1), make(kind::Multiply, 0, 2)};
constexpr std::array exp_rule{derive_l, copy_l, make(kind::Exp, 1), make(kind::Multiply, 0, 2)};
// a = D(u); b = K(u); s = sin(b); n = -s; a * n
constexpr std::array cos_rule{derive_l, copy_l, make(kind::Sin, 1), make(kind::Negate, 2),
                              make(kind::Multiply, 0, 3)};
// a = D(u); b = K(u); a / b
constexpr std::array ln_rule{derive_l, copy_l, make(kind::Divide, 0, 1)};
// a = D(u); b = K(u); r = sqrt(b); t = 2; m = t*r; a / m
constexpr std::array sqrt_rule{derive_l, copy_l, make(kind::Sqrt, 1), constant(2.0), make(kind::Multiply, 3, 2),
                               make(kind::Divide, 0, 4)};
// a = D(u); t = 2; b = K(u); m = t*b; a * m
constexpr std::array square_rule{derive_l, constant(2.0), copy_l, make(kind::Multiply, 1, 2),
                                 make(kind::Multiply, 0, 3)};
// a = D(u); b = K(u); c = cos(b); t = 2; p = c^t; a / p
constexpr std::array tan_rule{derive_l, copy_l, make(kind::Cos, 1), constant(2.0), make(kind::Power, 2, 3),
                              make(kind::Divide, 0, 4)};
// a = D(u); o = 1; b = K(u); t = 2; p = b^t; s = o + p; a / s
constexpr std::array arctan_rule{derive_l, constant(1.0), copy_l, constant(2.0), make(kind::Power, 2, 3),
                                 make(kind::Add, 1, 4), make(kind::Divide, 0, 5)};
constexpr std::array constant_rule{constant(0.0)};
constexpr std::array variable_rule{step{op::derive_variable}};

// Copy rules: operands first, then the node itself.
constexpr std::array copy_leaf_rule{step{op::append_same}};
constexpr std::array copy_unary_rule{copy_l, step{op::append_same, 0, 0}};
constexpr std::array copy_binary_rule{copy_l, copy_r, step{op::append_same, 0, 0, 1}};

constexpr std::size_t max_steps = 10;
static_assert(divide_rule.size() <= max_steps && power_rule.size() <= max_steps, "a frame holds every step's result");
using program = std::span<const step>;

program derive_program(char k) {
    switch (k) {
        case kind::Add: return add_rule;
        case kind::Subtract: return subtract_rule;
        case kind::Multiply: return multiply_rule;
        case kind::Divide: return divide_rule;
        case kind::Power: return power_rule;
        case kind::Negate: return negate_rule;
        case kind::Sin: return sin_rule;
        case kind::Cos: return cos_rule;
        case kind::Sinh: return sinh_rule;
        case kind::Cosh: return cosh_rule;
        case kind::Exp: return exp_rule;
        case kind::Ln: return ln_rule;
        case kind::Sqrt: return sqrt_rule;
        case kind::Square: return square_rule;
        case kind::Tan: return tan_rule;
        case kind::Arctan: return arctan_rule;
        case kind::Constant: return constant_rule;
        case kind::Variable: return variable_rule;
        default: return {};
    }
}

program copy_program(char k) {
    if (k == kind::Constant || k == kind::Variable) return copy_leaf_rule;
    if (is_unary_kind(k)) return copy_unary_rule;
    return copy_binary_rule;
}

// One pending rule: which node it works on and the results of its steps so far.
struct frame {
    program rules;
    int node = 0;
    std::size_t next = 0;
    std::array<int, max_steps> result{};
};

[[noreturn]] void malformed(int node, const std::string& what) {
    throw std::invalid_argument("expression node " + std::to_string(node) + ": " + what);
}

frame start(const std::vector<Node>& nodes, int i, bool copying) {
    frame f;
    f.node = i;
    f.rules = copying ? copy_program(nodes[static_cast<std::size_t>(i)].kind)
                      : derive_program(nodes[static_cast<std::size_t>(i)].kind);
    if (f.rules.empty())
        malformed(i, "unknown kind code " + std::to_string(static_cast<int>(nodes[static_cast<std::size_t>(i)].kind)) +
                         ", cannot differentiate");
    return f;
}

// The operand of node i, which must be an earlier node (this is also what
// guarantees that the walk ends).
int operand(const std::vector<Node>& nodes, int i, bool right) {
    const Node& n = nodes[static_cast<std::size_t>(i)];
    const int child = right ? n.right : n.left;
    if (child < 0 || child >= i)
        malformed(i, std::string(right ? "right" : "left") + " operand " + std::to_string(child) +
                         " is not an earlier node");
    return child;
}

int append_node(std::vector<Node>& out, Node n) {
    n.index = static_cast<std::int32_t>(out.size());
    out.push_back(n);
    return n.index;
}

int slot(const frame& f, int s) { return s == no_slot ? -1 : f.result[static_cast<std::size_t>(s)]; }

// Runs the derive (or copy) rule of node `root` and everything it recurses
// into, appending to derivative_nodes(); returns the index of the last node
// appended, which is the root of what was built.
int run(const std::vector<Node>& nodes, int root, bool copying, char variable) {
    if (root < 0 || static_cast<std::size_t>(root) >= nodes.size())
        throw std::out_of_range("expression node " + std::to_string(root) + " does not exist (" +
                                std::to_string(nodes.size()) + " nodes)");
    std::vector<Node>& out = derivative_nodes();
    std::vector<frame> stack;
    stack.push_back(start(nodes, root, copying));
    int last = -1;
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next == f.rules.size()) {
            last = f.result[f.next - 1];
            stack.pop_back();
            if (!stack.empty()) {
                frame& parent = stack.back();
                parent.result[parent.next++] = last;
            }
            continue;
        }
        const step& s = f.rules[f.next];
        const Node& source = nodes[static_cast<std::size_t>(f.node)];
        switch (s.what) {
            case op::derive_left:
            case op::derive_right:
            case op::copy_left:
            case op::copy_right: {
                const bool right = s.what == op::derive_right || s.what == op::copy_right;
                const bool copy = s.what == op::copy_left || s.what == op::copy_right;
                const int child = operand(nodes, f.node, right);
                stack.push_back(start(nodes, child, copy));  // f is invalid from here on
                break;
            }
            case op::append: {
                Node n;
                n.kind = s.node_kind;
                n.value = s.constant;
                n.left = slot(f, s.a);
                n.right = slot(f, s.b);
                f.result[f.next++] = append_node(out, n);
                break;
            }
            case op::append_same: {
                Node n = source;
                n.left = slot(f, s.a);
                n.right = slot(f, s.b);
                f.result[f.next++] = append_node(out, n);
                break;
            }
            case op::derive_variable: {
                // Only the first character counts: a variable named "xy" is x.
                Node n;
                n.kind = kind::Constant;
                n.value = source.name[0] == variable ? 1.0 : 0.0;
                f.result[f.next++] = append_node(out, n);
                break;
            }
        }
    }
    return last;
}

}  // namespace

std::vector<Node>& derivative_nodes() {
    thread_local std::vector<Node> nodes;
    return nodes;
}

int derive_node(const std::vector<Node>& nodes, int i, char variable) { return run(nodes, i, false, variable); }

int copy_subtree(const std::vector<Node>& nodes, int i) { return run(nodes, i, true, 0); }

expression derivative(const expression& e, char variable) {
    expression d;
    std::vector<Node>& out = derivative_nodes();
    out.clear();
    if (e.has_root()) derive_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, variable);
    d.nodes = out;
    d.update_text();
    return d;
}

}  // namespace quorvane

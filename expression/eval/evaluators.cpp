// The three tree evaluators: enclose (classic intervals), enclose_rigorous
// (outward-rounded intervals) and value_at (doubles), one walk of the node
// array applying each evaluator's rules.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/eval/rules.h"

namespace quorvane {

namespace {

using namespace eval_detail;

// Working storage for one evaluation, one slot per node: in the caller's frame
// up to N nodes and on the heap beyond. The solver evaluates small trees
// millions of times, and a tree of any size must still work. Slots start
// uninitialised; a value is constructed in a slot before it is read.
template <class T, std::size_t N>
class node_slots {
    static_assert(std::is_trivially_destructible_v<T>);
    union slot {
        slot() {}
        T value;
    };

public:
    explicit node_slots(std::size_t count) {
        if (count > N) {
            heap_ = std::make_unique<slot[]>(count);
            data_ = heap_.get();
        }
    }
    node_slots(const node_slots&) = delete;
    node_slots& operator=(const node_slots&) = delete;

    const T& operator[](std::size_t i) const { return data_[i].value; }
    /// Raw storage of slot i, for a placement new.
    void* place(std::size_t i) { return &data_[i].value; }

private:
    slot inline_data_[N];
    std::unique_ptr<slot[]> heap_;
    slot* data_ = inline_data_;
};

// One flag per node, cleared: in the caller's frame up to N nodes, on the heap
// beyond.
template <std::size_t N>
class node_marks {
public:
    explicit node_marks(std::size_t count) {
        if (count > N) {
            heap_ = std::make_unique<bool[]>(count);  // value-initialised: all false
            data_ = heap_.get();
        } else {
            std::fill_n(inline_data_, count, false);
        }
    }
    node_marks(const node_marks&) = delete;
    node_marks& operator=(const node_marks&) = delete;

    bool& operator[](std::size_t i) { return data_[i]; }

private:
    bool inline_data_[N];
    std::unique_ptr<bool[]> heap_;
    bool* data_ = inline_data_;
};

[[noreturn]] void bad_node(const std::vector<Node>& nodes, int i, const char* what) {
    throw std::invalid_argument("expression node " + std::to_string(i) + " of " + std::to_string(nodes.size()) +
                                ": " + what);
}

// Checks a child index: children come before their parent, so indices are
// in range and the walk cannot loop.
int child(const std::vector<Node>& nodes, int i, std::int32_t c) {
    if (c < 0 || c >= i) bad_node(nodes, i, "child index out of range");
    return c;
}

// The pre-order walk of the reachable nodes from `start`, left operand before
// right, stopping at the first node that breaks the invariants. Only reached
// once a fault is known to exist: it names the same node for a given array as
// a depth-first evaluation would, whatever the order of the faster passes.
[[noreturn]] void refuse(const std::vector<Node>& nodes, int start) {
    std::vector<bool> seen(static_cast<std::size_t>(start) + 1, false);
    std::vector<int> work{start};
    while (!work.empty()) {
        const int i = work.back();
        work.pop_back();
        // A node met before has had its whole subtree checked already: children
        // come before parents, so it cannot be its own descendant.
        if (seen[static_cast<std::size_t>(i)]) continue;
        seen[static_cast<std::size_t>(i)] = true;
        const Node& n = nodes[static_cast<std::size_t>(i)];
        if (is_binary_kind(n.kind)) {
            const int l = child(nodes, i, n.left);
            work.push_back(child(nodes, i, n.right));
            work.push_back(l);
        } else if (is_unary_kind(n.kind)) {
            work.push_back(child(nodes, i, n.left));
        } else if (n.kind != kind::Constant && n.kind != kind::Variable) {
            bad_node(nodes, i, "unknown node kind");
        }
    }
    bad_node(nodes, start, "malformed node array");  // not reached: the caller found a fault
}

// Evaluates node `start` in two passes without recursion. Children come before
// their parents, so one pass from `start` down to 0 marks the nodes reachable
// from it (and checks their kinds and children), and one pass from 0 up to
// `start` evaluates the marked nodes, each operand being ready before its
// parent. Nodes that `start` does not reach are never read: simplification
// leaves bypassed nodes behind, and they may hold a division by zero. A node
// that several parents share is evaluated once; evaluation is deterministic,
// so every parent sees the value, and the flags, that evaluating it once per
// reference would give.
template <class Rules>
typename Rules::value walk(const std::vector<Node>& nodes, int start, const Rules& rules) {
    using value = typename Rules::value;
    if (start < 0 || static_cast<std::size_t>(start) >= nodes.size()) bad_node(nodes, start, "no such node");

    constexpr std::size_t in_frame = 256;
    const std::size_t count = static_cast<std::size_t>(start) + 1;
    const Node* const node = nodes.data();

    node_marks<in_frame> reached(count);
    reached[count - 1] = true;
    for (int i = start; i >= 0; --i) {
        if (!reached[static_cast<std::size_t>(i)]) continue;
        const Node& n = node[i];
        // Without branches on the kind, which the walk cannot predict: an
        // operand that the kind lacks marks the node itself, already done.
        const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
        const bool has_left = operands >= 1, has_right = operands == 2;
        const auto below = [i](std::int32_t c) { return static_cast<std::uint32_t>(c) < static_cast<std::uint32_t>(i); };
        if (operands < 0 || (has_left && !below(n.left)) || (has_right && !below(n.right))) refuse(nodes, start);
        reached[static_cast<std::size_t>(has_left ? n.left : i)] = true;
        reached[static_cast<std::size_t>(has_right ? n.right : i)] = true;
    }

    // Each value is constructed in its slot straight from the result that
    // computes it (no normalising copy in between, which would change classic
    // results); a leaf is a copy of its constant or argument.
    node_slots<value, in_frame> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!reached[i]) continue;
        const Node& n = node[i];
        const auto operand = [&values](std::int32_t c) -> const value& { return values[static_cast<std::size_t>(c)]; };
        void* const result = values.place(i);
        switch (n.kind) {
        case kind::Constant:
            ::new (result) value(rules.constant(n));
            break;
        case kind::Variable:
            ::new (result) value(rules.variable(n));
            break;
        case kind::Add:
            ::new (result) value(Rules::add(operand(n.left), operand(n.right)));
            break;
        case kind::Subtract:
            ::new (result) value(Rules::subtract(operand(n.left), operand(n.right)));
            break;
        case kind::Multiply:
            ::new (result) value(Rules::multiply(operand(n.left), operand(n.right)));
            break;
        case kind::Divide:
            ::new (result) value(Rules::divide(operand(n.left), operand(n.right)));
            break;
        case kind::Power:
            ::new (result) value(Rules::power(operand(n.left), operand(n.right), holds_no_variable(nodes, n.right)));
            break;
        case kind::Negate:
            ::new (result) value(Rules::negate(operand(n.left)));
            break;
        case kind::Sin:
            ::new (result) value(Rules::sin(operand(n.left)));
            break;
        case kind::Cos:
            ::new (result) value(Rules::cos(operand(n.left)));
            break;
        case kind::Sinh:
            ::new (result) value(Rules::sinh(operand(n.left)));
            break;
        case kind::Cosh:
            ::new (result) value(Rules::cosh(operand(n.left)));
            break;
        case kind::Exp:
            ::new (result) value(Rules::exp(operand(n.left)));
            break;
        case kind::Ln:
            ::new (result) value(Rules::ln(operand(n.left)));
            break;
        case kind::Sqrt:
            ::new (result) value(Rules::sqrt(operand(n.left)));
            break;
        case kind::Tan:
            ::new (result) value(Rules::tan(operand(n.left)));
            break;
        case kind::Arctan:
            ::new (result) value(Rules::arctan(operand(n.left)));
            break;
        default:  // Square: every other code was refused above
            ::new (result) value(Rules::square(operand(n.left)));
            break;
        }
    }
    return values[count - 1];
}

}  // namespace

interval enclose_node(const std::vector<Node>& nodes, int i, const interval& x, const interval& y) {
    return walk(nodes, i, interval_rules{x, y});
}

interval enclose(const expression& e, const interval& x, const interval& y) {
    if (e.nodes.empty()) {
        interval nothing(0.0, 0.0);
        nothing.empty = 1;
        return nothing;
    }
    return enclose_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

rinterval literal_enclosure(const Node& n) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (n.rounding > 0) return r_hull(n.value, std::nextafter(n.value, inf));
    if (n.rounding < 0) return r_hull(std::nextafter(n.value, -inf), n.value);
    return r_point(n.value);
}

rinterval enclose_rigorous_node(const std::vector<Node>& nodes, int i, const rinterval& x, const rinterval& y) {
    return walk(nodes, i, rigorous_rules{x, y});
}

rinterval enclose_rigorous(const expression& e, const rinterval& x, const rinterval& y) {
    if (e.nodes.empty()) return r_empty();
    return enclose_rigorous_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

rsplit enclose_split_node(const std::vector<Node>& nodes, int i, const rinterval& x, const rinterval& y) {
    return walk(nodes, i, split_rules{x, y});
}

rsplit enclose_split(const expression& e, const rinterval& x, const rinterval& y) {
    if (e.nodes.empty()) return s_of(r_empty());
    return enclose_split_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

double value_at_node(const std::vector<Node>& nodes, int i, double x, double y) {
    return walk(nodes, i, real_rules{x, y});
}

double value_at(const expression& e, double x, double y) {
    if (e.nodes.empty()) return std::numeric_limits<double>::quiet_NaN();
    return value_at_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

}  // namespace quorvane

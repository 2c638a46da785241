/*
 * Evaluates an expression tree, stored as a flat list of nodes with children before parents, over
 * a box of two intervals or at a point of two doubles. The public functions choose a root and a
 * set of rules and hand both to one walk, which keeps pending nodes on one stack and finished
 * values on another. The rules decide what each kind computes, while the walk checks indices and
 * kinds and throws std::invalid_argument on a malformed tree. Nothing is kept between calls.
 */
#include "expression/evaluate.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "interval/elementary.h"

namespace quorvane {

namespace {

// A stack that lives in the caller's frame up to N elements and moves to the
// heap beyond: the solver evaluates small trees millions of times, and a tree
// of any depth must still work.
template <class T, std::size_t N>
class small_stack {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    small_stack() = default;
    // data_ may point into the object's own storage_, so a copied pointer would refer to the
    // source.
    small_stack(const small_stack&) = delete;
    small_stack& operator=(const small_stack&) = delete;
    ~small_stack() {
        if (data_ != inline_data()) std::allocator<T>().deallocate(data_, capacity_);
    }

    bool empty() const { return size_ == 0; }
    T& top() { return data_[size_ - 1]; }
    T pop() { return data_[--size_]; }
    // value must not refer to an element of this stack: grow() may free the old block before value
    // is copied.
    void push(const T& value) {
        if (size_ == capacity_) grow();
        std::construct_at(data_ + size_, value);
        ++size_;
    }

private:
    T* inline_data() { return std::launder(reinterpret_cast<T*>(storage_)); }
    void grow() {
        // Doubling keeps the copying cost per push constant on average: 64, 128, 256. The old
        // block is freed with the old capacity_, which is why that changes last.
        const std::size_t capacity = capacity_ * 2;
        T* data = std::allocator<T>().allocate(capacity);
        for (std::size_t i = 0; i < size_; ++i) std::construct_at(data + i, data_[i]);
        if (data_ != inline_data()) std::allocator<T>().deallocate(data_, capacity_);
        data_ = data;
        capacity_ = capacity;
    }

    alignas(T) unsigned char storage_[N * sizeof(T)];
    T* data_ = inline_data();
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

[[noreturn]] void bad_node(const std::vector<Node>& nodes, int i, const char* what) {
    throw std::invalid_argument("expression node " + std::to_string(i) + " of " + std::to_string(nodes.size()) +
                                ": " + what);
}

// Checks a child index: children come before their parent, so indices are
// in range and the walk cannot loop.
int child(const std::vector<Node>& nodes, int i, std::int32_t c) {
    // For node 5, children 0 to 4 pass; 5 itself and -1 throw.
    if (c < 0 || c >= i) bad_node(nodes, i, "child index out of range");
    return c;
}

// Both characters are tested, so a name such as x1 is not x and reads as y.
bool is_x(const Node& n) { return n.name[0] == 'x' && n.name[1] == '\0'; }

bool takes_two(char k) {
    return k == kind::Add || k == kind::Subtract || k == kind::Multiply || k == kind::Divide || k == kind::Power;
}

// The interval and the real evaluator share one post-order walk; they differ
// in the value type and in the rule applied per kind.
struct interval_rules {
    using value = interval;
    // References, so the rules must not outlive the caller's intervals; enclose_node() builds them
    // for one walk.
    const interval& x;
    const interval& y;

    value constant(const Node& n) const { return interval(n.value, n.value); }
    value variable(const Node& n) const { return is_x(n) ? x : y; }
    static value unary(char k, const value& a) {
        switch (k) {
        case kind::Negate:
            return interval(0.0, 0.0) - a;
        case kind::Sin:
            return sine(a);
        case kind::Cos:
            return cosine(a);
        case kind::Sinh:
            return hyperbolic_sine(a);
        case kind::Cosh:
            return hyperbolic_cosine(a);
        case kind::Exp:
            return exponential(a);
        case kind::Ln:
            return logarithm(a);
        case kind::Sqrt:
            return square_root(a);
        case kind::Tan:
            return tangent(a);
        case kind::Arctan:
            return arctangent(a);
        default:
            // Square is the only kind left here, since walk() passes no others.
            return square(a);
        }
    }
    static value binary(char k, const value& l, const value& r) {
        switch (k) {
        case kind::Add:
            return l + r;
        case kind::Subtract:
            return l - r;
        case kind::Multiply:
            return l * r;
        case kind::Divide:
            return l / r;
        default:
            // Power: the lower bound alone sets the exponent, truncated toward zero, so [2.9, 3.1]
            // gives 2.
            return integer_power(l, power_exponent(lower(r)));
        }
    }
};

struct real_rules {
    using value = double;
    double x;
    double y;

    value constant(const Node& n) const { return n.value; }
    value variable(const Node& n) const { return is_x(n) ? x : y; }
    static value unary(char k, value a) {
        switch (k) {
        case kind::Negate:
            // Unlike -a, this gives +0.0 for a = 0.0 when rounding to nearest.
            return 0.0 - a;
        case kind::Sin:
            return std::sin(a);
        case kind::Cos:
            return std::cos(a);
        case kind::Sinh:
            return std::sinh(a);
        case kind::Cosh:
            return std::cosh(a);
        case kind::Exp:
            return std::exp(a);
        case kind::Ln:
            return std::log(a);
        case kind::Sqrt:
            return std::sqrt(a);
        case kind::Tan:
            return std::tan(a);
        case kind::Arctan:
            return std::atan(a);
        default:
            return a * a;
        }
    }
    static value binary(char k, value l, value r) {
        switch (k) {
        case kind::Add:
            return l + r;
        case kind::Subtract:
            return l - r;
        case kind::Multiply:
            return l * r;
        case kind::Divide:
            return l / r;
        default:
            // A NaN exponent becomes 0, and std::pow then gives 1 whatever the base.
            return std::pow(l, static_cast<double>(power_exponent(r)));
        }
    }
};

// Post-order walk from node `start` over the nodes reachable from it, left
// operand before right. A work item is a node index shifted left by one, with
// the low bit set once its operands have been pushed.
template <class Rules>
typename Rules::value walk(const std::vector<Node>& nodes, int start, const Rules& rules) {
    using value = typename Rules::value;
    if (start < 0 || static_cast<std::size_t>(start) >= nodes.size()) bad_node(nodes, start, "no such node");

    small_stack<std::uint32_t, 64> work;
    small_stack<value, 32> values;
    // Index 5 is queued as 10 and comes back as 11 when its operands are done. The shift fits,
    // because a non-negative int uses 31 bits.
    work.push(static_cast<std::uint32_t>(start) << 1);
    while (!work.empty()) {
        const std::uint32_t item = work.pop();
        const int i = static_cast<int>(item >> 1);
        const Node& n = nodes[static_cast<std::size_t>(i)];
        if (item & 1u) {
            if (takes_two(n.kind)) {
                // The right operand was evaluated last and lies on top. The result overwrites the
                // left one, so a binary node leaves one value fewer and a unary node the same
                // number.
                const value r = values.pop();
                value& l = values.top();
                l = Rules::binary(n.kind, l, r);
            } else {
                value& a = values.top();
                a = Rules::unary(n.kind, a);
            }
            continue;
        }
        switch (n.kind) {
        case kind::Constant:
            values.push(rules.constant(n));
            break;
        case kind::Variable:
            values.push(rules.variable(n));
            break;
        case kind::Add:
        case kind::Subtract:
        case kind::Multiply:
        case kind::Divide:
        case kind::Power: {
            const int l = child(nodes, i, n.left);
            const int r = child(nodes, i, n.right);
            // Pushed in reverse, since the last item comes off first. For a - b with nodes 0, 1
            // and 2 the stack holds 5, 2, 0: a is evaluated, then b, then the node itself.
            work.push(item | 1u);
            work.push(static_cast<std::uint32_t>(r) << 1);
            work.push(static_cast<std::uint32_t>(l) << 1);
            break;
        }
        case kind::Negate:
        case kind::Sin:
        case kind::Cos:
        case kind::Cosh:
        case kind::Sinh:
        case kind::Tan:
        case kind::Arctan:
        case kind::Exp:
        case kind::Ln:
        case kind::Sqrt:
        case kind::Square:
            work.push(item | 1u);
            work.push(static_cast<std::uint32_t>(child(nodes, i, n.left)) << 1);
            break;
        default:
            bad_node(nodes, i, "unknown node kind");
        }
    }
    return values.pop();
}

}  // namespace

int power_exponent(double v) {
    constexpr int limit = std::numeric_limits<int>::max();
    if (std::isnan(v)) return 0;
    // Symmetric saturation, so that the absolute value of the result fits.
    if (v >= static_cast<double>(limit)) return limit;
    if (v <= -static_cast<double>(limit)) return -limit;
    // In range by now; casting a NaN or an out-of-range double to int is undefined, so the tests
    // above must come first. 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(v);
}

interval enclose_node(const std::vector<Node>& nodes, int i, const interval& x, const interval& y) {
    return walk(nodes, i, interval_rules{x, y});
}

interval enclose(const expression& e, const interval& x, const interval& y) {
    if (e.nodes.empty()) {
        interval nothing(0.0, 0.0);
        // No nodes means no value: marked by the empty flag, because the bounds 0 and 0 alone
        // would read as the point 0.
        nothing.empty = 1;
        return nothing;
    }
    // The root is the last node, because children come before parents.
    return enclose_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

double value_at_node(const std::vector<Node>& nodes, int i, double x, double y) {
    return walk(nodes, i, real_rules{x, y});
}

double value_at(const expression& e, double x, double y) {
    // A double has no empty flag, so NaN marks the missing value.
    if (e.nodes.empty()) return std::numeric_limits<double>::quiet_NaN();
    return value_at_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

}  // namespace quorvane

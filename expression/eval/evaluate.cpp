#include "expression/eval/evaluate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "interval/elementary.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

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

bool is_x(const Node& n) { return n.name[0] == 'x' && n.name[1] == '\0'; }

// The interval and the real evaluator share one walk and one switch over the
// kinds; they differ in the value type and in the operation each kind names.
struct interval_rules {
    using value = interval;
    const interval& x;
    const interval& y;

    value constant(const Node& n) const { return interval(n.value, n.value); }
    value variable(const Node& n) const { return is_x(n) ? x : y; }
    /// An argument as variable() gives it: through interval's copy.
    static value argument(const interval& v) { return v; }
    // The right operand is taken as a copy, as the evaluator always has.
    static value add(const value& l, value r) { return l + r; }
    static value subtract(const value& l, value r) { return l - r; }
    static value multiply(const value& l, value r) { return l * r; }
    static value divide(const value& l, value r) { return l / r; }
    static value power(const value& base, value exponent, bool constant) {
        const double e = lower(exponent);
        return integer_power(base, constant ? constant_power_exponent(e) : power_exponent(e));
    }
    static value negate(const value& a) { return interval(0.0, 0.0) - a; }
    static value sin(const value& a) { return sine(a); }
    static value cos(const value& a) { return cosine(a); }
    static value sinh(const value& a) { return hyperbolic_sine(a); }
    static value cosh(const value& a) { return hyperbolic_cosine(a); }
    static value exp(const value& a) { return exponential(a); }
    static value ln(const value& a) { return logarithm(a); }
    static value sqrt(const value& a) { return square_root(a); }
    static value tan(const value& a) { return tangent(a); }
    static value arctan(const value& a) { return arctangent(a); }
    static value square(const value& a) { return quorvane::square(a); }
};

// Outward-rounded evaluation for the certified method: every result encloses
// the exact real values of the subtree over the box, and says whether some
// operation was undefined on part of it. A literal is enclosed by the doubles
// around its exact number; a Power needs an exponent proved to be one integer
// (anything else has no meaning the method can certify: undefined).
struct rigorous_rules {
    using value = rinterval;
    const rinterval& x;
    const rinterval& y;

    value constant(const Node& n) const { return literal_enclosure(n); }
    value variable(const Node& n) const { return is_x(n) ? x : y; }
    static value add(const value& l, const value& r) { return l + r; }
    static value subtract(const value& l, const value& r) { return l - r; }
    static value multiply(const value& l, const value& r) { return l * r; }
    static value divide(const value& l, const value& r) { return l / r; }
    // Only an exponent proved to be one integer is used; whether it holds a
    // variable does not matter then.
    static value power(const value& base, const value& exponent, bool /*constant*/) {
        constexpr double limit = std::numeric_limits<int>::max();
        const double n = exponent.lo;
        if (!exponent.defined || n != exponent.hi || !(std::fabs(n) <= limit) || n != std::trunc(n))
            return rinterval{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), false};
        return r_pow(base, static_cast<int>(n));
    }
    static value negate(const value& a) { return -a; }
    static value sin(const value& a) { return r_sin(a); }
    static value cos(const value& a) { return r_cos(a); }
    static value sinh(const value& a) { return r_sinh(a); }
    static value cosh(const value& a) { return r_cosh(a); }
    static value exp(const value& a) { return r_exp(a); }
    static value ln(const value& a) { return r_log(a); }
    static value sqrt(const value& a) { return r_sqrt(a); }
    static value tan(const value& a) { return r_tan(a); }
    static value arctan(const value& a) { return r_atan(a); }
    static value square(const value& a) { return r_sqr(a); }
};

struct real_rules {
    using value = double;
    double x;
    double y;

    value constant(const Node& n) const { return n.value; }
    value variable(const Node& n) const { return is_x(n) ? x : y; }
    // When both operands are NaN the processor returns the NaN of its first
    // operand, but the compiler may swap the operands of a sum or a product
    // (a barrier on the left one did not stop it in every build). A NaN on the
    // left is therefore returned as it is, which is what the processor gives
    // with the operands in order, so that the sign of such a NaN does not
    // depend on how the walk happens to be compiled. A quiet NaN raises no flag
    // either way.
    static value add(value l, value r) {
        if (std::isnan(l)) return l;
        fp_barrier(l);
        return l + r;
    }
    static value subtract(value l, value r) { return l - r; }
    static value multiply(value l, value r) {
        if (std::isnan(l)) return l;
        fp_barrier(l);
        return l * r;
    }
    static value divide(value l, value r) { return l / r; }
    static value power(value base, value exponent, bool constant) {
        return std::pow(base, static_cast<double>(constant ? constant_power_exponent(exponent) : power_exponent(exponent)));
    }
    static value negate(value a) { return 0.0 - a; }
    static value sin(value a) { return std::sin(a); }
    static value cos(value a) { return std::cos(a); }
    static value sinh(value a) { return std::sinh(a); }
    static value cosh(value a) { return std::cosh(a); }
    static value exp(value a) { return std::exp(a); }
    static value ln(value a) { return std::log(a); }
    static value sqrt(value a) { return std::sqrt(a); }
    static value tan(value a) { return std::tan(a); }
    static value arctan(value a) { return std::atan(a); }
    static value square(value a) { return a * a; }
};

// Number of operands of each kind code; -1 for a code that is no kind.
constexpr std::array<std::int8_t, 256> operand_counts = [] {
    std::array<std::int8_t, 256> counts{};
    counts.fill(-1);
    for (char k : {kind::Constant, kind::Variable}) counts[static_cast<unsigned char>(k)] = 0;
    for (char k : {kind::Negate, kind::Sin, kind::Cos, kind::Cosh, kind::Sinh, kind::Tan, kind::Arctan, kind::Exp,
                   kind::Ln, kind::Sqrt, kind::Square})
        counts[static_cast<unsigned char>(k)] = 1;
    for (char k : {kind::Add, kind::Subtract, kind::Multiply, kind::Divide, kind::Power})
        counts[static_cast<unsigned char>(k)] = 2;
    return counts;
}();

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
    // computes it, as the evaluator has always stored its results; a leaf is
    // a copy of its constant or argument.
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

int power_exponent(double v) {
    constexpr int limit = std::numeric_limits<int>::max();
    if (std::isnan(v)) return 0;
    // Symmetric saturation, so that the absolute value of the result fits.
    if (v >= static_cast<double>(limit)) return limit;
    if (v <= -static_cast<double>(limit)) return -limit;
    return static_cast<int>(v);
}

std::optional<int> integer_up_to_rounding(double v) {
    constexpr double tolerance = 4 * std::numeric_limits<double>::epsilon();
    constexpr double limit = std::numeric_limits<int>::max();
    if (!std::isfinite(v)) return std::nullopt;
    const double n = std::round(v);
    if (std::fabs(n) > limit || std::fabs(v - n) > tolerance * std::max(1.0, std::fabs(n))) return std::nullopt;
    return static_cast<int>(n);
}

int constant_power_exponent(double v) {
    if (const auto n = integer_up_to_rounding(v)) return *n;
    return power_exponent(v);
}

bool holds_no_variable(const std::vector<Node>& nodes, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= nodes.size()) return false;
    // A literal exponent is settled at once; a longer one is walked (exponents
    // are short). Children come before their parents, which bounds the walk.
    const char k = nodes[static_cast<std::size_t>(i)].kind;
    if (k == kind::Constant) return true;
    if (k == kind::Variable) return false;
    // The evaluators ask at every evaluation: no heap for a short exponent.
    constexpr std::size_t in_frame = 32;
    int frame[in_frame];
    std::size_t depth = 0;
    std::vector<int> more;
    const auto push = [&](int j) {
        if (depth < in_frame)
            frame[depth++] = j;
        else
            more.push_back(j);
    };
    const auto pop = [&]() {
        if (!more.empty()) {
            const int j = more.back();
            more.pop_back();
            return j;
        }
        return frame[--depth];
    };
    push(i);
    while (depth > 0 || !more.empty()) {
        const int j = pop();
        const Node& n = nodes[static_cast<std::size_t>(j)];
        if (n.kind == kind::Variable) return false;
        const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
        if (operands < 0) return false;
        for (int c = 0; c < operands; ++c) {
            const std::int32_t child_index = c == 0 ? n.left : n.right;
            if (child_index < 0 || child_index >= j) return false;
            push(child_index);
        }
    }
    return true;
}

namespace {
// The nodes that the root (the last node) of a non-empty array reaches, checked
// as walk() checks them; false when the array breaks the invariants.
bool mark_reached(const std::vector<Node>& nodes, std::vector<bool>& reached) {
    reached.assign(nodes.size(), false);
    reached.back() = true;
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        if (!reached[static_cast<std::size_t>(i)]) continue;
        const Node& n = nodes[static_cast<std::size_t>(i)];
        const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
        const auto below = [i](std::int32_t c) { return c >= 0 && c < i; };
        if (operands < 0 || (operands >= 1 && !below(n.left)) || (operands == 2 && !below(n.right))) return false;
        if (operands >= 1) reached[static_cast<std::size_t>(n.left)] = true;
        if (operands == 2) reached[static_cast<std::size_t>(n.right)] = true;
    }
    return true;
}

// Compiles the expressions of a table into `lists` of operations in `ops`, one
// operation for each distinct content: make(node, nodes, left, right), given
// the operations of the node's operands (-1 for none), returns its operation
// and the key of its content. `roots` gets each expression's last operation,
// -1 for an expression without nodes. False when an expression is malformed.
template <class Operation, class Make>
bool compile_table(const std::vector<expression>& table, Make make, std::vector<Operation>& ops,
                   std::vector<std::vector<std::uint32_t>>& lists, std::vector<std::int64_t>& roots) {
    using made = std::invoke_result_t<Make, const Node&, const std::vector<Node>&, std::int32_t, std::int32_t>;
    std::map<typename made::second_type, std::uint32_t> known;
    for (const expression& e : table) {
        std::vector<std::uint32_t>& list = lists.emplace_back();
        if (e.nodes.empty()) {
            roots.push_back(-1);
            continue;
        }
        const std::vector<Node>& nodes = e.nodes;
        std::vector<bool> reached;
        if (!mark_reached(nodes, reached)) return false;
        std::vector<std::uint32_t> op_of(nodes.size(), 0);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!reached[i]) continue;
            const Node& n = nodes[i];
            const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
            const auto left = operands >= 1 ? static_cast<std::int32_t>(op_of[static_cast<std::size_t>(n.left)]) : -1;
            const auto right = operands == 2 ? static_cast<std::int32_t>(op_of[static_cast<std::size_t>(n.right)]) : -1;
            auto [op, key] = make(n, nodes, left, right);
            const auto found = known.find(key);
            if (found != known.end()) {
                op_of[i] = found->second;
            } else {
                op_of[i] = static_cast<std::uint32_t>(ops.size());
                known.emplace(std::move(key), op_of[i]);
                ops.push_back(op);
            }
            list.push_back(op_of[i]);
        }
        roots.push_back(op_of.back());
    }
    return true;
}
}  // namespace

enclosure_program::enclosure_program(const std::vector<expression>& table) {
    // Operations by content: kind, variable, power form, operands (as operations), constant.
    usable_ = compile_table(
        table,
        [](const Node& n, const std::vector<Node>& nodes, std::int32_t left, std::int32_t right) {
            operation op{};
            op.kind = n.kind;
            op.left = left;
            op.right = right;
            if (n.kind == kind::Constant) op.value = n.value;
            if (n.kind == kind::Variable) op.is_x = is_x(n);
            if (n.kind == kind::Power) op.constant_power = holds_no_variable(nodes, n.right);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &op.value, sizeof bits);
            return std::make_pair(op, std::make_tuple(op.kind, op.is_x, op.constant_power, op.left, op.right, bits));
        },
        ops_, lists_, roots_);
}

enclosure_state::enclosure_state(const enclosure_program& program)
    : program_(&program), values_(program.ops_.size()), stamps_(program.ops_.size(), 0), memo_(memo_size) {}

interval enclosure_state::memoised(std::uint32_t operation, const interval& a) {
    const char k = program_->ops_[operation].kind;
    const auto compute = [k, &a] {
        return k == kind::Sin ? interval_rules::sin(a) : k == kind::Cos ? interval_rules::cos(a) : interval_rules::arctan(a);
    };
    constexpr double tame = 1e300;
    if (!(std::fabs(a.lo) <= tame && std::fabs(a.hi) <= tame)) return compute();
    std::uint64_t lo = 0, hi = 0;
    std::memcpy(&lo, &a.lo, sizeof lo);
    std::memcpy(&hi, &a.hi, sizeof hi);
    const std::uint64_t h = (lo * 0x9E3779B97F4A7C15ULL) ^ (hi * 0xC2B2AE3D27D4EB4FULL) ^ (operation * 0x165667B19E3779F9ULL);
    memo& m = memo_[(h >> 40) & (memo_size - 1)];
    // The same bits (a zero keeps its sign), not just equal values.
    if (m.operation == operation && std::memcmp(&m.argument_lo, &a.lo, sizeof a.lo) == 0 &&
        std::memcmp(&m.argument_hi, &a.hi, sizeof a.hi) == 0 && m.argument_proper == a.proper &&
        m.argument_empty == a.empty) {
        interval r;
        r.lo = m.result_lo;
        r.hi = m.result_hi;
        r.proper = m.result_proper;
        r.empty = m.result_empty;
        // Returned through interval's normalising copy, as the stored value
        // always was (a copy of an interval held in the table).
        return interval(r);
    }
    const interval r = compute();
    m.operation = operation;
    m.argument_lo = a.lo;
    m.argument_hi = a.hi;
    m.argument_proper = a.proper;
    m.argument_empty = a.empty;
    m.result_lo = r.lo;
    m.result_hi = r.hi;
    m.result_proper = r.proper;
    m.result_empty = r.empty;
    return interval(r);
}

void enclosure_state::start(const interval& x, const interval& y) {
    x_ = x;
    y_ = y;
    if (++now_ == 0) {  // the stamps wrapped around: forget them all
        std::fill(stamps_.begin(), stamps_.end(), 0);
        now_ = 1;
    }
}

interval enclosure_state::value(std::size_t k) {
    const std::int64_t root = program_->roots_[k];
    if (root < 0) {
        interval nothing(0.0, 0.0);
        nothing.empty = 1;
        return nothing;
    }
    using Rules = interval_rules;
    const Rules rules{x_, y_};
    const auto& ops = program_->ops_;
    // Each operation as walk() computes its node, from the same operands.
    for (const std::uint32_t i : program_->lists_[k]) {
        if (stamps_[i] == now_) continue;
        stamps_[i] = now_;
        const enclosure_program::operation& op = ops[i];
        const auto operand = [this](std::int32_t c) -> const interval& { return values_[static_cast<std::size_t>(c)]; };
        interval& result = values_[i];
        switch (op.kind) {
        case kind::Constant: result = interval(op.value, op.value); break;
        case kind::Variable: result = Rules::argument(op.is_x ? rules.x : rules.y); break;
        case kind::Add: result = Rules::add(operand(op.left), operand(op.right)); break;
        case kind::Subtract: result = Rules::subtract(operand(op.left), operand(op.right)); break;
        case kind::Multiply: result = Rules::multiply(operand(op.left), operand(op.right)); break;
        case kind::Divide: result = Rules::divide(operand(op.left), operand(op.right)); break;
        case kind::Power: result = Rules::power(operand(op.left), operand(op.right), op.constant_power); break;
        case kind::Negate: result = Rules::negate(operand(op.left)); break;
        case kind::Sin: result = memoised(i, operand(op.left)); break;
        case kind::Cos: result = memoised(i, operand(op.left)); break;
        case kind::Sinh: result = Rules::sinh(operand(op.left)); break;
        case kind::Cosh: result = Rules::cosh(operand(op.left)); break;
        case kind::Exp: result = Rules::exp(operand(op.left)); break;
        case kind::Ln: result = Rules::ln(operand(op.left)); break;
        case kind::Sqrt: result = Rules::sqrt(operand(op.left)); break;
        case kind::Tan: result = Rules::tan(operand(op.left)); break;
        case kind::Arctan: result = memoised(i, operand(op.left)); break;
        default: result = Rules::square(operand(op.left)); break;
        }
    }
    return values_[static_cast<std::size_t>(root)];
}

namespace {

std::uint64_t bits_of(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The same bits (a zero keeps its sign), not just equal values.
bool same_bits(const rinterval& a, const rinterval& b) {
    return bits_of(a.lo) == bits_of(b.lo) && bits_of(a.hi) == bits_of(b.hi) && a.defined == b.defined;
}

}  // namespace

rigorous_program::rigorous_program(const std::vector<expression>& table) {
    // Operations by content: kind, variable, operands (as operations), constant.
    usable_ = compile_table(
        table,
        [](const Node& n, const std::vector<Node>&, std::int32_t left, std::int32_t right) {
            operation op{};
            op.kind = n.kind;
            op.left = left;
            op.right = right;
            op.constant = r_point(0.0);
            if (n.kind == kind::Constant) op.constant = literal_enclosure(n);
            if (n.kind == kind::Variable) op.is_x = is_x(n);
            return std::make_pair(op, std::make_tuple(op.kind, op.is_x, op.left, op.right, bits_of(op.constant.lo),
                                                      bits_of(op.constant.hi), op.constant.defined));
        },
        ops_, lists_, roots_);
}

rigorous_state::rigorous_state(const rigorous_program& program) : program_(&program), memo_(memo_size) {
    for (slot& s : slots_) {
        s.values.resize(program.ops_.size());
        s.stamps.assign(program.ops_.size(), 0);
        s.entry_stamps.assign(program.roots_.size(), 0);
    }
}

rigorous_state::slot& rigorous_state::slot_for(const rinterval& x, const rinterval& y) {
    ++uses_;
    slot* oldest = &slots_[0];
    for (slot& s : slots_) {
        if (s.used && same_bits(s.x, x) && same_bits(s.y, y)) {
            s.last_use = uses_;
            return s;
        }
        if (!s.used || (oldest->used && s.last_use < oldest->last_use)) oldest = &s;
    }
    slot& s = *oldest;
    s.used = true;
    s.x = x;
    s.y = y;
    s.last_use = uses_;
    if (++s.now == 0) {  // the stamps wrapped around: forget them all
        std::fill(s.stamps.begin(), s.stamps.end(), 0);
        std::fill(s.entry_stamps.begin(), s.entry_stamps.end(), 0);
        s.now = 1;
    }
    return s;
}

rinterval rigorous_state::memoised(char k, const rinterval& a) {
    using Rules = rigorous_rules;
    const auto compute = [k, &a] {
        switch (k) {
        case kind::Sin: return Rules::sin(a);
        case kind::Cos: return Rules::cos(a);
        case kind::Tan: return Rules::tan(a);
        case kind::Arctan: return Rules::arctan(a);
        case kind::Sinh: return Rules::sinh(a);
        case kind::Cosh: return Rules::cosh(a);
        case kind::Exp: return Rules::exp(a);
        default: return Rules::ln(a);
        }
    };
    const std::uint64_t h = (bits_of(a.lo) * 0x9E3779B97F4A7C15ULL) ^ (bits_of(a.hi) * 0xC2B2AE3D27D4EB4FULL) ^
                            ((static_cast<std::uint64_t>(static_cast<unsigned char>(k)) * 2 + a.defined) *
                             0x165667B19E3779F9ULL);
    memo& m = memo_[(h >> 40) & (memo_size - 1)];
    if (m.kind == k && same_bits(m.argument, a)) return m.result;
    m.kind = k;
    m.argument = a;
    m.result = compute();
    return m.result;
}

rinterval rigorous_state::value(std::size_t k, const rinterval& x, const rinterval& y) {
    const std::int64_t root = program_->roots_[k];
    if (root < 0) return r_empty();
    using Rules = rigorous_rules;
    slot& s = slot_for(x, y);
    if (s.entry_stamps[k] == s.now) return s.values[static_cast<std::size_t>(root)];
    s.entry_stamps[k] = s.now;
    const auto& ops = program_->ops_;
    std::vector<rinterval>& values = s.values;
    // Each operation as walk() computes its node, from the same operands.
    for (const std::uint32_t i : program_->lists_[k]) {
        if (s.stamps[i] == s.now) continue;
        s.stamps[i] = s.now;
        const rigorous_program::operation& op = ops[i];
        const auto operand = [&values](std::int32_t c) -> const rinterval& {
            return values[static_cast<std::size_t>(c)];
        };
        rinterval& result = values[i];
        switch (op.kind) {
        case kind::Constant: result = op.constant; break;
        case kind::Variable: result = op.is_x ? s.x : s.y; break;
        case kind::Add: result = Rules::add(operand(op.left), operand(op.right)); break;
        case kind::Subtract: result = Rules::subtract(operand(op.left), operand(op.right)); break;
        case kind::Multiply: result = Rules::multiply(operand(op.left), operand(op.right)); break;
        case kind::Divide: result = Rules::divide(operand(op.left), operand(op.right)); break;
        case kind::Power: result = Rules::power(operand(op.left), operand(op.right), false); break;
        case kind::Negate: result = Rules::negate(operand(op.left)); break;
        case kind::Sqrt: result = Rules::sqrt(operand(op.left)); break;
        case kind::Square: result = Rules::square(operand(op.left)); break;
        default: result = memoised(op.kind, operand(op.left)); break;  // the elementary functions
        }
    }
    return values[static_cast<std::size_t>(root)];
}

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

double value_at_node(const std::vector<Node>& nodes, int i, double x, double y) {
    return walk(nodes, i, real_rules{x, y});
}

double value_at(const expression& e, double x, double y) {
    if (e.nodes.empty()) return std::numeric_limits<double>::quiet_NaN();
    return value_at_node(e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y);
}

}  // namespace quorvane

#pragma once
// Evaluation of an expression tree over intervals (enclose) and at a point
// (value_at). Both only read the node array and evaluate only the nodes that
// are reachable from the starting node; they walk the node array without
// recursion, so any depth works, and are safe to call from several threads at
// once.
//
// A node array that breaks the invariants (a child index that is not smaller
// than its parent's position, a missing operand, an unknown kind, or a start
// index outside the array) makes them throw std::invalid_argument naming the
// node, rather than read out of bounds or loop.

#include <cstdint>
#include <optional>
#include <vector>

#include "expression/expression.h"
#include "interval/interval.h"
#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/split.h"

namespace quorvane {

/// Enclosure of the subtree rooted at i. A Variable named exactly "x" takes x,
/// any other name takes y. A Power uses its exponent as an integer: the lower
/// bound of the exponent's enclosure, read by constant_power_exponent when the
/// exponent holds no variable, else by power_exponent.
interval enclose_node(const std::vector<Node>& nodes, int i, const interval& x, const interval& y);
/// enclose_node at the root; an expression without nodes gives an empty interval.
interval enclose(const expression& e, const interval& x, const interval& y);

/// Rigorous enclosure of the subtree rooted at i over the box (x, y), for the
/// certified method: it holds every exact real value of the subtree there, and
/// `defined` is false when some operation is undefined on part of the box
/// (an empty result: on all of it). A Power whose exponent is not proved to be
/// one integer is undefined. Variables as in enclose_node.
rinterval enclose_rigorous_node(const std::vector<Node>& nodes, int i, const rinterval& x, const rinterval& y);
/// enclose_rigorous_node at the root; an expression without nodes gives an
/// empty interval.
rinterval enclose_rigorous(const expression& e, const rinterval& x, const rinterval& y);
/// The rigorous enclosure of the subtree rooted at i (of the expression) as a
/// split enclosure: the two sides of a pole of tan, or of a division by an
/// interval holding 0, kept apart (interval/rigorous/split.h). It holds
/// every value enclose_rigorous_node holds, and often fewer.
rsplit enclose_split_node(const std::vector<Node>& nodes, int i, const rinterval& x, const rinterval& y);
rsplit enclose_split(const expression& e, const rinterval& x, const rinterval& y);
/// The exact number of a Constant node (its literal's, when the parser made
/// it), enclosed by the doubles around it: a point when it is exactly `value`.
rinterval literal_enclosure(const Node& n);

/// The expressions of a table compiled into one list of operations, in which a
/// subtree that occurs more than once (in one expression or in several) is one
/// operation. An enclosure_state evaluates them over given (x, y), each shared
/// operation once; every value, and the floating-point flags it raises, is
/// that of enclose() on its expression, as long as the caller checks the flags
/// after each value (an operation computed for an earlier expression then
/// raised nothing).
class enclosure_program {
public:
    /// usable() is false when an expression of the table is malformed.
    explicit enclosure_program(const std::vector<expression>& table);
    bool usable() const { return usable_; }
    std::size_t operations() const { return ops_.size(); }

private:
    friend class enclosure_state;
    struct operation {
        char kind;
        bool is_x;            ///< Variable: takes x (else y)
        bool constant_power;  ///< Power: the exponent holds no variable
        std::int32_t left, right;
        double value;  ///< Constant
    };
    std::vector<operation> ops_;
    std::vector<std::vector<std::uint32_t>> lists_;  ///< the operations of each expression, operands first
    std::vector<std::int64_t> roots_;                ///< -1: an expression without nodes
    bool usable_ = true;
};

/// One thread's evaluation of an enclosure_program.
class enclosure_state {
public:
    explicit enclosure_state(const enclosure_program& program);
    /// New arguments: nothing computed before is reused.
    void start(const interval& x, const interval& y);
    /// enclose(table[k], x, y) for the arguments of the last start().
    interval value(std::size_t k);

private:
    /// sin, cos and atan of recent arguments, by operation and argument: the
    /// same column of boxes gives the same x again and again. Only arguments
    /// within +-1e300 are kept, where these raise no flag.
    /// An argument and its value, their fields as they are (40 bytes, where two
    /// intervals and the operation take 56).
    struct memo {
        double argument_lo = 0, argument_hi = 0, result_lo = 0, result_hi = 0;
        std::uint32_t operation = ~std::uint32_t{0};
        std::uint8_t argument_proper = 0, argument_empty = 0, result_proper = 0, result_empty = 0;
    };
    static constexpr std::size_t memo_size = 2048;
    interval memoised(std::uint32_t operation, const interval& a);

    const enclosure_program* program_;
    interval x_, y_;
    std::vector<interval> values_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t now_ = 0;
    std::vector<memo> memo_;
};

/// The expressions of a table compiled for rigorous evaluation, as
/// enclosure_program does for enclose(): a subtree that occurs more than once
/// (in one expression or in several) is one operation. A rigorous_state
/// evaluates them; every value is bit for bit that of enclose_rigorous() on
/// its expression (the rigorous operations are pure functions of their
/// operands, so sharing them changes nothing).
class rigorous_program {
public:
    /// usable() is false when an expression of the table is malformed.
    explicit rigorous_program(const std::vector<expression>& table);
    bool usable() const { return usable_; }
    std::size_t operations() const { return ops_.size(); }
    std::size_t expressions() const { return roots_.size(); }

private:
    friend class rigorous_state;
    struct operation {
        char kind;
        bool is_x;  ///< Variable: takes x (else y)
        std::int32_t left, right;
        rinterval constant;  ///< Constant: literal_enclosure of its node
    };
    std::vector<operation> ops_;
    std::vector<std::vector<std::uint32_t>> lists_;  ///< the operations of each expression, operands first
    std::vector<std::int64_t> roots_;                ///< -1: an expression without nodes
    bool usable_ = true;
};

/// One thread's evaluation of a rigorous_program. The values of the last few
/// argument boxes are kept (the certified tests ask for several entries over
/// a box, then over its midpoint, then over the box again), and elementary
/// functions of recent arguments are remembered by their exact bits.
class rigorous_state {
public:
    explicit rigorous_state(const rigorous_program& program);
    /// enclose_rigorous(table[k], x, y), bit for bit.
    rinterval value(std::size_t k, const rinterval& x, const rinterval& y);
    /// value(k, x, y) for the `count` entries from `first` on, into out[0..count).
    void values(std::size_t first, std::size_t count, const rinterval& x, const rinterval& y, rinterval* out);

private:
    struct slot {
        rinterval x, y;
        bool used = false;
        std::uint64_t last_use = 0;
        std::uint32_t now = 0;
        std::vector<rinterval> values;
        std::vector<std::uint32_t> stamps;        ///< by operation: computed for these arguments
        std::vector<std::uint32_t> entry_stamps;  ///< by expression: all its operations are
    };
    struct memo {
        char kind = 0;
        rinterval argument;
        rinterval result;
    };
    static constexpr std::size_t slot_count = 4;
    static constexpr std::size_t memo_size = 1024;
    slot& slot_for(const rinterval& x, const rinterval& y);
    rinterval memoised(char kind, const rinterval& a);
    const rinterval& entry_value(slot& s, std::size_t k);

    const rigorous_program* program_;
    slot slots_[slot_count];
    std::uint64_t uses_ = 0;
    std::vector<memo> memo_;
};

/// Value of the subtree rooted at i at the point (x, y).
double value_at_node(const std::vector<Node>& nodes, int i, double x, double y);
/// value_at_node at the root; an expression without nodes gives NaN.
double value_at(const expression& e, double x, double y);

/// A Power exponent as used by both evaluators: truncated toward zero to a
/// 32-bit integer, saturated to +-2147483647 (a NaN gives 0, and has already
/// raised the invalid-operation flag).
int power_exponent(double v);

/// The integer n that fits in 32 bits and lies within 4 * 2^-52 * max(1, |n|)
/// of v (about 4 units in the last place of n, or 9e-16 around 0), if any:
/// 49/49, whose classic enclosure is 0.9999999999999999, is 1.
std::optional<int> integer_up_to_rounding(double v);

/// A constant Power exponent (its subtree holds no variable):
/// integer_up_to_rounding(v) when there is one, otherwise power_exponent(v).
/// Both evaluators read constant exponents so.
int constant_power_exponent(double v);

/// Whether the subtree at i holds no Variable (false for a malformed array).
bool holds_no_variable(const std::vector<Node>& nodes, int i);

}  // namespace quorvane

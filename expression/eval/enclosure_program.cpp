// The classic expression table compiled into one program (enclosure_program)
// and one thread's evaluation of it (enclosure_state).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "expression/eval/compile_table.h"
#include "expression/eval/evaluate.h"
#include "expression/eval/rules.h"

namespace quorvane {

using namespace eval_detail;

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
    // Near the largest doubles (and for a NaN) the function may raise a fault
    // flag (cos adds pi/2; sin of an infinity is invalid), which a remembered
    // result would not raise again: such arguments are computed each time.
    constexpr double memoised_bound = 1e300;
    if (!(std::fabs(a.lo) <= memoised_bound && std::fabs(a.hi) <= memoised_bound)) return compute();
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
        // Returned through interval's normalising copy, as a computed value
        // is below, so that a remembered result is bit for bit a computed one.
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

}  // namespace quorvane

// The rigorous expression table compiled into one program (rigorous_program)
// and one thread's evaluation of it (rigorous_state).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "expression/eval/compile_table.h"
#include "expression/eval/evaluate.h"
#include "expression/eval/rules.h"

namespace quorvane {

using namespace eval_detail;

namespace {

// Compared as bits, 0.0 and -0.0 differ, while a NaN matches itself: the reverse of what == gives.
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
            // Value-initialised, and the constant set to a fixed point below, so that fields a
            // kind does not use are equal in every key and cannot keep two equal operations apart.
            operation op{};
            op.kind = n.kind;
            op.left = left;
            op.right = right;
            op.constant = r_point(0.0);
            if (n.kind == kind::Constant) op.constant = literal_enclosure(n);
            if (n.kind == kind::Variable) op.is_x = is_x(n);
            // The key: left and right are already operations, so equal subtrees give equal keys,
            // and a constant counts by the bits of its enclosure.
            return std::make_pair(op, std::make_tuple(op.kind, op.is_x, op.left, op.right, bits_of(op.constant.lo),
                                                      bits_of(op.constant.hi), op.constant.defined));
        },
        ops_, lists_, roots_);
}

// Sizes are fixed here, so references into values stay valid while an entry is evaluated. Stamp 0
// means not computed, because slot_for() never leaves now at 0. The program is held by pointer and
// must outlive the state.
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
        // An unused slot wins over a used one; among used slots the smallest last_use wins, so
        // with last uses 5 and 3 the second is replaced.
        if (!s.used || (oldest->used && s.last_use < oldest->last_use)) oldest = &s;
    }
    slot& s = *oldest;
    s.used = true;
    s.x = x;
    s.y = y;
    s.last_use = uses_;
    // Raising now makes every stamp of the slot stale at once, without clearing anything: after 4
    // becomes 5, values stamped 4 are recomputed. At a wrap, stamps from long ago could match
    // again, hence the fill.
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
    // The mask reaches the whole table only if memo_size is a power of two. Two arguments that
    // share a place simply replace each other, as the next line compares the full key.
    memo& m = memo_[(h >> 40) & (memo_size - 1)];
    if (m.kind == k && same_bits(m.argument, a)) return m.result;
    m.kind = k;
    m.argument = a;
    m.result = compute();
    return m.result;
}

rinterval rigorous_state::value(std::size_t k, const rinterval& x, const rinterval& y) {
    // Tested before slot_for(), so an entry without nodes does not push out the values of another
    // box.
    if (program_->roots_[k] < 0) return r_empty();
    return entry_value(slot_for(x, y), k);
}

void rigorous_state::values(std::size_t first, std::size_t count, const rinterval& x, const rinterval& y,
                            rinterval* out) {
    // One slot lookup serves the whole range, so subexpressions shared by its entries are computed
    // once for this box.
    slot& s = slot_for(x, y);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = program_->roots_[first + i] < 0 ? r_empty() : entry_value(s, first + i);
}

// Entry k (which has nodes) for the slot's arguments.
const rinterval& rigorous_state::entry_value(slot& s, std::size_t k) {
    const auto root = static_cast<std::size_t>(program_->roots_[k]);
    using Rules = rigorous_rules;
    if (s.entry_stamps[k] == s.now) return s.values[root];
    s.entry_stamps[k] = s.now;
    const auto& ops = program_->ops_;
    std::vector<rinterval>& values = s.values;
    // Each operation as walk() computes its node, from the same operands.
    for (const std::uint32_t i : program_->lists_[k]) {
        // Another entry may have computed this operation already. Operands must precede their
        // users in the list, since operand() reads values without looking at stamps.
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
        // rigorous_rules ignores the last argument; an exponent not proved to be one integer, such
        // as [2, 3], gives the whole line, undefined.
        case kind::Power: result = Rules::power(operand(op.left), operand(op.right), false); break;
        case kind::Negate: result = Rules::negate(operand(op.left)); break;
        case kind::Sqrt: result = Rules::sqrt(operand(op.left)); break;
        case kind::Square: result = Rules::square(operand(op.left)); break;
        // The memo is keyed by argument, not by box, so sin(x) can be found again when only y has
        // changed.
        default: result = memoised(op.kind, operand(op.left)); break;  // the elementary functions
        }
    }
    return values[root];
}

}  // namespace quorvane

#pragma once
// The rules of the three evaluators (classic intervals, rigorous intervals,
// doubles): what each node kind computes in each arithmetic. The tree walk
// (evaluators.cpp) and the compiled programs (enclosure_program.cpp,
// rigorous_program.cpp) apply the same rules, so that their values agree bit
// for bit. Internal to the evaluation library.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "expression/eval/evaluate.h"
#include "expression/node.h"
#include "interval/elementary.h"
#include "interval/fp_guard.h"
#include "interval/interval.h"
#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/split.h"

namespace quorvane::eval_detail {

inline bool is_x(const Node& n) { return n.name[0] == 'x' && n.name[1] == '\0'; }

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
    // The right operand is taken as a copy: interval's copy normalises it, and
    // the classic results are those of evaluating through that copy.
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

// Split enclosures (interval/rigorous/split.h): the rigorous rules on each
// part, the two sides of a pole or of a division by 0 kept apart.
struct split_rules {
    using value = rsplit;
    const rinterval& x;
    const rinterval& y;

    value constant(const Node& n) const { return s_of(literal_enclosure(n)); }
    value variable(const Node& n) const { return s_of(is_x(n) ? x : y); }
    static value add(const value& l, const value& r) { return l + r; }
    static value subtract(const value& l, const value& r) { return l - r; }
    static value multiply(const value& l, const value& r) { return l * r; }
    static value divide(const value& l, const value& r) { return l / r; }
    static value power(const value& base, const value& exponent, bool constant) {
        if (exponent.count != 1) return s_of(rigorous_rules::power(r_point(0.0), s_hull(exponent), constant));
        const rinterval e = s_hull(exponent);
        const rinterval as_one = rigorous_rules::power(r_point(1.0), e, constant);
        // Undefined exponents give the whole line, undefined, as rigorous_rules.
        if (!as_one.defined) return s_of(as_one);
        return s_pow(base, static_cast<int>(e.lo));
    }
    static value negate(const value& a) { return -a; }
    static value sin(const value& a) { return s_sin(a); }
    static value cos(const value& a) { return s_cos(a); }
    static value sinh(const value& a) { return s_sinh(a); }
    static value cosh(const value& a) { return s_cosh(a); }
    static value exp(const value& a) { return s_exp(a); }
    static value ln(const value& a) { return s_log(a); }
    static value sqrt(const value& a) { return s_sqrt(a); }
    static value tan(const value& a) { return s_tan(a); }
    static value arctan(const value& a) { return s_atan(a); }
    static value square(const value& a) { return s_sqr(a); }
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
inline constexpr std::array<std::int8_t, 256> operand_counts = [] {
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

}  // namespace quorvane::eval_detail

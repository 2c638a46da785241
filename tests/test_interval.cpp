/*
 * Checks interval arithmetic, the elementary functions built on it, boxes of intervals and the
 * floating-point fault guard, by comparing results with hand-computed or library-computed values.
 * Most interval results pass through one helper that compares bounds exactly, without a tolerance,
 * and also insists on a matching proper flag. Expected values from the maths library are computed
 * from operands hidden from the optimiser, so both sides are evaluated at run time. The guard
 * tests share the processor's sticky floating-point flags, so each must clear them, compute, pass
 * the result through the barrier and only then read the flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "interval/box.h"
#include "interval/elementary.h"
#include "interval/fp_guard.h"
#include "interval/interval.h"

using namespace quorvane;

namespace {

// An interval as [lo, hi] for expectations: a point when lo == hi.
struct bounds {
    double lo, hi;
};

::testing::AssertionResult has_bounds(const interval& x, bounds b) {
    // Emptiness is tested before the bounds because an empty interval still stores numbers:
    // empty_interval() holds 1 and 2 and would otherwise match {1, 2}.
    if (x.empty) return ::testing::AssertionFailure() << "interval is empty";
    // Bounds are read through lower() and upper(), not the fields, since a point may hold -999 in
    // hi. A NaN bound fails here too, as NaN differs from everything.
    if (lower(x) != b.lo || upper(x) != b.hi)
        return ::testing::AssertionFailure()
               << "got [" << lower(x) << ", " << upper(x) << "], want [" << b.lo << ", " << b.hi << "]";
    // A result whose ends coincide must also have its proper flag cleared; [3, 3] with proper set
    // fails although both bounds match.
    const bool want_proper = b.lo != b.hi;
    if (static_cast<bool>(x.proper) != want_proper)
        return ::testing::AssertionFailure() << "proper flag is " << int(x.proper) << " for [" << b.lo << ", " << b.hi
                                             << "]";
    return ::testing::AssertionSuccess();
}

interval iv(double a, double b) { return interval(a, b); }
interval pt(double v) { return interval(v); }

// The stored bounds stay an ordinary 1 and 2, so an operation that looked at the bounds and
// ignored the flag would return a plausible non-empty answer.
interval empty_interval() {
    interval e(1.0, 2.0);
    e.empty = 1;
    return e;
}

// Run-time operands the optimiser cannot fold.
double opaque(double v) {
    // The volatile store and load must really happen, so the compiler cannot treat the returned
    // value as a known constant.
    volatile double keep = v;
    return keep;
}

}  // namespace

// ---------------------------------------------------------------- interval

TEST(Interval, ConstructorsAndAccessors) {
    // A default interval is the point 0. Its hi slot holds the filler -999, which upper() must not
    // return while proper is 0.
    interval d;
    EXPECT_EQ(d.lo, 0.0);
    EXPECT_EQ(d.hi, -999.0);
    EXPECT_EQ(d.proper, 0);
    EXPECT_TRUE(has_bounds(d, {0, 0}));
    EXPECT_EQ(width(d), 0.0);

    interval p(2.5);
    EXPECT_EQ(p.hi, -999.0);
    EXPECT_TRUE(has_bounds(p, {2.5, 2.5}));

    // Bounds given in descending order are sorted: (3, 1) becomes [1, 3].
    EXPECT_TRUE(has_bounds(iv(3, 1), {1, 3}));
    // Equal bounds also give a point, but this constructor stores hi as given, unlike the
    // one-argument form, which leaves -999 there.
    interval two(2, 2);
    EXPECT_EQ(two.proper, 0);
    EXPECT_EQ(two.lo, 2.0);
    EXPECT_EQ(two.hi, 2.0);

    // A NaN makes a point, not a proper interval.
    EXPECT_EQ(interval(std::nan(""), 1.0).proper, 0);
    EXPECT_EQ(interval(1.0, std::nan("")).proper, 0);

    // For a point the midpoint must not average the raw fields: 7 and -999 would give -496.
    EXPECT_EQ(midpoint(iv(1, 3)), 2.0);
    EXPECT_EQ(midpoint(pt(7)), 7.0);
    EXPECT_EQ(magnitude(iv(-5, 3)), 5.0);
}

TEST(Interval, CopyNormalisesAssignmentDoesNot) {
    // The fields are set by hand because the two-argument constructor would already have cleared
    // proper for equal bounds.
    interval raw;
    raw.lo = 4;
    raw.hi = 4;
    raw.proper = 1;
    interval copied(raw);
    EXPECT_EQ(copied.proper, 0);
    interval assigned;
    assigned = raw;
    EXPECT_EQ(assigned.proper, 1);
    // Either way it reads as the point 4.
    EXPECT_EQ(upper(assigned), 4.0);
}

TEST(Interval, Predicates) {
    EXPECT_FALSE(disjoint(iv(0, 1), iv(1, 2)));  // touching intervals meet
    EXPECT_TRUE(disjoint(iv(0, 1), iv(1.5, 2)));
    // The stored 1 and 2 lie within [0, 10], so only the empty flag can make this pair disjoint.
    EXPECT_TRUE(disjoint(empty_interval(), iv(0, 10)));
    EXPECT_TRUE(contains(iv(0, 1), 1.0));
    EXPECT_FALSE(contains(iv(0, 1), 1.5));
    // 1.5 lies between the stored bounds 1 and 2, so this again depends on the flag alone.
    EXPECT_FALSE(contains(empty_interval(), 1.5));
    EXPECT_TRUE(is_subset(iv(0, 1), iv(0, 1)));
    EXPECT_TRUE(is_subset(pt(0.5), iv(0, 1)));
    EXPECT_FALSE(is_subset(iv(0, 2), iv(0, 1)));
}

TEST(Interval, IntersectKeepsBounds) {
    // The result takes the larger lower bound, max(0, 2) = 2, and the smaller upper bound, min(1,
    // 3) = 1. Crossed bounds mark it empty but remain stored as they are.
    const interval apart = intersect(iv(0, 1), iv(2, 3));
    EXPECT_TRUE(apart.empty);
    EXPECT_EQ(apart.lo, 2.0);
    EXPECT_EQ(apart.hi, 1.0);

    const interval touch = intersect(iv(0, 1), iv(1, 2));
    EXPECT_TRUE(has_bounds(touch, {1, 1}));

    EXPECT_TRUE(has_bounds(intersect(iv(0, 3), iv(1, 5)), {1, 3}));
    EXPECT_TRUE(intersect(empty_interval(), iv(1, 2)).empty);
}

TEST(Interval, Hull) {
    EXPECT_TRUE(has_bounds(hull(empty_interval(), iv(1, 2)), {1, 2}));
    EXPECT_TRUE(has_bounds(hull(iv(1, 2), empty_interval()), {1, 2}));
    // The hull also covers the gap between its operands, here the stretch from 1 to 3.
    EXPECT_TRUE(has_bounds(hull(iv(0, 1), iv(3, 4)), {0, 4}));
    EXPECT_TRUE(has_bounds(hull(pt(2), pt(2)), {2, 2}));
}

TEST(Interval, AdditionAndNegation) {
    EXPECT_TRUE(has_bounds(pt(1) + pt(2), {3, 3}));
    EXPECT_EQ((pt(1) + pt(2)).proper, 0);
    EXPECT_TRUE(has_bounds(pt(1) + iv(0, 1), {1, 2}));
    // Negation swaps the ends as well as the signs, which keeps lo below hi.
    EXPECT_TRUE(has_bounds(-iv(1, 2), {-2, -1}));
    // Subtraction pairs opposite ends: 1 - 1 = 0 below and 2 - 0 = 2 above.
    EXPECT_TRUE(has_bounds(iv(1, 2) - iv(0, 1), {0, 2}));
    EXPECT_TRUE(has_bounds(-pt(3), {-3, -3}));
}

TEST(Interval, MultiplicationSignCases) {
    struct mul_case {
        bounds a, b, want;
    };
    // One row per sign combination, since the signs decide which end products are the extremes.
    // When both straddle zero, two candidates compete for each end: [-2, 3] * [-1, 4] has min(-8,
    // -3) = -8 and max(2, 12) = 12, while the last row takes its extremes from the opposite pairs,
    // 2 * -4 and -3 * -4.
    const std::vector<mul_case> cases = {
        {{1, 2}, {3, 4}, {3, 8}},        // a >= 0, b >= 0
        {{1, 2}, {-3, 4}, {-6, 8}},      // a >= 0, b straddles
        {{1, 2}, {-4, -3}, {-8, -3}},    // a >= 0, b <= 0
        {{-2, -1}, {3, 4}, {-8, -3}},    // a <= 0, b >= 0
        {{-2, -1}, {-3, 4}, {-8, 6}},    // a <= 0, b straddles
        {{-2, -1}, {-4, -3}, {3, 8}},    // a <= 0, b <= 0
        {{-2, 3}, {1, 4}, {-8, 12}},     // a straddles, b >= 0
        {{-2, 3}, {-4, -1}, {-12, 8}},   // a straddles, b <= 0
        {{-2, 3}, {-1, 4}, {-8, 12}},    // both straddle
        {{-3, 2}, {-4, 1}, {-8, 12}},    // both straddle, other extremes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.a.lo << "," << c.a.hi << "] * [" << c.b.lo << "," << c.b.hi << "]");
        EXPECT_TRUE(has_bounds(iv(c.a.lo, c.a.hi) * iv(c.b.lo, c.b.hi), c.want));
    }
    EXPECT_TRUE(has_bounds(pt(-2) * pt(3), {-6, -6}));
    EXPECT_TRUE(has_bounds(pt(-2) * iv(1, 3), {-6, -2}));
}

TEST(Interval, DivisionCases) {
    struct div_case {
        interval a, b;
        bounds want;
    };
    const std::vector<div_case> cases = {
        {iv(1, 2), iv(0, 4), {-1e60, 1e60}},
        {iv(1, 2), iv(-1, 0), {-1e60, 1e60}},
        {iv(1, 2), pt(0), {-1e60, 1e60}},
        {iv(-5, 5), iv(-1, 1), {-1e60, 1e60}},
        {iv(1, 2), pt(4), {0.25, 0.5}},
        {pt(1), pt(4), {0.25, 0.25}},
        {iv(2, 4), iv(1, 2), {1, 4}},      // b > 0, a >= 0
        {iv(-4, -2), iv(1, 2), {-4, -1}},  // b > 0, a < 0
        {iv(-4, 2), iv(1, 2), {-4, 2}},    // b > 0, a straddles
        {iv(2, 4), iv(-2, -1), {-4, -1}},  // b < 0, a >= 0
        {iv(-4, -2), iv(-2, -1), {1, 4}},  // b < 0, a < 0
        {iv(-6, 3), iv(-3, -1), {-3, 6}},  // b < 0, a straddles
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << lower(c.a) << "," << upper(c.a) << "] / [" << lower(c.b) << ","
                                        << upper(c.b) << "]");
        EXPECT_TRUE(has_bounds(c.a / c.b, c.want));
    }
    const interval q = pt(1) / pt(4);
    EXPECT_EQ(q.proper, 0);
}

TEST(Interval, EmptyPropagatesThroughArithmetic) {
    // An empty operand on either side must make the result empty. Only the flag is checked, so
    // nothing here fixes the bounds of such a result.
    const interval e = empty_interval();
    const interval x = iv(1, 2);
    EXPECT_TRUE((e + x).empty);
    EXPECT_TRUE((x + e).empty);
    EXPECT_TRUE((e - x).empty);
    EXPECT_TRUE((x - e).empty);
    EXPECT_TRUE((e * x).empty);
    EXPECT_TRUE((x * e).empty);
    EXPECT_TRUE((e / x).empty);
    EXPECT_TRUE((x / e).empty);
    EXPECT_TRUE((-e).empty);
}

// ---------------------------------------------------------------- elementary functions

TEST(Elementary, HalfPiMultiples) {
    // The multiples are expected to equal a single rounded product of this double, bit for bit, so
    // a table typed in from more precise decimals could fail.
    const double h = 1.5707963267948966;
    EXPECT_EQ(half_pi_multiples.half_pi, h);
    EXPECT_EQ(half_pi_multiples.three_half_pi, 3 * h);
    EXPECT_EQ(half_pi_multiples.five_half_pi, 5 * h);
    EXPECT_EQ(half_pi_multiples.seven_half_pi, 7 * h);
    EXPECT_EQ(half_pi_multiples.two_pi, 4 * h);
}

TEST(Elementary, Sine) {
    // Expectations shift by this same constant and call std::sin even at a full period, because
    // the sine of the rounded 2pi is a tiny non-zero number and would not equal 0.
    const double two_pi = half_pi_multiples.two_pi;
    // The width 7 exceeds a full period of about 6.283, so both extremes are reached.
    EXPECT_TRUE(has_bounds(sine(iv(0, 7)), {-1, 1}));
    EXPECT_TRUE(has_bounds(sine(iv(0, 1)), {0, std::sin(opaque(1.0))}));
    EXPECT_TRUE(has_bounds(sine(iv(1, 2)), {std::sin(opaque(1.0)), 1}));  // pi/2 inside
    // [-1, 0] is reduced to [2pi - 1, 2pi].
    EXPECT_TRUE(has_bounds(sine(iv(-1, 0)), {std::sin(opaque(two_pi - 1)), std::sin(opaque(two_pi))}));
    EXPECT_TRUE(has_bounds(sine(iv(4, 5)), {-1, std::max(std::sin(opaque(4.0)), std::sin(opaque(5.0)))}));  // 3pi/2 inside
    // Reduced upper bound beyond 2pi: 5pi/2 and 7pi/2 are tested too.
    EXPECT_TRUE(has_bounds(sine(iv(6, 8)), {std::min(std::sin(opaque(6.0)), std::sin(opaque(8.0))), 1}));
    // Less one period the range is about [3.717, 5.217], which holds 3pi/2 (about 4.712). The
    // minimum is therefore -1 and the maximum lies at an end.
    EXPECT_TRUE(has_bounds(sine(iv(10, 11.5)), {-1, std::max(std::sin(opaque(10 - two_pi)), std::sin(opaque(11.5 - two_pi)))}));
    EXPECT_TRUE(has_bounds(sine(pt(1)), {std::sin(opaque(1.0)), std::sin(opaque(1.0))}));
}

TEST(Elementary, CosineAndHyperbolic) {
    EXPECT_TRUE(has_bounds(cosine(pt(0)), {1, 1}));
    // The hyperbolic cosine has its minimum 1 at zero, so a range across zero starts at 1 and ends
    // at the larger end value.
    EXPECT_TRUE(has_bounds(hyperbolic_cosine(iv(-1, 2)), {1, std::cosh(opaque(2.0))}));
    // Left of zero the function falls, so the end values change places.
    EXPECT_TRUE(has_bounds(hyperbolic_cosine(iv(-3, -1)), {std::cosh(opaque(1.0)), std::cosh(opaque(3.0))}));
    EXPECT_TRUE(has_bounds(hyperbolic_cosine(iv(1, 2)), {std::cosh(opaque(1.0)), std::cosh(opaque(2.0))}));
    EXPECT_TRUE(has_bounds(hyperbolic_sine(iv(-1, 2)), {std::sinh(opaque(-1.0)), std::sinh(opaque(2.0))}));
}

TEST(Elementary, ExponentialThreshold) {
    // Each end saturates separately: 0 gives 1, while 21 is past the cut-off and gives 1e60. When
    // both ends saturate, as in the next case, the result collapses to a point.
    EXPECT_TRUE(has_bounds(exponential(iv(0, 21)), {1, 1e60}));
    EXPECT_TRUE(has_bounds(exponential(iv(21, 22)), {1e60, 1e60}));
    EXPECT_TRUE(has_bounds(exponential(pt(20)), {std::exp(opaque(20.0)), std::exp(opaque(20.0))}));
    // Together with the case above this places the cut-off: 20 is still computed, and 20.5 is
    // already replaced by 1e60.
    EXPECT_TRUE(has_bounds(exponential(pt(20.5)), {1e60, 1e60}));
}

TEST(Elementary, Logarithm) {
    const double e = std::exp(opaque(1.0));
    EXPECT_TRUE(has_bounds(logarithm(iv(-1, e)), {-1e60, std::log(opaque(e))}));
    // Bounds at or below zero become -1e60, so a wholly negative argument gives a point there and
    // not an empty interval, unlike square_root.
    EXPECT_TRUE(has_bounds(logarithm(iv(-2, -1)), {-1e60, -1e60}));
    EXPECT_TRUE(has_bounds(logarithm(iv(1, e)), {0, std::log(opaque(e))}));
}

TEST(Elementary, SquareRootIsSymmetric) {
    EXPECT_TRUE(has_bounds(square_root(iv(-1, 4)), {-2, 2}));
    // The result spans both the negative and the positive root, so its lower end is -3 and not 2.
    // Even the point 4 widens to [-2, 2].
    EXPECT_TRUE(has_bounds(square_root(iv(4, 9)), {-3, 3}));
    EXPECT_TRUE(has_bounds(square_root(pt(4)), {-2, 2}));
    // With no real root at all the result is empty, and its fields hold the same 0 and -999 as a
    // default interval.
    const interval neg = square_root(iv(-4, -1));
    EXPECT_TRUE(neg.empty);
    EXPECT_EQ(neg.lo, 0.0);
    EXPECT_EQ(neg.hi, -999.0);
}

TEST(Elementary, IntegerPower) {
    struct pow_case {
        bounds x;
        int n;
        bounds want;
    };
    // An even power of a range across zero starts at 0, not at an end value: [-2, 3]^2 is [0, 9].
    // Negative exponents behave as the reciprocal of the positive power: [-2, -1]^-2 turns [1, 4]
    // into [0.25, 1], while [-1, 1]^-2 would divide by a range holding zero and gives the wide
    // pair.
    const std::vector<pow_case> cases = {
        {{-2, 3}, 2, {0, 9}},     {{-2, 3}, 3, {-8, 27}}, {{-3, -2}, 2, {4, 9}},    {{1, 2}, -1, {0.5, 1}},
        {{-1, 1}, -2, {-1e60, 1e60}}, {{5, 6}, 0, {1, 1}}, {{-2, -1}, 3, {-8, -1}}, {{2, 3}, 4, {16, 81}},
        {{-2, -1}, -2, {0.25, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.x.lo << "," << c.x.hi << "]^" << c.n);
        EXPECT_TRUE(has_bounds(integer_power(iv(c.x.lo, c.x.hi), c.n), c.want));
    }
    EXPECT_TRUE(has_bounds(square(iv(-2, 3)), {0, 9}));
    // Huge exponents stay total (saturated exponents reach here).
    EXPECT_TRUE(has_bounds(integer_power(iv(0.5, 0.75), std::numeric_limits<int>::max()), {0, 0}));
    // The smallest int has no positive counterpart, so its sign cannot simply be flipped. Only the
    // absence of an exception is required here, not a particular result.
    EXPECT_NO_THROW(integer_power(iv(0.5, 0.75), std::numeric_limits<int>::min()));
}

TEST(Elementary, ScalarPower) {
    EXPECT_EQ(scalar_power(-2, 3), -8.0);
    EXPECT_EQ(scalar_power(-2, 2), 4.0);
    EXPECT_EQ(scalar_power(3, 5), 243.0);
    EXPECT_EQ(scalar_power(1.5, 1), 1.5);
}

TEST(Elementary, AbsoluteValueAndReducePeriod) {
    const double two_pi = half_pi_multiples.two_pi;
    EXPECT_TRUE(has_bounds(absolute_value(iv(-2, 3)), {0, 3}));
    EXPECT_TRUE(has_bounds(absolute_value(iv(-3, -1)), {1, 3}));
    EXPECT_TRUE(has_bounds(absolute_value(pt(-4)), {4, 4}));
    // Both ends move by the same whole number of periods, chosen to bring the lower end into [0,
    // period). The upper end may stay beyond the period.
    EXPECT_TRUE(has_bounds(reduce_period(iv(7, 8), two_pi), {7 - two_pi, 8 - two_pi}));
    EXPECT_TRUE(has_bounds(reduce_period(iv(-1, 0), two_pi), {-1 + two_pi, two_pi}));
    EXPECT_TRUE(has_bounds(reduce_period(iv(1, 2), two_pi), {1, 2}));
    // Far beyond the range of a 32-bit count of periods.
    const interval far = reduce_period(iv(1e12, 1e12 + 1), two_pi);
    // About 1.6e11 periods are removed here. Only the range is checked, because doubles near 1e12
    // are roughly 1e-4 apart.
    EXPECT_GE(lower(far), 0.0);
    EXPECT_LT(lower(far), two_pi);
}

TEST(Elementary, TangentArctangent) {
    // Tangent rises between poles, so the end values serve directly in order; a pole inside the
    // range gives [-1e60, 1e60].
    EXPECT_TRUE(has_bounds(tangent(iv(0, 1)), {0, std::tan(opaque(1.0))}));
    EXPECT_TRUE(has_bounds(tangent(iv(1, 2)), {-1e60, 1e60}));   // holds pi/2
    EXPECT_TRUE(has_bounds(tangent(iv(-2, -1)), {-1e60, 1e60}));  // holds -pi/2
    EXPECT_TRUE(has_bounds(tangent(iv(0, 4)), {-1e60, 1e60}));   // wider than pi
    EXPECT_TRUE(has_bounds(tangent(iv(2, 4)), {std::tan(opaque(2.0)), std::tan(opaque(4.0))}));  // between poles
    EXPECT_TRUE(has_bounds(tangent(pt(0.5)), {std::tan(opaque(0.5)), std::tan(opaque(0.5))}));
    EXPECT_TRUE(has_bounds(arctangent(iv(-1, 1)), {std::atan(opaque(-1.0)), std::atan(opaque(1.0))}));
}

// ---------------------------------------------------------------- box

TEST(Box, PlaceholdersAndOwnership) {
    // Components are numbered from 1. A new one has proper set to 1, unlike a default interval,
    // which has 0.
    box b(2);
    EXPECT_EQ(b.size(), 2);
    EXPECT_EQ(b.empty, 0);
    EXPECT_EQ(b[1].lo, 0.0);
    EXPECT_EQ(b[1].hi, -999.0);
    EXPECT_EQ(b[1].proper, 1);

    box c = b;
    c[1] = iv(5, 6);
    EXPECT_EQ(b[1].lo, 0.0);  // the copy owns its components

    // Copies keep component flags as they are (plain assignment).
    box raw(1);
    raw[1].lo = 3;
    raw[1].hi = 3;
    raw[1].proper = 1;
    const box copy(raw);
    EXPECT_EQ(copy[1].proper, 1);
}

TEST(Box, WidestComponentAndMaxWidth) {
    // Equal widths go to the lowest index, which also covers a box made only of points.
    EXPECT_EQ(widest_component(make_box(iv(0, 1), iv(0, 1))), 1);
    EXPECT_EQ(widest_component(make_box(iv(0, 1), iv(0, 2))), 2);
    EXPECT_EQ(widest_component(make_box(pt(1), pt(2))), 1);
    EXPECT_EQ(max_width(make_box(iv(0, 1), iv(0, 2))), 2.0);
}

TEST(Box, Bisection) {
    box l, r;
    // The widest component is cut at its midpoint, 2, which both halves share; the other component
    // is copied unchanged.
    bisect(make_box(iv(0, 4), iv(0, 2)), l, r);
    EXPECT_TRUE(identical(l, make_box(iv(0, 2), iv(0, 2))));
    EXPECT_TRUE(identical(r, make_box(iv(2, 4), iv(0, 2))));

    // The ratio is the share given to the right side: 10 - 0.45 * 10 = 5.5. The same output boxes
    // now receive one component in place of two, so their earlier size must not matter.
    bisect_ratio(make_box(iv(0, 10)), 0.45, l, r);
    EXPECT_EQ(l[1].lo, 0.0);
    EXPECT_EQ(l[1].hi, 5.5);
    EXPECT_EQ(r[1].lo, 5.5);
    EXPECT_EQ(r[1].hi, 10.0);

    // A point component is left alone on the left side; the right side gets lo = m.
    const box s = make_box(pt(3), iv(0, 1));
    // The index is obeyed even though component 2 is the wider one.
    bisect_component(s, 1, l, r);
    EXPECT_EQ(l[1].lo, 3.0);
    EXPECT_EQ(l[1].proper, 0);
    EXPECT_EQ(r[1].lo, 3.0);
    EXPECT_TRUE(identical(l[2], s[2]));
}

TEST(Box, IntersectStopsAtFirstEmptyComponent) {
    const box a = make_box(iv(0, 1), iv(0, 1));
    // The first components do not meet, which already makes the box empty. Code that receives an
    // empty box must not read its later components as results.
    const box apart = intersect(a, make_box(iv(2, 3), iv(0, 1)));
    EXPECT_TRUE(apart.empty);
    EXPECT_TRUE(apart[1].empty);
    EXPECT_EQ(apart[2].hi, -999.0);  // never computed: still a placeholder
    EXPECT_EQ(apart[2].proper, 1);

    const box meet = intersect(make_box(iv(0, 2), iv(0, 2)), make_box(iv(1, 3), iv(1, 3)));
    EXPECT_FALSE(meet.empty);
    EXPECT_TRUE(has_bounds(meet[1], {1, 2}));
    EXPECT_TRUE(has_bounds(meet[2], {1, 2}));

    // The box's own flag decides here, even though its components are ordinary intervals.
    box flagged = a;
    flagged.empty = 1;
    EXPECT_TRUE(intersect(flagged, a).empty);
}

TEST(Box, HullSubsetDisjoint) {
    box e(2);
    e.empty = 1;
    const box b = make_box(iv(1, 2), iv(3, 4));
    // The flagged box holds only placeholder components, so they must not be merged into the hull;
    // the other operand comes back unchanged.
    EXPECT_TRUE(identical(hull(e, b), b));
    EXPECT_TRUE(identical(hull(b, e), b));
    const box h = hull(make_box(iv(0, 1), iv(0, 1)), make_box(iv(2, 3), iv(-1, 0.5)));
    EXPECT_TRUE(has_bounds(h[1], {0, 3}));
    EXPECT_TRUE(has_bounds(h[2], {-1, 1}));

    const box small = make_box(iv(1, 2), iv(1, 2));
    box big = make_box(iv(0, 3), iv(0, 3));
    EXPECT_TRUE(is_subset(small, big));
    big.empty = 1;
    // An empty box contains no non-empty box, whatever its components say, whereas an empty box is
    // a subset of any other, as checked next.
    EXPECT_FALSE(is_subset(small, big));
    box small_empty = small;
    small_empty.empty = 1;
    EXPECT_TRUE(is_subset(small_empty, make_box(iv(0, 3), iv(0, 3))));

    EXPECT_FALSE(disjoint(make_box(iv(0, 1), iv(0, 1)), make_box(iv(1, 2), iv(1, 2))));  // corner
    // Being apart in one component is enough: the first components are identical, the second do
    // not meet.
    EXPECT_TRUE(disjoint(make_box(iv(0, 1), iv(0, 1)), make_box(iv(0, 1), iv(2, 3))));
}

TEST(Box, ArithmeticAndMidpoint) {
    const box m = midpoint_box(make_box(iv(0, 2), pt(5)));
    EXPECT_TRUE(has_bounds(m[1], {1, 1}));
    EXPECT_TRUE(has_bounds(m[2], {5, 5}));
    EXPECT_EQ(m[1].proper, 0);
    // The midpoint is built as a true point, with the filler in hi, and not as an interval with
    // equal ends.
    EXPECT_EQ(m[1].hi, -999.0);

    const box d = make_box(iv(1, 2), iv(0, 1)) - make_box(iv(0, 1), pt(1));
    EXPECT_TRUE(has_bounds(d[1], {0, 2}));
    EXPECT_TRUE(has_bounds(d[2], {-1, 0}));
    box flagged = make_box(iv(0, 1));
    flagged.empty = 1;
    // Box addition does not carry the box's empty flag over, unlike interval addition. Code that
    // depends on emptiness has to test the operands itself.
    EXPECT_EQ((flagged + flagged).empty, 0);
}

// ---------------------------------------------------------------- fault guard
// Built at the release optimisation level: the guarded arithmetic must not be
// moved past the flag test.

TEST(FaultGuard, CatchesFaultsOnRunTimeOperands) {
    struct fault_case {
        const char* name;
        double (*compute)();
        const char* want;
    };
    // The product would be 1e400, above the double limit of about 1.8e308. The logarithm shows
    // that flags raised inside a library call count as well as those from plain operators.
    const std::vector<fault_case> cases = {
        {"one over zero", [] { return opaque(1.0) / opaque(0.0); }, "division by zero"},
        {"overflowing product", [] { return opaque(1e200) * opaque(1e200); }, "overflow"},
        {"zero over zero", [] { return opaque(0.0) / opaque(0.0); }, "invalid operation"},
        {"log of zero", [] { return std::log(opaque(0.0)); }, "division by zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flags are sticky, so one left by the previous row would be reported for this one.
        clear_fp_faults();
        double r = c.compute();
        fp_barrier(r);
        try {
            check_fp_faults();
            ADD_FAILURE() << "no fault raised";
        } catch (const floating_point_fault& f) {
            EXPECT_EQ(std::string(f.what()), c.want);
        }
    }
}

TEST(FaultGuard, InlineDivisionIsObservedBeforeTheTest) {
    // The division is inline here, so only the barrier keeps it before the test.
    clear_fp_faults();
    const double zero = opaque(0.0);
    double q = opaque(3.0) / zero;
    fp_barrier(q);
    // This query names the raised fault without throwing, and returns null when there is none.
    EXPECT_STREQ(raised_fp_fault_name(), "division by zero");
    clear_fp_faults();
    EXPECT_EQ(raised_fp_fault_name(), nullptr);
}

TEST(FaultGuard, CleanComputationIsNotFlagged) {
    clear_fp_faults();
    // One third cannot be represented exactly, so this raises the inexact flag, which must not
    // count as a fault.
    double r = opaque(1.0) / opaque(3.0) + opaque(2.0) * opaque(5.0);
    interval x = iv(opaque(1.0), opaque(2.0)) / iv(opaque(3.0), opaque(4.0));
    fp_barrier(r);
    fp_barrier(x);
    EXPECT_NO_THROW(check_fp_faults());
    EXPECT_EQ(raised_fp_fault_name(), nullptr);
}

TEST(FaultGuard, FirstFaultInFixedOrder) {
    clear_fp_faults();
    // Zero over zero raises only the invalid flag. It comes first in time, yet the division by
    // zero is the one reported, so the order is a fixed priority and not the order of occurrence.
    double a = opaque(0.0) / opaque(0.0);  // invalid
    double b = opaque(1.0) / opaque(0.0);  // division by zero
    fp_barrier(a);
    fp_barrier(b);
    EXPECT_STREQ(raised_fp_fault_name(), "division by zero");
    // Clears the faults raised on purpose so that they do not leak into later code on this thread.
    clear_fp_faults();
}

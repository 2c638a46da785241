// The rigorous interval type against the classic one, operation by operation,
// and the two ways of rounding outward that were considered for it: the
// round-to-nearest result corrected by an error-free transformation (what
// rinterval does) against switching the rounding mode around each operation.

#include <benchmark/benchmark.h>

#include <array>
#include <cfenv>
#include <cmath>

#include "interval/elementary.h"
#include "interval/interval.h"
#include "interval/rigorous/rigorous.h"

using namespace quorvane;

namespace {

// Small boxes such as the paving evaluates, cycled so nothing is folded.
constexpr std::array<std::array<double, 2>, 8> boxes = {{
    {0.5, 0.75},
    {-0.25, 0.5},
    {1.25, 1.375},
    {-2.0, -1.5},
    {0.1, 0.2},
    {2.5, 3.5},
    {-0.75, -0.625},
    {0.875, 1.0},
}};

// Applies make to the two ends of each box in order, so arrays built for different interval types
// hold the same box at the same index. T must be default-constructible, because the array exists
// before its elements are assigned.
template <class T, class Make>
std::array<T, boxes.size()> operands(Make make) {
    std::array<T, boxes.size()> out{};
    for (std::size_t i = 0; i < boxes.size(); ++i) out[i] = make(boxes[i][0], boxes[i][1]);
    return out;
}

// Both arrays are filled during start-up, before main, so building the operands is not part of a
// timed loop.
const auto classic_boxes = operands<interval>([](double a, double b) { return interval(a, b); });
const auto rigorous_boxes = operands<rinterval>([](double a, double b) { return r_hull(a, b); });

// Each pass evaluates f on one box and steps to the next, wrapping from index 7 back to 0. The
// reported time is therefore a mean over the eight boxes, with the index step included alike for
// each type.
template <class T, class F>
void unary(benchmark::State& state, const std::array<T, boxes.size()>& xs, F f) {
    std::size_t i = 0;
    for (auto _ : state) {
        T r = f(xs[i]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % xs.size();
    }
}

template <class T, class F>
void binary(benchmark::State& state, const std::array<T, boxes.size()>& xs, F f) {
    std::size_t i = 0;
    for (auto _ : state) {
        // The second operand sits three places further on, so a box is not paired with itself. At
        // i = 6 the index wraps to 9 % 8 = 1, making {-0.25, 0.5} the divisor: one division in
        // eight is by an interval holding 0.
        T r = f(xs[i], xs[(i + 3) % xs.size()]);
        benchmark::DoNotOptimize(r);
        i = (i + 1) % xs.size();
    }
}

// Outward rounding by switching the rounding mode per bound.
rinterval add_by_rounding_mode(const rinterval& a, const rinterval& b) {
    // The volatile reads happen after the mode switch that precedes them, so a sum cannot be
    // folded or computed ahead of its fesetround.
    volatile double lo_a = a.lo, lo_b = b.lo, hi_a = a.hi, hi_b = b.hi;
    std::fesetround(FE_DOWNWARD);
    const double lo = lo_a + lo_b;
    std::fesetround(FE_UPWARD);
    const double hi = hi_a + hi_b;
    // The mode is thread state that outlives the call; left at upward, it would alter the
    // arithmetic of whatever runs next.
    std::fesetround(FE_TONEAREST);
    return rinterval{lo, hi, a.defined && b.defined};
}

// Takes the least and greatest of the four end products, computing them once per mode because a
// product rounded down cannot serve as an upper bound. For [-0.25, 0.5] times [0.1, 0.2] the
// products are about -0.025, -0.05, 0.05 and 0.1, giving roughly [-0.05, 0.1].
rinterval mul_by_rounding_mode(const rinterval& a, const rinterval& b) {
    volatile double al = a.lo, ah = a.hi, bl = b.lo, bh = b.hi;
    std::fesetround(FE_DOWNWARD);
    const double lo = std::fmin(std::fmin(al * bl, al * bh), std::fmin(ah * bl, ah * bh));
    std::fesetround(FE_UPWARD);
    const double hi = std::fmax(std::fmax(al * bl, al * bh), std::fmax(ah * bl, ah * bh));
    std::fesetround(FE_TONEAREST);
    return rinterval{lo, hi, a.defined && b.defined};
}

}  // namespace

// Both call arguments must be expressions in x, since they are pasted into lambdas whose parameter
// has that name.
#define QUORVANE_PAIR(name, classic_call, rigorous_call)                                                      \
    void BM_Classic_##name(benchmark::State& state) {                                                         \
        unary(state, classic_boxes, [](const interval& x) { return classic_call; });                         \
    }                                                                                                         \
    BENCHMARK(BM_Classic_##name);                                                                             \
    void BM_Rigorous_##name(benchmark::State& state) {                                                        \
        unary(state, rigorous_boxes, [](const rinterval& x) { return rigorous_call; });                      \
    }                                                                                                         \
    BENCHMARK(BM_Rigorous_##name);

#define QUORVANE_PAIR2(name, op)                                                                              \
    void BM_Classic_##name(benchmark::State& state) {                                                         \
        binary(state, classic_boxes, [](const interval& x, const interval& y) { return x op y; });           \
    }                                                                                                         \
    BENCHMARK(BM_Classic_##name);                                                                             \
    void BM_Rigorous_##name(benchmark::State& state) {                                                        \
        binary(state, rigorous_boxes, [](const rinterval& x, const rinterval& y) { return x op y; });        \
    }                                                                                                         \
    BENCHMARK(BM_Rigorous_##name);

QUORVANE_PAIR2(Add, +)
QUORVANE_PAIR2(Sub, -)
QUORVANE_PAIR2(Mul, *)
QUORVANE_PAIR2(Div, /)

void BM_RoundingMode_Add(benchmark::State& state) { binary(state, rigorous_boxes, add_by_rounding_mode); }
// Runs on the same operand pairs as BM_Rigorous_Add, so the two times compare directly.
BENCHMARK(BM_RoundingMode_Add);
void BM_RoundingMode_Mul(benchmark::State& state) { binary(state, rigorous_boxes, mul_by_rounding_mode); }
BENCHMARK(BM_RoundingMode_Mul);

// The boxes are not adapted to a function's domain: for Sqrt and Log two lie wholly below 0 and
// one straddles it, and for Tan {-2.0, -1.5} holds the pole at -pi/2. Those times mix ordinary and
// out-of-domain cases.
QUORVANE_PAIR(Sqr, square(x), r_sqr(x))
QUORVANE_PAIR(Pow5, integer_power(x, 5), r_pow(x, 5))
QUORVANE_PAIR(Sqrt, square_root(x), r_sqrt(x))
QUORVANE_PAIR(Exp, exponential(x), r_exp(x))
QUORVANE_PAIR(Log, logarithm(x), r_log(x))
QUORVANE_PAIR(Sin, sine(x), r_sin(x))
QUORVANE_PAIR(Cos, cosine(x), r_cos(x))
QUORVANE_PAIR(Tan, tangent(x), r_tan(x))
QUORVANE_PAIR(Atan, arctangent(x), r_atan(x))
QUORVANE_PAIR(Sinh, hyperbolic_sine(x), r_sinh(x))
QUORVANE_PAIR(Cosh, hyperbolic_cosine(x), r_cosh(x))

BENCHMARK_MAIN();

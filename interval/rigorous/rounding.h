#pragma once
// Directed rounding on doubles, for the rigorous interval's own files (not
// part of its interface): the neighbours of a double, sums, products,
// quotients, powers and square roots rounded down or up. Inline, since the arithmetic spends
// most of its time here.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "interval/fp_guard.h"
#include "interval/rigorous/rigorous.h"

namespace quorvane::rigorous_detail {

// Internal linkage, a copy in each file of the library: the compiler then
// inlines and specialises these as it would in a single file.
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double max_double = std::numeric_limits<double>::max();

// Below this magnitude a product, quotient or square root error term may fall
// under the subnormal range; there exactness is not tested and the result is
// always stepped outward.
constexpr double tiny = 0x1p-900;
// Products of operands below this magnitude cannot overflow.
constexpr double safe_factor = 0x1p500;
// Sums of operands below this magnitude cannot overflow.
constexpr double safe_term = 0x1p1020;

// pi/2 rounded down and up.
constexpr double half_pi_down = 0x1.921fb54442d18p0;
constexpr double half_pi_up = 0x1.921fb54442d19p0;

// The neighbours of a double, by its bit pattern (no flags raised). next_up(+inf)
// and next_down(-inf) stay put; next_down(+inf) is DBL_MAX.
inline double next_up(double x) {
    if (x == inf) return x;
    if (x == 0) return std::numeric_limits<double>::denorm_min();
    auto bits = std::bit_cast<std::uint64_t>(x);
    bits = x > 0 ? bits + 1 : bits - 1;
    return std::bit_cast<double>(bits);
}

inline double next_down(double x) { return -next_up(-x); }

// k steps at once, on the doubles ordered as integers (-0 and +0 both map to
// 0), stopping at the infinities; x is not NaN.
constexpr std::int64_t infinity_order = 0x7ff0000000000000;

inline std::int64_t order_of(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? -(bits & 0x7fffffffffffffff) : bits;
}

inline double from_order(std::int64_t n) {
    return n < 0 ? -std::bit_cast<double>(-n) : std::bit_cast<double>(n);
}

inline double step_up(double x, int k) {
    const std::int64_t n = order_of(x);
    return n >= infinity_order - k ? inf : from_order(n + k);
}

inline double step_down(double x, int k) {
    const std::int64_t n = order_of(x);
    return n <= -infinity_order + k ? -inf : from_order(n - k);
}

inline bool finite(double x) { return std::fabs(x) <= max_double; }

// ---- Directed operations on doubles -------------------------------------------
// Each returns the exact result when it is a double, else its neighbour on the
// requested side. Operands are never NaN; the callers exclude inf - inf, 0 * inf,
// inf / inf and division by 0.

// x + y = s + e exactly (TwoSum), for finite x, y and finite s.
inline double sum_error(double x, double y, double s) {
    const double yv = s - x;
    const double xv = s - yv;
    return (x - xv) + (y - yv);
}

// Operands or a sum near overflow: rounded with the flags kept.
[[gnu::noinline, gnu::cold]] inline double add_down_large(double x, double y) {
    fp_faults_kept keep;
    const double s = x + y;
    if (finite(s)) return sum_error(x, y, s) < 0 ? next_down(s) : s;
    return finite(x) && finite(y) ? next_down(s) : s;  // overflow: +inf -> DBL_MAX
}

// The common case inline, the rare ones out of line: the certified tests spend
// most of their time in these two.
inline double add_down(double x, double y) {
    if (!(std::fabs(x) < safe_term && std::fabs(y) < safe_term)) [[unlikely]]
        return add_down_large(x, y);
    const double s = x + y;
    return sum_error(x, y, s) < 0 ? next_down(s) : s;
}

inline double add_up(double x, double y) { return -add_down(-x, -y); }

// x * y = p + e exactly (Dekker's product, as no fused multiply-add is assumed;
// the build's -ffp-contract=off keeps the compiler from fusing it). Valid for
// |x|, |y| < 2^995 and p = x * y rounded to nearest with |p| >= tiny.
inline double product_error(double x, double y, double p) {
    constexpr double splitter = 0x1p27 + 1;
    const double cx = splitter * x, cy = splitter * y;
    const double x_hi = cx - (cx - x), x_lo = x - x_hi;
    const double y_hi = cy - (cy - y), y_lo = y - y_hi;
    return ((x_hi * y_hi - p) + x_hi * y_lo + x_lo * y_hi) + x_lo * y_lo;
}

// A tiny result is stepped down, but not below 0 when the exact value is positive.
inline double tiny_down(double r, bool positive) {
    const double d = next_down(r);
    return positive && d < 0 ? 0.0 : d;
}

[[gnu::noinline, gnu::cold]] inline double mul_down_large(double x, double y) {
    fp_faults_kept keep;
    const double p = x * y;
    if (!finite(p)) return finite(x) && finite(y) ? next_down(p) : p;  // overflow: +inf -> DBL_MAX
    if (std::fabs(p) < tiny) return tiny_down(p, (x > 0) == (y > 0));
    return std::fma(x, y, -p) < 0 ? next_down(p) : p;
}

inline double mul_down(double x, double y) {
    if (x == 0 || y == 0) return 0.0;
    if (!(std::fabs(x) < safe_factor && std::fabs(y) < safe_factor)) [[unlikely]]
        return mul_down_large(x, y);
    const double p = x * y;
    if (std::fabs(p) < tiny) [[unlikely]]
        return tiny_down(p, (x > 0) == (y > 0));
    return std::fma(x, y, -p) < 0 ? next_down(p) : p;
}

inline double mul_up(double x, double y) { return -mul_down(-x, y); }

// Finite x != 0, finite y != 0; `fast` when 2^-400 < |y| < 2^500 and
// |x| < 2^500, so that q is below 2^900 and Dekker's product applies.
inline double rounded_quotient_down(double x, double y, bool fast) {
    const double q = x / y;
    if (!finite(q)) return next_down(q);
    if (std::fabs(q) < tiny) return tiny_down(q, (x > 0) == (y > 0));
    if (std::fabs(x) < tiny) {
        // Then |y| < 1; scaling both by 2^600 is exact and keeps the
        // remainder out of the subnormal range.
        x *= 0x1p600;
        y *= 0x1p600;
    }
    // x / y - q = r / y with r = x - q*y, whose sign is that of x - p - e for
    // q*y = p + e (x - p is exact, p being within a few ulps of x).
    double r;
    if (fast) {
        const double p = q * y;
        r = (x - p) - product_error(q, y, p);
    } else {
        r = std::fma(-q, y, x);
    }
    if (r == 0) return q;
    return (r < 0) == (y > 0) ? next_down(q) : q;
}

// y != 0.
inline double div_down(double x, double y) {
    if (x == 0) return 0.0;
    if (!finite(x) || !finite(y)) return x / y;  // exactly 0 or ±inf
    const double ay = std::fabs(y);
    if (!(std::fabs(x) < safe_factor && ay > 0x1p-400 && ay < safe_factor)) {
        fp_faults_kept keep;
        return rounded_quotient_down(x, y, false);
    }
    return rounded_quotient_down(x, y, true);
}

inline double div_up(double x, double y) { return -div_down(-x, y); }

// ---- Helpers on intervals -----------------------------------------------------

inline rinterval make(double lo, double hi, bool defined) { return rinterval{lo, hi, defined}; }

inline rinterval empty_with(bool defined) { return rinterval{inf, -inf, defined}; }

inline double clamp_lo(double v, double lo) { return v < lo ? lo : v; }
inline double clamp_hi(double v, double hi) { return v > hi ? hi : v; }

inline double sign_of(double v) { return v < 0 ? -1.0 : 1.0; }

// Non-negative a to the power n >= 1, rounded down or up.
inline double pow_down(double a, unsigned long long n) {
    double result = 1.0, base = a;
    for (;;) {
        if (n & 1) result = mul_down(result, base);
        n >>= 1;
        if (n == 0) return result;
        base = mul_down(base, base);
    }
}

inline double pow_up(double a, unsigned long long n) {
    double result = 1.0, base = a;
    for (;;) {
        if (n & 1) result = mul_up(result, base);
        n >>= 1;
        if (n == 0) return result;
        base = mul_up(base, base);
    }
}

// Correctly rounded sqrt of a >= 0, rounded down or up.
// Above this, r * r below might overflow; sqrt(a) = 2^500 sqrt(a / 2^1000)
// exactly.
constexpr double sqrt_scale_above = 0x1p1000;

inline double sqrt_down(double a) {
    if (a > sqrt_scale_above && finite(a)) return sqrt_down(a * 0x1p-1000) * 0x1p500;
    const double r = std::sqrt(a);
    if (a == 0 || !finite(a)) return r;
    if (a < tiny) return next_down(r);
    return product_error(r, r, r * r) + (r * r - a) > 0 ? next_down(r) : r;
}

inline double sqrt_up(double a) {
    if (a > sqrt_scale_above && finite(a)) return sqrt_up(a * 0x1p-1000) * 0x1p500;
    const double r = std::sqrt(a);
    if (a == 0 || !finite(a)) return r;
    if (a < tiny) return next_up(r);
    return product_error(r, r, r * r) + (r * r - a) < 0 ? next_up(r) : r;
}

}  // namespace

}  // namespace quorvane::rigorous_detail

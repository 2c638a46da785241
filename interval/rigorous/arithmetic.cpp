// Construction, the four operations, and set operations and queries of the
// rigorous interval.

#include <cmath>
#include <limits>

#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/rounding.h"

namespace quorvane {

using namespace rigorous_detail;

// ---- Construction -------------------------------------------------------------

rinterval r_point(double v) { return r_hull(v, v); }

rinterval r_hull(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return empty_with(false);
    double lo = std::fmin(a, b), hi = std::fmax(a, b);
    if (lo == inf) lo = max_double;
    if (hi == -inf) hi = -max_double;
    return rinterval{lo, hi, true};
}


// ---- Arithmetic -------------------------------------------------------------------

rinterval operator+(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a) || r_is_empty(b)) return empty_with(defined);
    return make(add_down(a.lo, b.lo), add_up(a.hi, b.hi), defined);
}

rinterval operator-(const rinterval& a, const rinterval& b) { return a + (-b); }

// Built twice, chosen once at load time: where the processor has fused
// multiply-adds, the exact error term of each product is one instruction
// instead of a call into libm (the same value either way: a fused
// multiply-add is exact by definition, and nothing else is contracted).
__attribute__((target_clones("fma", "default")))
rinterval operator*(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a) || r_is_empty(b)) return empty_with(defined);
    double lo, hi;
    if (a.lo >= 0) {
        if (b.lo >= 0) {
            lo = mul_down(a.lo, b.lo), hi = mul_up(a.hi, b.hi);
        } else if (b.hi <= 0) {
            lo = mul_down(a.hi, b.lo), hi = mul_up(a.lo, b.hi);
        } else {
            lo = mul_down(a.hi, b.lo), hi = mul_up(a.hi, b.hi);
        }
    } else if (a.hi <= 0) {
        if (b.lo >= 0) {
            lo = mul_down(a.lo, b.hi), hi = mul_up(a.hi, b.lo);
        } else if (b.hi <= 0) {
            lo = mul_down(a.hi, b.hi), hi = mul_up(a.lo, b.lo);
        } else {
            lo = mul_down(a.lo, b.hi), hi = mul_up(a.lo, b.lo);
        }
    } else {
        if (b.lo >= 0) {
            lo = mul_down(a.lo, b.hi), hi = mul_up(a.hi, b.hi);
        } else if (b.hi <= 0) {
            lo = mul_down(a.hi, b.lo), hi = mul_up(a.lo, b.lo);
        } else {
            lo = std::fmin(mul_down(a.lo, b.hi), mul_down(a.hi, b.lo));
            hi = std::fmax(mul_up(a.lo, b.lo), mul_up(a.hi, b.hi));
        }
    }
    return make(lo, hi, defined);
}

rinterval operator/(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a) || r_is_empty(b)) return empty_with(defined);
    if (b.lo > 0) {
        if (a.lo >= 0) return make(div_down(a.lo, b.hi), div_up(a.hi, b.lo), defined);
        if (a.hi <= 0) return make(div_down(a.lo, b.lo), div_up(a.hi, b.hi), defined);
        return make(div_down(a.lo, b.lo), div_up(a.hi, b.lo), defined);
    }
    if (b.hi < 0) {
        if (a.lo >= 0) return make(div_down(a.hi, b.hi), div_up(a.lo, b.lo), defined);
        if (a.hi <= 0) return make(div_down(a.hi, b.lo), div_up(a.lo, b.hi), defined);
        return make(div_down(a.hi, b.hi), div_up(a.lo, b.hi), defined);
    }
    // b holds 0: undefined there.
    if (b.lo == 0 && b.hi == 0) return empty_with(false);
    if (a.lo == 0 && a.hi == 0) return make(0, 0, false);
    if ((a.lo < 0 && a.hi > 0) || (b.lo < 0 && b.hi > 0)) return make(-inf, inf, false);
    // a on one side of 0 (touching it or not), b = [0, b.hi] or [b.lo, 0]: one
    // half-line.
    if (a.lo >= 0) {
        if (b.lo == 0) return make(div_down(a.lo, b.hi), inf, false);
        return make(-inf, div_up(a.lo, b.lo), false);
    }
    if (b.lo == 0) return make(-inf, div_up(a.hi, b.hi), false);
    return make(div_down(a.hi, b.lo), inf, false);
}

// ---- Set operations and queries -------------------------------------------------------

rinterval r_intersect(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    const double lo = std::fmax(a.lo, b.lo), hi = std::fmin(a.hi, b.hi);
    if (lo > hi) return empty_with(defined);
    return make(lo, hi, defined);
}

double r_mid(const rinterval& x) {
    if (r_is_empty(x)) return std::numeric_limits<double>::quiet_NaN();
    if (x.lo == -inf && x.hi == inf) return 0.0;
    if (x.lo == -inf) return -max_double;
    if (x.hi == inf) return max_double;
    // Halving first cannot overflow; the result lies in [lo, hi] because
    // rounding is monotone (the clamp guards subnormal halving).
    const double m = x.lo * 0.5 + x.hi * 0.5;
    return clamp_hi(clamp_lo(m, x.lo), x.hi);
}

double r_width_upper(const rinterval& x) {
    if (r_is_empty(x)) return 0.0;
    if (!finite(x.lo) || !finite(x.hi)) return inf;
    return add_up(x.hi, -x.lo);
}

bool r_interior_subset(const rinterval& a, const rinterval& b) {
    if (r_is_empty(a)) return true;
    if (r_is_empty(b)) return false;
    return (b.lo == -inf || b.lo < a.lo) && (b.hi == inf || a.hi < b.hi);
}

bool r_subset(const rinterval& a, const rinterval& b) {
    if (r_is_empty(a)) return true;
    if (r_is_empty(b)) return false;
    return b.lo <= a.lo && a.hi <= b.hi;
}

}  // namespace quorvane

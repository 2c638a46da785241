// The elementary functions of the rigorous interval.

#include <cmath>

#include "interval/rigorous/function_bounds.h"
#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/rounding.h"

namespace quorvane {

using namespace rigorous_detail;

// ---- Elementary functions ---------------------------------------------------------

rinterval r_sqr(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.lo >= 0) return make(mul_down(x.lo, x.lo), mul_up(x.hi, x.hi), x.defined);
    if (x.hi <= 0) return make(mul_down(x.hi, x.hi), mul_up(x.lo, x.lo), x.defined);
    const double m = std::fmax(-x.lo, x.hi);
    return make(0, mul_up(m, m), x.defined);
}

namespace {

// x^m for m >= 1.
rinterval power(const rinterval& x, unsigned long long m) {
    if (m % 2 == 0) {
        double low, high;
        if (x.lo >= 0) {
            low = x.lo, high = x.hi;
        } else if (x.hi <= 0) {
            low = -x.hi, high = -x.lo;
        } else {
            low = 0, high = std::fmax(-x.lo, x.hi);
        }
        return make(pow_down(low, m), pow_up(high, m), x.defined);
    }
    const double lo = x.lo >= 0 ? pow_down(x.lo, m) : -pow_up(-x.lo, m);
    const double hi = x.hi >= 0 ? pow_up(x.hi, m) : -pow_down(-x.hi, m);
    return make(lo, hi, x.defined);
}

}  // namespace

rinterval r_pow(const rinterval& x, int n) {
    if (r_is_empty(x)) return x;
    if (n == 0) return make(1, 1, x.defined);
    if (n > 0) return power(x, static_cast<unsigned long long>(n));
    const auto m = static_cast<unsigned long long>(-static_cast<long long>(n));
    // 1 / x^m rounds once less than (1/x)^m, unless x^m comes near the
    // subnormal range, where its enclosure loses relative precision (or holds 0
    // while x does not, which would make a defined result undefined), or
    // overflows, which would make 1 / x^m lose what lies below 1 / DBL_MAX.
    const rinterval xm = power(x, m);
    const double xm_least = std::fmin(std::fabs(xm.lo), std::fabs(xm.hi));
    const double xm_most = std::fmax(std::fabs(xm.lo), std::fabs(xm.hi));
    if (r_contains(x, 0) || (xm_least >= tiny && xm_most <= 1 / tiny)) return make(1, 1, true) / xm;
    return power(make(1, 1, true) / x, m);
}

rinterval r_sqrt(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.hi < 0) return empty_with(false);
    if (x.lo < 0) return make(0, sqrt_up(x.hi), false);
    return make(clamp_lo(sqrt_down(x.lo), 0.0), sqrt_up(x.hi), x.defined);
}

rinterval r_exp(const rinterval& x) {
    if (r_is_empty(x)) return x;
    return make(exp_down(x.lo), exp_up(x.hi), x.defined);
}

rinterval r_log(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.hi <= 0) return empty_with(false);
    const double hi = x.hi == inf ? inf : log_up(x.hi);
    if (x.lo <= 0) return make(-inf, hi, false);
    return make(log_down(x.lo), hi, x.defined);
}

rinterval r_sin(const rinterval& x) { return trig(x, true); }

rinterval r_cos(const rinterval& x) { return trig(x, false); }

rinterval r_tan(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (!finite(x.lo) || !finite(x.hi) || !narrower_than(x.lo, x.hi, full_period)) return make(-inf, inf, false);
    // tan is increasing between its poles, the zeros of cos; a piece narrower
    // than pi holds a pole exactly when cos changes sign over it.
    double ends[4];
    const int count = piece_ends(x.lo, x.hi, ends);
    bool positive = false;
    for (int i = 0; i < count; ++i) {
        const rinterval c = sin_cos_at(ends[i]).c;
        if (holds_zero(c) || (i > 0 && (c.lo > 0) != positive)) return make(-inf, inf, false);
        positive = c.lo > 0;
    }
    return make(tan_at(x.lo).lo, tan_at(x.hi).hi, x.defined);
}

rinterval r_atan(const rinterval& x) {
    if (r_is_empty(x)) return x;
    return make(clamp_lo(atan_at(x.lo).lo, -half_pi_up), clamp_hi(atan_at(x.hi).hi, half_pi_up), x.defined);
}

rinterval r_sinh(const rinterval& x) {
    if (r_is_empty(x)) return x;
    return make(sinh_down(x.lo), sinh_up(x.hi), x.defined);
}

rinterval r_cosh(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.lo >= 0) return make(cosh_down(x.lo), cosh_up(x.hi), x.defined);
    if (x.hi <= 0) return make(cosh_down(-x.hi), cosh_up(-x.lo), x.defined);
    return make(1, cosh_up(std::fmax(-x.lo, x.hi)), x.defined);
}

}  // namespace quorvane

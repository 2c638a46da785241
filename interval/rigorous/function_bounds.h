#pragma once
// Bounds of the math library's elementary functions, for the rigorous
// interval's own files (not part of its interface): each bound is the
// library's result stepped outward by its documented error (rounding.h), and
// none raises a fault flag that the caller did not have; and the range of sin
// and cos over an interval. Inline, as the functions built on them are called
// for every node of every evaluation: out of line, sin, cos and tan took a
// third to a half longer.

#include <cmath>

#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/rounding.h"

namespace quorvane::rigorous_detail {

// Internal linkage, a copy in each file of the library: the compiler then
// inlines and specialises these as it would in a single file.
namespace {

// Enclosures of sin x and cos x at one point (glibc's sincos shares sin's and
// cos's code and error bound).
struct sin_cos {
    rinterval s, c;
};

inline bool holds_zero(const rinterval& x) { return x.lo <= 0 && 0 <= x.hi; }

// Widths at or above this hold a whole period of sin and cos.
constexpr double full_period = 6.3;

// exp of a finite argument above this may overflow.
constexpr double exp_overflow_risk = 709.0;
// Above ln(DBL_MAX) = 709.78271289338397, exp exceeds every double.
constexpr double exp_beyond_doubles = 709.7828;

inline double exp_down(double x) {
    if (x == -inf) return 0.0;
    if (x == 0) return 1.0;
    if (x > exp_beyond_doubles) return max_double;
    if (x > exp_overflow_risk) {
        fp_faults_kept keep;
        return step_down(std::exp(x), ulps_basic);
    }
    return clamp_lo(step_down(std::exp(x), ulps_basic), 0.0);
}

inline double exp_up(double x) {
    if (x == inf) return inf;
    if (x == 0) return 1.0;
    if (x > exp_overflow_risk) {
        fp_faults_kept keep;
        return step_up(std::exp(x), ulps_basic);
    }
    return step_up(std::exp(x), ulps_basic);
}

// x > 0.
inline double log_down(double x) {
    if (x == 1) return 0.0;
    return step_down(std::log(x), ulps_basic);
}

inline double log_up(double x) {
    if (x == 1) return 0.0;
    return step_up(std::log(x), ulps_basic);
}

// sinh and cosh of finite arguments beyond this may overflow.
constexpr double hyperbolic_overflow_risk = 709.0;
// Beyond ln(2 DBL_MAX) = 710.47586007394386, sinh and cosh exceed every double.
constexpr double hyperbolic_beyond_doubles = 710.4759;

inline double sinh_down(double x) {
    if (!finite(x) || x == 0) return x;
    if (x > hyperbolic_beyond_doubles) return max_double;
    if (x < -hyperbolic_beyond_doubles) return -inf;
    if (std::fabs(x) > hyperbolic_overflow_risk) {
        fp_faults_kept keep;
        return step_down(std::sinh(x), ulps_hyperbolic);
    }
    return step_down(std::sinh(x), ulps_hyperbolic);
}

inline double sinh_up(double x) { return -sinh_down(-x); }

// x >= 0.
inline double cosh_down(double x) {
    if (x == 0) return 1.0;
    if (x > hyperbolic_beyond_doubles) return max_double;
    if (x > hyperbolic_overflow_risk) {
        fp_faults_kept keep;
        return clamp_lo(step_down(std::cosh(x), ulps_hyperbolic), 1.0);
    }
    return clamp_lo(step_down(std::cosh(x), ulps_hyperbolic), 1.0);
}

inline double cosh_up(double x) {
    if (x == 0) return 1.0;
    if (x == inf) return inf;
    if (x > hyperbolic_overflow_risk) {
        fp_faults_kept keep;
        return step_up(std::cosh(x), ulps_hyperbolic);
    }
    return step_up(std::cosh(x), ulps_hyperbolic);
}

inline sin_cos sin_cos_at(double x) {
    if (x == 0) return {rinterval{0, 0, true}, rinterval{1, 1, true}};
    double s, c;
    ::sincos(x, &s, &c);
    return {widen(s, ulps_basic), widen(c, ulps_basic)};
}

// hi - lo < w for finite lo <= hi, without overflowing: a proper interval with
// a bound beyond 2^1020 is wider than any w used here.
inline bool narrower_than(double lo, double hi, double w) {
    if (lo == hi) return 0 < w;
    if (!(std::fabs(lo) < 0x1p1020 && std::fabs(hi) < 0x1p1020)) return false;
    return hi - lo < w;
}

// Cuts a finite [lo, hi] narrower than full_period into at most 3 pieces no
// wider than 3.01, so that each holds at most one zero of sin or of cos (their
// zeros are pi apart). Consecutive pieces share their ends, so together they
// cover [lo, hi] whatever the rounding. Returns the number of ends (pieces + 1).
inline int piece_ends(double lo, double hi, double ends[4]) {
    const double width = hi - lo;
    const int n = width <= 3.0 ? 1 : static_cast<int>(std::ceil(width / 3.0));
    ends[0] = lo;
    for (int i = 1; i < n; ++i) ends[i] = std::fmax(ends[i - 1], lo + width * (static_cast<double>(i) / n));
    ends[n] = hi;
    return n + 1;
}

// f = sin or cos over a piece [a, b] no wider than 3.01: f has at most one
// extremum there, where its derivative (cos, or -sin) changes sign. An end
// where the enclosure of the derivative holds 0 lies next to an extremum, whose
// value is the sign of f there.
inline rinterval trig_piece(const sin_cos& at_a, const sin_cos& at_b, bool sine) {
    const rinterval fa = sine ? at_a.s : at_a.c, fb = sine ? at_b.s : at_b.c;
    const rinterval da = sine ? at_a.c : -at_a.s, db = sine ? at_b.c : -at_b.s;
    double lo = std::fmin(fa.lo, fb.lo), hi = std::fmax(fa.hi, fb.hi);
    auto include = [&](double v) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    };
    if (holds_zero(da)) include(sign_of(fa.lo + fa.hi));
    if (holds_zero(db)) include(sign_of(fb.lo + fb.hi));
    if (da.lo > 0 && db.hi < 0) include(1.0);
    if (da.hi < 0 && db.lo > 0) include(-1.0);
    return rinterval{clamp_lo(lo, -1.0), clamp_hi(hi, 1.0), true};
}

inline rinterval trig(const rinterval& x, bool sine) {
    if (r_is_empty(x)) return x;
    if (!finite(x.lo) || !finite(x.hi) || !narrower_than(x.lo, x.hi, full_period)) return rinterval{-1, 1, x.defined};
    if (x.lo == x.hi) {
        const sin_cos at = sin_cos_at(x.lo);
        const rinterval f = sine ? at.s : at.c;
        return rinterval{clamp_lo(f.lo, -1.0), clamp_hi(f.hi, 1.0), x.defined};
    }
    double ends[4];
    const int count = piece_ends(x.lo, x.hi, ends);
    sin_cos previous = sin_cos_at(ends[0]);
    rinterval result = r_empty();
    for (int i = 1; i < count; ++i) {
        const sin_cos next = sin_cos_at(ends[i]);
        result = r_hull(result, trig_piece(previous, next, sine));
        previous = next;
    }
    result.defined = x.defined;
    return result;
}

}  // namespace

}  // namespace quorvane::rigorous_detail

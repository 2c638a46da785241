#pragma once
// Bounds of the math library's elementary functions, for the rigorous
// interval's own files (not part of its interface). Each bound is the library's
// result stepped outward by its documented error (rounding.h); none raises a
// fault flag that the caller did not have.

#include "interval/rigorous/rigorous.h"

namespace quorvane::rigorous_detail {

/// exp(x) rounded down or up, for any x (exp(-inf) = 0, exp(+inf) = +inf).
double exp_down(double x);
double exp_up(double x);
/// ln(x) rounded down or up. \pre x > 0.
double log_down(double x);
double log_up(double x);
/// sinh(x) rounded down or up, for any x.
double sinh_down(double x);
double sinh_up(double x);
/// cosh(x) rounded down or up. \pre x >= 0.
double cosh_down(double x);
double cosh_up(double x);

/// Enclosures of sin x and cos x at one point (glibc's sincos shares sin's and
/// cos's code and error bound).
struct sin_cos {
    rinterval s, c;
};
sin_cos sin_cos_at(double x);

inline bool holds_zero(const rinterval& x) { return x.lo <= 0 && 0 <= x.hi; }

/// hi - lo < w for finite lo <= hi, without overflowing.
bool narrower_than(double lo, double hi, double w);

/// Widths at or above this hold a whole period of sin and cos.
constexpr double full_period = 6.3;

/// Cuts a finite [lo, hi] narrower than full_period into at most 3 pieces no
/// wider than 3.01, so that each holds at most one zero of sin or of cos.
/// Consecutive pieces share their ends. Returns the number of ends (pieces + 1).
int piece_ends(double lo, double hi, double ends[4]);

/// sin (sine = true) or cos over x, with x's `defined`.
rinterval trig(const rinterval& x, bool sine);

}  // namespace quorvane::rigorous_detail

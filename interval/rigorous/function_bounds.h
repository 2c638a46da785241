#pragma once
// Bounds of the elementary functions at a point, for the rigorous interval's
// own files (not part of its interface). Every bound is proved for every
// argument: no result of the math library's transcendental functions is used.
// Within a fast range (below) each function is computed here: the argument is
// reduced with enough bits of pi/2 or ln 2 in outward-rounded arithmetic, a
// polynomial is evaluated in doubles, and the result is widened by an error
// bound derived in function_bounds.cpp (truncation, coefficient rounding and
// the rounding of every operation, after Higham's analysis of Horner's rule).
// Outside it (|x| > 2^19 for sin and cos, |x| > 700 for exp, sinh and cosh),
// MPFR gives the correctly rounded results in both directions. None raises a
// fault flag that the caller did not have.

#include "interval/rigorous/rigorous.h"

namespace quorvane::rigorous_detail {

/// exp(x) rounded down or up, for any x (exp(-inf) = 0, exp(+inf) = +inf).
double exp_down(double x);
double exp_up(double x);
/// ln(x) rounded down or up. \pre 0 < x < +inf.
double log_down(double x);
double log_up(double x);
/// sinh(x) rounded down or up, for any x.
double sinh_down(double x);
double sinh_up(double x);
/// cosh(x) rounded down or up. \pre x >= 0.
double cosh_down(double x);
double cosh_up(double x);

/// Enclosures of sin x and cos x at one finite point.
struct sin_cos {
    rinterval s, c;
};
sin_cos sin_cos_at(double x);
/// An enclosure of tan x at one finite point (x is never a pole: pi is irrational).
rinterval tan_at(double x);
/// An enclosure of atan x at one finite point.
rinterval atan_at(double x);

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

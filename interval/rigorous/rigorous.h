#pragma once
// Rigorous intervals: closed intervals of doubles whose bounds are rounded
// outward, so that every operation encloses the exact real range of its
// arguments. Used by the certified method; the classic `interval` is separate
// and unaffected.
//
// Representation
//   - lo <= hi for a non-empty interval; a bound may be -inf (lo) or +inf (hi),
//     meaning "unbounded on that side". A finite real is never represented by
//     an infinite bound alone: a value that overflows is enclosed by
//     [DBL_MAX, +inf] (or [-inf, -DBL_MAX]).
//   - Empty when lo > hi; the canonical empty is lo = +inf, hi = -inf.
//   - `defined` is false when the operation that produced the interval was
//     undefined on part of its arguments (sqrt or ln below 0, ln(0), a pole of
//     tan, a division by an interval holding 0). [lo, hi] then encloses the
//     values taken where the operation is defined; an operation undefined on
//     all of its argument gives an empty interval with defined = false.
//     `defined` propagates: a result is defined only if all its arguments were.
//
// \pre  No bound is NaN; a non-empty interval has lo < +inf and hi > -inf.
//       Intervals built by the functions below always satisfy this; aggregate
//       initialisation is the caller's responsibility.
//
// Floating-point environment: every operation runs in the default
// round-to-nearest mode and leaves the division-by-zero, overflow and invalid
// flags of the calling thread as it found them (the inexact and underflow
// flags may be raised, as by any double arithmetic). It never changes the
// rounding mode seen by the caller.
//
// Error bounds of the elementary functions are proved for every argument
// (function_bounds.h): the project's own argument reduction and polynomials
// with derived error bounds within fast ranges, MPFR's correctly rounded
// results beyond them; no result of the math library's transcendental
// functions is used. The tests check them against Arb on hard arguments.

#include <cmath>
#include <limits>
#include <string_view>

namespace quorvane {

/// A closed interval of doubles with outward-rounded bounds, possibly unbounded.
struct rinterval {
    double lo = 0;
    double hi = 0;
    bool defined = true;
};

// The smallest queries are inline: the functions and the certified tests ask
// them at every operation.

// ---- Construction -----------------------------------------------------------

/// The point v. \note ±inf gives [DBL_MAX, +inf] / [-inf, -DBL_MAX] (a real
/// beyond every double); NaN gives an empty interval with defined = false.
rinterval r_point(double v);
/// [min(a, b), max(a, b)]; a NaN gives an empty interval with defined = false;
/// infinite ends as in r_point when both are the same infinity.
rinterval r_hull(double a, double b);
/// The canonical empty interval (defined).
inline rinterval r_empty() { return rinterval{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), true}; }
/// [-inf, +inf] (defined).
inline rinterval r_entire() { return rinterval{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), true}; }
/// True when lo > hi.
inline bool r_is_empty(const rinterval& x) { return x.lo > x.hi; }

/// The real number a decimal literal denotes, enclosed by the two doubles
/// around it (a point when it is exactly a double). Accepted: an optional sign,
/// digits with an optional decimal separator ("." or ","), at least one digit
/// in all, then an optional exponent (e or E, optional sign, digits).
/// \note A literal beyond the largest double gives [DBL_MAX, +inf]; one closer
/// to 0 than the smallest subnormal gives [0, 4.9e-324].
/// \throws std::invalid_argument naming the text and what is wrong with it.
rinterval r_from_decimal(std::string_view text);

// ---- Arithmetic -------------------------------------------------------------
// Empty arguments give empty results; `defined` is the AND of the arguments'.

rinterval operator+(const rinterval& a, const rinterval& b);
rinterval operator-(const rinterval& a, const rinterval& b);
inline rinterval operator-(const rinterval& a) { return rinterval{-a.hi, -a.lo, a.defined}; }
/// 0 times an unbounded interval is 0 (the values are reals).
rinterval operator*(const rinterval& a, const rinterval& b);
/// A divisor holding 0 gives the hull of the extended quotient with
/// defined = false: b = [0, 0] gives the empty interval; a = [0, 0] gives
/// [0, 0]; a or b holding 0 in its interior gives [-inf, +inf]; otherwise a
/// half-line such as [a.lo / b.hi, +inf] for a >= 0, b = [0, b.hi].
rinterval operator/(const rinterval& a, const rinterval& b);

// ---- Elementary functions -----------------------------------------------------

rinterval r_sqr(const rinterval& x);
/// x^n for any int n; x^0 = [1, 1] (also at 0); a negative n gives 1 / x^-n,
/// so x holding 0 makes it unbounded with defined = false.
rinterval r_pow(const rinterval& x, int n);
/// The principal (non-negative) square root; x reaching below 0 gives
/// defined = false and the root of the part >= 0.
rinterval r_sqrt(const rinterval& x);
/// exp; no cap: a bound beyond the largest double gives +inf.
rinterval r_exp(const rinterval& x);
/// Natural logarithm. ln is undefined at 0 and below: x = [a, b] with a <= 0
/// gives defined = false and [-inf, ln b] (b > 0), or empty (b <= 0).
rinterval r_log(const rinterval& x);
/// Wider than 2*pi or unbounded: [-1, 1]. Otherwise the extrema k*pi/2 inside
/// are found from the sign of the derivative at the ends of pieces narrower
/// than pi.
rinterval r_sin(const rinterval& x);
rinterval r_cos(const rinterval& x);
/// A pole pi/2 + k*pi inside x (or x unbounded) gives [-inf, +inf] with
/// defined = false.
rinterval r_tan(const rinterval& x);
rinterval r_atan(const rinterval& x);
rinterval r_sinh(const rinterval& x);
rinterval r_cosh(const rinterval& x);

// ---- Set operations and queries ------------------------------------------------

/// The common part (canonical empty when they do not meet); defined = AND.
rinterval r_intersect(const rinterval& a, const rinterval& b);
/// The smallest interval holding both; an empty one contributes no values;
/// defined = AND.
inline rinterval r_hull(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a)) return rinterval{b.lo, b.hi, defined};
    if (r_is_empty(b)) return rinterval{a.lo, a.hi, defined};
    return rinterval{std::fmin(a.lo, b.lo), std::fmax(a.hi, b.hi), defined};
}
/// A finite double inside x: the midpoint for a bounded x, 0 for the entire
/// line, ±DBL_MAX towards an unbounded side. \pre x not empty (NaN otherwise).
double r_mid(const rinterval& x);
/// An upper bound of hi - lo (+inf when unbounded, 0 when empty).
double r_width_upper(const rinterval& x);
/// lo <= v <= hi; false for an empty x or a NaN v.
inline bool r_contains(const rinterval& x, double v) {
    return std::islessequal(x.lo, v) && std::islessequal(v, x.hi);
}
/// a lies in the interior of b (an unbounded side of b has no boundary there).
/// \note An empty a is inside every b; a Newton test that proves existence must
/// check that its image is not empty.
bool r_interior_subset(const rinterval& a, const rinterval& b);
/// a is a subset of b (an empty a is a subset of everything).
bool r_subset(const rinterval& a, const rinterval& b);

}  // namespace quorvane

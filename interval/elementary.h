#pragma once
// Enclosures of the elementary functions over an interval, computed with the
// ordinary double functions of the math library in round-to-nearest. None of
// them looks at the empty flag of its argument: an empty argument is treated
// through its stored bounds. Results are built with the two-value constructor
// (ordered bounds, normalised).

#include "interval/interval.h"

namespace quorvane {

/// pi/2 and the multiples of it that the sine compares against.
struct half_pi_multiples_t {
    double half_pi;
    double three_half_pi;
    double five_half_pi;
    double seven_half_pi;
    double two_pi;
};
/// pi/2 = 1.5707963267948966; the others are 3, 5, 7 and 4 times that value.
extern const half_pi_multiples_t half_pi_multiples;

/// Point: the point sin(x1). Wider than 2pi: [-1, 1]. Otherwise the bounds of
/// sin at the reduced ends, widened to -1 / 1 where 3pi/2, 7pi/2 / pi/2, 5pi/2
/// lie strictly inside.
interval sine(const interval& x);
/// The sine of x + pi/2.
interval cosine(const interval& x);
interval hyperbolic_sine(const interval& x);
interval hyperbolic_cosine(const interval& x);
/// exp of a bound above 20 is replaced by huge_bound.
interval exponential(const interval& x);
/// Natural logarithm: [-huge_bound, log x2] when x holds 0; the point
/// -huge_bound when x lies below 0.
interval logarithm(const interval& x);
/// [-sqrt(x2), sqrt(x2)] (both signs, from the upper bound only); empty when x
/// lies below 0.
interval square_root(const interval& x);
/// x to the integer power n; n = 0 gives the point 1; a negative n divides the
/// point 1 by the positive power ([-huge_bound, huge_bound] when that holds 0).
interval integer_power(const interval& x, int n);
/// The integer power by 2.
interval square(const interval& x);
/// [-huge_bound, huge_bound] when x is wider than pi or holds a pole
/// pi/2 + k pi; otherwise [tan x1, tan x2].
interval tangent(const interval& x);
/// [atan x1, atan x2].
interval arctangent(const interval& x);
/// |x|; its lower bound is 0 when x holds 0.
interval absolute_value(const interval& x);

/// x shifted by a whole number of periods p > 0 so that its lower bound lies in
/// [0, p). The number of periods is kept as a double, so huge bounds work.
interval reduce_period(const interval& x, double p);
/// v to the power m >= 1 by square and multiply from the lowest bit.
double scalar_power(double v, int m);

}  // namespace quorvane

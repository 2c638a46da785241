/*
 * Extends elementary functions from numbers to intervals, working mostly from the values at the
 * two ends. Where the function is monotone over the argument, ends map to ends; otherwise an
 * extremum or pole inside is detected and its value replaces an end. Results without a finite
 * bound use huge_bound. The code here adds no outward rounding of its own to the library's values.
 */
#include "interval/elementary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvane {

namespace {
constexpr double stored_half_pi = 1.5707963267948966;
}

const half_pi_multiples_t half_pi_multiples{
    stored_half_pi, 3 * stored_half_pi, 5 * stored_half_pi, 7 * stored_half_pi, 4 * stored_half_pi};

interval reduce_period(const interval& x, double p) {
    const double x1 = lower(x);
    if (0 <= x1 && x1 < p) return x;
    // Shifts by whole periods until the lower end lies in [0, p); the upper end may still exceed
    // p. With p = 2 pi, [-1, 0] has k = -1 and becomes about [5.28, 6.28].
    const double k = std::floor(x1 / p);
    const double s = k * p;
    return interval(x1 - s, upper(x) - s);
}

interval sine(const interval& x) {
    const auto& h = half_pi_multiples;
    if (!x.proper) return interval(std::sin(lower(x)));
    if (width(x) > h.two_pi) return interval(-1.0, 1.0);
    const interval y = reduce_period(x, h.two_pi);
    const double y1 = lower(y), y2 = upper(y);
    const double s1 = std::sin(y1), s2 = std::sin(y2);
    // The lower end is now in [0, 2 pi) and the width is at most 2 pi, so y2 stays below 4 pi and
    // two candidate minima and two maxima suffice. For [1, 2] no minimum lies inside, so lo is sin
    // 1 = 0.841, while pi/2 does and makes hi exactly 1.
    const double lo = ((y1 < h.three_half_pi && h.three_half_pi < y2) || (y1 < h.seven_half_pi && h.seven_half_pi < y2))
                          ? -1.0
                          : std::min(s1, s2);
    const double hi = ((y1 < h.half_pi && h.half_pi < y2) || (y1 < h.five_half_pi && h.five_half_pi < y2))
                          ? 1.0
                          : std::max(s1, s2);
    return interval(lo, hi);
}

interval cosine(const interval& x) { return sine(x + interval(half_pi_multiples.half_pi)); }

interval hyperbolic_sine(const interval& x) {
    if (!x.proper) return interval(std::sinh(lower(x)));
    return interval(std::sinh(lower(x)), std::sinh(upper(x)));
}

interval hyperbolic_cosine(const interval& x) {
    const double x1 = lower(x), x2 = upper(x);
    if (!x.proper) return interval(std::cosh(x1));
    if (x1 >= 0) return interval(std::cosh(x1), std::cosh(x2));
    if (x2 <= 0) return interval(std::cosh(x2), std::cosh(x1));
    return interval(1.0, std::max(std::cosh(x1), std::cosh(x2)));
}

interval exponential(const interval& x) {
    auto guarded_exp = [](double v) { return v > 20 ? huge_bound : std::exp(v); };
    const double e1 = guarded_exp(lower(x));
    if (!x.proper) return interval(e1);
    return interval(e1, guarded_exp(upper(x)));
}

interval logarithm(const interval& x) {
    if (contains(x, 0.0)) return interval(-huge_bound, std::log(upper(x)));
    if (upper(x) < 0) return interval(-huge_bound);
    // Only wholly positive arguments get this far.
    const interval a = absolute_value(x);
    return interval(std::log(lower(a)), std::log(upper(a)));
}

interval square_root(const interval& x) {
    const double x2 = upper(x);
    if (x2 >= 0) {
        // Covers both roots of every value, so only the upper end matters: [4, 9] gives [-3, 3],
        // not [2, 3].
        const double r = std::sqrt(x2);
        return interval(-r, r);
    }
    interval e;
    e.empty = 1;
    return e;
}

// Repeated squaring, for m >= 0: with v = 2 and m = 5, r becomes 2, then 2 * 16 = 32. The sign of
// an odd power is set aside and restored at the end.
double scalar_power(double v, int m) {
    const bool negate = v < 0 && (m % 2 != 0);
    double b = negate ? -v : v;
    double r = 1;
    while (m > 0) {
        if (m % 2 != 0) r = r * b;
        m = m / 2;
        if (m >= 1) b = b * b;
    }
    return negate ? -r : r;
}

interval integer_power(const interval& x, int n) {
    if (n == 0) return interval(1.0, 1.0);
    // |INT_MIN| does not fit in an int; callers saturate exponents to
    // +-2147483647, and this keeps the function total anyway.
    const int m = n == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(n);
    const double x1 = lower(x), x2 = upper(x);
    double p, q;
    if (x1 > 0 || m % 2 != 0) {
        p = scalar_power(x1, m);
        q = scalar_power(x2, m);
    } else if (x2 < 0) {
        p = scalar_power(x2, m);
        q = scalar_power(x1, m);
    } else {
        // An even power of an interval that touches or straddles 0 has its minimum there: [-3, 2]
        // squared gives [0, 9].
        p = 0;
        q = scalar_power(magnitude(x), m);
    }
    if (n > 0) return interval(p, q);
    return interval(1.0) / interval(p, q);
}

// Tighter than multiplying x by itself as two independent factors: [-1, 2] gives [0, 4] rather
// than [-2, 4].
interval square(const interval& x) { return integer_power(x, 2); }

interval tangent(const interval& x) {
    const double pi = half_pi_multiples.two_pi / 2;
    const double x1 = lower(x), x2 = upper(x);
    const interval unbounded(-huge_bound, huge_bound);
    if (!x.proper) return interval(std::tan(x1));
    if (x2 - x1 > pi) return unbounded;
    // The first pole pi/2 + k pi at or above x1.
    const double k = std::ceil((x1 - half_pi_multiples.half_pi) / pi);
    const double pole = half_pi_multiples.half_pi + k * pi;
    // A pole exactly at x2 counts as inside. For [2, 3] the first pole is about 4.71, so tan is
    // monotone between the ends and they give the bounds.
    if (pole <= x2) return unbounded;
    return interval(std::tan(x1), std::tan(x2));
}

interval arctangent(const interval& x) {
    if (!x.proper) return interval(std::atan(lower(x)));
    return interval(std::atan(lower(x)), std::atan(upper(x)));
}

interval absolute_value(const interval& x) {
    if (!x.proper) return interval(std::fabs(lower(x)));
    interval t(std::fabs(lower(x)), std::fabs(upper(x)));
    if (contains(x, 0.0)) {
        t.lo = 0;
        // The two absolute values can coincide, as for [-2, 2], so proper is set explicitly once
        // lo has moved to 0.
        t.proper = 1;
    }
    return interval(t);
}

}  // namespace quorvane

/*
 * Computes set operations and arithmetic on intervals from the bounds lower() and upper() give, so
 * a point's stored hi plays no part in them. Results leave through an interval constructor, which
 * settles proper. Subtraction is built on negation and addition, and division by a nonzero point
 * on multiplication.
 */
#include "interval/interval.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

double magnitude(const interval& x) { return std::max(std::fabs(lower(x)), std::fabs(upper(x))); }

bool contains(const interval& x, double v) {
    if (x.empty) return false;
    return lower(x) <= v && v <= upper(x);
}

bool is_subset(const interval& a, const interval& b) {
    return lower(a) >= lower(b) && upper(b) >= upper(a);
}

bool disjoint(const interval& a, const interval& b) {
    if (a.empty || b.empty) return true;
    return lower(b) > upper(a) || lower(a) > upper(b);
}

interval intersect(const interval& a, const interval& b) {
    const double a1 = lower(a), a2 = upper(a), b1 = lower(b), b2 = upper(b);
    interval r;
    r.lo = std::max(a1, b1);
    r.hi = std::min(a2, b2);
    r.proper = 1;
    // Strict comparisons let touching operands meet: [1, 2] and [2, 3] give the point 2, not the
    // empty set.
    r.empty = (a.empty || b.empty || b2 < a1 || a2 < b1) ? 1 : 0;
    return interval(r);  // normalise
}

interval hull(const interval& a, const interval& b) {
    if (a.empty) return b;
    if (b.empty) return a;
    interval r;
    r.lo = std::min(lower(a), lower(b));
    r.hi = std::max(upper(a), upper(b));
    r.proper = 1;
    return interval(r);
}

interval operator+(const interval& a, const interval& b) {
    if (a.empty) return a;
    if (b.empty) return b;
    interval r(lower(a) + lower(b));
    if (a.proper || b.proper) {
        r.proper = 1;
        r.hi = upper(a) + upper(b);
    }
    // The explicit copy runs the normalising constructor; returning r by name could elide it and
    // leave proper set when both sums round to one value.
    return interval(r);
}

interval operator-(const interval& a) {
    if (a.empty) return a;
    if (a.proper) return interval(-upper(a), -lower(a));
    return interval(-lower(a));
}

interval operator-(const interval& a, const interval& b) { return a + (-b); }

interval operator*(const interval& a, const interval& b) {
    if (a.empty) return a;
    if (b.empty) return b;
    const double a1 = lower(a), a2 = upper(a), b1 = lower(b), b2 = upper(b);
    if (!a.proper && !b.proper) return interval(a1 * b1);
    if (a1 >= 0) {
        if (b1 >= 0) return interval(a1 * b1, a2 * b2);
        if (b2 > 0) return interval(a2 * b1, a2 * b2);
        return interval(a2 * b1, a1 * b2);
    }
    if (a2 <= 0) {
        if (b1 >= 0) return interval(a1 * b2, a2 * b1);
        if (b2 > 0) return interval(a1 * b2, a1 * b1);
        return interval(a2 * b2, a1 * b1);
    }
    // a straddles 0.
    if (b1 >= 0) return interval(a1 * b2, a2 * b2);
    if (b2 <= 0) return interval(a2 * b1, a1 * b1);
    // Either product can be the extreme on each side: [-2, 3] * [-4, 5] gives min(-10, -12) = -12
    // and max(8, 15) = 15.
    return interval(std::min(a1 * b2, a2 * b1), std::max(a1 * b1, a2 * b2));
}

interval operator/(const interval& a, const interval& b) {
    if (a.empty) return a;
    if (b.empty) return b;
    const double a1 = lower(a), a2 = upper(a), b1 = lower(b), b2 = upper(b);
    if (!b.proper) {
        if (b1 == 0) return interval(-huge_bound, huge_bound);
        // The product puts the bounds in order for a negative divisor; the quotient is rounded
        // twice, once in the reciprocal.
        return interval(1 / b1) * a;
    }
    if (b1 > 0) {
        if (a1 >= 0) return interval(a1 / b2, a2 / b1);
        if (a2 < 0) return interval(a1 / b1, a2 / b2);
        return interval(a1 / b1, a2 / b1);
    }
    // Here b1 <= 0, so a divisor that merely touches 0, such as [0, 2], also ends up unbounded.
    if (b2 >= 0) return interval(-huge_bound, huge_bound);
    // b lies below 0.
    if (a1 >= 0) return interval(a2 / b2, a1 / b1);
    if (a2 < 0) return interval(a2 / b1, a1 / b2);
    return interval(a2 / b2, a1 / b2);
}

bool identical(const interval& a, const interval& b) {
    // The stored hi counts even for points: interval(2, 2) keeps hi = 2 and so differs from
    // interval(2), which holds the sentinel.
    auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
    return same(a.lo, b.lo) && same(a.hi, b.hi) && a.proper == b.proper && a.empty == b.empty;
}

}  // namespace quorvane

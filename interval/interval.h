#pragma once
// Closed intervals of doubles, with a point form and an empty flag.
//
// Bounds are computed with ordinary double operations in round-to-nearest; no
// outward rounding is done anywhere. Every operation returns a normalised
// interval: `proper` is 0 whenever the two bounds are equal.

#include <cstdint>

namespace quorvane {

/// Stands for an unbounded bound: results that would be infinite are given as
/// -huge_bound or huge_bound.
inline constexpr double huge_bound = 1e60;

/// Sentinel left in `hi` by a point; nothing compares against it.
inline constexpr double point_sentinel = -999.0;

struct interval {
    double lo = 0.0;             ///< lower bound; for a point, the point itself
    double hi = point_sentinel;  ///< upper bound; meaningless while proper == 0
    std::uint8_t proper = 0;     ///< 1: two bounds of its own; 0: the point lo
    std::uint8_t empty = 0;      ///< 1: the empty set (bounds then carry no meaning)

    /// The point 0 (hi holds the sentinel).
    interval() = default;

    /// The point v.
    explicit interval(double v) : lo(v) {}

    /// [min(a, b), max(a, b)]; proper exactly when a and b differ (a NaN gives a
    /// point).
    interval(double a, double b) : lo(a > b ? b : a), hi(a > b ? a : b), proper((a < b || a > b) ? 1 : 0) {}

    /// Copies the four fields, then clears `proper` when lo equals hi.
    interval(const interval& other)
        : lo(other.lo), hi(other.hi), proper(other.lo == other.hi ? 0 : other.proper), empty(other.empty) {}

    /// Copies the four fields as they are (no normalisation).
    interval& operator=(const interval& other) = default;
};

// Accessors (inline: the solver calls them in its innermost loops).
inline double lower(const interval& x) { return x.lo; }
/// hi when proper, else lo.
inline double upper(const interval& x) { return x.proper ? x.hi : x.lo; }
/// upper - lower; 0 for a point.
inline double width(const interval& x) { return upper(x) - lower(x); }
/// (hi + lo) * 0.5 when proper, else lo.
inline double midpoint(const interval& x) { return x.proper ? (x.hi + x.lo) * 0.5 : x.lo; }
/// max(|lower|, |upper|).
double magnitude(const interval& x);

// Predicates.
/// False for an empty x; otherwise lower <= v <= upper.
bool contains(const interval& x, double v);
/// a inside b: a1 >= b1 and b2 >= a2. The empty flags are not consulted.
bool is_subset(const interval& a, const interval& b);
/// True when either is empty or they do not meet; touching intervals meet.
bool disjoint(const interval& a, const interval& b);

// Set operations.
/// lo = max, hi = min, normalised; flagged empty when they do not meet or an
/// operand is empty (the bounds are kept, so lo may exceed hi).
interval intersect(const interval& a, const interval& b);
/// The smallest interval holding both; an empty operand yields the other.
interval hull(const interval& a, const interval& b);

// Arithmetic. An empty left operand is returned as is, else an empty right
// operand; so emptiness propagates.
interval operator+(const interval& a, const interval& b);
interval operator-(const interval& a);
interval operator-(const interval& a, const interval& b);
/// Nine sign cases; two points give a point.
interval operator*(const interval& a, const interval& b);
/// A divisor holding 0 (or the point 0) gives [-huge_bound, huge_bound].
interval operator/(const interval& a, const interval& b);

/// Exact field-by-field comparison (bounds, proper and empty), for tests and
/// reproducibility checks.
bool identical(const interval& a, const interval& b);

}  // namespace quorvane

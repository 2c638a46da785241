#pragma once
// A box: the Cartesian product of n intervals, numbered from 1.

#include <cstdint>
#include <vector>

#include "interval/interval.h"

namespace quorvane {

class box {
public:
    /// n placeholder components (lo 0, hi -999, proper 1, not empty); box not empty.
    explicit box(int n = 0);
    /// Copies n, `empty` and the components by plain assignment (flags unchanged).
    box(const box& other);
    box& operator=(const box& other);
    box(box&&) noexcept = default;
    box& operator=(box&&) noexcept = default;

    /// Component i, 1 <= i <= size(); not range-checked.
    interval& operator[](int i) { return components_[static_cast<std::size_t>(i - 1)]; }
    const interval& operator[](int i) const { return components_[static_cast<std::size_t>(i - 1)]; }
    int size() const { return static_cast<int>(components_.size()); }

    std::uint8_t empty = 0;  ///< set only by intersect and hull

private:
    std::vector<interval> components_;
};

/// A one-component box holding x.
box make_box(const interval& x);
/// A two-component box holding x and y.
box make_box(const interval& x, const interval& y);

// Operations on two boxes read n from the first and assume the second has at
// least as many components.
box operator+(const box& a, const box& b);  ///< component-wise; empty 0
box operator-(const box& a);                ///< component-wise; empty 0
box operator-(const box& a, const box& b);  ///< a + (-b)
/// Point intervals at the component midpoints.
box midpoint_box(const box& a);

/// Index of the widest component; ties go to the lowest index.
int widest_component(const box& a);
/// Width of the widest component: the size measure of every paving.
double max_width(const box& a);

/// left and right := s, then left[i].hi := m (only when proper) and
/// right[i].lo := m, m the midpoint of s[i]. No normalisation.
void bisect_component(const box& s, int i, box& left, box& right);
/// bisect_component at widest_component(s).
void bisect(const box& s, box& left, box& right);
/// As bisect, cutting at c = r * lower + (1 - r) * upper of the widest component.
void bisect_ratio(const box& s, double r, box& left, box& right);

/// True when some component pair is disjoint (the boxes' own flags are not consulted).
bool disjoint(const box& a, const box& b);
/// Component-wise intersection; stops at the first empty component and flags the
/// result empty (later components stay placeholders).
box intersect(const box& a, const box& b);
/// Component-wise hull; an empty box yields a copy of the other.
box hull(const box& a, const box& b);
/// a inside b; an empty a is inside anything, nothing non-empty is inside an empty b.
bool is_subset(const box& a, const box& b);

/// Exact comparison of sizes, flags and every component field.
bool identical(const box& a, const box& b);

}  // namespace quorvane

#pragma once
// A box of at most four components held inline: the same values and the same
// operations as `box` (interval/box.h), without a heap allocation per box.
// The solver's fast paths copy, bisect and merge millions of boxes per run.
//
// Components are copied by plain assignment, as `box` copies them: interval's
// copy constructor would clear `proper` on a component whose bounds are equal,
// which bisection can leave proper.

#include <cstdint>
#include <cstring>

#include "interval/box.h"
#include "interval/interval.h"

namespace quorvane {

class small_box {
public:
    static constexpr int capacity = 4;

    small_box() = default;
    /// The components and flag of b. \pre b.size() <= capacity.
    explicit small_box(const box& b) : n_(static_cast<std::uint8_t>(b.size())), empty(b.empty) {
        for (int i = 1; i <= b.size(); ++i) (*this)[i] = b[i];
    }
    small_box(const small_box& other) { std::memcpy(static_cast<void*>(this), &other, sizeof *this); }
    small_box& operator=(const small_box& other) {
        std::memcpy(static_cast<void*>(this), &other, sizeof *this);
        return *this;
    }

    /// A box of n placeholder components, as box(n) makes.
    static small_box placeholders(int n) { return small_box(box(n)); }

    interval& operator[](int i) { return c_[i - 1]; }
    const interval& operator[](int i) const { return c_[i - 1]; }
    int size() const { return n_; }

    box to_box() const {
        box b(n_);
        for (int i = 1; i <= n_; ++i) b[i] = (*this)[i];
        b.empty = empty;
        return b;
    }

private:
    interval c_[capacity];
    std::uint8_t n_ = 0;

public:
    std::uint8_t empty = 0;
};

// The operations below compute exactly what their namesakes on `box` compute.

inline int widest_component(const small_box& a) {
    int best = 1;
    for (int i = 2; i <= a.size(); ++i)
        if (width(a[i]) > width(a[best])) best = i;
    return best;
}

inline double max_width(const small_box& a) { return width(a[widest_component(a)]); }

inline void bisect(const small_box& s, small_box& left, small_box& right) {
    const int i = widest_component(s);
    const double m = midpoint(s[i]);
    left = s;
    right = s;
    if (left[i].proper) left[i].hi = m;
    right[i].lo = m;
}

namespace detail {
// disjoint and hull of intervals (interval/interval.cpp), inline: merging boxes
// calls them millions of times per run.
inline bool disjoint_inline(const interval& a, const interval& b) {
    if (a.empty || b.empty) return true;
    return lower(b) > upper(a) || lower(a) > upper(b);
}
inline interval hull_inline(const interval& a, const interval& b) {
    if (a.empty) return b;  // through interval's normalising copy, as hull() returns it
    if (b.empty) return a;
    interval r;
    const double al = lower(a), bl = lower(b), au = upper(a), bu = upper(b);
    r.lo = bl < al ? bl : al;  // std::min and std::max, signed zeros included
    r.hi = au < bu ? bu : au;
    r.proper = 1;
    return interval(r);
}
}  // namespace detail

inline bool disjoint(const small_box& a, const small_box& b) {
    for (int i = 1; i <= a.size(); ++i)
        if (detail::disjoint_inline(a[i], b[i])) return true;
    return false;
}

inline small_box hull(const small_box& a, const small_box& b) {
    if (a.empty) return b;
    if (b.empty) return a;
    small_box r = a;
    r.empty = 0;
    for (int i = 1; i <= a.size(); ++i) {
        r[i] = detail::hull_inline(a[i], b[i]);
        if (r[i].empty) r.empty = 1;
    }
    return r;
}

/// a = hull(a, b), without a copy of a.
inline void hull_into(small_box& a, const small_box& b) {
    if (a.empty) {
        a = b;
        return;
    }
    if (b.empty) return;
    a.empty = 0;
    for (int i = 1; i <= a.size(); ++i) {
        a[i] = detail::hull_inline(a[i], b[i]);
        if (a[i].empty) a.empty = 1;
    }
}

inline small_box midpoint_box(const small_box& a) {
    small_box r = a;
    r.empty = 0;
    for (int i = 1; i <= a.size(); ++i) r[i] = interval(midpoint(a[i]));
    return r;
}

inline bool is_subset(const small_box& a, const small_box& b) {
    if (a.empty) return true;
    if (b.empty) return false;
    for (int i = 1; i <= a.size(); ++i)
        if (!is_subset(a[i], b[i])) return false;
    return true;
}

/// Exact comparison of sizes, flags and every component field (bounds bit for bit).
inline bool same_bits(const small_box& a, const small_box& b) {
    if (a.size() != b.size() || a.empty != b.empty) return false;
    for (int i = 1; i <= a.size(); ++i) {
        const interval &p = a[i], &q = b[i];
        if (std::memcmp(&p.lo, &q.lo, sizeof p.lo) != 0 || std::memcmp(&p.hi, &q.hi, sizeof p.hi) != 0 ||
            p.proper != q.proper || p.empty != q.empty)
            return false;
    }
    return true;
}

}  // namespace quorvane

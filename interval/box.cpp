/*
 * Builds boxes on a 1-based vector of intervals: the arithmetic, set operations and tests run
 * component by component, and a few functions cut a box in two along one component. Results start
 * as placeholder components that the loops overwrite, so a loop that stops early leaves
 * placeholders behind. The cutting functions differ only in how they pick the component and the
 * cut point; cut_at does the actual split.
 */
#include "interval/box.h"

namespace quorvane {

namespace {
interval placeholder() {
    interval p;
    p.proper = 1;
    return p;
}
}  // namespace

box::box(int n) : components_(static_cast<std::size_t>(n > 0 ? n : 0), placeholder()) {
    // The fill constructor copies through interval's normalising copy; the
    // placeholder's bounds differ, so it stays proper.
}

// Sizes the vector first and then assigns, because copying the vector directly would run
// interval's normalising copy constructor and could change the flags.
box::box(const box& other) : empty(other.empty), components_(other.components_.size()) {
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i] = other.components_[i];
}

box& box::operator=(const box& other) {
    if (this == &other) return *this;
    empty = other.empty;
    components_.resize(other.components_.size());
    for (std::size_t i = 0; i < components_.size(); ++i) components_[i] = other.components_[i];
    return *this;
}

box make_box(const interval& x) {
    box b(1);
    b[1] = x;
    return b;
}

box make_box(const interval& x, const interval& y) {
    box b(2);
    b[1] = x;
    b[2] = y;
    return b;
}

box operator+(const box& a, const box& b) {
    box r(a.size());
    for (int i = 1; i <= a.size(); ++i) r[i] = a[i] + b[i];
    return r;
}

box operator-(const box& a) {
    box r(a.size());
    for (int i = 1; i <= a.size(); ++i) r[i] = -a[i];
    return r;
}

box operator-(const box& a, const box& b) { return a + (-b); }

box midpoint_box(const box& a) {
    box r(a.size());
    for (int i = 1; i <= a.size(); ++i) r[i] = interval(midpoint(a[i]));
    return r;
}

// Needs at least one component: a box of size 0 still yields 1, which max_width and the bisections
// would then index.
int widest_component(const box& a) {
    int best = 1;
    for (int i = 2; i <= a.size(); ++i)
        if (width(a[i]) > width(a[best])) best = i;
    return best;
}

double max_width(const box& a) { return width(a[widest_component(a)]); }

namespace {
// Both halves keep c, so no point falls between them: [0, 4] cut at 1 gives [0, 1] and [1, 4].
// Both copies finish before either is changed, so s may be the same object as left or as right.
void cut_at(const box& s, int i, double c, box& left, box& right) {
    left = s;
    right = s;
    if (left[i].proper) left[i].hi = c;
    right[i].lo = c;
}
}  // namespace

void bisect_component(const box& s, int i, box& left, box& right) { cut_at(s, i, midpoint(s[i]), left, right); }

void bisect(const box& s, box& left, box& right) { bisect_component(s, widest_component(s), left, right); }

void bisect_ratio(const box& s, double r, box& left, box& right) {
    const int i = widest_component(s);
    // r weights the lower end: r = 0.25 on [0, 8] cuts at 6. The cut stays inside the component
    // only for r from 0 to 1.
    const double c = r * lower(s[i]) + (1 - r) * upper(s[i]);
    cut_at(s, i, c, left, right);
}

bool disjoint(const box& a, const box& b) {
    for (int i = 1; i <= a.size(); ++i)
        if (disjoint(a[i], b[i])) return true;
    return false;
}

box intersect(const box& a, const box& b) {
    box r(a.size());
    if (a.empty || b.empty) {
        r.empty = 1;
        return r;
    }
    for (int i = 1; i <= a.size(); ++i) {
        r[i] = intersect(a[i], b[i]);
        if (r[i].empty) {
            r.empty = 1;
            return r;
        }
    }
    return r;
}

box hull(const box& a, const box& b) {
    if (a.empty) return b;
    if (b.empty) return a;
    box r(a.size());
    for (int i = 1; i <= a.size(); ++i) {
        r[i] = hull(a[i], b[i]);
        if (r[i].empty) r.empty = 1;
    }
    return r;
}

bool is_subset(const box& a, const box& b) {
    if (a.empty) return true;
    if (b.empty) return false;
    for (int i = 1; i <= a.size(); ++i)
        if (!is_subset(a[i], b[i])) return false;
    return true;
}

bool identical(const box& a, const box& b) {
    if (a.size() != b.size() || a.empty != b.empty) return false;
    for (int i = 1; i <= a.size(); ++i)
        if (!identical(a[i], b[i])) return false;
    return true;
}

}  // namespace quorvane

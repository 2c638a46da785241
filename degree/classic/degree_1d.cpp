#include <cstddef>

#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"
#include "degree/classic/degree.h"
#include "degree/classic/inner_paving.h"

namespace quorvane {

namespace {

// Entry `entry` of the table over (x, the point 0), checked for faults.
interval enclose_1d(const std::vector<expression>& table, std::size_t entry, const interval& x) {
    static const interval point_zero(0.0, 0.0);
    interval v = enclose(table[entry], x, point_zero);
    fp_barrier(v);
    check_fp_faults();
    return v;
}

}  // namespace

box image_1d(const std::vector<expression>& table, const box& x) { return make_box(enclose_1d(table, 0, x[1])); }

box slope_1d(const std::vector<expression>& table, const box& x) { return make_box(enclose_1d(table, 1, x[1])); }

bool newton_test_1d(const std::vector<expression>& table, const box& x, const box& y) {
    // An empty slope does not contain 0 and goes on.
    if (contains(slope_1d(table, x)[1], 0)) return false;
    const box m = midpoint_box(x);
    const box r = image_1d(table, m) - y;
    // The derivative is enclosed again here rather than reused: the second
    // evaluation is part of the test, its faults included.
    const box q = make_box(r[1] / slope_1d(table, x)[1]);
    const box n = m - q;
    return is_subset(n, x);
}

tab_disjoint inner_paving_1d(const std::vector<expression>& table, const box& domain, const box& y, double w) {
    return detail::inner_paving(domain, y, w, [&](const box& c) { return image_1d(table, c); });
}

int degree_1d(const std::vector<expression>& table, const box& domain, const box& x0, double w) {
    const box y = image_1d(table, x0);
    const tab_disjoint t = inner_paving_1d(table, domain, y, w);
    for (const box& e : t) {
        const box g = intersect(y, image_1d(table, e));
        if (!newton_test_1d(table, e, g)) return 0;
    }
    return static_cast<int>(t.size());
}

small_box_check check_small_box_1d(const std::vector<expression>& table, const box& domain, const box& s, double w) {
    const box y = image_1d(table, s);
    const tab_disjoint t = inner_paving_1d(table, domain, y, w);
    int passed = 0;
    for (const box& e : t) {
        if (contains(slope_1d(table, e)[1], 0)) return {-1, -1};
        if (newton_test_1d(table, e, y)) ++passed;
    }
    return {passed, static_cast<int>(t.size())};
}

}  // namespace quorvane

/*
 * Paves a planar domain with boxes whose images may meet a target, then runs an interval Newton
 * test on the resulting entries. The target y is itself the image of the box under test. Table
 * entries 0 and 1 hold the map and 2 to 5 its Jacobian. The Jacobian must pass the regularity test
 * before the solve, which divides by its determinant.
 */
#include <cstddef>

#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"
#include "degree/classic/degree.h"
#include "degree/classic/inner_paving.h"

namespace quorvane {

namespace {

// Entry `entry` of the table over (x[1], x[2]), checked for faults.
interval enclose_2d(const std::vector<expression>& table, std::size_t entry, const box& x) {
    interval v = enclose(table[entry], x[1], x[2]);
    fp_barrier(v);
    check_fp_faults();
    return v;
}

// The Newton inclusion for a Jacobian already known to be regular. The
// Jacobian and midpoint are pure functions of x, so evaluating them once
// gives the same intervals (and the same faults) as evaluating them twice.
bool newton_inclusion_2d(const std::vector<expression>& table, const box& x, const box& j, const box& y) {
    const box m = midpoint_box(x);
    const box r = image_2d(table, m) - y;
    const box g = solve_2x2(j, r);
    const box n = m - g;
    return is_subset(n, x);
}

}  // namespace

box image_2d(const std::vector<expression>& table, const box& x) {
    // Separate statements fix the order of evaluation, and so which fault surfaces first; as
    // arguments of make_box the two could run in either order.
    const interval f1 = enclose_2d(table, 0, x);
    const interval f2 = enclose_2d(table, 1, x);
    return make_box(f1, f2);
}

box jacobian_2d(const std::vector<expression>& table, const box& x) {
    box j(4);
    // Row by row: j[1] to j[4] take entries 2 to 5.
    for (int i = 1; i <= 4; ++i) j[i] = enclose_2d(table, static_cast<std::size_t>(i + 1), x);
    return j;
}

bool jacobian_regular(const box& j) {
    const interval t = j[2] * j[3];
    const interval u = j[1] * j[4];
    const interval d = u - t;
    return !contains(d, 0);
}

box solve_2x2(const box& j, const box& r) {
    const interval d = j[1] * j[4] - j[2] * j[3];
    const interval q = interval(1.0) / d;
    box g(2);
    // Cramer's rule: with point values j = (2, 1, 1, 3) and r = (5, 10), d is 5 and g is (1, 3).
    g[1] = q * (j[4] * r[1] - j[2] * r[2]);
    g[2] = q * ((-j[3]) * r[1] + j[1] * r[2]);
    g.empty = 0;
    return g;
}

bool newton_test_2d(const std::vector<expression>& table, const box& x, const box& y) {
    const box j = jacobian_2d(table, x);
    if (!jacobian_regular(j)) return false;
    return newton_inclusion_2d(table, x, j, y);
}

tab_disjoint inner_paving_2d(const std::vector<expression>& table, const box& domain, const box& y, double w) {
    return detail::inner_paving(domain, y, w, [&](const box& c) { return image_2d(table, c); });
}

int degree_2d(const std::vector<expression>& table, const box& domain, const box& y0, double w) {
    const box y = image_2d(table, y0);
    const tab_disjoint t = inner_paving_2d(table, domain, y, w);
    for (const box& e : t)
        if (!newton_test_2d(table, e, y)) return -1;
    // An empty paving gives 0, a decided degree, unlike -1.
    return static_cast<int>(t.size());
}

small_box_check check_small_box_2d(const std::vector<expression>& table, const box& domain, const box& s, double w) {
    const box y = image_2d(table, s);
    const tab_disjoint t = inner_paving_2d(table, domain, y, w);
    int passed = 0;
    for (const box& e : t) {
        const box j = jacobian_2d(table, e);
        // One determinant that may be 0 voids the whole count; a failed inclusion only leaves
        // passed short, as {2, 3} for two of three.
        if (!jacobian_regular(j)) return {-1, -1};
        if (newton_inclusion_2d(table, e, j, y)) ++passed;
    }
    return {passed, static_cast<int>(t.size())};
}

}  // namespace quorvane

#pragma once
// Injectivity-degree tests. `table` is the expression table of the run:
// in one dimension {f, df/dx}; in two {f1, f2, df1/dx, df1/dy, df2/dx, df2/dy}.
// Each evaluation is followed by a floating-point fault check (throws
// floating_point_fault).

#include <vector>

#include "expression/expression.h"
#include "interval/box.h"
#include "degree/small_box_check.h"
#include "degree/classic/tab_disjoint.h"

namespace quorvane {

// One dimension: boxes of one component (a small box has two; only [1] is read).
box image_1d(const std::vector<expression>& table, const box& x);
box slope_1d(const std::vector<expression>& table, const box& x);
bool newton_test_1d(const std::vector<expression>& table, const box& x, const box& y);
tab_disjoint inner_paving_1d(const std::vector<expression>& table, const box& domain, const box& y, double w);
/// Degree >= 1 of piece x0, or 0 when undecided at this width.
int degree_1d(const std::vector<expression>& table, const box& domain, const box& x0, double w);
/// (-1, -1) when the degree of the small box is not enclosed.
small_box_check check_small_box_1d(const std::vector<expression>& table, const box& domain, const box& s, double w);

// Two dimensions: boxes of two components; Jacobian boxes of four.
box image_2d(const std::vector<expression>& table, const box& x);
box jacobian_2d(const std::vector<expression>& table, const box& x);
bool jacobian_regular(const box& j);
box solve_2x2(const box& j, const box& r);
bool newton_test_2d(const std::vector<expression>& table, const box& x, const box& y);
tab_disjoint inner_paving_2d(const std::vector<expression>& table, const box& domain, const box& y, double w);
/// Degree >= 0 of paving box y0, or -1 when undecided at this width.
int degree_2d(const std::vector<expression>& table, const box& domain, const box& y0, double w);
small_box_check check_small_box_2d(const std::vector<expression>& table, const box& domain, const box& s, double w);

}  // namespace quorvane

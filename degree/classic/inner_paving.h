#pragma once
// The inner paving shared by the classic degree tests of both dimensions
// (internal to the classic library).

#include <utility>
#include <vector>

#include "interval/box.h"
#include "degree/classic/tab_disjoint.h"

namespace quorvane::detail {

/// Whether intersect(a, b) would be flagged empty, without building it.
inline bool intersection_empty(const box& a, const box& b) {
    if (a.empty || b.empty) return true;
    for (int i = 1; i <= a.size(); ++i) {
        const interval& p = a[i];
        const interval& q = b[i];
        if (p.empty || q.empty || upper(q) < lower(p) || upper(p) < lower(q)) return true;
    }
    return false;
}

/// Paves `domain` with a stack: a box whose image misses y is dropped, one wider
/// than w (strictly) is bisected (upper half examined first), the others are
/// added to the table.
template <class Image>
tab_disjoint inner_paving(const box& domain, const box& y, double w, Image&& image) {
    tab_disjoint table;
    std::vector<box> stack;
    stack.push_back(domain);
    box lower_half, upper_half;
    while (!stack.empty()) {
        box c = std::move(stack.back());
        stack.pop_back();
        if (intersection_empty(image(c), y)) continue;
        if (max_width(c) > w) {
            bisect(c, lower_half, upper_half);
            stack.push_back(std::move(lower_half));
            stack.push_back(std::move(upper_half));
        } else {
            table.add(c);
        }
    }
    return table;
}

}  // namespace quorvane::detail

#pragma once
// The inner paving shared by the degree tests of both dimensions (internal to
// the solver library).

#include <cstdint>
#include <utility>
#include <vector>

#include "interval/box.h"
#include "degree/classic/paving_cache.h"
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
/// added to the table. With a cache, the images of tree nodes come from it.
template <class Image>
tab_disjoint inner_paving(const box& domain, const box& y, double w, Image&& image, paving_cache* cache = nullptr) {
    struct node {
        box b;
        std::uint64_t k;
    };
    tab_disjoint table;
    std::vector<node> stack;
    stack.push_back({domain, 0});
    box lower_half, upper_half;
    while (!stack.empty()) {
        node c = std::move(stack.back());
        stack.pop_back();
        const bool misses = cache ? intersection_empty(cache->image_of(c.k, c.b, image), y)
                                  : intersection_empty(image(c.b), y);
        if (misses) continue;
        if (max_width(c.b) > w) {
            bisect(c.b, lower_half, upper_half);
            stack.push_back({std::move(lower_half), paving_cache::lower_child(c.k)});
            stack.push_back({std::move(upper_half), paving_cache::upper_child(c.k)});
        } else {
            table.add(c.b);
        }
    }
    return table;
}

}  // namespace quorvane::detail

#pragma once
// Pieces shared by the certified degree tests of both dimensions (internal to
// the solver library): boxes with exact double bounds, rigorous images, the
// inner paving and the merging of its boxes into disjoint clusters.

#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "expression/evaluate.h"
#include "interval/box.h"
#include "interval/rigorous.h"
#include "solver/certified.h"

namespace quorvane::detail {

/// A box of one or two components with double bounds, lo[i] < hi[i]. In one
/// dimension only component 0 is used.
struct exact_box {
    double lo[2] = {0, 0};
    double hi[2] = {0, 0};
};

/// The bounds of the first n components of a classic box (a point component
/// reads as [v, v]).
inline exact_box exact_of(const box& b, int n) {
    exact_box e;
    for (int i = 0; i < n; ++i) {
        e.lo[i] = lower(b[i + 1]);
        e.hi[i] = upper(b[i + 1]);
    }
    return e;
}

inline rinterval component(const exact_box& b, int i) { return r_hull(b.lo[i], b.hi[i]); }

/// A rigorous image (or any pair of rigorous intervals); one dimension uses v[0].
struct rigorous_pair {
    rinterval v[2];
};

inline bool meets(const exact_box& a, const exact_box& b, int n) {
    for (int i = 0; i < n; ++i)
        if (a.hi[i] < b.lo[i] || b.hi[i] < a.lo[i]) return false;
    return true;
}

inline exact_box hull(const exact_box& a, const exact_box& b, int n) {
    exact_box h = a;
    for (int i = 0; i < n; ++i) {
        if (b.lo[i] < h.lo[i]) h.lo[i] = b.lo[i];
        if (b.hi[i] > h.hi[i]) h.hi[i] = b.hi[i];
    }
    return h;
}

inline double max_width(const exact_box& b, int n) {
    double w = b.hi[0] - b.lo[0];
    if (n == 2 && b.hi[1] - b.lo[1] > w) w = b.hi[1] - b.lo[1];
    return w;
}

/// The image of the first n components misses y: some component of the image
/// is empty (f is defined nowhere on the box) or lies apart from y's.
inline bool misses(const rigorous_pair& image, const rigorous_pair& y, int n) {
    for (int i = 0; i < n; ++i) {
        const rinterval& a = image.v[i];
        const rinterval& b = y.v[i];
        if (r_is_empty(a) || r_is_empty(b) || a.hi < b.lo || b.hi < a.lo) return true;
    }
    return false;
}

inline bool defined(const rigorous_pair& p, int n) {
    for (int i = 0; i < n; ++i)
        if (!p.v[i].defined) return false;
    return true;
}

inline bool empty(const rigorous_pair& p, int n) {
    for (int i = 0; i < n; ++i)
        if (r_is_empty(p.v[i])) return true;
    return false;
}

/// Entry `entry` of the table over the box x (in one dimension y is the point 0).
inline rinterval evaluate(const certified_table& t, std::size_t entry, const rinterval& x, const rinterval& y) {
    return enclose_rigorous(t.entries[entry], x, y);
}

/// The rigorous image of b: f over b in one dimension, (f1, f2) in two.
inline rigorous_pair image_of(const certified_table& t, const exact_box& b) {
    rigorous_pair r;
    if (t.dimension == 1) {
        r.v[0] = evaluate(t, 0, component(b, 0), r_point(0.0));
        r.v[1] = r_point(0.0);
    } else {
        const rinterval x = component(b, 0), y = component(b, 1);
        r.v[0] = evaluate(t, 0, x, y);
        r.v[1] = evaluate(t, 1, x, y);
    }
    return r;
}

/// Keeps the division-by-zero, overflow and invalid flags of the thread as
/// they were when it was made: a certified test meets unbounded values as
/// ordinary results, and the paving loops must not see them as faults.
class fault_flags_kept {
public:
    fault_flags_kept() { std::fegetexceptflag(&saved_, flags); }
    ~fault_flags_kept() { std::fesetexceptflag(&saved_, flags); }
    fault_flags_kept(const fault_flags_kept&) = delete;
    fault_flags_kept& operator=(const fault_flags_kept&) = delete;

private:
    static constexpr int flags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    std::fexcept_t saved_{};
};

/// A box kept by the inner paving; `defined`: f is defined on all of it.
struct kept_box {
    exact_box b;
    bool defined = true;
};

/// The domain boxes, of width at most w, whose image meets y (every point of
/// the domain where f takes a value of y lies in one of them), found by
/// bisecting the domain at midpoints, as the classic inner paving does.
std::vector<kept_box> inner_paving(const certified_table& t, const exact_box& domain, const rigorous_pair& y,
                                   double w, certified_cache* cache);

/// A group of kept boxes and their hull.
struct cluster {
    exact_box hull;
    std::vector<kept_box> members;
};

/// Merges the boxes into clusters until no two hulls meet (closed boxes: a
/// shared face, edge or corner meets). Every box lies in exactly one cluster.
std::vector<cluster> disjoint_clusters(std::vector<kept_box> boxes, int n);

}  // namespace quorvane::detail

namespace quorvane {

/// Storage of certified_cache: node k's image, once computed. Node numbers as
/// in paving_cache: the domain is 0, the halves of node k are 2k + 1 and 2k + 2.
struct certified_cache::store {
    std::uint64_t limit = 0;
    std::vector<detail::rigorous_pair> images;
    std::vector<std::uint8_t> known;
};

}  // namespace quorvane

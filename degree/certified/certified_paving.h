#pragma once
// Pieces shared by the certified degree tests of both dimensions (internal to
// the certified library): boxes with exact double bounds, rigorous images, the
// cache of the images of the inner paving's tree, the inner paving and the
// merging of its boxes into disjoint clusters.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "expression/eval/evaluate.h"
#include "interval/box.h"
#include "interval/rigorous/rigorous.h"
#include "degree/certified/certificate.h"
#include "degree/certified/certified_table.h"
#include "degree/engine.h"
#include "threads/node_slots.h"

namespace quorvane {

/// Rigorous images of the boxes of the inner paving's bisection tree: every
/// test of a run paves the same domain by bisecting at midpoints, so the
/// boxes it visits are nodes of one fixed tree, and a node's image does not
/// depend on the piece under test. One cache serves one run's domain and
/// certified table, on any number of threads at once.
class certified_cache {
public:
    /// Keeps the nodes down to `max_depth` bisections of the domain.
    explicit certified_cache(int max_depth = 16);
    /// Keeps every node the inner pavings of a run over `domain` visit when
    /// no test asks for boxes narrower than `narrowest` (up to 2^30 nodes).
    certified_cache(const box& domain, double narrowest);
    ~certified_cache();
    certified_cache(certified_cache&&) noexcept;
    certified_cache& operator=(certified_cache&&) noexcept;

    struct store;
    store& images() { return *store_; }

private:
    std::unique_ptr<store> store_;
};

}  // namespace quorvane

namespace quorvane::detail {

/// A box of one or two components with double bounds, lo[i] < hi[i]. In one
/// dimension only component 0 is used. The inner paving cuts it by the
/// certificates' bisection rule (certificate_cut), so that its leaves are the
/// leaves of a certificate's tree.
using exact_box = certificate_box;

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

/// The first n components of p as a box (\pre not empty).
inline exact_box box_of(const rigorous_pair& p, int n) {
    exact_box b;
    for (int i = 0; i < n; ++i) {
        b.lo[i] = p.v[i].lo;
        b.hi[i] = p.v[i].hi;
    }
    return b;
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

/// Entry `entry` of the table over the box x (in one dimension y is the point 0):
/// enclose_rigorous of the entry, through the table's program when it has one
/// (one state per thread).
rinterval evaluate(const certified_table& t, std::size_t entry, const rinterval& x, const rinterval& y);
/// evaluate() of the `count` entries from `first` on, into out[0..count): one
/// look-up of the thread's state for all of them.
void evaluate(const certified_table& t, std::size_t first, std::size_t count, const rinterval& x, const rinterval& y,
              rinterval* out);

/// The rigorous image of b: f over b in one dimension, (f1, f2) in two.
inline rigorous_pair image_of(const certified_table& t, const exact_box& b) {
    rigorous_pair r;
    if (t.dimension == 1) {
        r.v[0] = evaluate(t, 0, component(b, 0), r_point(0.0));
        r.v[1] = r_point(0.0);
    } else {
        evaluate(t, 0, 2, component(b, 0), component(b, 1), r.v);
    }
    return r;
}

/// A box kept by the inner paving; `defined`: f is defined on all of it.
struct kept_box {
    exact_box b;
    bool defined = true;
    std::uint64_t node = 0;  // its number in the bisection tree (see certified_cache::store)
};

/// A first-order form of f over a box B, in midpoint-radius doubles: for every
/// x in B and each component i, f_i(x) lies in
///   [fc_i +- fr_i] + sum over j of [jc_ij +- jr_ij] [-r_j, r_j]
/// (mean value theorem: f(x) = f(m) + J(xi) (x - m), xi in B). The entries
/// are read from rigorous enclosures; their midpoint and radius are rounded to
/// nearest, an error that `band` bounds with the rest. In one dimension only
/// component 0 and j = 0 are used.
struct first_order {
    double fc[2] = {0, 0}, fr[2] = {0, 0};
    double jc[4] = {0, 0, 0, 0}, jr[4] = {0, 0, 0, 0};  // rows: df1/dx df1/dy / df2/dx df2/dy
    double r[2] = {0, 0};
};

/// c . f over the box of a first-order form, as [center - radius, center +
/// radius]. The radius holds, besides the form's own, a bound of every
/// rounding error made in computing it: each of the sums below has at most 8
/// terms, so its error is at most 8u / (1 - 8u) (u = 2^-53) times the sum of
/// the magnitudes of its terms (the usual bound on a rounded sum of
/// products); the midpoint-radius reading of each entry errs by at most u
/// times its magnitude. A margin of 2^-40 times the sum of all magnitudes,
/// plus 2^-1000 for underflow, exceeds all of these. Not finite: no bound.
struct band {
    double center = 0, radius = 0;
};

inline band band_along(const first_order& f, double c0, double c1, int n) {
    band b;
    if (n == 1) {
        const double slope = std::fabs(f.jc[0]) + f.jr[0];
        b.center = f.fc[0];
        b.radius = f.fr[0] + slope * f.r[0];
        const double size = std::fabs(f.fc[0]) + b.radius;
        b.radius += 0x1p-40 * size + 0x1p-1000;
        return b;
    }
    const double a0 = std::fabs(c0), a1 = std::fabs(c1);
    b.center = c0 * f.fc[0] + c1 * f.fc[1];
    double radius = a0 * f.fr[0] + a1 * f.fr[1];
    double size = a0 * std::fabs(f.fc[0]) + a1 * std::fabs(f.fc[1]);
    for (int j = 0; j < 2; ++j) {
        const double mid = c0 * f.jc[j] + c1 * f.jc[2 + j];
        radius += (std::fabs(mid) + a0 * f.jr[j] + a1 * f.jr[2 + j]) * f.r[j];
        size += (a0 * std::fabs(f.jc[j]) + a1 * std::fabs(f.jc[2 + j])) * f.r[j];
    }
    b.radius = radius + 0x1p-40 * (size + radius) + 0x1p-1000;
    return b;
}

/// The two bands are apart (finite, and no value lies in both).
inline bool apart(const band& a, const band& b) {
    const double gap = std::fabs(a.center - b.center);
    const double reach = a.radius + b.radius;
    // The two roundings here err by at most u times (gap + reach), which the
    // margins of the radii exceed.
    return std::isfinite(gap) && std::isfinite(reach) && gap > reach;
}

/// Midpoint and radius of a bounded rigorous interval (the radius rounded to
/// nearest: see band).
inline void mid_rad(const rinterval& v, double& c, double& r) {
    c = v.lo * 0.5 + v.hi * 0.5;
    r = std::fmax(v.hi - c, c - v.lo);
}

/// The first-order form of f over a box B of the inner paving, the same for
/// every piece. `smooth`: f and its derivatives are defined and bounded on B,
/// so the form holds. The rows of the adjugate of the midpoint of J(B),
/// (jc3, -jc1) and (-jc2, jc0), are the normals of the sides of the
/// parallelogram that approximates f(B). Made once per node, with the form's
/// bands along the axes (`axis`, band_along(f, 1, 0) and (0, 1); in one
/// dimension axis[0] only) and along those normals (`across`, two
/// dimensions), which every walk that reaches B compares.
struct node_forms {
    bool known = false;
    bool smooth = false;
    first_order f;
    band axis[2];
    band across[2];
};

/// The normal k (0 or 1) of the sides of the parallelogram of f(B).
inline void normal_of(const node_forms& fb, int k, double& c0, double& c1) {
    c0 = k == 0 ? fb.f.jc[3] : -fb.f.jc[2];
    c1 = k == 0 ? -fb.f.jc[1] : fb.f.jc[0];
}

node_forms forms_of(const certified_table& t, const exact_box& b);

/// What the inner paving knows of the values f(x0), x0 in the piece X0, beyond
/// the box y: in two dimensions, bands of c . f(x0) along rows c (the normals
/// of the sides of f(X0)); and the centred form of f over X0, to bound
/// c . f(x0) along the rows of a box.
struct piece_forms {
    bool centred = false;  // f0 known
    first_order f0;
    int rows = 0;
    double c[2][2] = {{0, 0}, {0, 0}};
    rinterval along[2];  // along[k] holds c[k] . f(x0) for every x0 in X0
};

/// The bands of the values a walk compares the nodes' bands with: y's
/// components and, with a piece, its values along the piece's rows; made
/// once per walk.
struct value_bands {
    band y[2];
    band along[2];
};

value_bands bands_of(const rigorous_pair& y, const piece_forms* piece, int n);

/// True when no x in the box has f(x) equal to a value f(x0) of the piece:
/// some direction c separates a band of c . f over the box from one of
/// c . f(x0). Without `piece` (and always in one dimension), the directions
/// are the axes and the values those of y. `values`: bands_of(y, piece, n).
bool separated(const node_forms& fb, const value_bands& values, const piece_forms* piece, int n);

/// The domain boxes, of width at most w, whose image meets y (every point of
/// the domain where f takes a value of y lies in one of them), found by
/// bisecting the domain at midpoints, as the classic inner paving does. With
/// `piece`, boxes that `separated` shows to hold no preimage are dropped too.
/// Every leaf, dropped or kept, is told to `recorder` when there is one.
std::vector<kept_box> inner_paving(const certified_table& t, const exact_box& domain, const rigorous_pair& y,
                                   double w, certified_cache* cache, const piece_forms* piece = nullptr,
                                   claim_recorder* recorder = nullptr);

/// The same walk from the given nodes of the bisection tree instead of the
/// domain: the boxes of width at most w below them (or they themselves) whose
/// image meets y and that `separated` does not drop. Every preimage of y that
/// lies in a start lies in one of them.
std::vector<kept_box> inner_paving(const certified_table& t, const std::vector<kept_box>& starts,
                                   const rigorous_pair& y, double w, certified_cache* cache,
                                   const piece_forms* piece = nullptr, claim_recorder* recorder = nullptr);

/// The hull of what remains of `boxes` (kept boxes of an inner paving for
/// values that include y's) when each is bisected `levels` more times as the
/// inner paving does and the parts whose image misses y, or that `separated`
/// shows to hold no preimage of the piece's values, are dropped. False when
/// nothing remains.
bool refined_hull(const certified_table& t, const std::vector<kept_box>& boxes, const rigorous_pair& y,
                  const piece_forms* piece, int levels, certified_cache* cache, exact_box& hull);

/// A group of kept boxes and their hull.
struct cluster {
    exact_box hull;
    std::vector<kept_box> members;
};

/// Merges the boxes into clusters until no two hulls meet (closed boxes: a
/// shared face, edge or corner meets). Every box lies in exactly one cluster.
std::vector<cluster> disjoint_clusters(std::vector<kept_box> boxes, int n);

/// A cluster of a piece's test as the tests of the piece's parts receive it.
/// For every value f(x0), x0 in the piece, every solution of f(x) = f(x0) in
/// the domain lies in the members of exactly one region (in its hull, which
/// meets no other region's hull). `proved`: each such value has exactly one
/// solution there; else `members` (boxes of the piece's width) hold them.
struct region {
    exact_box hull;
    bool proved = false;
    std::vector<kept_box> members;
    /// When certificates are recorded: the proofs of a proved region, each
    /// for a piece holding the parts' (cluster_proof::part).
    std::vector<cluster_proof> proofs;
};

/// The clusters of a piece's test, each with its hull and members; those
/// marked `proved` come proved from a piece holding it.
struct piece_clusters {
    std::vector<exact_box> hulls;
    std::vector<std::vector<kept_box>> members;
    std::vector<char> proved;
    std::vector<std::vector<cluster_proof>> proofs;  ///< of the proved ones, when recording
};

}  // namespace quorvane::detail

namespace quorvane {

/// What the certified test of a piece X0 hands to the tests of its parts:
/// the piece, an enclosure Y0 of f(X0), and its regions. A part X1 of X0 has
/// f(X1) inside f(X0): every statement made here for all values of f(X0)
/// holds for those of f(X1), and Y0 still encloses them.
struct certified_notes final : piece_notes, std::enable_shared_from_this<certified_notes> {
    const certified_table* table = nullptr;
    detail::exact_box domain;
    detail::exact_box piece;
    detail::rigorous_pair y;
    std::vector<detail::region> regions;
    /// When certificates are recorded: the test's exclusion, which the tests
    /// of the parts build theirs on (its kept leaves are the regions' members).
    std::shared_ptr<const exclusion_record> exclusion;

    /// These notes apply to the piece x1 of a run with table t over
    /// `domain`: same run, and x1 inside the piece (closed boxes).
    bool applies_to(const certified_table& t, const detail::exact_box& run_domain, const detail::exact_box& x1,
                    int n) const {
        if (table != &t) return false;
        for (int i = 0; i < n; ++i)
            if (domain.lo[i] != run_domain.lo[i] || domain.hi[i] != run_domain.hi[i] || x1.lo[i] < piece.lo[i] ||
                x1.hi[i] > piece.hi[i])
                return false;
        return true;
    }
};

}  // namespace quorvane

namespace quorvane {

/// Storage of certified_cache: node k's image and forms, once computed, in
/// the numbering of node_slots (the domain is 0, the halves of node k are
/// 2k + 1 and 2k + 2). Shared by the run's threads without a lock: a node's
/// image does not depend on who computes it, so the tests see the same values
/// whichever thread made them.
struct certified_cache::store {
    node_slots<detail::rigorous_pair> images;
    node_slots<detail::node_forms> forms;

    explicit store(std::uint64_t nodes) : images(nodes), forms(nodes) {}
};

}  // namespace quorvane

namespace quorvane::detail {

/// The clusters where the solutions of f(x) = f(x0), x0 in the piece, lie:
/// without `from`, those of the inner paving of the domain for y; with it,
/// its proved regions as they are, and the members of the others walked down
/// to width w (inner_paving from them) and merged within their region. With
/// a recorder, every leaf goes there: those walked, and the other kept
/// leaves of `from`'s exclusion as they are (\pre from has one). A region
/// for whose hull `as_it_is` holds is kept as one cluster of its members.
piece_clusters clusters_of(const certified_table& t, const exact_box& domain, const certified_notes* from,
                           const rigorous_pair& y, const piece_forms* piece, double w, certified_cache* cache,
                           claim_recorder* recorder = nullptr,
                           const std::function<bool(const exact_box&)>& as_it_is = nullptr);

/// What a piece whose test ended with clusters c (status 1: one solution, 0:
/// none, -1: not proved) hands to its parts; `proofs[i]` and `exclusion` when
/// certificates are recorded (the proofs made for this piece's values:
/// cluster_proof::whole_piece).
std::shared_ptr<const certified_notes> notes_of(const certified_table& t, const exact_box& domain,
                                                const exact_box& piece, const rigorous_pair& y,
                                                const piece_clusters& c, const std::vector<char>& status,
                                                const std::vector<std::vector<cluster_proof>>& proofs = {},
                                                std::shared_ptr<const exclusion_record> exclusion = nullptr);

}  // namespace quorvane::detail

// Certified degree tests in one dimension: f in entry 0, df/dx in entry 1.

#include <cmath>

#include "degree/certified/certificate.h"
#include "degree/certified/certified.h"
#include "degree/certified/certified_paving.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

using detail::exact_box;
using detail::rigorous_pair;

rinterval f_over(const certified_table& t, const rinterval& x) { return detail::evaluate(t, 0, x, r_point(0.0)); }
rinterval slope_over(const certified_table& t, const rinterval& x) { return detail::evaluate(t, 1, x, r_point(0.0)); }

bool bounded(const rinterval& v) { return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi); }
bool away_from_zero(const rinterval& d) { return bounded(d) && (d.lo > 0 || d.hi < 0); }

// The values to be proved: f(x0) for every x0 in the piece X0, enclosed by Y,
// the rigorous image of X0, and, where f is smooth on X0, also by the centred
// form f(m0) + f'(X0) (X0 - m0) (mean value theorem).
struct piece_values {
    rinterval x0;  // X0
    rinterval y;
    bool centred = false;
    rinterval fm0;  // f(m0), m0 the midpoint of X0
    rinterval c0;   // f'(X0) (X0 - m0)
};

// `from`: what the test of a piece holding X0 handed down; its Y0 holds
// f(X0) too, so Y is narrowed to it.
piece_values values_of_piece(const certified_table& t, const exact_box& x0,
                             const certified_notes* from = nullptr) {
    piece_values v;
    const rinterval x = detail::component(x0, 0);
    v.x0 = x;
    v.y = f_over(t, x);
    if (!v.y.defined || r_is_empty(v.y)) return v;
    if (from) {
        const rinterval narrower = r_intersect(v.y, from->y.v[0]);
        if (!r_is_empty(narrower)) v.y = narrower;
    }
    const rinterval slope = slope_over(t, x);
    const rinterval m0 = r_point(r_mid(x));
    v.fm0 = f_over(t, m0);
    if (!bounded(slope) || !bounded(v.fm0)) return v;
    v.c0 = slope * (x - m0);
    v.centred = true;
    const rinterval narrower = r_intersect(v.y, v.fm0 + v.c0);
    if (!r_is_empty(narrower)) v.y = narrower;
    return v;
}

// f(m) - f(x0) for every x0 in X0, for a point m.
rinterval residual(const rinterval& fm, const piece_values& v) {
    const rinterval r = fm - v.y;
    if (!v.centred) return r;
    const rinterval both = r_intersect(r, (fm - v.fm0) - v.c0);
    return r_is_empty(both) ? r : both;
}

// The interval Newton image m - (f(m) - f(x0)) / f'(x) over the box x, for
// every x0 in X0, with `slope` = f'(x) away from 0 and f defined on x. Every
// solution in x of f(x) = f(x0) lies in it (mean value theorem). False when it
// cannot be formed.
bool newton_image(const certified_table& t, const rinterval& x, const rinterval& slope, const piece_values& v,
                  rinterval& n) {
    const rinterval m = r_point(r_mid(x));
    const rinterval fm = f_over(t, m);
    if (!bounded(fm)) return false;
    n = m - residual(fm, v) / slope;
    return bounded(n);
}

// Proves that for every x0 in X0, f(x) = f(x0) has exactly one solution in
// the cluster c, given that every solution in c lies in h. On an interval x
// between h and c: f' away from 0 on x (f defined there) and the Newton image
// N inside x. Uniqueness: f is strictly monotone on x. Existence: say f' > 0
// and f(m) > y = f(x0); with x = [a, b], f(a) = f(m) + d (a - m) for some d in
// f'(x), and a <= N gives f(a) <= y < f(m) (the other cases are alike). So N
// inside x, bounds allowed to coincide, suffices. Starting from h, x is
// widened around N (epsilon-inflation) until that holds; it stays inside c.
// On success, `proved_in` (when given) gets the x of the proof.
bool newton(const certified_table& t, const rinterval& c, const rinterval& h, const piece_values& v,
            rinterval* proved_in = nullptr) {
    constexpr int rounds = 4;
    rinterval x = h;
    for (int round = 0;; ++round) {
        const rinterval slope = slope_over(t, x);
        const rinterval f = f_over(t, x);
        rinterval n;
        if (!f.defined || r_is_empty(f) || !away_from_zero(slope) || !newton_image(t, x, slope, v, n)) return false;
        if (r_subset(n, x)) {
            if (proved_in) *proved_in = x;
            return true;
        }
        if (round + 1 == rounds) return false;
        const rinterval u = r_hull(n, h);
        const double margin = 0.1 * (u.hi - u.lo) + 1e-12 * (std::fabs(u.lo) + std::fabs(u.hi)) + 1e-300;
        const rinterval wider = r_intersect(r_hull(u.lo - margin, u.hi + margin), c);
        if (wider.lo == x.lo && wider.hi == x.hi) return false;
        x = wider;
    }
}

// Where the solutions of f(x) = f(x0), x0 in X0, that lie in the kept box b
// can be: x, narrowed by x meet N(x) while f is smooth and monotone there.
// False when b is proved to hold none.
bool narrow(const certified_table& t, const detail::kept_box& b, const piece_values& v, rinterval& x) {
    constexpr int rounds = 2;
    x = detail::component(b.b, 0);
    if (!b.defined) return true;
    for (int round = 0; round < rounds; ++round) {
        const rinterval slope = slope_over(t, x);
        rinterval n;
        if (!away_from_zero(slope) || !newton_image(t, x, slope, v, n)) return true;
        x = r_intersect(x, n);
        if (r_is_empty(x)) return false;
    }
    return true;
}

enum class count { none, one, unknown };

// f is strictly monotone on x: defined there, f' away from 0.
bool monotone_on(const certified_table& t, const rinterval& x) {
    const rinterval f = f_over(t, x);
    return f.defined && !r_is_empty(f) && away_from_zero(slope_over(t, x));
}

// The clusters of a test: every solution in the domain lies in one hull;
// `self`'s members hold those of cluster `self`.
struct room {
    const exact_box& domain;
    const std::vector<exact_box>& hulls;
    std::size_t self;
    const std::vector<detail::kept_box>& members;

    const exact_box& own() const { return hulls[self]; }
    // u inside the domain and meeting no other cluster's hull.
    bool admits(const rinterval& u) const {
        if (u.lo < domain.lo[0] || u.hi > domain.hi[0]) return false;
        for (std::size_t j = 0; j < hulls.size(); ++j)
            if (j != self && !(u.hi < hulls[j].lo[0] || hulls[j].hi[0] < u.lo)) return false;
        return true;
    }
};

// Exactly one solution of f(x) = f(x0) in the cluster for every x0 in X0,
// given that every solution in it lies in h, by the intermediate value
// theorem. Let U = [a, b] be h grown a little, inside the domain and meeting
// no other cluster's hull: a and b lie outside every hull, so neither is a
// solution for any value of f(X0). With f continuous and strictly monotone on
// U, the values of f(X0) (an interval: f is continuous on X0) all lie
// strictly between f(a) and f(b), each with exactly one solution in U, or all
// outside, with none; f(m0) between them decides.
// With `proof`, the degree proof is set there.
bool one_by_intermediate_values(const certified_table& t, const room& r, const rinterval& h, const piece_values& v,
                                cluster_proof* proof = nullptr) {
    if (!v.centred) return false;
    const double grow = 0x1p-30 * (h.hi - h.lo) + 0x1p-40 * (std::fabs(h.lo) + std::fabs(h.hi));
    const rinterval u = r_hull(h.lo - grow, h.hi + grow);
    if (!(u.lo < h.lo && u.hi > h.hi) || !r.admits(u) || !monotone_on(t, u)) return false;
    const rinterval fa = f_over(t, r_point(u.lo)), fb = f_over(t, r_point(u.hi));
    if (!bounded(fa) || !bounded(fb)) return false;
    if (!((fa.hi < v.fm0.lo && v.fm0.hi < fb.lo) || (fb.hi < v.fm0.lo && v.fm0.hi < fa.lo))) return false;
    if (proof) {
        proof->kind = proof_kind::degree;
        proof->box.lo[0] = u.lo;
        proof->box.hi[0] = u.hi;
        proof->inner.lo[0] = h.lo;
        proof->inner.hi[0] = h.hi;
        proof->point[0] = r_mid(v.x0);
    }
    return true;
}

// A one-to-one proof on the interval b, when asked for.
bool one_to_one_proof(const rinterval& b, cluster_proof* proof) {
    if (proof) {
        proof->kind = proof_kind::one_to_one;
        proof->box.lo[0] = b.lo;
        proof->box.hi[0] = b.hi;
    }
    return true;
}

// How many solutions of f(x) = f(x0) the cluster holds, the same for every x0
// in X0, when that is proved; they lie in the hull of its narrowed boxes. With
// `regular_only`, proves instead that f is strictly monotone wherever a
// solution can be (one: it is; unknown: not proved). With `proof`, the proof
// of a cluster that holds one is set there.
count solutions_in(const certified_table& t, const room& r, const piece_values& v, bool regular_only,
                   cluster_proof* proof = nullptr) {
    const rinterval whole = detail::component(r.own(), 0);
    // The cluster that holds X0 holds x0, a solution of f(x) = f(x0), for
    // every x0 in X0: monotone on a box that holds all its solutions, it
    // holds exactly one.
    const bool holds_piece = r.own().lo[0] <= v.x0.lo && v.x0.hi <= r.own().hi[0];
    if (monotone_on(t, whole) && (holds_piece || regular_only)) {
        one_to_one_proof(whole, proof);
        return count::one;
    }
    if (!regular_only && !holds_piece && one_by_intermediate_values(t, r, whole, v, proof)) return count::one;
    rinterval hull = r_empty();
    for (const detail::kept_box& b : r.members) {
        rinterval x;
        if (narrow(t, b, v, x)) hull = r_hull(hull, x);
    }
    if (r_is_empty(hull)) return count::none;
    if (regular_only || holds_piece) return monotone_on(t, hull) && one_to_one_proof(hull, proof) ? count::one
                                                                                                 : count::unknown;
    if (one_by_intermediate_values(t, r, hull, v, proof)) return count::one;
    rinterval x;
    if (!newton(t, whole, hull, v, &x)) return count::unknown;
    if (proof) {
        proof->box.lo[0] = x.lo;
        proof->box.hi[0] = x.hi;
    }
    return count::one;
}

}  // namespace

int certified_degree_1d(const certified_table& t, const box& domain, const box& x0, double w, certified_cache* cache) {
    return certified_test_1d(t, domain, x0, w, nullptr, cache).degree;
}

certified_outcome certified_test_1d(const certified_table& t, const box& domain, const box& x0, double w,
                                    const certified_notes* parent, certified_cache* cache,
                                    claim_recorder* recorder) {
    const fp_faults_kept flags;
    const exact_box piece = detail::exact_of(x0, 1), d = detail::exact_of(domain, 1);
    const certified_notes* from = parent && parent->applies_to(t, d, piece, 1) ? parent : nullptr;
    // A recorded test builds its exclusion on its parent's.
    if (recorder && from && !from->exclusion) from = nullptr;
    const piece_values v = values_of_piece(t, piece, from);
    // Undefined on part of the piece: nothing to claim, and its parts start
    // from what its own parent handed down; on all of it: an empty image,
    // undecided as in the classic test.
    if (r_is_empty(v.y)) return {0, nullptr};
    if (!v.y.defined) return {0, from ? from->shared_from_this() : nullptr};
    rigorous_pair y;
    y.v[0] = v.y;
    y.v[1] = r_point(0.0);
    if (recorder) recorder->start(piece, detail::box_of(y, 1), from ? from->exclusion : nullptr);
    const detail::piece_clusters c = detail::clusters_of(t, d, from, y, nullptr, w, cache, recorder);
    // Every cluster is tested, also after one that is not proved: what is
    // proved for this piece's values holds for its parts'.
    std::vector<char> status(c.hulls.size());
    std::vector<std::vector<cluster_proof>> proofs(recorder ? c.hulls.size() : 0);
    bool proved = true;
    int degree = 0;
    for (std::size_t i = 0; i < c.hulls.size(); ++i) {
        cluster_proof proof;
        const count n = c.proved[i] ? count::one
                                    : solutions_in(t, room{d, c.hulls, i, c.members[i]}, v, false,
                                                   recorder ? &proof : nullptr);
        status[i] = n == count::one ? 1 : n == count::none ? 0 : -1;
        proved = proved && n != count::unknown;
        if (n != count::one) continue;
        ++degree;
        if (!recorder) continue;
        proofs[i] = c.proved[i] ? c.proofs[i] : std::vector<cluster_proof>{proof};
        recorder->cluster({c.hulls[i], proofs[i]});
    }
    if (proved && degree > 0) return {degree, nullptr};
    return {0, detail::notes_of(t, d, piece, y, c, status, proofs, recorder ? recorder->exclusion() : nullptr)};
}

small_box_check certified_check_small_box_1d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache, const certified_notes* parent) {
    const fp_faults_kept flags;
    const exact_box piece = detail::exact_of(s, 1), d = detail::exact_of(domain, 1);
    const certified_notes* from = parent && parent->applies_to(t, d, piece, 1) ? parent : nullptr;
    const piece_values v = values_of_piece(t, piece, from);
    if (r_is_empty(v.y)) return {0, 0};
    if (!v.y.defined) return {-1, -1};
    rigorous_pair y;
    y.v[0] = v.y;
    y.v[1] = r_point(0.0);
    const detail::piece_clusters c = detail::clusters_of(t, d, from, y, nullptr, w, cache);
    int passed = 0;
    for (std::size_t i = 0; i < c.hulls.size(); ++i) {
        // Proved for all the values of a piece holding s: strictly monotone
        // where its one solution is.
        if (c.proved[i]) {
            ++passed;
            continue;
        }
        const room r{d, c.hulls, i, c.members[i]};
        if (solutions_in(t, r, v, true) == count::unknown) return {-1, -1};
        if (solutions_in(t, r, v, false) == count::one) ++passed;
    }
    return {passed, static_cast<int>(c.hulls.size())};
}

}  // namespace quorvane

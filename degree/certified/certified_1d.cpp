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
    rinterval y;
    bool centred = false;
    rinterval fm0;  // f(m0), m0 the midpoint of X0
    rinterval c0;   // f'(X0) (X0 - m0)
};

piece_values values_of_piece(const certified_table& t, const exact_box& x0) {
    piece_values v;
    const rinterval x = detail::component(x0, 0);
    v.y = f_over(t, x);
    if (!v.y.defined || r_is_empty(v.y)) return v;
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

// How many solutions of f(x) = f(x0) the cluster holds, the same for every x0
// in X0, when that is proved; they lie in the hull of its narrowed boxes. With
// `regular_only`, proves instead that f is strictly monotone wherever a
// solution can be (one: it is; unknown: not proved).
// With `proof`, the proof of a cluster that holds one is set there.
count solutions_in(const certified_table& t, const detail::cluster& c, const piece_values& v, bool regular_only,
                   cluster_proof* proof = nullptr) {
    rinterval hull = r_empty();
    for (const detail::kept_box& b : c.members) {
        rinterval x;
        if (narrow(t, b, v, x)) hull = r_hull(hull, x);
    }
    if (r_is_empty(hull)) return count::none;
    if (regular_only) {
        const rinterval f = f_over(t, hull);
        return f.defined && !r_is_empty(f) && away_from_zero(slope_over(t, hull)) ? count::one : count::unknown;
    }
    rinterval x;
    if (!newton(t, detail::component(c.hull, 0), hull, v, &x)) return count::unknown;
    if (proof) {
        proof->box.lo[0] = x.lo;
        proof->box.hi[0] = x.hi;
    }
    return count::one;
}

}  // namespace

int certified_degree_1d(const certified_table& t, const box& domain, const box& x0, double w, certified_cache* cache,
                        claim_recorder* recorder) {
    const fp_faults_kept flags;
    const exact_box piece = detail::exact_of(x0, 1);
    const piece_values v = values_of_piece(t, piece);
    // Undefined on part of the piece: nothing to claim; on all of it: an empty
    // image, undecided as in the classic test.
    if (!v.y.defined || r_is_empty(v.y)) return 0;
    rigorous_pair y;
    y.v[0] = v.y;
    if (recorder) recorder->start(piece, detail::box_of(y, 1));
    int degree = 0;
    for (const detail::cluster& c : detail::disjoint_clusters(
             detail::inner_paving(t, detail::exact_of(domain, 1), y, w, cache, nullptr, recorder), 1)) {
        cluster_proof proof;
        const count n = solutions_in(t, c, v, false, recorder ? &proof : nullptr);
        if (n == count::unknown) return 0;
        if (n == count::one) {
            ++degree;
            if (recorder) recorder->cluster({c.hull, {proof}});
        }
    }
    return degree;
}

small_box_check certified_check_small_box_1d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache) {
    const fp_faults_kept flags;
    const piece_values v = values_of_piece(t, detail::exact_of(s, 1));
    if (r_is_empty(v.y)) return {0, 0};
    if (!v.y.defined) return {-1, -1};
    rigorous_pair y;
    y.v[0] = v.y;
    const auto clusters =
        detail::disjoint_clusters(detail::inner_paving(t, detail::exact_of(domain, 1), y, w, cache), 1);
    int passed = 0;
    for (const detail::cluster& c : clusters) {
        if (solutions_in(t, c, v, true) == count::unknown) return {-1, -1};
        if (solutions_in(t, c, v, false) == count::one) ++passed;
    }
    return {passed, static_cast<int>(clusters.size())};
}

}  // namespace quorvane

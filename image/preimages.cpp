#include "image/preimages.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace quorvane {

namespace {

using image_detail::candidate;
using image_detail::settled_cluster;

bool bounded(const rinterval& v) { return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi); }

bool apart(const rinterval& a, const rinterval& b) {
    return r_is_empty(a) || r_is_empty(b) || a.hi < b.lo || b.hi < a.lo;
}

double magnitude(const rinterval& v) { return std::fmax(std::fabs(v.lo), std::fabs(v.hi)); }

struct rbox {
    rinterval c[2];
};

rbox components(const plain_box& b, int n) {
    rbox x;
    x.c[0] = r_hull(b.lo[0], b.hi[0]);
    x.c[1] = n == 2 ? r_hull(b.lo[1], b.hi[1]) : r_point(0.0);
    return x;
}

plain_box bounds_of(const rbox& x, int n) {
    plain_box b;
    for (int i = 0; i < n; ++i) {
        b.lo[i] = x.c[i].lo;
        b.hi[i] = x.c[i].hi;
    }
    return b;
}

bool meets(const plain_box& a, const plain_box& b, int n) {
    for (int i = 0; i < n; ++i)
        if (a.hi[i] < b.lo[i] || b.hi[i] < a.lo[i]) return false;
    return true;
}

plain_box hull(const plain_box& a, const plain_box& b, int n) {
    plain_box h = a;
    for (int i = 0; i < n; ++i) {
        h.lo[i] = std::fmin(h.lo[i], b.lo[i]);
        h.hi[i] = std::fmax(h.hi[i], b.hi[i]);
    }
    return h;
}

// Spectral radius of the non-negative matrix [[a, b], [c, d]] below 1:
// a < 1, d < 1 and (1 - a)(1 - d) > b c, with rigorous bounds.
bool contracting(double a, double b, double c, double d) {
    if (!(a < 1 && d < 1)) return false;
    const rinterval left = (r_point(1.0) - r_point(a)) * (r_point(1.0) - r_point(d));
    const rinterval right = r_point(b) * r_point(c);
    return left.lo > right.hi;
}

// Krawczyk's operator over the box x for every value v in V: with m the
// midpoint of x and R an approximate inverse of J at the midpoint of J(x),
//   K = m - R (f(m) - V) + (I - R J(x)) (x - m).
// For each v, g(x) = x - R (f(x) - v) maps x into K (mean value theorem), so
// every solution in x lies in K; when K lies inside x, g has a fixed point in
// x (Brouwer), a solution when R is regular. `unique`: the spectral radius of
// |I - R J(x)| is below 1, which makes R and every matrix of J(x) regular, so
// f is one-to-one on x. False when K cannot be formed (f not smooth on x).
bool krawczyk_image(map_evaluator& f, const rbox& x, const value_box& V, int n, rbox& k, bool& unique) {
    const local_map l = f.around(x.c);
    if (!l.smooth) return false;
    const rinterval(&J)[4] = l.jacobian;
    const rinterval(&fm)[2] = l.at_mid;
    const rinterval(&m)[2] = l.mid;
    const rinterval(&dx)[2] = l.offset;
    if (n == 1) {
        const double slope = r_mid(J[0]);
        if (!std::isfinite(slope) || slope == 0) return false;
        const rinterval r = r_point(1.0 / slope);
        if (!bounded(r)) return false;
        const rinterval M = r_point(1.0) - r * J[0];
        unique = magnitude(M) < 1;
        k.c[0] = m[0] - r * (fm[0] - V.v[0]) + M * dx[0];
        k.c[1] = r_point(0.0);
        return bounded(k.c[0]);
    }
    const double a = r_mid(J[0]), b = r_mid(J[1]), cc = r_mid(J[2]), d = r_mid(J[3]);
    const double det = a * d - b * cc;
    if (!std::isfinite(det) || det == 0) return false;
    const rinterval R[4] = {r_point(d / det), r_point(-b / det), r_point(-cc / det), r_point(a / det)};
    for (const rinterval& e : R)
        if (!bounded(e)) return false;
    const rinterval one = r_point(1.0), zero = r_point(0.0);
    rinterval M[4];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            M[2 * i + j] = (i == j ? one : zero) - (R[2 * i] * J[j] + R[2 * i + 1] * J[2 + j]);
    unique = contracting(magnitude(M[0]), magnitude(M[1]), magnitude(M[2]), magnitude(M[3]));
    const rinterval r0 = fm[0] - V.v[0], r1 = fm[1] - V.v[1];
    for (int i = 0; i < 2; ++i)
        k.c[i] = m[i] - (R[2 * i] * r0 + R[2 * i + 1] * r1) + (M[2 * i] * dx[0] + M[2 * i + 1] * dx[1]);
    return bounded(k.c[0]) && bounded(k.c[1]);
}

// Narrows s, a box that holds the one solution of x for every v in V (f
// smooth on x, s inside x), to s meet K(s) while that shrinks it by more than
// an eighth (for a point V each step about squares the width). False when
// that leaves nothing, which cannot be.
bool narrow_solution(map_evaluator& f, const value_box& V, int n, rbox& s) {
    for (int step = 0; step < 12; ++step) {
        rbox ks;
        bool unique = false;
        if (!krawczyk_image(f, s, V, n, ks, unique)) return true;
        bool shrunk = false;
        for (int i = 0; i < n; ++i) {
            const rinterval t = r_intersect(ks.c[i], s.c[i]);
            if (r_is_empty(t)) return false;
            shrunk = shrunk || (t.hi - t.lo) < 0.875 * (s.c[i].hi - s.c[i].lo);
            s.c[i] = t;
        }
        if (!shrunk) return true;
    }
    return true;
}

enum class verdict { none, one, unknown };

// Decides the cluster with hull h: how many solutions it holds for every v in
// V, when that is proved. `apart_from_others(x)`: x meets no other cluster's
// hull. On one, `solution` is a box in the domain and in h that holds it.
//
// Why a count holds: every solution in the domain lies in some cluster's hull,
// and the box x (holding h) meets no other hull, so the solutions of the
// cluster are exactly those of x that lie in the domain. Krawczyk's test
// proves x holds exactly one, s, in K meet x; when that box lies in the
// domain, s is the cluster's one solution (and lies in h); when it lies
// outside the domain, the cluster holds none. x may reach beyond the domain:
// only f's smoothness on x matters there.
template <class Apart>
verdict decide_cluster(map_evaluator& f, const plain_box& domain, const plain_box& h, const value_box& V, int n,
                       const Apart& apart_from_others, plain_box& solution) {
    constexpr int rounds = 6;
    // `core` holds every solution of the cluster: h at first, then h meet the
    // images K(x) of boxes x holding it (every solution in x lies in K(x)).
    rbox core = components(h, n);
    rbox x = core;
    for (int round = 0;; ++round) {
        rbox k;
        bool unique = false;
        if (!krawczyk_image(f, x, V, n, k, unique)) return verdict::unknown;
        bool inside = true;
        for (int i = 0; i < n; ++i) {
            if (apart(k.c[i], x.c[i])) return verdict::none;  // no solution in x, so none in the cluster
            inside = inside && r_subset(k.c[i], x.c[i]);
        }
        if (unique && inside) {
            // The solution lies in s = K meet x; where s reaches across the
            // domain's boundary, a few more steps on s (f is smooth there, as
            // on x) narrow it.
            rbox s;
            for (int i = 0; i < n; ++i) s.c[i] = r_intersect(k.c[i], x.c[i]);
            const auto place = [&](bool& within, bool& outside) {
                within = true;
                outside = false;
                for (int i = 0; i < n; ++i) {
                    within = within && s.c[i].lo >= domain.lo[i] && s.c[i].hi <= domain.hi[i];
                    outside = outside || s.c[i].hi < domain.lo[i] || s.c[i].lo > domain.hi[i];
                }
            };
            bool within = false, outside = false;
            place(within, outside);
            if (!within && !outside) {
                if (!narrow_solution(f, V, n, s)) return verdict::unknown;
                place(within, outside);
            }
            if (outside) return verdict::none;
            if (!within) return verdict::unknown;
            // In the domain, so in some hull, and the only hull x meets is
            // the cluster's: the solution is the cluster's, in its core.
            for (int i = 0; i < n; ++i) s.c[i] = r_intersect(s.c[i], core.c[i]);
            solution = bounds_of(s, n);
            return verdict::one;
        }
        for (int i = 0; i < n; ++i) {
            core.c[i] = r_intersect(core.c[i], k.c[i]);
            if (r_is_empty(core.c[i])) return verdict::none;
        }
        if (round + 1 == rounds) return verdict::unknown;
        // Epsilon-inflation: around the hull of K and the core, a little
        // wider; narrower than x where K is.
        rbox next;
        for (int i = 0; i < n; ++i) {
            const rinterval u = r_hull(k.c[i], core.c[i]);
            const double margin = 0.1 * (u.hi - u.lo) + 1e-12 * (std::fabs(u.lo) + std::fabs(u.hi)) + 1e-300;
            next.c[i] = r_hull(u.lo - margin, u.hi + margin);
        }
        next.c[1] = n == 2 ? next.c[1] : r_point(0.0);
        if (!apart_from_others(bounds_of(next, n))) return verdict::unknown;
        x = next;
    }
}

// The candidates, bisected down to width w, that may hold a solution for
// some v in V, in the order of a depth-first walk. Stops once more than
// max_boxes are kept (`overflow`); the candidates not examined then are
// appended as they are.
std::vector<candidate> refine(map_evaluator& f, std::vector<candidate> candidates, const value_box& V, double w,
                              int n, std::size_t max_boxes, bool& overflow) {
    std::vector<candidate> kept;
    std::reverse(candidates.begin(), candidates.end());
    std::vector<candidate>& stack = candidates;
    while (!stack.empty()) {
        candidate c = std::move(stack.back());
        stack.pop_back();
        if (image_detail::holds_no_solution(c, V, n)) continue;
        const plain_box& b = c.b;
        if (widest_side(b, n) > w) {
            const int i = n == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
            const double m = b.lo[i] * 0.5 + b.hi[i] * 0.5;
            if (b.lo[i] < m && m < b.hi[i]) {
                plain_box lower = b, upper = b;
                lower.hi[i] = m;
                upper.lo[i] = m;
                stack.push_back(image_detail::make_candidate(f, upper));
                stack.push_back(image_detail::make_candidate(f, lower));
                continue;
            }
            // Too narrow to cut in doubles: kept whole, which is still sound.
        }
        kept.push_back(std::move(c));
        if (kept.size() > max_boxes) {
            overflow = true;
            kept.insert(kept.end(), std::make_move_iterator(stack.rbegin()), std::make_move_iterator(stack.rend()));
            return kept;
        }
    }
    return kept;
}

struct cluster {
    plain_box hull;
    std::vector<std::size_t> members;  // indices into the kept candidates
};

// Merges the boxes into clusters whose closed hulls are pairwise disjoint
// (a shared face, edge or corner meets); every box lies in exactly one.
// Boxes that meet are joined first (a sweep along x), then clusters whose
// hulls meet, until none do.
std::vector<cluster> disjoint_clusters(const std::vector<candidate>& kept, int n) {
    const std::size_t count = kept.size();
    const auto box = [&kept](std::size_t i) -> const plain_box& { return kept[i].b; };
    std::vector<std::size_t> parent(count);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&box](std::size_t a, std::size_t b) { return box(a).lo[0] < box(b).lo[0]; });
    std::vector<std::size_t> active;
    for (const std::size_t i : order) {
        std::size_t still = 0;
        for (const std::size_t j : active) {
            if (box(j).hi[0] < box(i).lo[0]) continue;  // ends before every box still to come
            active[still++] = j;
            if (meets(box(i), box(j), n)) parent[root(i)] = root(j);
        }
        active.resize(still);
        active.push_back(i);
    }
    std::vector<cluster> clusters;
    std::vector<std::size_t> index(count, count);
    for (const std::size_t i : order) {
        const std::size_t r = root(i);
        if (index[r] == count) {
            index[r] = clusters.size();
            clusters.push_back({box(i), {}});
        }
        cluster& c = clusters[index[r]];
        c.hull = hull(c.hull, box(i), n);
        c.members.push_back(i);
    }
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t a = 0; a < clusters.size(); ++a)
            for (std::size_t b = a + 1; b < clusters.size();) {
                if (meets(clusters[a].hull, clusters[b].hull, n)) {
                    clusters[a].hull = hull(clusters[a].hull, clusters[b].hull, n);
                    clusters[a].members.insert(clusters[a].members.end(), clusters[b].members.begin(),
                                               clusters[b].members.end());
                    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(b));
                    merged = true;
                } else {
                    ++b;
                }
            }
    }
    return clusters;
}

}  // namespace

value_box value_box_of(const plain_box& b, int dimension) {
    value_box v;
    v.v[0] = r_hull(b.lo[0], b.hi[0]);
    v.v[1] = dimension == 2 ? r_hull(b.lo[1], b.hi[1]) : r_point(0.0);
    return v;
}

namespace image_detail {

candidate make_candidate(map_evaluator& f, const plain_box& b) {
    const int n = f.dimension();
    candidate c;
    c.b = b;
    const rbox x = components(b, n);
    const local_map l = f.around(x.c);
    const rinterval(&y)[2] = l.image;
    for (int i = 0; i < n; ++i) {
        c.nowhere = c.nowhere || r_is_empty(y[i]);
        c.band[i] = y[i];
    }
    c.bands = static_cast<std::uint8_t>(n);
    if (c.nowhere) return c;
    bool unbounded = false;
    for (int i = 0; i < n; ++i) unbounded = unbounded || !std::isfinite(y[i].lo) || !std::isfinite(y[i].hi);
    if (unbounded) c.split = f.split_image(x.c, c.parts);
    if (!l.smooth) return c;
    const rinterval(&J)[4] = l.jacobian;
    const rinterval(&fm)[2] = l.at_mid;
    const rinterval(&dx)[2] = l.offset;
    const auto narrowed = [](const rinterval& a, const rinterval& b) {
        const rinterval both = r_intersect(a, b);
        return r_is_empty(both) ? a : both;
    };
    if (n == 1) {
        c.band[0] = narrowed(y[0], fm[0] + J[0] * dx[0]);
        return c;
    }
    for (int i = 0; i < 2; ++i) c.band[i] = narrowed(y[i], fm[i] + (J[2 * i] * dx[0] + J[2 * i + 1] * dx[1]));
    const double a = r_mid(J[0]), bb = r_mid(J[1]), cc = r_mid(J[2]), d = r_mid(J[3]);
    const double rows[2][2] = {{d, -bb}, {-cc, a}};
    for (int k = 0; k < 2; ++k) {
        const rinterval c0 = r_point(rows[k][0]), c1 = r_point(rows[k][1]);
        const rinterval g = (c0 * fm[0] + c1 * fm[1]) + ((c0 * J[0] + c1 * J[2]) * dx[0] + (c0 * J[1] + c1 * J[3]) * dx[1]);
        c.band[2 + k] = narrowed(g, c0 * y[0] + c1 * y[1]);
        c.row[k][0] = rows[k][0];
        c.row[k][1] = rows[k][1];
    }
    c.bands = 4;
    return c;
}

bool holds_no_solution(const candidate& c, const value_box& V, int n) {
    if (c.nowhere) return true;
    for (int i = 0; i < n; ++i)
        if (apart(c.band[i], V.v[i]) || (c.split && !s_meets(c.parts[i], V.v[i]))) return true;
    for (int k = 0; k + n < c.bands; ++k) {
        const rinterval c0 = r_point(c.row[k][0]), c1 = r_point(c.row[k][1]);
        if (apart(c.band[n + k], c0 * V.v[0] + c1 * V.v[1])) return true;
    }
    return false;
}

std::vector<candidate> decide_round(map_evaluator& f, const plain_box& domain, const value_box& values,
                                    std::vector<candidate> candidates, double w, std::size_t max_boxes,
                                    std::vector<settled_cluster>& settled, std::vector<plain_box>& pending_hulls,
                                    bool& overflow) {
    const int n = f.dimension();
    std::vector<candidate> kept = refine(f, std::move(candidates), values, w, n, max_boxes, overflow);
    if (overflow) {
        if (!kept.empty()) {
            plain_box h = kept.front().b;
            for (const candidate& c : kept) h = hull(h, c.b, n);
            pending_hulls.push_back(h);
        }
        return kept;
    }
    const std::vector<cluster> clusters = disjoint_clusters(kept, n);
    const std::size_t settled_before = settled.size();
    std::vector<candidate> pending;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const auto apart_from_others = [&](const plain_box& x) {
            for (std::size_t j = 0; j < clusters.size(); ++j)
                if (j != i && meets(clusters[j].hull, x, n)) return false;
            for (std::size_t j = 0; j < settled_before; ++j)
                if (meets(settled[j].hull, x, n)) return false;
            return true;
        };
        plain_box solution;
        switch (decide_cluster(f, domain, clusters[i].hull, values, n, apart_from_others, solution)) {
        case verdict::none: break;
        case verdict::one: settled.push_back({clusters[i].hull, solution}); break;
        case verdict::unknown:
            for (const std::size_t k : clusters[i].members) pending.push_back(std::move(kept[k]));
            pending_hulls.push_back(clusters[i].hull);
            break;
        }
    }
    return pending;
}

}  // namespace image_detail

preimage_answer find_preimages(map_evaluator& f, const plain_box& domain, const value_box& values,
                               const preimage_limits& limits) {
    const int n = f.dimension();
    const double span = widest_side(domain, n);
    const double narrowest = span * limits.narrowest;
    std::vector<candidate> candidates{image_detail::make_candidate(f, domain)};
    std::vector<settled_cluster> settled;
    std::vector<plain_box> pending_hulls;
    preimage_answer answer;
    for (double w = span / 8;; w /= 4) {
        pending_hulls.clear();
        bool overflow = false;
        candidates = image_detail::decide_round(f, domain, values, std::move(candidates), w, limits.max_boxes, settled,
                                                pending_hulls, overflow);
        if (candidates.empty()) {
            answer.proved = true;
            break;
        }
        if (overflow || w <= narrowest) {
            answer.unresolved = pending_hulls;
            break;
        }
    }
    for (const settled_cluster& s : settled) {
        // Narrowed as far as a few steps go: the box is what a reader gets.
        rbox x = components(s.solution, n);
        answer.solutions.push_back(narrow_solution(f, values, n, x) ? bounds_of(x, n) : s.solution);
    }
    const auto by_position = [](const plain_box& a, const plain_box& b) {
        return a.lo[0] != b.lo[0] ? a.lo[0] < b.lo[0] : a.lo[1] < b.lo[1];
    };
    std::sort(answer.solutions.begin(), answer.solutions.end(), by_position);
    std::sort(answer.unresolved.begin(), answer.unresolved.end(), by_position);
    return answer;
}

}  // namespace quorvane

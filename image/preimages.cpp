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

// A box x proved to hold exactly one solution for every value of a box V
// (Krawczyk's test passed), whose solutions for some values may lie beyond
// the domain's boundary; `core` holds every solution of the cluster.
struct proved_box {
    rbox x, core;
    bool known = false;
};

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
                       const Apart& apart_from_others, plain_box& solution, proved_box* across = nullptr) {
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
                // Decided in parts on x by the caller, which asked for it.
                if (across) {
                    *across = {x, core, true};
                    return verdict::unknown;
                }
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
                              int n, std::size_t max_boxes, bool& overflow, image_detail::candidate_cache* cache) {
    // The part of c with box b, numbered k in the tree.
    // The part of a candidate with box b, numbered k in the tree (node_slots
    // makes it afresh beyond the numbered depth, no_node included).
    const auto part = [&f, cache](const plain_box& b, std::uint64_t k) {
        const auto make = [&] {
            candidate made = image_detail::make_candidate(f, b);
            made.node = k;
            return made;
        };
        candidate scratch;
        return cache ? cache->get(k, scratch, make) : make();
    };
    // The number of c's child i (1: lower, 2: upper).
    const auto child = [](const candidate& c, std::uint64_t i) {
        return c.node >= (image_detail::no_node >> 2) ? image_detail::no_node : 2 * c.node + i;
    };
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
                stack.push_back(part(upper, child(c, 2)));
                stack.push_back(part(lower, child(c, 1)));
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

// The parts of a box of values: its quarters (halves in one dimension).
std::vector<value_box> parts_of(const value_box& V, int n) {
    std::vector<value_box> parts;
    rinterval halves[2][2];
    for (int i = 0; i < n && i < 2; ++i) {
        const double m = r_mid(V.v[i]);
        if (!(V.v[i].lo < m && m < V.v[i].hi)) return parts;
        halves[i][0] = r_hull(V.v[i].lo, m);
        halves[i][1] = r_hull(m, V.v[i].hi);
    }
    // Opposite corners first: a curve across which the count changes (a fold,
    // the image of the domain's boundary) mostly parts them, and the parts
    // then disagree at once.
    const int order[4][2] = {{0, 0}, {1, 1}, {0, 1}, {1, 0}};
    for (const auto& [a, b] : order) {
        if (n == 1 && b == 1) continue;
        value_box p = V;
        p.v[0] = halves[0][a];
        if (n == 2) p.v[1] = halves[1][b];
        parts.push_back(p);
    }
    return parts;
}

// Decides a cluster for V part by part, where a proof for all of V at once
// fails (the solutions of the whole box spread over a region where J varies
// too much): for each part P, the members that hold no solution for P
// dropped, and the cluster decided for P on the hull of the others (which
// holds every solution in the cluster for every value of P), or in parts
// again down to `depth`. Every v in V lies in a part, so the cluster holds
// one solution for every v in V when every part says one, none when every
// part says none; mixed answers leave it unknown. (Cutting the members finer
// for each part narrowed the unknown area of the arm's map no further, and
// cost twice as much.)
template <class Apart>
verdict decide_in_parts(map_evaluator& f, const plain_box& domain, const plain_box& hull_of_cluster,
                        const std::vector<candidate>& members, const value_box& V, int n, int depth,
                        const Apart& apart_from_others, plain_box& solution) {
    const std::vector<value_box> parts = parts_of(V, n);
    if (parts.empty()) return verdict::unknown;
    // Parts do not help a cluster where J may be singular: a fold, where the
    // count changes, crosses it or lies near.
    {
        const rbox x = components(hull_of_cluster, n);
        rinterval J[4];
        f.jacobian(x.c, J);
        const rinterval det = n == 1 ? J[0] : J[0] * J[3] - J[1] * J[2];
        if (!bounded(det) || (det.lo <= 0 && det.hi >= 0)) return verdict::unknown;
    }
    // Every part once, then the parts left unknown in parts of their own: two
    // parts that disagree end the search early (a box of values across a
    // fold or across the image of the domain's boundary).
    struct part {
        verdict v = verdict::unknown;
        plain_box hull, solution;
        std::vector<candidate> kept;
    };
    std::vector<part> results(parts.size());
    std::optional<verdict> all;
    const auto agrees = [&all](verdict v) {
        if (v == verdict::unknown) return true;
        if (all && *all != v) return false;
        all = v;
        return true;
    };
    for (std::size_t k = 0; k < parts.size(); ++k) {
        part& r = results[k];
        for (const candidate& c : members)
            if (!image_detail::holds_no_solution(c, parts[k], n)) r.kept.push_back(c);
        r.v = verdict::none;
        if (!r.kept.empty()) {
            r.hull = r.kept.front().b;
            for (const candidate& c : r.kept) r.hull = hull(r.hull, c.b, n);
            r.v = decide_cluster(f, domain, r.hull, parts[k], n, apart_from_others, r.solution);
        }
        if (!agrees(r.v) || (r.v == verdict::unknown && depth <= 1)) return verdict::unknown;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        part& r = results[k];
        if (r.v != verdict::unknown) continue;
        r.v = decide_in_parts(f, domain, r.hull, r.kept, parts[k], n, depth - 1, apart_from_others, r.solution);
        if (r.v == verdict::unknown || !agrees(r.v)) return verdict::unknown;
    }
    std::optional<plain_box> solutions;
    for (const part& r : results)
        if (r.v == verdict::one) solutions = solutions ? hull(*solutions, r.solution, n) : r.solution;
    if (*all == verdict::one) {
        solution = *solutions;
        for (int i = 0; i < n; ++i) {
            solution.lo[i] = std::max(solution.lo[i], hull_of_cluster.lo[i]);
            solution.hi[i] = std::min(solution.hi[i], hull_of_cluster.hi[i]);
        }
    }
    return *all;
}

// Decides a cluster across the domain's boundary part by part on the box x
// already proved for all of V: every part P of V has exactly one solution in
// x for each of its values, lying in K_P(x) meet x (and, when it is the
// cluster's, in the core); whether that box lies in the domain or outside
// decides P, or its parts down to `depth`. Answers combine as in
// decide_in_parts.
verdict decide_across_boundary(map_evaluator& f, const plain_box& domain, const proved_box& p, const value_box& V,
                               int n, int depth, plain_box& solution) {
    const std::vector<value_box> parts = parts_of(V, n);
    if (parts.empty()) return verdict::unknown;
    std::optional<verdict> all;
    std::optional<plain_box> solutions;
    for (const value_box& P : parts) {
        rbox k;
        bool unique = false;
        if (!krawczyk_image(f, p.x, P, n, k, unique)) return verdict::unknown;
        rbox s;
        bool none = false;
        for (int i = 0; i < n; ++i) {
            s.c[i] = r_intersect(k.c[i], p.x.c[i]);
            none = none || r_is_empty(r_intersect(s.c[i], p.core.c[i]));
        }
        verdict v = verdict::unknown;
        plain_box part_solution;
        if (none) {
            v = verdict::none;  // the solution is not the cluster's
        } else {
            bool within = true, outside = false;
            const auto place = [&] {
                within = true;
                outside = false;
                for (int i = 0; i < n; ++i) {
                    within = within && s.c[i].lo >= domain.lo[i] && s.c[i].hi <= domain.hi[i];
                    outside = outside || s.c[i].hi < domain.lo[i] || s.c[i].lo > domain.hi[i];
                }
            };
            place();
            // Narrowed only where the parts end: a part across the boundary
            // is mostly cut by it, which no narrowing undoes.
            if (!within && !outside && depth <= 1) {
                if (!narrow_solution(f, P, n, s)) return verdict::unknown;
                place();
            }
            if (outside) {
                v = verdict::none;
            } else if (within) {
                for (int i = 0; i < n; ++i) s.c[i] = r_intersect(s.c[i], p.core.c[i]);
                part_solution = bounds_of(s, n);
                v = verdict::one;
            } else if (depth > 1) {
                v = decide_across_boundary(f, domain, p, P, n, depth - 1, part_solution);
            }
        }
        if (v == verdict::unknown || (all && *all != v)) return verdict::unknown;
        all = v;
        if (v == verdict::one) solutions = solutions ? hull(*solutions, part_solution, n) : part_solution;
    }
    if (*all == verdict::one) solution = *solutions;
    return *all;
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
    if (c.nowhere || !l.smooth) return c;
    const rinterval(&J)[4] = l.jacobian;
    const rinterval(&fm)[2] = l.at_mid;
    const rinterval(&dx)[2] = l.offset;
    const auto narrowed = [](const rinterval& a, const rinterval& b) {
        const rinterval both = r_intersect(a, b);
        return r_is_empty(both) ? a : both;
    };
    const rinterval det = n == 1 ? J[0] : J[0] * J[3] - J[1] * J[2];
    c.regular = bounded(det) && (det.lo > 0 || det.hi < 0);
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

std::vector<candidate> refine_candidates(map_evaluator& f, std::vector<candidate> candidates, const value_box& V,
                                         double w, std::size_t max_boxes, bool& overflow, candidate_cache* cache) {
    return refine(f, std::move(candidates), V, w, f.dimension(), max_boxes, overflow, cache);
}

// Why the count holds for all of V. Every solution in D of f(x) = v, v in V,
// lies in a settled cluster, which holds exactly one for every v in V, or in
// the boxes of `rest` (K, a closed set inside the open interior of D); so
// N(v) = #settled + N_K(v), N_K(v) the number of solutions in K. N_K is
// constant on V:
//   - at least: let x_1..x_m be the solutions of v in K. J is regular at each
//     (its box's J(box) holds J(x_i)), so by the inverse function theorem
//     disjoint neighbourhoods W_i inside the interior of D, each meeting no
//     other cluster's closed hull, are mapped one-to-one onto neighbourhoods
//     of v: a v' of V near v has one solution in each W_i, which lies in D,
//     hence in some kept box, hence in K (the only hulls W_i meets are those
//     of K's clusters). So N_K(v') >= N_K(v) near v.
//   - at most: were there v'_k -> v in V with solutions x'_k in K outside
//     every W_i, a subsequence of x'_k would tend to a point x* of K (closed,
//     bounded) outside the open W_i, with f(x*) = v (f continuous on K):
//     another solution of v in K. So N_K(v') <= N_K(v) near v.
// A function of V into the integers that is locally constant is constant on
// V, which is connected. N(v0) at one point v0 of V is proved by the usual
// rounds of exclusion and Krawczyk's test for that point.
// A candidate on D's boundary is not taken: there solutions can leave D as v
// moves (the count changes across the image of the boundary); nor one where
// J may be singular (the count changes across a fold).
std::optional<int> count_by_covering(map_evaluator& f, const plain_box& domain, const value_box& V,
                                     const std::vector<candidate>& rest,
                                     const std::vector<settled_cluster>& settled, double w, double narrowest,
                                     std::size_t max_boxes, candidate_cache* cache) {
    const int n = f.dimension();
    for (const candidate& c : rest) {
        if (!c.regular) return std::nullopt;
        for (int i = 0; i < n; ++i)
            if (!(c.b.lo[i] > domain.lo[i] && c.b.hi[i] < domain.hi[i])) return std::nullopt;
    }
    value_box point;
    point.v[1] = r_point(0.0);
    for (int i = 0; i < n; ++i) point.v[i] = r_point(r_mid(V.v[i]));
    std::vector<settled_cluster> all = settled;
    std::vector<candidate> candidates = rest;
    for (double wp = w / 4;; wp /= 4) {
        std::vector<plain_box> hulls;
        bool overflow = false;
        candidates = decide_round(f, domain, point, std::move(candidates), wp, max_boxes, all, hulls, overflow, 0, cache);
        if (candidates.empty()) return static_cast<int>(all.size());
        if (overflow || wp <= narrowest) return std::nullopt;
    }
}

std::uint64_t candidate_nodes(const plain_box& domain, int n, double narrowest) {
    // refine cuts a box while it is wider than asked, at its widest side's
    // midpoint: count the cuts to below `narrowest`.
    double w[2] = {domain.hi[0] - domain.lo[0], n == 2 ? domain.hi[1] - domain.lo[1] : 0.0};
    int depth = 0;
    while (depth < 24 && std::fmax(w[0], w[1]) > narrowest) {
        (n == 2 && w[1] > w[0] ? w[1] : w[0]) *= 0.5;
        ++depth;
    }
    return (std::uint64_t{1} << (depth + 2)) - 1;
}

bool holds_no_solution(const candidate& c, const value_box& V, int n) {
    if (c.nowhere) return true;
    for (int i = 0; i < n; ++i)
        if (apart(c.band[i], V.v[i])) return true;
    for (int k = 0; k + n < c.bands; ++k) {
        const rinterval c0 = r_point(c.row[k][0]), c1 = r_point(c.row[k][1]);
        if (apart(c.band[n + k], c0 * V.v[0] + c1 * V.v[1])) return true;
    }
    return false;
}

std::vector<candidate> decide_round(map_evaluator& f, const plain_box& domain, const value_box& values,
                                    std::vector<candidate> candidates, double w, std::size_t max_boxes,
                                    std::vector<settled_cluster>& settled, std::vector<plain_box>& pending_hulls,
                                    bool& overflow, int parts, candidate_cache* cache) {
    const int n = f.dimension();
    std::vector<candidate> kept = refine(f, std::move(candidates), values, w, n, max_boxes, overflow, cache);
    if (overflow) {
        if (!kept.empty()) {
            plain_box h = kept.front().b;
            for (const candidate& c : kept) h = hull(h, c.b, n);
            pending_hulls.push_back(h);
        }
        return kept;
    }
    return decide_kept(f, domain, values, std::move(kept), settled, pending_hulls, parts);
}

std::vector<candidate> decide_kept(map_evaluator& f, const plain_box& domain, const value_box& values,
                                   std::vector<candidate> kept, std::vector<settled_cluster>& settled,
                                   std::vector<plain_box>& pending_hulls, int parts) {
    const int n = f.dimension();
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
        proved_box across;
        verdict v = decide_cluster(f, domain, clusters[i].hull, values, n, apart_from_others, solution,
                                   parts > 0 ? &across : nullptr);
        if (v == verdict::unknown && parts > 0 && across.known) {
            v = decide_across_boundary(f, domain, across, values, n, parts, solution);
        } else if (v == verdict::unknown && parts > 0) {
            std::vector<candidate> members;
            for (const std::size_t k : clusters[i].members) members.push_back(kept[k]);
            v = decide_in_parts(f, domain, clusters[i].hull, members, values, n, parts, apart_from_others, solution);
        }
        switch (v) {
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

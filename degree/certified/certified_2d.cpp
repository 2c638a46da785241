// Certified degree tests in two dimensions: f1, f2 in entries 0 and 1, the
// Jacobian df1/dx, df1/dy, df2/dx, df2/dy in entries 2 to 5.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "degree/certified/certificate.h"
#include "degree/certified/certified.h"
#include "degree/certified/certified_paving.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

using detail::exact_box;
using detail::rigorous_pair;

// The Jacobian over a box: j[0] = df1/dx, j[1] = df1/dy, j[2] = df2/dx, j[3] = df2/dy.
struct jacobian {
    rinterval j[4];
};

jacobian jacobian_over(const certified_table& t, const rinterval& x, const rinterval& y) {
    jacobian J;
    detail::evaluate(t, 2, 4, x, y, J.j);
    return J;
}

bool bounded(const rinterval& v) { return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi); }

bool bounded(const jacobian& J) {
    for (const rinterval& e : J.j)
        if (!bounded(e)) return false;
    return true;
}

// f and its Jacobian are defined on the box (so f is continuously
// differentiable there) and the Jacobian is bounded.
bool smooth(const certified_table& t, const exact_box& c, const jacobian& J) {
    const rigorous_pair f = detail::image_of(t, c);
    return bounded(J) && detail::defined(f, 2) && !detail::empty(f, 2);
}

rinterval determinant(const jacobian& J) { return J.j[0] * J.j[3] - J.j[1] * J.j[2]; }

bool away_from_zero(const rinterval& d) { return d.defined && !r_is_empty(d) && (d.lo > 0 || d.hi < 0); }

// Every matrix of J is regular. The determinant over J's entries, each used
// once, is its range over all of them.
bool regular(const jacobian& J) { return away_from_zero(determinant(J)); }

// The second derivatives over a box, when the table has them:
// h[0..2] = d2f1/dx2, d2f1/dxdy, d2f1/dy2; h[3..5] the same for f2.
struct hessian {
    rinterval h[6];
};

bool has_hessian(const certified_table& t) { return t.entries.size() >= 12; }

bool hessian_over(const certified_table& t, const rinterval& x, const rinterval& y, hessian& H) {
    detail::evaluate(t, 6, 6, x, y, H.h);
    for (const rinterval& e : H.h)
        if (!bounded(e)) return false;
    return true;
}

// Every matrix of J(x) is regular, shown by the mean value form of D = det J
// over the box x = m + (dx, dy): D(x') lies in D(m) + grad D(x) (x' - m),
// grad D from J(x) and the second derivatives H(x); Jm = J(m). Narrower than
// the determinant of J(x) where J varies across x.
bool regular(const jacobian& J, const hessian& H, const jacobian& Jm, const rinterval& dx, const rinterval& dy) {
    const rinterval ddx = H.h[0] * J.j[3] + J.j[0] * H.h[4] - H.h[1] * J.j[2] - J.j[1] * H.h[3];
    const rinterval ddy = H.h[1] * J.j[3] + J.j[0] * H.h[5] - H.h[2] * J.j[2] - J.j[1] * H.h[4];
    return away_from_zero(determinant(Jm) + (ddx * dx + ddy * dy));
}

// Half the second-order Taylor term of component `row` over (dx, dy):
// (Hxx dx^2 + 2 Hxy dx dy + Hyy dy^2) / 2, squares enclosed as squares.
rinterval half_quadratic(const hessian& H, int row, const rinterval& dx, const rinterval& dy) {
    const rinterval* h = H.h + 3 * row;
    return r_point(0.5) * (h[0] * r_sqr(dx) + h[2] * r_sqr(dy)) + h[1] * (dx * dy);
}

// The values to be proved: f(x0) for every x0 in the piece X0. Y, the rigorous
// image of X0, is a box; its corners may lie far from f(X0) when f turns X0
// (the robot arm turns it a lot), and a test against Y then has to prove
// values that f never takes on X0. The centred form keeps the shape:
// f(x0) = f(m0) + J0 (x0 - m0), J0 in the Jacobian over X0; Taylor's form
// f(x0) = f(m0) + J(m0) (x0 - m0) + Q0 / 2, Q0 enclosed over X0, keeps it
// better on wide pieces and is computed when a test asks for it.
struct piece_values {
    rigorous_pair y;
    bool centred = false;  // the centred form is known (f smooth on X0)
    rinterval x0[2];       // X0
    rinterval m0[2];       // its midpoint, as points
    rinterval fm0[2];      // f(m0)
    jacobian j0;           // the Jacobian over X0
    rinterval d0[2];       // X0 - m0
    // Taylor's form, once asked for.
    mutable bool taylor_tried = false;
    mutable bool taylor = false;  // known (f twice smooth on X0)
    mutable jacobian jm0;         // J(m0)
    mutable rinterval half_q0[2]; // Q0 / 2 over X0

    mutable signed char injective = -1;  // one_to_one_on X0, once asked for
    bool one_to_one(const certified_table& t) const;

    bool taylor_form(const certified_table& t) const {
        if (taylor_tried) return taylor;
        taylor_tried = true;
        hessian H;
        if (!centred || !has_hessian(t) || !hessian_over(t, x0[0], x0[1], H)) return false;
        jm0 = jacobian_over(t, m0[0], m0[1]);
        if (!bounded(jm0)) return false;
        for (int i = 0; i < 2; ++i) half_q0[i] = half_quadratic(H, i, d0[0], d0[1]);
        taylor = true;
        return true;
    }
};

// `from`: what the test of a piece holding X0 handed down; its Y0 holds
// f(X0) too, so Y is narrowed to it.
piece_values values_of_piece(const certified_table& t, const exact_box& x0,
                             const certified_notes* from = nullptr) {
    piece_values v;
    v.y = detail::image_of(t, x0);
    if (from && detail::defined(v.y, 2) && !detail::empty(v.y, 2))
        for (int i = 0; i < 2; ++i) {
            const rinterval narrower = r_intersect(v.y.v[i], from->y.v[i]);
            if (!r_is_empty(narrower)) v.y.v[i] = narrower;
        }
    if (!detail::defined(v.y, 2) || detail::empty(v.y, 2)) return v;
    for (int i = 0; i < 2; ++i) {
        v.x0[i] = detail::component(x0, i);
        v.m0[i] = r_point(r_mid(v.x0[i]));
        v.d0[i] = v.x0[i] - v.m0[i];
    }
    v.j0 = jacobian_over(t, v.x0[0], v.x0[1]);
    detail::evaluate(t, 0, 2, v.m0[0], v.m0[1], v.fm0);
    if (!bounded(v.j0) || !bounded(v.fm0[0]) || !bounded(v.fm0[1])) return v;
    v.centred = true;
    // The centred form encloses f(X0) too: Y may only get narrower.
    for (int i = 0; i < 2; ++i) {
        const jacobian& J = v.j0;
        const rinterval c = v.fm0[i] + (J.j[2 * i] * v.d0[0] + J.j[2 * i + 1] * v.d0[1]);
        const rinterval narrower = r_intersect(v.y.v[i], c);
        if (!r_is_empty(narrower)) v.y.v[i] = narrower;
    }
    return v;
}

// What the inner paving may use to drop boxes: the centred form of the
// piece's values and their enclosures along the normals of the sides of
// f(X0), the rows of the adjugate of J(m0) (by Taylor's form when known: there
// c . J(m0) (x0 - m0) is nearly one term, so the band is about as narrow as
// f(X0) is along c).
detail::piece_forms forms_of_piece(const certified_table& t, const piece_values& v) {
    detail::piece_forms p;
    if (!v.centred) return p;
    p.centred = true;
    for (int i = 0; i < 2; ++i) {
        detail::mid_rad(v.fm0[i], p.f0.fc[i], p.f0.fr[i]);
        p.f0.r[i] = std::fmax(-v.d0[i].lo, v.d0[i].hi);
    }
    for (int i = 0; i < 4; ++i) detail::mid_rad(v.j0.j[i], p.f0.jc[i], p.f0.jr[i]);
    const bool taylor = v.taylor_form(t);
    const jacobian& J = taylor ? v.jm0 : v.j0;
    const double a = r_mid(J.j[0]), b = r_mid(J.j[1]), c = r_mid(J.j[2]), d = r_mid(J.j[3]);
    const double rows[2][2] = {{d, -b}, {-c, a}};
    for (int k = 0; k < 2; ++k) {
        const rinterval c0 = r_point(rows[k][0]), c1 = r_point(rows[k][1]);
        const auto along = [&](const jacobian& M) {
            return (c0 * v.fm0[0] + c1 * v.fm0[1]) +
                   ((c0 * M.j[0] + c1 * M.j[2]) * v.d0[0] + (c0 * M.j[1] + c1 * M.j[3]) * v.d0[1]);
        };
        rinterval e = c0 * v.y.v[0] + c1 * v.y.v[1];
        const auto narrow_to = [&e](const rinterval& other) {
            const rinterval r = r_intersect(e, other);
            if (!r_is_empty(r)) e = r;
        };
        narrow_to(along(v.j0));
        if (taylor) narrow_to(along(v.jm0) + (c0 * v.half_q0[0] + c1 * v.half_q0[1]));
        p.c[p.rows][0] = rows[k][0];
        p.c[p.rows][1] = rows[k][1];
        p.along[p.rows++] = e;
    }
    return p;
}

// Spectral radius of the non-negative matrix [[a, b], [c, d]] below 1:
// a < 1, d < 1 and (1 - a)(1 - d) > b c, with rigorous bounds.
bool contracting(double a, double b, double c, double d) {
    if (!(a < 1 && d < 1)) return false;
    const rinterval left = (r_point(1.0) - r_point(a)) * (r_point(1.0) - r_point(d));
    const rinterval right = r_point(b) * r_point(c);
    return left.lo > right.hi;
}

double magnitude(const rinterval& v) { return std::fmax(std::fabs(v.lo), std::fabs(v.hi)); }

// Krawczyk's operator over the box x (f smooth on x, J its Jacobian over x)
// for every value f(x0), x0 in X0. With m the midpoint of x and R an
// approximate inverse of J(m),
//   K = m - R (f(m) - f(x0)) + (x - m) - R (f(x) - f(m)),
// where R (f(m) - f(x0)) is enclosed as R (f(m) - Y) and, by Taylor's form, as
// R (f(m) - f(m0)) - R J(m0) (X0 - m0) - R Q0 / 2; and (x - m) - R (f(x) - f(m))
// as (I - R J) (x - m) (mean value theorem) and, by Taylor's form, as
// (I - R J(m)) (x - m) - R Q / 2. x - R (f(x) - f(x0)) lies in K for every x
// in x, so every solution in x lies in K. `unique`: the spectral radius of
// |I - R J| is below 1, which makes R and every matrix of J regular, so f is
// one-to-one on x. Returns false when K cannot be formed.
bool krawczyk_image(const certified_table& t, const rinterval (&x)[2], const jacobian& J, const piece_values& v,
                    rinterval (&k)[2], bool& unique, bool second_order = true, bool* solvable = nullptr,
                    double* matrix = nullptr) {
    const rinterval m[2] = {r_point(r_mid(x[0])), r_point(r_mid(x[1]))};
    rinterval fm[2];
    detail::evaluate(t, 0, 2, m[0], m[1], fm);
    if (!bounded(fm[0]) || !bounded(fm[1])) return false;
    hessian H;
    // Taylor's form of the step needs the second derivatives over x; that of
    // the residual only what the piece already knows.
    const bool taylor = second_order && v.taylor_form(t) && hessian_over(t, x[0], x[1], H);
    const jacobian Jm = taylor ? jacobian_over(t, m[0], m[1]) : J;
    if (!bounded(Jm)) return false;

    // Any R will do for soundness; the inverse of J(m) makes I - R J small.
    const double a = r_mid(Jm.j[0]), b = r_mid(Jm.j[1]), c = r_mid(Jm.j[2]), d = r_mid(Jm.j[3]);
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0) return false;
    const rinterval R[4] = {r_point(d / det), r_point(-b / det), r_point(-c / det), r_point(a / det)};
    for (const rinterval& e : R)
        if (!bounded(e)) return false;
    if (matrix)
        for (int i = 0; i < 4; ++i) matrix[i] = R[i].lo;
    const auto times = [&R](int row, const rinterval& p, const rinterval& q) {
        return R[2 * row] * p + R[2 * row + 1] * q;
    };
    const auto narrowest = [](const rinterval& p, const rinterval& q) {
        const rinterval both = r_intersect(p, q);
        return r_is_empty(both) ? p : both;
    };

    const rinterval one = r_point(1.0);
    const rinterval M[4] = {one - times(0, J.j[0], J.j[2]), -times(0, J.j[1], J.j[3]), -times(1, J.j[0], J.j[2]),
                            one - times(1, J.j[1], J.j[3])};
    const rinterval dx = x[0] - m[0], dy = x[1] - m[1];
    // `unique`: |I - R J| contracting, or else R regular and every matrix of
    // J regular (one_to_one_on).
    unique = contracting(magnitude(M[0]), magnitude(M[1]), magnitude(M[2]), magnitude(M[3]));
    const rinterval det_r = R[0] * R[3] - R[1] * R[2];
    const bool r_regular = det_r.lo > 0 || det_r.hi < 0;
    if (solvable) *solvable = unique || r_regular;
    if (!unique && r_regular) unique = regular(J) || (taylor && regular(J, H, Jm, dx, dy));
    const rinterval r0 = fm[0] - v.y.v[0], r1 = fm[1] - v.y.v[1];
    rinterval half_q[2];
    if (taylor)
        for (int i = 0; i < 2; ++i) half_q[i] = half_quadratic(H, i, dx, dy);
    for (int i = 0; i < 2; ++i) {
        rinterval residual = times(i, r0, r1);
        rinterval step = M[2 * i] * dx + M[2 * i + 1] * dy;
        const rinterval s0 = fm[0] - v.fm0[0], s1 = fm[1] - v.fm0[1];
        if (v.centred) {
            const rinterval p0 = times(i, v.j0.j[0], v.j0.j[2]), p1 = times(i, v.j0.j[1], v.j0.j[3]);
            residual = narrowest(residual, times(i, s0, s1) - (p0 * v.d0[0] + p1 * v.d0[1]));
        }
        if (taylor) {
            const rinterval p0 = times(i, v.jm0.j[0], v.jm0.j[2]), p1 = times(i, v.jm0.j[1], v.jm0.j[3]);
            residual = narrowest(residual, times(i, s0, s1) - (p0 * v.d0[0] + p1 * v.d0[1]) -
                                               times(i, v.half_q0[0], v.half_q0[1]));
        }
        if (taylor) {
            const rinterval n0 = (i == 0 ? one : r_point(0.0)) - times(i, Jm.j[0], Jm.j[2]);
            const rinterval n1 = (i == 1 ? one : r_point(0.0)) - times(i, Jm.j[1], Jm.j[3]);
            step = narrowest(step, n0 * dx + n1 * dy - times(i, half_q[0], half_q[1]));
        }
        k[i] = m[i] - residual + step;
    }
    return bounded(k[0]) && bounded(k[1]);
}

// Where the box of a Krawczyk test may grow: inside the domain and apart from
// every other cluster's hull. Every solution in the domain lies in some
// cluster's hull, so a solution in such a box lies in its own cluster.
struct room {
    const exact_box& domain;
    const std::vector<exact_box>& hulls;  // of every cluster of the test
    std::size_t self;
    const std::vector<detail::kept_box>& members;  // of cluster `self`
    certified_cache* cache = nullptr;              // of the inner paving that made the clusters

    bool admits(const rinterval (&x)[2]) const {
        exact_box b;
        for (int i = 0; i < 2; ++i) {
            if (x[i].lo < domain.lo[i] || x[i].hi > domain.hi[i]) return false;
            b.lo[i] = x[i].lo;
            b.hi[i] = x[i].hi;
        }
        for (std::size_t j = 0; j < hulls.size(); ++j)
            if (j != self && detail::meets(hulls[j], b, 2)) return false;
        return true;
    }
    const exact_box& own() const { return hulls[self]; }
};

// Proves that for every value f(x0), x0 in X0, f(x) = f(x0) has exactly one
// solution in the cluster, given that every solution in it lies in the box h.
// On a box x holding h that the room admits (f smooth on x): K(x) inside x
// gives a solution in x for each value (x -> x - R (f(x) - f(x0)) maps x into
// K, so it has a fixed point by Brouwer's theorem, and R is regular), and
// `unique` gives no other. Starting from h, x is widened around K
// (epsilon-inflation) until that holds, within the room (or, where the room
// does not admit the wider box, within the cluster's own hull).
// On success, `proof` (when given) gets x and R.
bool krawczyk(const certified_table& t, const room& r, const rinterval (&h)[2], const piece_values& v, int rounds,
              bool need_unique = true, cluster_proof* proof = nullptr) {
    const rinterval dx[2] = {detail::component(r.domain, 0), detail::component(r.domain, 1)};
    const rinterval cx[2] = {detail::component(r.own(), 0), detail::component(r.own(), 1)};
    rinterval x[2] = {h[0], h[1]};
    for (int round = 0;; ++round) {
        const jacobian J = jacobian_over(t, x[0], x[1]);
        exact_box xb;
        for (int i = 0; i < 2; ++i) {
            xb.lo[i] = x[i].lo;
            xb.hi[i] = x[i].hi;
        }
        if (!smooth(t, xb, J)) return false;
        // The first-order step first: the second derivatives cost more, and
        // are only needed where J varies much over x.
        rinterval k[2];
        bool unique = false;
        bool solvable = false;
        double* const matrix = proof ? proof->matrix : nullptr;
        const auto proved = [&](const rinterval (&image)[2]) {
            if (!((need_unique ? unique : solvable) && r_subset(image[0], x[0]) && r_subset(image[1], x[1])))
                return false;
            if (proof)
                for (int i = 0; i < 2; ++i) {
                    proof->box.lo[i] = x[i].lo;
                    proof->box.hi[i] = x[i].hi;
                }
            return true;
        };
        if (!krawczyk_image(t, x, J, v, k, unique, false, &solvable, matrix)) return false;
        if (proved(k)) return true;
        {
            rinterval k2[2];
            if (krawczyk_image(t, x, J, v, k2, unique, true, &solvable, matrix)) {
                if (proved(k2)) return true;
                for (int i = 0; i < 2; ++i) {
                    const rinterval both = r_intersect(k[i], k2[i]);
                    if (!r_is_empty(both)) k[i] = both;
                }
            }
        }
        if (round + 1 == rounds) return false;
        rinterval wider[2];
        for (int i = 0; i < 2; ++i) {
            const rinterval u = r_hull(k[i], h[i]);
            const double margin = 0.05 * (u.hi - u.lo) + 1e-12 * (std::fabs(u.lo) + std::fabs(u.hi)) + 1e-300;
            wider[i] = r_intersect(r_hull(u.lo - margin, u.hi + margin), dx[i]);
        }
        if (!r.admits(wider))
            for (int i = 0; i < 2; ++i) wider[i] = r_hull(r_intersect(wider[i], cx[i]), h[i]);
        bool changed = false;
        for (int i = 0; i < 2; ++i) {
            changed = changed || wider[i].lo != x[i].lo || wider[i].hi != x[i].hi;
            x[i] = wider[i];
        }
        if (!changed) return false;
    }
}

// x narrowed to x meet K(x) (first-order Krawczyk, values of v) while f is
// smooth on it: every solution in x for a value of v stays in it. False when
// it becomes empty (no solution in x).
bool contract(const certified_table& t, rinterval (&x)[2], const piece_values& v, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        const jacobian J = jacobian_over(t, x[0], x[1]);
        rinterval k[2];
        bool unique = false;
        if (!bounded(J) || !krawczyk_image(t, x, J, v, k, unique, false)) return true;
        x[0] = r_intersect(x[0], k[0]);
        x[1] = r_intersect(x[1], k[1]);
        if (r_is_empty(x[0]) || r_is_empty(x[1])) return false;
    }
    return true;
}

// Where the solutions of f(x) = f(x0), x0 in X0, that lie in the kept box b
// can be: x, narrowed by x meet K(x) while f is smooth there. False when b is
// proved to hold none.
bool narrow(const certified_table& t, const detail::kept_box& b, const piece_values& v, rinterval (&x)[2]) {
    x[0] = detail::component(b.b, 0);
    x[1] = detail::component(b.b, 1);
    if (!b.defined) return true;
    return contract(t, x, v, 2);
}

// f is one-to-one on the box x: f and J are defined and bounded there, and
// every matrix of J over x is regular: for a, b in x, f(a) - f(b) = A (a - b)
// with row i of A the gradient of f_i at a point between a and b (mean value
// theorem; x is convex), so A lies in J(x) and f(a) = f(b) gives a = b.
bool one_to_one_on_uncached(const certified_table& t, const rinterval (&x)[2]) {
    const jacobian J = jacobian_over(t, x[0], x[1]);
    exact_box b;
    for (int i = 0; i < 2; ++i) {
        b.lo[i] = x[i].lo;
        b.hi[i] = x[i].hi;
    }
    if (!smooth(t, b, J)) return false;
    if (regular(J)) return true;
    hessian H;
    if (!has_hessian(t) || !hessian_over(t, x[0], x[1], H)) return false;
    const rinterval m[2] = {r_point(r_mid(x[0])), r_point(r_mid(x[1]))};
    const jacobian Jm = jacobian_over(t, m[0], m[1]);
    return bounded(Jm) && regular(J, H, Jm, x[0] - m[0], x[1] - m[1]);
}

// one_to_one_on_uncached, remembered for the last few boxes of the thread: a
// test asks it of a cluster's hull several times (whether the hull can be
// kept as it is, whether it is regular, the brief test). The answer depends
// on the box and the table's program only (held, so that its address is not
// reused by another program meanwhile).
bool one_to_one_on(const certified_table& t, const rinterval (&x)[2]) {
    if (!t.program || !x[0].defined || !x[1].defined) return one_to_one_on_uncached(t, x);
    struct remembered {
        double bounds[4];
        bool answer;
    };
    struct thread_memo {
        std::shared_ptr<const rigorous_program> program;
        remembered entries[8];
        unsigned size = 0, next = 0;
    };
    thread_local thread_memo memo;
    if (memo.program != t.program) {
        memo.program = t.program;
        memo.size = memo.next = 0;
    }
    const double bounds[4] = {x[0].lo, x[0].hi, x[1].lo, x[1].hi};
    for (unsigned i = 0; i < memo.size; ++i)
        if (std::memcmp(memo.entries[i].bounds, bounds, sizeof bounds) == 0) return memo.entries[i].answer;
    const bool answer = one_to_one_on_uncached(t, x);
    remembered& e = memo.entries[memo.next];
    std::memcpy(e.bounds, bounds, sizeof bounds);
    e.answer = answer;
    memo.next = (memo.next + 1) % 8;
    if (memo.size < 8) ++memo.size;
    return answer;
}

bool piece_values::one_to_one(const certified_table& t) const {
    if (injective < 0) injective = one_to_one_on(t, x0) ? 1 : 0;
    return injective == 1;
}

// An approximate solution s of f(s) = target by Newton's method in doubles,
// from s, staying inside `within`; false when it leaves it or fails. Only a
// guess: what is claimed about it is proved by a Krawczyk test after.
bool approximate_solution(const certified_table& t, const double (&target)[2], double (&s)[2],
                          const exact_box& within) {
    for (int it = 0; it < 8; ++it) {
        const rinterval p[2] = {r_point(s[0]), r_point(s[1])};
        const jacobian J = jacobian_over(t, p[0], p[1]);
        rinterval fp[2];
        detail::evaluate(t, 0, 2, p[0], p[1], fp);
        const rinterval &f0 = fp[0], &f1 = fp[1];
        if (!bounded(J) || !bounded(f0) || !bounded(f1)) return false;
        const double a = r_mid(J.j[0]), b = r_mid(J.j[1]), c = r_mid(J.j[2]), d = r_mid(J.j[3]);
        const double det = a * d - b * c;
        if (!std::isfinite(det) || det == 0) return false;
        const double r0 = r_mid(f0) - target[0], r1 = r_mid(f1) - target[1];
        const double step0 = (d * r0 - b * r1) / det, step1 = (a * r1 - c * r0) / det;
        s[0] -= step0;
        s[1] -= step1;
        if (!(s[0] >= within.lo[0] && s[0] <= within.hi[0] && s[1] >= within.lo[1] && s[1] <= within.hi[1]))
            return false;
        if (std::fabs(step0) + std::fabs(step1) <= 1e-13 * (std::fabs(s[0]) + std::fabs(s[1]) + 1e-300)) break;
    }
    return true;
}

// A solution of f(x) = y in the box u for every y in the box `values`:
// Krawczyk's test on a small box around an approximate solution, inside u.
// With `proof`, its point_box and matrix are set.
bool solution_in(const certified_table& t, const rinterval (&u)[2], const rinterval (&values)[2],
                 cluster_proof* proof = nullptr) {
    exact_box ub;
    for (int i = 0; i < 2; ++i) {
        ub.lo[i] = u[i].lo;
        ub.hi[i] = u[i].hi;
    }
    const double target[2] = {r_mid(values[0]), r_mid(values[1])};
    double s[2] = {r_mid(u[0]), r_mid(u[1])};
    if (!approximate_solution(t, target, s, ub)) return false;
    piece_values pv;  // the values only: no centred form
    pv.y.v[0] = values[0];
    pv.y.v[1] = values[1];
    rinterval x[2];
    for (int i = 0; i < 2; ++i) {
        const double rad = 1e-9 * (std::fabs(s[i]) + (ub.hi[i] - ub.lo[i])) + 1e-300;
        x[i] = r_intersect(r_hull(s[i] - rad, s[i] + rad), u[i]);
        if (r_is_empty(x[i])) return false;
    }
    const std::vector<exact_box> only{ub};
    const std::vector<detail::kept_box> no_members;
    cluster_proof found;
    if (!krawczyk(t, room{ub, only, 0, no_members}, x, pv, 3, true, proof ? &found : nullptr)) return false;
    if (proof) {
        proof->point_box = found.box;
        for (int i = 0; i < 4; ++i) proof->matrix[i] = found.matrix[i];
    }
    return true;
}

// Exactly one solution of f(x) = f(x0) in the cluster for every x0 in the
// piece X0, given that every solution in the cluster lies in the box h, by
// Brouwer's degree. Let U be h grown a little, inside the domain and meeting
// no other cluster's hull. No point of U's boundary is a solution for any
// value of f(X0): it lies outside every cluster's hull, and every solution in
// the domain lies in one. So deg(f, U, y) is the same for every y in the
// connected set f(X0) (f continuous on X0). With f one-to-one on U and J
// regular there, deg(f, U, y) is sign(det J) at the one solution if there is
// one, 0 if there is none: a solution in U for the single value f(m0), m0
// the piece's midpoint, gives exactly one for every value of f(X0).
// With `proof`, the degree proof is set there.
bool one_by_degree(const certified_table& t, const room& r, const rinterval (&h)[2], const piece_values& v,
                   cluster_proof* proof = nullptr) {
    if (!v.centred) return false;
    rinterval u[2];
    for (int i = 0; i < 2; ++i) {
        const double grow = 0x1p-30 * (h[i].hi - h[i].lo) + 0x1p-40 * (std::fabs(h[i].lo) + std::fabs(h[i].hi));
        u[i] = r_hull(h[i].lo - grow, h[i].hi + grow);
        if (!(u[i].lo < h[i].lo && u[i].hi > h[i].hi)) return false;
    }
    if (!r.admits(u) || !one_to_one_on(t, u)) return false;
    if (!solution_in(t, u, v.fm0, proof)) return false;
    if (proof) {
        proof->kind = proof_kind::degree;
        for (int i = 0; i < 2; ++i) {
            proof->box.lo[i] = u[i].lo;
            proof->box.hi[i] = u[i].hi;
            proof->inner.lo[i] = h[i].lo;
            proof->inner.hi[i] = h[i].hi;
            proof->point[i] = v.m0[i].lo;
        }
    }
    return true;
}

enum class count { none, one, unknown };

// The cluster holds exactly one solution for every value of the part `pv` of
// the piece: its kept boxes are cut `levels` times more and the parts that
// hold no solution for these values dropped; on what remains, contracted by
// Krawczyk's operator, Krawczyk's test. With `proofs`, the proof made is added
// there for the part's values.
bool one_for(const certified_table& t, const room& r, const piece_values& pv, int levels,
             std::vector<cluster_proof>* proofs) {
    if (!pv.centred) return false;
    const detail::piece_forms pf = forms_of_piece(t, pv);
    exact_box h;
    if (!detail::refined_hull(t, r.members, pv.y, &pf, levels, r.cache, h)) return false;
    rinterval x[2] = {detail::component(h, 0), detail::component(h, 1)};
    cluster_proof proof;
    if (!(contract(t, x, pv, 2) && krawczyk(t, r, x, pv, 4, true, proofs ? &proof : nullptr))) return false;
    if (proofs) {
        proof.whole_piece = false;
        for (int i = 0; i < 2; ++i) {
            proof.part.lo[i] = pv.x0[i].lo;
            proof.part.hi[i] = pv.x0[i].hi;
        }
        proofs->push_back(proof);
    }
    return true;
}

// The values of a part of the piece proved: for all of it at once, or else,
// down to `depth` more cuts, for each of its four quarters (the values of a
// part are those of its quarters). The proof box of a quarter is smaller than
// its part's, so the second-order terms that defeat the part shrink.
bool by_parts(const certified_table& t, const room& r, const exact_box& part, int depth, int levels,
              std::vector<cluster_proof>* proofs) {
    const piece_values pv = values_of_piece(t, part);
    if (!pv.centred) return false;
    if (one_for(t, r, pv, levels, proofs)) return true;
    if (depth == 0) return false;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            exact_box quarter = part;
            const int at[2] = {i, j};
            for (int a = 0; a < 2; ++a) {
                const double m = part.lo[a] * 0.5 + part.hi[a] * 0.5;
                if (!(part.lo[a] < m && m < part.hi[a])) return false;
                (at[a] == 0 ? quarter.hi[a] : quarter.lo[a]) = m;
            }
            if (!by_parts(t, r, quarter, depth - 1, levels + 1, proofs)) return false;
        }
    return true;
}

// The piece's own values failed the tests: its quarters, on the pieces no
// wider than the table's thorough_width, and, in a cluster of at most 16
// members, theirs and theirs again. Each part walks all the cluster's members
// down two levels or more: on the arm, whose clusters there hold more,
// quarters of quarters cost 8% of the run's time for 0.025% of its domain;
// near poles, where the clusters are small and the second-order terms large,
// they prove much more (x/y and x + y on [-1, 1]^2 at 0.05: 74.8% grey
// against 69.1% with quarters alone). With `proofs`, one proof per part is
// added there.
bool one_by_parts(const certified_table& t, const room& r, const piece_values& v,
                  std::vector<cluster_proof>* proofs) {
    if (!v.centred || std::fmax(v.x0[0].hi - v.x0[0].lo, v.x0[1].hi - v.x0[1].lo) > t.thorough_width) return false;
    const int depth = r.members.size() <= 16 ? 2 : 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            exact_box quarter;
            const int at[2] = {i, j};
            for (int a = 0; a < 2; ++a) {
                const double lo = v.x0[a].lo, hi = v.x0[a].hi, m = lo * 0.5 + hi * 0.5;
                if (!(lo < m && m < hi)) return false;
                quarter.lo[a] = at[a] == 0 ? lo : m;
                quarter.hi[a] = at[a] == 0 ? m : hi;
            }
            if (!by_parts(t, r, quarter, depth, 2, proofs)) return false;
        }
    return true;
}

// The cluster holds the piece X0 (its hull holds X0): every x0 in X0 is a
// solution of f(x) = f(x0) in it, so one-to-one on its hull, it holds exactly
// one. The hull's box holds X0, so that cannot be shown when f is not shown
// one-to-one on X0 itself: tested first, once per piece.
bool holds_piece(const room& r, const piece_values& v) {
    for (int i = 0; i < 2; ++i)
        if (v.x0[i].lo < r.own().lo[i] || v.x0[i].hi > r.own().hi[i]) return false;
    return true;
}

// A one-to-one proof on the box b, when asked for.
bool one_to_one_proof(const rinterval (&b)[2], cluster_proof* proof) {
    if (proof) {
        proof->kind = proof_kind::one_to_one;
        for (int i = 0; i < 2; ++i) {
            proof->box.lo[i] = b[i].lo;
            proof->box.hi[i] = b[i].hi;
        }
    }
    return true;
}

// The brief tests on the cluster's whole hull: exactly one solution for
// every value of the piece. With `proof`, the proof is set there.
bool one_on_whole(const certified_table& t, const room& r, const piece_values& v, cluster_proof* proof = nullptr) {
    const rinterval whole[2] = {detail::component(r.own(), 0), detail::component(r.own(), 1)};
    if (holds_piece(r, v)) return v.one_to_one(t) && one_to_one_on(t, whole) && one_to_one_proof(whole, proof);
    return one_by_degree(t, r, whole, v, proof) || krawczyk(t, r, whole, v, 2, true, proof);
}

// The piece's own cluster (holds_piece) holds exactly one solution for every
// value of the piece when its solutions all lie in a box B around the piece
// on which f is one-to-one: the members inside B need nothing, the others
// must narrow into B (or to nothing). B is the piece grown by its width, then
// by a quarter of it. On the pieces no wider than the table's thorough_width,
// whose halves the paving will not test again, B is also the hull of all the
// members narrowed, unless the cluster reaches beyond 4 widths of the piece:
// there it mostly holds the solutions of the other side of a singular curve
// too, and narrowing cannot take them out.
bool own_one(const certified_table& t, const room& r, const piece_values& v, cluster_proof* proof = nullptr) {
    if (!v.one_to_one(t)) return false;
    // Each member narrowed once, when first needed (the boxes B below ask
    // for the same members).
    struct narrowed_member {
        bool known = false, holds = false;
        rinterval x[2];
    };
    std::vector<narrowed_member> narrowed(r.members.size());
    const auto narrowed_box = [&](std::size_t k) -> const narrowed_member& {
        narrowed_member& m = narrowed[k];
        if (!m.known) {
            m.known = true;
            m.holds = narrow(t, r.members[k], v, m.x);
        }
        return m;
    };
    for (const double grow : {1.0, 0.25}) {
        rinterval b[2];
        for (int i = 0; i < 2; ++i) {
            const double e = grow * (v.x0[i].hi - v.x0[i].lo);
            b[i] = r_intersect(r_hull(v.x0[i].lo - e, v.x0[i].hi + e), detail::component(r.domain, i));
        }
        if (!one_to_one_on(t, b)) continue;
        bool inside = true;
        for (std::size_t k = 0; k < r.members.size(); ++k) {
            const detail::kept_box& m = r.members[k];
            const rinterval x[2] = {detail::component(m.b, 0), detail::component(m.b, 1)};
            if (r_subset(x[0], b[0]) && r_subset(x[1], b[1])) continue;
            const narrowed_member& n = narrowed_box(k);
            if (!n.holds) continue;
            if (!(r_subset(n.x[0], b[0]) && r_subset(n.x[1], b[1]))) {
                inside = false;
                break;
            }
        }
        if (inside) return one_to_one_proof(b, proof);
    }
    if (std::fmax(v.x0[0].hi - v.x0[0].lo, v.x0[1].hi - v.x0[1].lo) > t.thorough_width) return false;
    for (int i = 0; i < 2; ++i) {
        const double reach = 4 * (v.x0[i].hi - v.x0[i].lo);
        if (v.x0[i].lo - r.own().lo[i] > reach || r.own().hi[i] - v.x0[i].hi > reach) return false;
    }
    rinterval hull[2] = {r_empty(), r_empty()};
    for (std::size_t k = 0; k < r.members.size(); ++k) {
        const narrowed_member& n = narrowed_box(k);
        if (!n.holds) continue;
        hull[0] = r_hull(hull[0], n.x[0]);
        hull[1] = r_hull(hull[1], n.x[1]);
    }
    return !r_is_empty(hull[0]) && one_to_one_on(t, hull) && one_to_one_proof(hull, proof);
}

// How many solutions of f(x) = f(x0) the cluster holds, the same for every x0
// in X0, when that is proved. With `regular_only`, proves instead that the
// Jacobian is regular wherever a solution can be (one: regular; unknown: not
// proved). With `proofs`, the proofs of a cluster that holds one are added
// there (several when it is proved part by part).
count solutions_in(const certified_table& t, const room& r, const piece_values& v, bool regular_only,
                   std::vector<cluster_proof>* proofs = nullptr) {
    cluster_proof one;
    cluster_proof* const proof = proofs ? &one : nullptr;
    const auto proved = [&] {
        if (proofs) proofs->push_back(one);
        return count::one;
    };
    if (!regular_only && one_on_whole(t, r, v, proof)) return proved();
    if (holds_piece(r, v)) {
        if (!regular_only) {
            if (own_one(t, r, v, proof)) return proved();
            // Parts cannot take out the solutions of another sheet that the
            // cluster holds: those it mostly holds when it reaches far, or
            // when f is not one-to-one even on the piece grown by a quarter
            // (a singular curve runs close by).
            for (int i = 0; i < 2; ++i) {
                const double reach = 4 * (v.x0[i].hi - v.x0[i].lo);
                if (v.x0[i].lo - r.own().lo[i] > reach || r.own().hi[i] - v.x0[i].hi > reach) return count::unknown;
            }
            rinterval near[2];
            for (int i = 0; i < 2; ++i) {
                const double e = 0.25 * (v.x0[i].hi - v.x0[i].lo);
                near[i] = r_intersect(r_hull(v.x0[i].lo - e, v.x0[i].hi + e), detail::component(r.domain, i));
            }
            return one_to_one_on(t, near) && one_by_parts(t, r, v, proofs) ? count::one : count::unknown;
        }
        // Regular wherever a solution can be: on the whole hull, or on a box
        // that holds them all.
        const rinterval whole[2] = {detail::component(r.own(), 0), detail::component(r.own(), 1)};
        return (v.one_to_one(t) && one_to_one_on(t, whole)) || own_one(t, r, v) ? count::one : count::unknown;
    }
    const auto on_boundary = [&r](const rinterval (&x)[2]) {
        for (int i = 0; i < 2; ++i)
            if (x[i].lo <= r.domain.lo[i] || x[i].hi >= r.domain.hi[i]) return true;
        return false;
    };
    // Where the cluster's solutions lie: the hull of its boxes narrowed. The
    // members on the domain's boundary first: when one of them still reaches
    // it once narrowed, the hull will, and the tests below give up.
    rinterval hull[2] = {r_empty(), r_empty()};
    for (const bool boundary : {true, false})
        for (const detail::kept_box& b : r.members) {
            const rinterval box[2] = {detail::component(b.b, 0), detail::component(b.b, 1)};
            if (on_boundary(box) != boundary) continue;
            rinterval x[2];
            if (!narrow(t, b, v, x)) continue;
            if (!regular_only && on_boundary(x)) return count::unknown;
            hull[0] = r_hull(hull[0], x[0]);
            hull[1] = r_hull(hull[1], x[1]);
        }
    if (r_is_empty(hull[0])) return count::none;
    if (regular_only) return one_to_one_on(t, hull) ? count::one : count::unknown;
    // Solutions that reach the domain's boundary: mostly some values of the
    // piece have their preimage in the cluster and others have it beyond the
    // boundary, so nothing is proved, and the paving cuts the piece anyway.
    if (on_boundary(hull)) return count::unknown;
    if (one_to_one_on(t, hull) && one_by_degree(t, r, hull, v, proof)) return proved();
    if (krawczyk(t, r, hull, v, 4, true, proof)) return proved();
    return one_by_parts(t, r, v, proofs) ? count::one : count::unknown;
}

}  // namespace

int certified_degree_2d(const certified_table& t, const box& domain, const box& y0, double w, certified_cache* cache) {
    return certified_test_2d(t, domain, y0, w, nullptr, cache).degree;
}

certified_outcome certified_test_2d(const certified_table& t, const box& domain, const box& y0, double w,
                                    const certified_notes* parent, certified_cache* cache,
                                    claim_recorder* recorder) {
    const fp_faults_kept flags;
    const exact_box x0 = detail::exact_of(y0, 2), d = detail::exact_of(domain, 2);
    const certified_notes* from = parent && parent->applies_to(t, d, x0, 2) ? parent : nullptr;
    // A recorded test builds its exclusion on its parent's.
    if (recorder && from && !from->exclusion) from = nullptr;
    const piece_values v = values_of_piece(t, x0, from);
    // f defined nowhere on the piece: its image is empty and has no preimage.
    if (detail::empty(v.y, 2)) return {0, nullptr};
    // Nothing is proved for this piece: its parts start from what its own
    // parent handed down, which holds for them too.
    if (!detail::defined(v.y, 2)) return {-1, from ? from->shared_from_this() : nullptr};
    if (recorder) recorder->start(x0, detail::box_of(v.y, 2), from ? from->exclusion : nullptr);
    const detail::piece_forms p = forms_of_piece(t, v);
    const detail::piece_clusters c = detail::clusters_of(t, d, from, v.y, &p, w, cache, recorder);
    // Every cluster is tested, also after one that is not proved: what is
    // proved for this piece's values holds for its parts', which need not
    // prove it again.
    std::vector<char> status(c.hulls.size());
    std::vector<std::vector<cluster_proof>> proofs(recorder ? c.hulls.size() : 0);
    bool proved = true;
    int degree = 0;
    for (std::size_t i = 0; i < c.hulls.size(); ++i) {
        std::vector<cluster_proof> made;
        const count n = c.proved[i] ? count::one
                                    : solutions_in(t, room{d, c.hulls, i, c.members[i], cache}, v, false,
                                                   recorder ? &made : nullptr);
        status[i] = n == count::one ? 1 : n == count::none ? 0 : -1;
        proved = proved && n != count::unknown;
        if (n != count::one) continue;
        ++degree;
        if (!recorder) continue;
        proofs[i] = c.proved[i] ? c.proofs[i] : std::move(made);
        recorder->cluster({c.hulls[i], proofs[i]});
    }
    if (proved) return {degree, nullptr};
    return {-1, detail::notes_of(t, d, x0, v.y, c, status, proofs, recorder ? recorder->exclusion() : nullptr)};
}

small_box_check certified_check_small_box_2d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache, const certified_notes* parent) {
    const fp_faults_kept flags;
    const exact_box x0 = detail::exact_of(s, 2), d = detail::exact_of(domain, 2);
    const certified_notes* from = parent && parent->applies_to(t, d, x0, 2) ? parent : nullptr;
    const piece_values v = values_of_piece(t, x0, from);
    if (detail::empty(v.y, 2)) return {0, 0};
    if (!detail::defined(v.y, 2)) return {-1, -1};
    const detail::piece_forms p = forms_of_piece(t, v);
    // Only regularity is asked: a region whose hull f is one-to-one on is
    // regular wherever its solutions are, without its members walked down.
    const detail::piece_clusters c = detail::clusters_of(t, d, from, v.y, &p, w, cache, nullptr, [&](const exact_box& h) {
        const rinterval hull[2] = {detail::component(h, 0), detail::component(h, 1)};
        return one_to_one_on(t, hull);
    });
    int passed = 0;
    for (std::size_t i = 0; i < c.hulls.size(); ++i) {
        // Proved for all the values of a piece holding s: one solution, where
        // J is regular (the tests that prove it show that).
        if (c.proved[i]) {
            ++passed;
            continue;
        }
        const room r{d, c.hulls, i, c.members[i], cache};
        // Regular over the whole cluster, or else wherever a solution can be.
        const rinterval whole[2] = {detail::component(c.hulls[i], 0), detail::component(c.hulls[i], 1)};
        if (!one_to_one_on(t, whole) && solutions_in(t, r, v, true) == count::unknown) return {-1, -1};
        // `passed` counts the clusters that the brief tests on the whole prove.
        if (one_on_whole(t, r, v)) ++passed;
    }
    return {passed, static_cast<int>(c.hulls.size())};
}

}  // namespace quorvane

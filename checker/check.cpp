#include "checker/check.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "checker/evaluate.h"
#include "checker/json_line.h"

namespace quorvane::check {

namespace {

// ---- Boxes of doubles and the bisection rule ---------------------------------------

struct cbox {
    double lo[2] = {0, 0};
    double hi[2] = {0, 0};
};

// The rule every tree is built by (the file's first line states it): the
// widest component by hi - lo in doubles (the first on ties), cut at
// lo * 0.5 + hi * 0.5 in doubles; no cut unless that is strictly inside.
bool cut(const cbox& b, int n, cbox& lower, cbox& upper) {
    const int i = n == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
    const double m = b.lo[i] * 0.5 + b.hi[i] * 0.5;
    if (!(b.lo[i] < m && m < b.hi[i])) return false;
    lower = upper = b;
    lower.hi[i] = m;
    upper.lo[i] = m;
    return true;
}

bool proper(const cbox& b, int n) {
    for (int i = 0; i < n; ++i)
        if (!(b.lo[i] <= b.hi[i])) return false;
    return true;
}

bool inside(const cbox& a, const cbox& b, int n) {
    for (int i = 0; i < n; ++i)
        if (a.lo[i] < b.lo[i] || a.hi[i] > b.hi[i]) return false;
    return true;
}

// The 2 x 2 matrix (row by row) has determinant 0, exactly.
bool singular(const double (&matrix)[4]) {
    number p, q, det;
    const number r[4] = {number(matrix[0]), number(matrix[1]), number(matrix[2]), number(matrix[3])};
    arf_mul(p.get(), r[0].get(), r[3].get(), ARF_PREC_EXACT, ARF_RND_DOWN);
    arf_mul(q.get(), r[1].get(), r[2].get(), ARF_PREC_EXACT, ARF_RND_DOWN);
    arf_sub(det.get(), p.get(), q.get(), ARF_PREC_EXACT, ARF_RND_DOWN);
    return arf_is_zero(det.get()) != 0;
}

// a inside the interior of b.
bool strictly_inside(const cbox& a, const cbox& b, int n) {
    for (int i = 0; i < n; ++i)
        if (!(b.lo[i] < a.lo[i] && a.hi[i] < b.hi[i])) return false;
    return true;
}

// Closed boxes: a shared face or corner meets.
bool meet(const cbox& a, const cbox& b, int n) {
    for (int i = 0; i < n; ++i)
        if (a.hi[i] < b.lo[i] || b.hi[i] < a.lo[i]) return false;
    return true;
}

std::string number_text(double v) {
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

std::string box_text(const cbox& b, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
        if (i) t += " x ";
        t += '[';
        t += number_text(b.lo[i]);
        t += ", ";
        t += number_text(b.hi[i]);
        t += ']';
    }
    return t;
}

void to_ivals(const cbox& b, ival (&x)[2]) {
    x[0] = make_ival(b.lo[0], b.hi[0]);
    x[1] = make_ival(b.lo[1], b.hi[1]);
}

double mid(double lo, double hi) {
    const double m = lo * 0.5 + hi * 0.5;
    return std::clamp(m, lo, hi);
}

// The quarters of b (halves in one dimension) at the midpoints; false when b
// is too narrow for that.
bool quarters(const cbox& b, int n, std::vector<cbox>& out) {
    out.clear();
    out.push_back(b);
    for (int i = 0; i < n; ++i) {
        const double m = b.lo[i] * 0.5 + b.hi[i] * 0.5;
        if (!(b.lo[i] < m && m < b.hi[i])) return false;
        const std::size_t k = out.size();
        for (std::size_t j = 0; j < k; ++j) {
            cbox upper = out[j];
            out[j].hi[i] = m;
            upper.lo[i] = m;
            out.push_back(upper);
        }
    }
    return true;
}

// ---- The file's lines ---------------------------------------------------------------

// How a proof shows that its box holds exactly one solution for every value
// of its part (degree/certified/certificate.h, proof_kind).
enum class kind_of_proof { krawczyk, one_to_one, degree };

struct proof_data {
    kind_of_proof kind = kind_of_proof::krawczyk;
    cbox box;
    double matrix[4] = {0, 0, 0, 0};
    bool whole = true;
    cbox part;
    cbox inner;              // degree
    double point[2] = {0, 0};  // degree
    cbox point_box;          // degree, two dimensions
};

struct cluster_data {
    cbox region;
    std::vector<proof_data> proofs;
};

struct line_data {
    bool claim = true;  // else an exclusion
    std::size_t line = 0;
    std::uint64_t id = 0;  // exclusions
    cbox piece, image;
    int degree = 0;
    std::optional<std::uint64_t> base;
    std::string tree;
    std::vector<cluster_data> clusters;
};

struct unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const json& member(const json& object, const char* key) {
    const json* v = object.find(key);
    if (!v) throw unreadable(std::string("\"") + key + "\" is missing");
    return *v;
}

double number_of(const json& v, const std::string& what) {
    if (v.t != json::type::number) throw unreadable(what + " is not a number");
    return v.n;
}

cbox box_of(const json& v, int n, const std::string& what) {
    if (v.t != json::type::array || static_cast<int>(v.items.size()) != n)
        throw unreadable(what + " is not a box of " + std::to_string(n) + " component" + (n == 2 ? "s" : ""));
    cbox b;
    for (int i = 0; i < n; ++i) {
        const json& c = v.items[static_cast<std::size_t>(i)];
        if (c.t != json::type::array || c.items.size() != 2)
            throw unreadable(what + ": a component is not a pair [lower, upper]");
        b.lo[i] = number_of(c.items[0], what);
        b.hi[i] = number_of(c.items[1], what);
    }
    return b;
}

proof_data proof_of(const json& v, int n, const std::string& what, bool whole) {
    proof_data p;
    p.whole = whole;
    if (const json* k = v.find("kind")) {
        if (k->t != json::type::string) throw unreadable(what + " kind is not a string");
        if (k->s == "one-to-one")
            p.kind = kind_of_proof::one_to_one;
        else if (k->s == "degree")
            p.kind = kind_of_proof::degree;
        else if (k->s != "krawczyk")
            throw unreadable(what + " kind \"" + k->s + "\" is not one of krawczyk, one-to-one, degree");
    }
    p.box = box_of(member(v, "box"), n, what + " box");
    if (p.kind == kind_of_proof::degree) {
        p.inner = box_of(member(v, "inner"), n, what + " inner");
        const json& pt = member(v, "point");
        if (pt.t != json::type::array || static_cast<int>(pt.items.size()) != n)
            throw unreadable(what + " point is not a point of " + std::to_string(n) + " coordinate" + (n == 2 ? "s" : ""));
        for (int i = 0; i < n; ++i) p.point[i] = number_of(pt.items[static_cast<std::size_t>(i)], what + " point");
        if (n == 2) p.point_box = box_of(member(v, "point_box"), n, what + " point_box");
    }
    if (n == 2 && p.kind != kind_of_proof::one_to_one) {
        const json& m = member(v, "matrix");
        if (m.t != json::type::array || m.items.size() != 2)
            throw unreadable(what + " matrix is not a 2 x 2 matrix");
        for (int r = 0; r < 2; ++r) {
            const json& row = m.items[static_cast<std::size_t>(r)];
            if (row.t != json::type::array || row.items.size() != 2)
                throw unreadable(what + " matrix is not a 2 x 2 matrix");
            for (int c = 0; c < 2; ++c) p.matrix[2 * r + c] = number_of(row.items[static_cast<std::size_t>(c)], what + " matrix");
        }
    }
    return p;
}

line_data line_of(const json& v, int n) {
    if (v.t != json::type::object) throw unreadable("not a JSON object");
    line_data d;
    if (const json* e = v.find("exclusion")) {
        d.claim = false;
        const double id = number_of(*e, "\"exclusion\"");
        if (!(id >= 1 && id < 9e15 && id == static_cast<double>(static_cast<std::uint64_t>(id))))
            throw unreadable("\"exclusion\" is not a positive integer");
        d.id = static_cast<std::uint64_t>(id);
    }
    d.piece = box_of(member(v, "piece"), n, "\"piece\"");
    d.image = box_of(member(v, "image"), n, "\"image\"");
    const json& tree = member(v, "tree");
    if (tree.t != json::type::string) throw unreadable("\"tree\" is not a string");
    d.tree = tree.s;
    if (const json* b = v.find("base")) {
        const double id = number_of(*b, "\"base\"");
        if (!(id >= 1 && id < 9e15 && id == static_cast<double>(static_cast<std::uint64_t>(id))))
            throw unreadable("\"base\" is not a positive integer");
        d.base = static_cast<std::uint64_t>(id);
    }
    if (!d.claim) return d;
    const double degree = number_of(member(v, "degree"), "\"degree\"");
    if (!(degree >= -1e6 && degree <= 1e6 && degree == static_cast<double>(static_cast<int>(degree))))
        throw unreadable("\"degree\" is not an integer");
    d.degree = static_cast<int>(degree);
    const json& clusters = member(v, "clusters");
    if (clusters.t != json::type::array) throw unreadable("\"clusters\" is not an array");
    for (std::size_t i = 0; i < clusters.items.size(); ++i) {
        const json& c = clusters.items[i];
        const std::string what = "cluster " + std::to_string(i + 1);
        if (c.t != json::type::object) throw unreadable(what + " is not an object");
        cluster_data cd;
        cd.region = box_of(member(c, "region"), n, what + " region");
        if (const json* parts = c.find("parts")) {
            if (parts->t != json::type::array || parts->items.empty())
                throw unreadable(what + " parts is not a list of parts");
            for (const json& p : parts->items) {
                proof_data pd = proof_of(p, n, what + " part", false);
                pd.part = box_of(member(p, "part"), n, what + " part");
                cd.proofs.push_back(pd);
            }
        } else {
            cd.proofs.push_back(proof_of(c, n, what, true));
        }
        d.clusters.push_back(std::move(cd));
    }
    return d;
}

// ---- Values of a piece ----------------------------------------------------------------

// What the checker knows of the values f(x0), x0 in a box q: a box y that holds
// them; the centred form f(m0) + J(q) (q - m0); Taylor's form f(m0) + J(m0)
// (q - m0) + Q / 2 where the second derivatives are bounded; and, in two
// dimensions, bands of c . f(x0) along the normals c of the sides of f(q).
struct values {
    cbox q;
    ival y[2];
    bool centred = false;
    ival fm0[2], j0[4], d0[2];
    bool taylor = false;
    ival jm0[4], half_q0[2];
    int rows = 0;
    double c[2][2] = {{0, 0}, {0, 0}};
    ival along[2];
};

// The cached knowledge of one leaf's box: its natural image, and its
// first-order form f(m) + J(B) (B - m), ends rounded outward to doubles.
struct leaf_info {
    bool image_known = false;
    bool image_defined = false, image_empty = false;
    double img[2][2] = {{0, 0}, {0, 0}};
    bool forms_known = false;
    bool smooth = false;
    double m[2] = {0, 0};
    double fm[2][2] = {{0, 0}, {0, 0}};
    double j[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
};

struct box_key {
    std::uint64_t v[4];
    bool operator==(const box_key&) const = default;
};

struct box_hash {
    std::size_t operator()(const box_key& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15u;
        for (const std::uint64_t x : k.v) h = (h ^ x) * 0xff51afd7ed558ccdu, h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

box_key key_of(const cbox& b) {
    return {{std::bit_cast<std::uint64_t>(b.lo[0]), std::bit_cast<std::uint64_t>(b.hi[0]),
             std::bit_cast<std::uint64_t>(b.lo[1]), std::bit_cast<std::uint64_t>(b.hi[1])}};
}

ival stored(const double (&v)[2]) { return make_ival(v[0], v[1]); }

void store(const ival& x, double (&v)[2]) { to_doubles(x, v[0], v[1]); }

class checker;

// One thread's evaluation state: scratch space and the leaves it has met.
struct worker {
    explicit worker(const checker& c) : owner(c) {}
    const checker& owner;
    evaluation_space space;
    std::unordered_map<box_key, leaf_info, box_hash> leaves;
};

enum class proof_result { ok, not_smooth, not_contracting, not_inside, singular };

class checker {
public:
    checker(int dimension, const cbox& domain, map_program functions)
        : n_(dimension), domain_(domain), f_(std::move(functions)) {}

    int dimension() const { return n_; }
    const cbox& domain() const { return domain_; }

    // f over x at the given order (f[i] for each component).
    void evaluate(worker& w, const ival (&x)[2], order o, jet (&out)[2]) const { f_.evaluate(x, o, out, w.space); }

    // ---- Values ----

    // The values of q, with y the checker's own enclosure of f(q) (narrowed by
    // `outer` when given, a box known to hold f(q)).
    values values_of(worker& w, const cbox& q, const cbox* outer) const {
        values v;
        v.q = q;
        ival x[2];
        to_ivals(q, x);
        jet over[2];
        evaluate(w, x, order::hessian, over);
        for (int i = 0; i < n_; ++i) v.y[i] = over[i].v;
        const double m0[2] = {mid(q.lo[0], q.hi[0]), n_ == 2 ? mid(q.lo[1], q.hi[1]) : 0.0};
        const ival pm[2] = {point(m0[0]), point(m0[1])};
        jet at[2];
        evaluate(w, pm, order::gradient, at);
        bool smooth = true;
        for (int i = 0; i < n_; ++i) {
            v.fm0[i] = at[i].v;
            v.d0[i] = x[i] - pm[i];
            smooth = smooth && usable(over[i].v) && usable(at[i].v);
            for (int j = 0; j < n_; ++j) {
                v.j0[2 * i + j] = over[i].d[j];
                v.jm0[2 * i + j] = at[i].d[j];
                smooth = smooth && usable(over[i].d[j]) && usable(at[i].d[j]);
            }
        }
        if (smooth) {
            v.centred = true;
            bool second = true;
            for (int i = 0; i < n_; ++i)
                for (int k = 0; k < (n_ == 2 ? 3 : 1); ++k) second = second && usable(over[i].h[k]);
            v.taylor = second;
            for (int i = 0; i < n_; ++i) {
                ival c = v.fm0[i];
                for (int j = 0; j < n_; ++j) c = c + v.j0[2 * i + j] * v.d0[j];
                v.y[i] = narrowest(v.y[i], c);
                if (v.taylor) {
                    v.half_q0[i] = half_quadratic(over[i], v.d0);
                    ival t = v.fm0[i] + v.half_q0[i];
                    for (int j = 0; j < n_; ++j) t = t + v.jm0[2 * i + j] * v.d0[j];
                    v.y[i] = narrowest(v.y[i], t);
                }
            }
        }
        if (outer)
            for (int i = 0; i < n_; ++i) v.y[i] = narrowest(v.y[i], make_ival(outer->lo[i], outer->hi[i]));
        if (n_ == 2 && v.centred) directions(v);
        return v;
    }

    // f(q) lies in the box y: by one enclosure, or by parts of q.
    bool image_inside(worker& w, const cbox& q, const cbox& y, int depth) const {
        const values v = values_of(w, q, nullptr);
        bool inside_y = true;
        for (int i = 0; i < n_; ++i) inside_y = inside_y && subset(v.y[i], make_ival(y.lo[i], y.hi[i]));
        if (inside_y) return true;
        std::vector<cbox> parts;
        if (depth == 0 || !quarters(q, n_, parts)) return false;
        for (const cbox& p : parts)
            if (!image_inside(w, p, y, depth - 1)) return false;
        return true;
    }

    // ---- Exclusion ----

    const leaf_info& info(worker& w, const cbox& b, bool forms) const {
        leaf_info& li = w.leaves[key_of(b)];
        ival x[2];
        if (!li.image_known) {
            to_ivals(b, x);
            jet f[2];
            evaluate(w, x, order::value, f);
            li.image_defined = true;
            for (int i = 0; i < n_; ++i) {
                li.image_empty = li.image_empty || f[i].v.empty;
                li.image_defined = li.image_defined && f[i].v.defined;
                store(f[i].v, li.img[i]);
            }
            li.image_known = true;
        }
        if (forms && !li.forms_known) {
            li.forms_known = true;
            to_ivals(b, x);
            jet over[2], at[2];
            evaluate(w, x, order::gradient, over);
            li.m[0] = mid(b.lo[0], b.hi[0]);
            li.m[1] = n_ == 2 ? mid(b.lo[1], b.hi[1]) : 0.0;
            const ival pm[2] = {point(li.m[0]), point(li.m[1])};
            evaluate(w, pm, order::value, at);
            li.smooth = true;
            for (int i = 0; i < n_; ++i) {
                li.smooth = li.smooth && usable(at[i].v) && usable(over[i].v);
                store(at[i].v, li.fm[i]);
                for (int j = 0; j < n_; ++j) {
                    li.smooth = li.smooth && usable(over[i].d[j]);
                    store(over[i].d[j], li.j[2 * i + j]);
                }
            }
        }
        return li;
    }

    // c . f over the leaf b by its first-order form (li smooth).
    ival band(const leaf_info& li, const cbox& b, double c0, double c1) const {
        const ival cc[2] = {point(c0), point(c1)};
        ival r = cc[0] * stored(li.fm[0]);
        if (n_ == 2) r = r + cc[1] * stored(li.fm[1]);
        for (int j = 0; j < n_; ++j) {
            ival slope = cc[0] * stored(li.j[j]);
            if (n_ == 2) slope = slope + cc[1] * stored(li.j[2 + j]);
            r = r + slope * (make_ival(b.lo[j], b.hi[j]) - point(li.m[j]));
        }
        return r;
    }

    // No x in b has f(x) equal to a value of v.
    bool excluded(worker& w, const cbox& b, const values& v) const {
        const leaf_info& li = info(w, b, false);
        if (li.image_empty) return true;  // f defined nowhere on b
        for (int i = 0; i < n_; ++i)
            if (disjoint(stored(li.img[i]), v.y[i])) return true;
        // An unbounded component (a pole of tan, a division by an interval
        // holding 0): its two sides may both miss the values.
        for (int i = 0; i < n_; ++i) {
            if (std::isfinite(li.img[i][0]) && std::isfinite(li.img[i][1])) continue;
            ival x[2];
            to_ivals(b, x);
            const split_ival s = f_.evaluate_split(x, i);
            bool meets = false;
            for (int k = 0; k < s.count; ++k) meets = meets || !disjoint(s.parts[k], v.y[i]);
            if (!meets) return true;
        }
        if (!li.image_defined) return false;
        const leaf_info& lf = info(w, b, true);
        if (!lf.smooth) return false;
        for (int i = 0; i < n_; ++i)
            if (disjoint(band(lf, b, i == 0, i == 1), v.y[i])) return true;
        if (n_ == 1 || !v.centred) return false;
        for (int k = 0; k < v.rows; ++k)
            if (disjoint(band(lf, b, v.c[k][0], v.c[k][1]), v.along[k])) return true;
        // The normals of the sides of f(b): the rows of the adjugate of J's midpoint.
        const double a = mid(lf.j[0][0], lf.j[0][1]), bb = mid(lf.j[1][0], lf.j[1][1]);
        const double c = mid(lf.j[2][0], lf.j[2][1]), d = mid(lf.j[3][0], lf.j[3][1]);
        const double rows[2][2] = {{d, -bb}, {-c, a}};
        for (const auto& row : rows)
            if (disjoint(band(lf, b, row[0], row[1]), along(v, row[0], row[1]))) return true;
        return false;
    }

    // excluded, or excluded part by part: b cut `depth` more times.
    bool excluded_in_parts(worker& w, const cbox& b, const values& v, int depth) const {
        if (excluded(w, b, v)) return true;
        cbox lower, upper;
        if (depth == 0 || !cut(b, n_, lower, upper)) return false;
        return excluded_in_parts(w, lower, v, depth - 1) && excluded_in_parts(w, upper, v, depth - 1);
    }

    // ---- Existence and uniqueness ----

    // f is one-to-one on the box X: f defined and continuously differentiable
    // there, and f' away from 0 (one dimension) or every matrix of J(X)
    // regular (two): the determinant of J(X)'s entries, each used once, away
    // from 0, or else its mean value form D(m) + grad D(X) (X - m), grad D from
    // the second derivatives. (For a, b in X, f(a) - f(b) = A (a - b) with row
    // i of A the gradient of f_i between them, a matrix of J(X).)
    bool one_to_one(worker& w, const cbox& X) const {
        ival x[2];
        to_ivals(X, x);
        jet over[2];
        evaluate(w, x, order::hessian, over);
        for (int i = 0; i < n_; ++i) {
            if (!usable(over[i].v)) return false;
            for (int j = 0; j < n_; ++j)
                if (!usable(over[i].d[j])) return false;
        }
        if (n_ == 1) return positive(over[0].d[0]) || negative(over[0].d[0]);
        const auto away = [](const ival& d) { return positive(d) || negative(d); };
        const ival& ax = over[0].d[0];
        const ival& ay = over[0].d[1];
        const ival& bx = over[1].d[0];
        const ival& by = over[1].d[1];
        if (away(ax * by - ay * bx)) return true;
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k)
                if (!usable(over[i].h[k])) return false;
        const ival m[2] = {point(mid(X.lo[0], X.hi[0])), point(mid(X.lo[1], X.hi[1]))};
        jet at[2];
        evaluate(w, m, order::gradient, at);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                if (!usable(at[i].d[j])) return false;
        const ival dm = at[0].d[0] * at[1].d[1] - at[0].d[1] * at[1].d[0];
        const ival* a = over[0].h;  // f1: xx, xy, yy
        const ival* b = over[1].h;  // f2
        const ival ddx = a[0] * by + ax * b[1] - a[1] * bx - ay * b[0];
        const ival ddy = a[1] * by + ax * b[2] - a[2] * bx - ay * b[1];
        return away(dm + (ddx * (x[0] - m[0]) + ddy * (x[1] - m[1])));
    }

    // f(x) = f(p) has a solution in X, p a point: Krawczyk's test on the
    // point's box with R (two dimensions); in one dimension, f monotone on X
    // and f(p) strictly between f at X's ends.
    bool solution_for_point(worker& w, const double (&p)[2], const cbox& X, const cbox& point_box,
                            const double (&R)[4]) const {
        cbox at;
        for (int i = 0; i < n_; ++i) at.lo[i] = at.hi[i] = p[i];
        if (n_ == 2) return inside(point_box, X, n_) && krawczyk_holds(w, point_box, R, values_of(w, at, nullptr)) ==
                                                             proof_result::ok;
        const auto f_at = [&](double t) {
            const ival x[2] = {point(t), point(0.0)};
            jet out[2];
            evaluate(w, x, order::value, out);
            return out[0].v;
        };
        const ival fa = f_at(X.lo[0]), fb = f_at(X.hi[0]), fp = f_at(p[0]);
        if (!usable(fa) || !usable(fb) || !usable(fp)) return false;
        return (fa.hi < fp.lo && fp.hi < fb.lo) || (fb.hi < fp.lo && fp.hi < fa.lo);
    }

    // For every value of v, f(x) = f(x0) has exactly one solution in X.
    proof_result proof_holds(worker& w, const cbox& X, const double (&R)[4], const values& v, int depth) const {
        const proof_result r = n_ == 1 ? newton_holds(w, X, v) : krawczyk_holds(w, X, R, v);
        if (r != proof_result::not_inside) return r;
        // The values of the parts of q are narrower: each part proved proves q.
        std::vector<cbox> parts;
        if (depth == 0 || !quarters(v.q, n_, parts)) return r;
        for (const cbox& p : parts) {
            const values vp = values_of(w, p, nullptr);
            if (proof_holds(w, X, R, vp, depth - 1) != proof_result::ok) return r;
        }
        return proof_result::ok;
    }

    // Every solution of f(x) = f(x0), x0 a value of v, in b lies in X (there is
    // none without X).
    bool solutions_within(worker& w, const cbox& b, const values& v, const cbox* X, int depth) const {
        if (X && inside(b, *X, n_)) return true;
        if (excluded(w, b, v)) return true;
        ival x[2];
        to_ivals(b, x);
        if (contract(w, x, v, X)) return true;  // no solution in b, or all in X
        cbox lower, upper;
        if (depth == 0 || !cut(b, n_, lower, upper)) return false;
        return solutions_within(w, lower, v, X, depth - 1) && solutions_within(w, upper, v, X, depth - 1);
    }

private:
    static ival narrowest(const ival& a, const ival& b) {
        const ival both = intersect(a, b);
        if (both.empty) return a.empty ? a : both;
        return both;
    }

    // (Hxx d0^2 + Hyy d1^2) / 2 + Hxy d0 d1 (in one dimension Hxx d0^2 / 2).
    ival half_quadratic(const jet& f, const ival (&d)[2]) const {
        if (n_ == 1) return point(0.5) * (f.h[0] * sqr(d[0]));
        return point(0.5) * (f.h[0] * sqr(d[0]) + f.h[2] * sqr(d[1])) + f.h[1] * (d[0] * d[1]);
    }

    // c . f(x0) for the values of v.
    ival along(const values& v, double c0, double c1) const {
        const ival cc[2] = {point(c0), point(c1)};
        ival e = cc[0] * v.y[0] + cc[1] * v.y[1];
        if (!v.centred) return e;
        const auto form = [&](const ival (&J)[4]) {
            return (cc[0] * v.fm0[0] + cc[1] * v.fm0[1]) + ((cc[0] * J[0] + cc[1] * J[2]) * v.d0[0] +
                                                            (cc[0] * J[1] + cc[1] * J[3]) * v.d0[1]);
        };
        e = narrowest(e, form(v.j0));
        if (v.taylor) e = narrowest(e, form(v.jm0) + (cc[0] * v.half_q0[0] + cc[1] * v.half_q0[1]));
        return e;
    }

    // The normals of the sides of f(q): rows of the adjugate of J(m0)'s midpoint.
    void directions(values& v) const {
        const auto m = [](const ival& x) {
            double lo, hi;
            to_doubles(x, lo, hi);
            return mid(lo, hi);
        };
        const double a = m(v.jm0[0]), b = m(v.jm0[1]), c = m(v.jm0[2]), d = m(v.jm0[3]);
        const double rows[2][2] = {{d, -b}, {-c, a}};
        for (int k = 0; k < 2; ++k) {
            v.c[k][0] = rows[k][0];
            v.c[k][1] = rows[k][1];
            v.along[k] = along(v, rows[k][0], rows[k][1]);
        }
        v.rows = 2;
    }

    // f(m) - f(x0) for the values of v, premultiplied by row i of R (two
    // dimensions) or alone (one): by y, and by the centred and Taylor forms.
    ival residual(const ival (&fm)[2], const ival (&R)[4], int i, const values& v) const {
        const auto times = [&](const ival& p, const ival& q) {
            return n_ == 1 ? p : R[2 * i] * p + R[2 * i + 1] * q;
        };
        ival r = times(fm[0] - v.y[0], fm[1] - v.y[1]);
        if (!v.centred) return r;
        const ival s0 = fm[0] - v.fm0[0], s1 = n_ == 2 ? fm[1] - v.fm0[1] : point(0.0);
        const auto form = [&](const ival (&J)[4]) {
            if (n_ == 1) return s0 - J[0] * v.d0[0];
            const ival p0 = times(J[0], J[2]), p1 = times(J[1], J[3]);
            return times(s0, s1) - (p0 * v.d0[0] + p1 * v.d0[1]);
        };
        r = narrowest(r, form(v.j0));
        if (v.taylor) {
            const ival hq = n_ == 1 ? v.half_q0[0] : times(v.half_q0[0], v.half_q0[1]);
            r = narrowest(r, form(v.jm0) - hq);
        }
        return r;
    }

    // Krawczyk's operator over x with matrix R:
    //   K = m - R (f(m) - f(x0)) + (I - R J(x)) (x - m)
    // and, with the second derivatives, (I - R J(m)) (x - m) - R Q(x) / 2 for
    // the last term. `unique`: the spectral radius of |I - R J(x)| is below 1.
    // False when f is not smooth on x.
    bool krawczyk_image(worker& w, const ival (&x)[2], const ival (&R)[4], const values& v, bool second, ival (&k)[2],
                        bool& unique) const {
        jet over[2], at[2];
        evaluate(w, x, second ? order::hessian : order::gradient, over);
        for (int i = 0; i < 2; ++i) {
            if (!usable(over[i].v)) return false;
            for (int j = 0; j < 2; ++j)
                if (!usable(over[i].d[j])) return false;
        }
        const ival m[2] = {point(midpoint(x[0])), point(midpoint(x[1]))};
        evaluate(w, m, second ? order::gradient : order::value, at);
        const ival fm[2] = {at[0].v, at[1].v};
        if (!usable(fm[0]) || !usable(fm[1])) return false;
        const ival one = point(1.0), zero = point(0.0);
        const auto times = [&](int row, const ival& p, const ival& q) { return R[2 * row] * p + R[2 * row + 1] * q; };
        const ival M[4] = {one - times(0, over[0].d[0], over[1].d[0]), zero - times(0, over[0].d[1], over[1].d[1]),
                           zero - times(1, over[0].d[0], over[1].d[0]), one - times(1, over[0].d[1], over[1].d[1])};
        unique = contracting(M);
        const ival dx[2] = {x[0] - m[0], x[1] - m[1]};
        bool taylor = second;
        ival hq[2];
        if (taylor)
            for (int i = 0; i < 2; ++i) {
                taylor = taylor && usable(over[i].h[0]) && usable(over[i].h[1]) && usable(over[i].h[2]) &&
                         usable(at[i].d[0]) && usable(at[i].d[1]);
                if (taylor) hq[i] = half_quadratic(over[i], dx);
            }
        for (int i = 0; i < 2; ++i) {
            ival step = M[2 * i] * dx[0] + M[2 * i + 1] * dx[1];
            if (taylor) {
                const ival n0 = (i == 0 ? one : zero) - times(i, at[0].d[0], at[1].d[0]);
                const ival n1 = (i == 1 ? one : zero) - times(i, at[0].d[1], at[1].d[1]);
                step = narrowest(step, n0 * dx[0] + n1 * dx[1] - times(i, hq[0], hq[1]));
            }
            k[i] = m[i] - residual(fm, R, i, v) + step;
        }
        return true;
    }

    // The spectral radius of the non-negative matrix |M| is below 1:
    // a < 1, d < 1 and (1 - a)(1 - d) > b c, with outward rounding.
    static bool contracting(const ival (&M)[4]) {
        const number a = magnitude(M[0]), b = magnitude(M[1]), c = magnitude(M[2]), d = magnitude(M[3]);
        const number one(1.0);
        if (!(a < one && d < one)) return false;
        const ival left = (point(1.0) - point(a)) * (point(1.0) - point(d));
        const ival right = point(b) * point(c);
        return right.hi < left.lo;
    }

    proof_result krawczyk_holds(worker& w, const cbox& X, const double (&matrix)[4], const values& v) const {
        // R must be regular (the test below would fail anyway; this names why).
        if (singular(matrix)) return proof_result::singular;
        const ival R[4] = {point(matrix[0]), point(matrix[1]), point(matrix[2]), point(matrix[3])};
        ival x[2];
        to_ivals(X, x);
        proof_result worst = proof_result::not_smooth;
        for (const bool second : {false, true}) {
            ival k[2];
            bool unique = false;
            if (!krawczyk_image(w, x, R, v, second, k, unique)) return proof_result::not_smooth;
            // R regular (above) and f one-to-one on X give uniqueness too.
            if (!unique && !one_to_one(w, X)) return proof_result::not_contracting;
            if (subset(k[0], x[0]) && subset(k[1], x[1])) return proof_result::ok;
            worst = proof_result::not_inside;
        }
        return worst;
    }

    // Interval Newton in one dimension: f defined and f' away from 0 on X
    // (one solution at most), and N = m - (f(m) - f(x0)) / f'(X) inside X (one
    // at least: with f' > 0 and f(m) > y = f(x0), f(lo) = f(m) + d (lo - m) for
    // some d in f'(X), and lo <= N gives f(lo) <= y; the other cases alike).
    proof_result newton_holds(worker& w, const cbox& X, const values& v) const {
        ival x[2];
        to_ivals(X, x);
        ival n;
        const int r = newton_image(w, x, v, n);
        if (r < 0) return proof_result::not_smooth;
        if (r == 0) return proof_result::not_contracting;
        return subset(n, x[0]) ? proof_result::ok : proof_result::not_inside;
    }

    // -1: f not smooth on x; 0: f' not away from 0; 1: n is the Newton image.
    int newton_image(worker& w, const ival (&x)[2], const values& v, ival& n) const {
        jet over[2], at[2];
        evaluate(w, x, order::gradient, over);
        if (!usable(over[0].v) || !usable(over[0].d[0])) return -1;
        if (!positive(over[0].d[0]) && !negative(over[0].d[0])) return 0;
        const ival m[2] = {point(midpoint(x[0])), point(0.0)};
        evaluate(w, m, order::value, at);
        if (!usable(at[0].v)) return -1;
        const ival fm[2] = {at[0].v, point(0.0)};
        const ival R[4] = {point(1.0), point(0.0), point(0.0), point(1.0)};
        n = m[0] - residual(fm, R, 0, v) / over[0].d[0];
        return bounded(n) ? 1 : -1;
    }

    // x narrowed to x meet K(x) (or x meet N(x)) for the values of v, with the
    // checker's own R, a few times while f is smooth on it (every solution in x
    // stays in it). True once it is empty (no solution in x) or inside X.
    bool contract(worker& w, ival (&x)[2], const values& v, const cbox* X) const {
        for (int round = 0; round < 3; ++round) {
            ival k[2];
            if (n_ == 1) {
                if (newton_image(w, x, v, k[0]) != 1) return false;
            } else {
                jet over[2];
                evaluate(w, x, order::gradient, over);
                double J[4];
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j) {
                        if (!usable(over[i].d[j])) return false;
                        double lo, hi;
                        to_doubles(over[i].d[j], lo, hi);
                        J[2 * i + j] = mid(lo, hi);
                    }
                const double det = J[0] * J[3] - J[1] * J[2];
                if (!std::isfinite(det) || det == 0) return false;
                const ival R[4] = {point(J[3] / det), point(-J[1] / det), point(-J[2] / det), point(J[0] / det)};
                for (const ival& e : R)
                    if (!bounded(e)) return false;
                bool unique = false;
                if (!krawczyk_image(w, x, R, v, false, k, unique)) return false;
            }
            cbox c;
            for (int i = 0; i < n_; ++i) {
                x[i] = intersect(x[i], k[i]);
                if (x[i].empty) return true;
                to_doubles(x[i], c.lo[i], c.hi[i]);
            }
            if (X && inside(c, *X, n_)) return true;
        }
        return false;
    }

    int n_;
    cbox domain_;
    map_program f_;
};

// ---- One line's check -------------------------------------------------------------------

struct leaf {
    cbox b;
    bool kept;
};

// The leaves of `tree` grown from `roots` by the bisection rule; an empty
// string on success, else what is wrong.
std::string leaves_of(const std::string& tree, const std::vector<cbox>& roots, int n, std::vector<leaf>& out) {
    std::size_t pos = 0;
    std::vector<cbox> stack;
    for (const cbox& root : roots) {
        stack.push_back(root);
        while (!stack.empty()) {
            const cbox b = stack.back();
            stack.pop_back();
            if (pos >= tree.size()) return "the tree ends before every box has its leaf";
            const char c = tree[pos++];
            if (c == 's') {
                cbox lower, upper;
                if (!cut(b, n, lower, upper))
                    return "the tree cuts the box " + box_text(b, n) + ", which the bisection rule cannot cut";
                stack.push_back(upper);
                stack.push_back(lower);
            } else if (c == 'x' || c == 'k') {
                out.push_back({b, c == 'k'});
            } else {
                return std::string("the tree holds '") + c + "' at position " + std::to_string(pos) +
                       " (only s, x and k)";
            }
        }
    }
    if (pos != tree.size()) return "the tree goes on after its last leaf (position " + std::to_string(pos + 1) + ")";
    return {};
}

// What a base exclusion established: its kept leaves, or why it fails.
struct exclusion_state {
    std::once_flag once;
    std::string failure;
    std::vector<cbox> kept;
};

class file_check {
public:
    file_check(const checker& c, std::vector<line_data> lines) : c_(c), lines_(std::move(lines)) {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (!lines_[i].claim) exclusions_.emplace(lines_[i].id, i);
        states_ = std::make_unique<exclusion_state[]>(lines_.size());
    }

    const std::vector<line_data>& lines() const { return lines_; }

    // The failed condition of line i, empty when it holds.
    std::string check(worker& w, std::size_t i) {
        const line_data& d = lines_[i];
        std::vector<cbox> kept;
        return check_line(w, d, kept);
    }

private:
    std::string check_base(worker& w, const line_data& d, std::vector<cbox>& roots) {
        if (!d.base) {
            roots.assign(1, c_.domain());
            return {};
        }
        const auto it = exclusions_.find(*d.base);
        if (it == exclusions_.end() || lines_[it->second].line >= d.line)
            return "its base exclusion " + std::to_string(*d.base) + " is not on an earlier line";
        const line_data& b = lines_[it->second];
        if (!inside(d.piece, b.piece, c_.dimension()))
            return "the piece is not inside the piece of its base (line " + std::to_string(b.line) + ")";
        exclusion_state& s = states_[it->second];
        std::call_once(s.once, [&] { s.failure = check_line(w, b, s.kept); });
        if (!s.failure.empty())
            return "its base exclusion (line " + std::to_string(b.line) + ") fails: " + s.failure;
        roots = s.kept;
        return {};
    }

    std::string check_line(worker& w, const line_data& d, std::vector<cbox>& kept_out) {
        const int n = c_.dimension();
        if (d.claim && static_cast<std::size_t>(std::max(d.degree, 0)) != d.clusters.size())
            return "the degree is " + std::to_string(d.degree) + " but " + std::to_string(d.clusters.size()) +
                   " cluster" + (d.clusters.size() == 1 ? " is" : "s are") + " given";
        if (d.claim && d.degree < 1) return "the degree " + std::to_string(d.degree) + " is no claim (at least 1)";
        if (!proper(d.piece, n)) return "the piece " + box_text(d.piece, n) + " is not a box";
        if (!proper(d.image, n)) return "the image " + box_text(d.image, n) + " is not a box";
        if (!c_.image_inside(w, d.piece, d.image, 3))
            return "f over the piece is not inside the image " + box_text(d.image, n);
        std::vector<cbox> roots;
        if (std::string base = check_base(w, d, roots); !base.empty()) return base;
        std::vector<leaf> leaves;
        if (std::string bad = leaves_of(d.tree, roots, n, leaves); !bad.empty()) return bad;

        // The clusters' geometry.
        for (std::size_t i = 0; i < d.clusters.size(); ++i) {
            const cluster_data& ci = d.clusters[i];
            const std::string name = "cluster " + std::to_string(i + 1);
            if (!proper(ci.region, n)) return name + ": the region is not a box";
            for (std::size_t j = 0; j < i; ++j)
                if (meet(ci.region, d.clusters[j].region, n))
                    return "the regions of clusters " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                           " meet";
            for (const proof_data& p : ci.proofs) {
                if (!proper(p.box, n)) return name + ": its box is not a box";
                if (!inside(p.box, c_.domain(), n))
                    return name + ": its box " + box_text(p.box, n) + " is not inside the domain";
                if (!p.whole && !proper(p.part, n)) return name + ": a part is not a box";
            }
            if (!covers(ci, d.piece, n)) return name + ": its parts do not cover the piece";
        }
        for (std::size_t i = 0; i < d.clusters.size(); ++i)
            for (const proof_data& p : d.clusters[i].proofs)
                for (std::size_t j = 0; j < d.clusters.size(); ++j)
                    if (j != i && meet(p.box, d.clusters[j].region, n))
                        return "the box of cluster " + std::to_string(i + 1) + " meets the region of cluster " +
                               std::to_string(j + 1);

        // What the kinds of proof need of their boxes.
        for (std::size_t i = 0; i < d.clusters.size(); ++i)
            for (const proof_data& p : d.clusters[i].proofs) {
                const std::string name = "cluster " + std::to_string(i + 1);
                const cbox& part = p.whole ? d.piece : p.part;
                if (p.kind == kind_of_proof::one_to_one && !inside(part, p.box, n))
                    return name + ": its part " + box_text(part, n) + " is not inside its box " + box_text(p.box, n);
                if (p.kind != kind_of_proof::degree) continue;
                if (!proper(p.inner, n) || !strictly_inside(p.inner, p.box, n))
                    return name + ": its inner box " + box_text(p.inner, n) + " is not strictly inside its box " +
                           box_text(p.box, n);
                cbox at;
                for (int k = 0; k < n; ++k) at.lo[k] = at.hi[k] = p.point[k];
                if (!inside(at, part, n)) return name + ": its point is not in its part " + box_text(part, n);
            }

        const values whole = c_.values_of(w, d.piece, &d.image);
        std::map<std::array<std::uint64_t, 4>, values> part_values;
        const auto values_for = [&](const proof_data& p) -> const values& {
            if (p.whole) return whole;
            const box_key k = key_of(p.part);
            auto [it, fresh] = part_values.try_emplace({k.v[0], k.v[1], k.v[2], k.v[3]});
            if (fresh) it->second = c_.values_of(w, p.part, nullptr);
            return it->second;
        };

        // Excluded leaves hold no solution; kept ones lie in a region, and their
        // solutions in the boxes of its cluster.
        std::vector<cbox> quarter_boxes;
        std::vector<values> quarter_values;
        for (const leaf& l : leaves) {
            if (!l.kept) {
                if (c_.excluded_in_parts(w, l.b, whole, 3)) continue;
                // The values of P's quarters are narrower.
                if (quarter_values.empty() && quarters(d.piece, n, quarter_boxes))
                    for (const cbox& q : quarter_boxes) quarter_values.push_back(c_.values_of(w, q, &d.image));
                bool all = !quarter_values.empty();
                for (const values& qv : quarter_values) all = all && c_.excluded_in_parts(w, l.b, qv, 2);
                if (all) continue;
                return "the excluded leaf " + box_text(l.b, n) + " may hold a solution: its image is not apart "
                       "from f over the piece";
            }
            kept_out.push_back(l.b);
            if (!d.claim) continue;
            std::size_t region = d.clusters.size();
            for (std::size_t i = 0; i < d.clusters.size() && region == d.clusters.size(); ++i)
                if (inside(l.b, d.clusters[i].region, n)) region = i;
            if (region == d.clusters.size()) {
                // Outside every region: it must hold no solution.
                if (c_.solutions_within(w, l.b, whole, nullptr, 5)) continue;
                return "the kept leaf " + box_text(l.b, n) + " lies in no cluster's region and may hold a solution";
            }
            for (const proof_data& p : d.clusters[region].proofs) {
                // A degree proof needs the region's solutions inside its inner box.
                const cbox& within = p.kind == kind_of_proof::degree ? p.inner : p.box;
                if (!c_.solutions_within(w, l.b, values_for(p), &within, 5))
                    return "cluster " + std::to_string(region + 1) + ": the kept leaf " + box_text(l.b, n) +
                           " may hold a solution outside its " + (p.kind == kind_of_proof::degree ? "inner " : "") +
                           "box " + box_text(within, n);
            }
        }

        // A degree proof made for a larger part than the piece: its box's
        // boundary must hold no solution for any value of the part (for the
        // piece's values the leaves' checks above show it), so that the part's
        // values, a connected set with the point's value in it, all have the
        // same degree there. Leaves of its own region are covered by the inner
        // box; other regions it does not meet.
        for (std::size_t i = 0; i < d.clusters.size(); ++i)
            for (const proof_data& p : d.clusters[i].proofs) {
                if (p.kind != kind_of_proof::degree || p.whole) continue;
                const values& pv = values_for(p);
                for (const leaf& l : leaves) {
                    if (!meet(l.b, p.box, n) || strictly_inside(l.b, p.box, n)) continue;
                    if (l.kept && inside(l.b, d.clusters[i].region, n)) continue;
                    if (c_.solutions_within(w, l.b, pv, nullptr, 5)) continue;
                    return "cluster " + std::to_string(i + 1) + ": the leaf " + box_text(l.b, n) +
                           " on the boundary of its box " + box_text(p.box, n) + " may hold a solution for its part " +
                           box_text(p.part, n);
                }
            }

        // Each box holds exactly one solution for the values of its part.
        for (std::size_t i = 0; i < d.clusters.size(); ++i)
            for (const proof_data& p : d.clusters[i].proofs) {
                const std::string name = "cluster " + std::to_string(i + 1) + ": ";
                if (p.kind != kind_of_proof::krawczyk) {
                    if (!c_.one_to_one(w, p.box))
                        return name + "f may not be one-to-one on its box " + box_text(p.box, n);
                    if (p.kind != kind_of_proof::degree) continue;
                    if (n == 2 && singular(p.matrix)) return name + "the matrix is singular";
                    if (!c_.solution_for_point(w, p.point, p.box, p.point_box, p.matrix))
                        return name + "the value at its point is not shown to have a solution in its box " +
                               box_text(p.box, n);
                    continue;
                }
                switch (c_.proof_holds(w, p.box, p.matrix, values_for(p), 2)) {
                case proof_result::ok: break;
                case proof_result::singular: return name + "the matrix is singular";
                case proof_result::not_smooth:
                    return name + "f is not defined and continuously differentiable on its box " + box_text(p.box, n);
                case proof_result::not_contracting:
                    return name + (n == 1 ? "f' may vanish on its box " + box_text(p.box, n)
                                          : "I - R J is not contracting on its box " + box_text(p.box, n) +
                                                " (the matrix is too far from the inverse of the Jacobian)");
                case proof_result::not_inside:
                    return name + (n == 1 ? "the Newton image" : "Krawczyk's image") + " is not inside its box " +
                           box_text(p.box, n);
                }
            }
        return {};
    }

    // The parts of c cover the piece (a whole-piece proof covers it alone).
    static bool covers(const cluster_data& c, const cbox& piece, int n) {
        std::vector<cbox> parts;
        for (const proof_data& p : c.proofs) {
            if (p.whole) return true;
            parts.push_back(p.part);
        }
        // The cells between the parts' bounds: each inside the piece must lie in a part.
        std::vector<double> cuts[2];
        for (int i = 0; i < n; ++i) {
            cuts[i] = {piece.lo[i], piece.hi[i]};
            for (const cbox& p : parts)
                for (const double v : {p.lo[i], p.hi[i]})
                    if (piece.lo[i] < v && v < piece.hi[i]) cuts[i].push_back(v);
            std::sort(cuts[i].begin(), cuts[i].end());
            cuts[i].erase(std::unique(cuts[i].begin(), cuts[i].end()), cuts[i].end());
        }
        if (n == 1) cuts[1] = {0, 0};
        const std::size_t nx = std::max<std::size_t>(cuts[0].size() - 1, 1), ny = std::max<std::size_t>(cuts[1].size() - 1, 1);
        for (std::size_t a = 0; a < nx; ++a)
            for (std::size_t b = 0; b < ny; ++b) {
                cbox cell;
                cell.lo[0] = cuts[0][a];
                cell.hi[0] = cuts[0][std::min(a + 1, cuts[0].size() - 1)];
                cell.lo[1] = cuts[1][b];
                cell.hi[1] = cuts[1][std::min(b + 1, cuts[1].size() - 1)];
                bool in = false;
                for (const cbox& p : parts) in = in || inside(cell, p, n);
                if (!in) return false;
            }
        return true;
    }

    const checker& c_;
    std::vector<line_data> lines_;
    std::unordered_map<std::uint64_t, std::size_t> exclusions_;
    std::unique_ptr<exclusion_state[]> states_;
};

}  // namespace

check_outcome check_certificates(std::string_view text, const check_options& options,
                                 const std::function<void(std::size_t, std::size_t)>& progress) {
    check_outcome out;
    const auto refuse = [&](std::size_t line, const std::string& why) {
        out.readable = false;
        out.error = "line " + std::to_string(line) + ": " + why;
        return out;
    };
    // The lines, each ending in '\n'.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return refuse(lines.size() + 1, "the line does not end (the file is cut short)");
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty()) return refuse(1, "the file is empty");

    std::string error;
    const std::optional<json> first = parse_json(lines[0], error);
    if (!first) return refuse(1, "not JSON: " + error);
    int n = 0;
    std::size_t announced = 0;
    std::optional<map_program> functions;
    cbox domain;
    try {
        const json& format = member(*first, "format");
        if (format.t != json::type::string || format.s != "quorvane certificates")
            throw unreadable("not a certificate file (\"format\" is not \"quorvane certificates\")");
        if (number_of(member(*first, "version"), "\"version\"") != 1)
            throw unreadable("a version of the format other than 1");
        const double dimension = number_of(member(*first, "dimension"), "\"dimension\"");
        if (dimension != 1 && dimension != 2) throw unreadable("\"dimension\" is neither 1 nor 2");
        n = static_cast<int>(dimension);
        const json& fs = member(*first, "functions");
        if (fs.t != json::type::array || static_cast<int>(fs.items.size()) != n)
            throw unreadable("\"functions\" does not hold one text per dimension");
        std::vector<std::string> texts;
        for (const json& f : fs.items) {
            if (f.t != json::type::string) throw unreadable("a function is not a text");
            texts.push_back(f.s);
        }
        try {
            functions.emplace(texts, n);
        } catch (const std::invalid_argument& e) {
            throw unreadable(std::string("\"functions\": ") + e.what());
        }
        domain = box_of(member(*first, "domain"), n, "\"domain\"");
        if (!proper(domain, n)) throw unreadable("\"domain\" is not a box");
        const json& status = member(*first, "status");
        if (status.t != json::type::string) throw unreadable("\"status\" is not a text");
        out.status = status.s;
        if (const json* fault = first->find("fault"); fault && fault->t == json::type::string) out.fault = fault->s;
        const double claims = number_of(member(*first, "claims"), "\"claims\"");
        if (!(claims >= 0 && claims < 9e15 && claims == static_cast<double>(static_cast<std::uint64_t>(claims))))
            throw unreadable("\"claims\" is not a count");
        announced = static_cast<std::size_t>(claims);
    } catch (const unreadable& e) {
        return refuse(1, e.what());
    }

    std::vector<line_data> data;
    data.reserve(lines.size() - 1);
    std::size_t claims = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::optional<json> v = parse_json(lines[i], error);
        if (!v) return refuse(i + 1, "not JSON: " + error);
        try {
            data.push_back(line_of(*v, n));
        } catch (const unreadable& e) {
            return refuse(i + 1, e.what());
        }
        data.back().line = i + 1;
        if (data.back().claim) ++claims;
    }
    if (claims != announced)
        return refuse(lines.size(), "the first line announces " + std::to_string(announced) + " claims, the file holds " +
                                        std::to_string(claims) + " (cut short or added to)");
    out.claims = claims;

    const checker c(n, domain, std::move(*functions));
    file_check fc(c, std::move(data));
    std::vector<std::size_t> claim_lines;
    for (std::size_t i = 0; i < fc.lines().size(); ++i)
        if (fc.lines()[i].claim) claim_lines.push_back(i);
    std::vector<std::string> failures(claim_lines.size());

    // Claims in runs of neighbours per thread: neighbouring pieces share most
    // of their leaves, which each thread evaluates once.
    const unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0}, done{0};
    constexpr std::size_t run = 16;
    const auto work = [&] {
        worker w(c);
        for (;;) {
            const std::size_t start = next.fetch_add(run);
            if (start >= claim_lines.size()) return;
            const std::size_t end = std::min(start + run, claim_lines.size());
            for (std::size_t k = start; k < end; ++k) {
                failures[k] = fc.check(w, claim_lines[k]);
                done.fetch_add(1, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < claim_lines.size(); ++t) helpers.emplace_back(work);
    if (progress) {
        // This thread reports while the helpers work, then works too.
        std::thread main_share(work);
        while (done.load() < claim_lines.size()) {
            progress(done.load(), claim_lines.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        main_share.join();
        progress(claim_lines.size(), claim_lines.size());
    } else {
        work();
    }
    for (std::thread& t : helpers) t.join();

    for (std::size_t k = 0; k < claim_lines.size(); ++k)
        if (!failures[k].empty()) out.failures.emplace_back(fc.lines()[claim_lines[k]].line, std::move(failures[k]));
    return out;
}

}  // namespace quorvane::check

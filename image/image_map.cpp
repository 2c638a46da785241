#include "image/image_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "threads/worker_pool.h"

namespace quorvane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

bool bounded(const rinterval& v) { return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi); }

// f over b, narrowed by the mean-value form f(m) + J(b) (b - m) where f is
// smooth on b, and f at the midpoint m of b.
void narrow_image(map_evaluator& f, const plain_box& b, int n, rinterval (&y)[2], rinterval (&fm)[2]) {
    const rinterval x[2] = {r_hull(b.lo[0], b.hi[0]), n == 2 ? r_hull(b.lo[1], b.hi[1]) : r_point(0.0)};
    const local_map l = f.around(x);
    for (int i = 0; i < 2; ++i) {
        y[i] = l.image[i];
        fm[i] = l.at_mid[i];
    }
    if (!l.smooth) return;
    const rinterval(&J)[4] = l.jacobian;
    const rinterval(&d)[2] = l.offset;
    for (int i = 0; i < n; ++i) {
        const rinterval form = n == 1 ? fm[0] + J[0] * d[0] : fm[i] + (J[2 * i] * d[0] + J[2 * i + 1] * d[1]);
        const rinterval both = r_intersect(y[i], form);
        if (!r_is_empty(both)) y[i] = both;
    }
}

// ---- The critical values ---------------------------------------------------------
//
// Why the map's counts hold. Let E be a closed set of values holding f(x) for
// every x of the domain D that lies on D's boundary, or where f is not smooth
// (not defined on all of a box around x, or f or its Jacobian not bounded
// there), or where the Jacobian may be singular. For a value v outside E,
// every solution of f(x) = v in D lies inside D, where f is smooth and J(x)
// regular. Then the number of solutions N(v) is the same for every value near
// v:
//   - at least: by the inverse function theorem, each solution x_i has a
//     neighbourhood W_i inside D, the W_i disjoint, mapped one-to-one onto a
//     neighbourhood of v: a value near v has a solution in each W_i;
//   - at most: were there values v_k -> v with solutions x_k outside every
//     W_i, a subsequence of x_k would tend to a point x* of D (closed and
//     bounded). Were f not smooth near x* or x* on D's boundary, the x_k
//     would eventually lie in the boxes that put f(x*)'s neighbourhood into
//     E, and so would v_k's limit v: it does not. So f is continuous at x*,
//     f(x*) = v, and x* is a solution of v outside the open W_i: there is none.
// N is locally constant outside E, so constant on every connected set of
// values that misses E. The cells of the region that miss E (closed boxes)
// are joined into groups by shared sides, each group connected: the count
// of one value of a group, proved as a query proves it, is the count of all
// of the group's values.
//
// E is a union of pieces, one or a few for each box B of a bisection of D's
// boundary, and of a bisection of D where f is not shown smooth with a
// regular Jacobian (det J, or f' in one dimension, away from 0, by J's
// entries or by the determinant's mean value form). Each piece holds f's
// values on B where f is defined: a box (the rigorous enclosure, narrowed by
// the mean-value form where f is smooth) and, where f is smooth, slabs
// c . v in band along the normals of the mean-value form; where an
// enclosure is unbounded (a pole), the boxes of the split enclosures' parts,
// which leave out the gap between the two sides. A cell is marked when it
// meets a piece's box and each of its slabs (a cell that misses one misses
// the piece); a piece that misses the region meets no cell. The boxes are
// cut until their pieces are thin (narrower than a fraction of a cell, or
// across a slab), so that E is a thin band around the critical values (the
// folds, the image of the boundary and of where f stops being smooth).

// The region's cells at the depth where pieces are no longer cut: along each
// axis the cut points, found by halving at midpoints as the bisection does
// (so the cells are the bisection's boxes bit for bit).
struct cell_grid {
    int n = 1;
    std::vector<int> axis_of_depth;  // the axis each depth cuts
    std::vector<double> edges[2];    // per axis, cells + 1 points

    std::size_t columns() const { return edges[0].size() - 1; }
    std::size_t rows() const { return n == 2 ? edges[1].size() - 1 : 1; }
    std::size_t cells() const { return columns() * rows(); }
    /// The region's side along axis a halved as many times as the depths cut it.
    double side(int a) const {
        const auto cuts = std::count(axis_of_depth.begin(), axis_of_depth.end(), a);
        return std::ldexp(edges[a].back() - edges[a].front(), -static_cast<int>(cuts));
    }
    plain_box cell(std::size_t i, std::size_t j) const {
        plain_box b;
        b.lo[0] = edges[0][i];
        b.hi[0] = edges[0][i + 1];
        if (n == 2) {
            b.lo[1] = edges[1][j];
            b.hi[1] = edges[1][j + 1];
        }
        return b;
    }
};

// Each depth halves the widest side that is still wider than the precision
// (the first axis on ties), down to at most 2048 cells across a side in two
// dimensions (65536 in one), so that a wide image stays a few thousand cells
// across, and each side is cut as finely as that allows (an image far wider
// than high keeps cells narrower than its height). Halving also stops where a
// midpoint falls on an end.
cell_grid grid_of(const plain_box& region, int n, double precision) {
    cell_grid g;
    g.n = n;
    double width[2] = {region.hi[0] - region.lo[0], n == 2 ? region.hi[1] - region.lo[1] : 0.0};
    int cuts[2] = {0, 0};
    const int most_cuts = n == 2 ? 11 : 16;
    const auto open = [&](int a) { return a < n && width[a] > precision && cuts[a] < most_cuts; };
    while (open(0) || open(1)) {
        const int a = !open(0) || (open(1) && width[1] > width[0]) ? 1 : 0;
        width[a] *= 0.5;
        ++cuts[a];
        g.axis_of_depth.push_back(a);
    }
    for (int a = 0; a < n; ++a) {
        std::vector<double>& e = g.edges[a];
        e = {region.lo[a], region.hi[a]};
        for (int c = 0; c < cuts[a]; ++c) {
            std::vector<double> finer;
            finer.reserve(2 * e.size() - 1);
            for (std::size_t i = 0; i + 1 < e.size(); ++i) {
                const double m = e[i] * 0.5 + e[i + 1] * 0.5;
                finer.push_back(e[i]);
                // A midpoint on an end (sides as narrow as the doubles
                // allow): the halves would be empty; stop there.
                if (!(e[i] < m && m < e[i + 1])) {
                    finer.clear();
                    break;
                }
                finer.push_back(m);
            }
            if (finer.empty()) {
                // Drop this axis's remaining cuts from the depths.
                int kept = 0;
                for (std::size_t d = 0, seen = 0; d < g.axis_of_depth.size(); ++d) {
                    if (g.axis_of_depth[d] == a && ++seen > static_cast<std::size_t>(c)) continue;
                    g.axis_of_depth[static_cast<std::size_t>(kept++)] = g.axis_of_depth[d];
                }
                g.axis_of_depth.resize(static_cast<std::size_t>(kept));
                break;
            }
            finer.push_back(e.back());
            e = std::move(finer);
        }
    }
    if (n == 1) g.edges[1] = {0.0, 0.0};
    return g;
}

// The cells a closed box of values meets, as index ranges [first, last].
bool cells_met(const cell_grid& g, const plain_box& b, std::size_t (&first)[2], std::size_t (&last)[2]) {
    for (int a = 0; a < g.n; ++a) {
        const std::vector<double>& e = g.edges[static_cast<std::size_t>(a)];
        if (!(b.lo[a] <= e.back() && b.hi[a] >= e.front())) return false;
        // The first cell whose upper end reaches b.lo, the last whose lower end b.hi reaches.
        const auto lo = std::lower_bound(e.begin() + 1, e.end(), b.lo[a]);
        const auto hi = std::upper_bound(e.begin(), e.end() - 1, b.hi[a]);
        first[a] = static_cast<std::size_t>(lo - (e.begin() + 1));
        last[a] = static_cast<std::size_t>(hi - e.begin()) - 1;
    }
    if (g.n == 1) first[1] = last[1] = 0;
    return true;
}

// Closed boxes of the first n components meet.
bool meets(const plain_box& a, const plain_box& b, int n) {
    for (int i = 0; i < n; ++i)
        if (a.hi[i] < b.lo[i] || b.hi[i] < a.lo[i]) return false;
    return true;
}

// A part of the critical values: a box of values and, where f is smooth on
// the domain box it comes from, bands c_k . v in band[k] that hold it too
// (the mean-value form along the normals of the sides of the parallelogram
// that f(box) nearly is): a thin band along a curve of critical values keeps
// the cells it marks close to the curve even where the box is long.
struct critical_piece {
    plain_box hull;
    int rows = 0;
    double c[2][2] = {{0, 0}, {0, 0}};
    rinterval band[2];
};

// Walks boxes of the domain (or of its boundary) and keeps the images of
// those that count.
struct critical_walk {
    map_evaluator& f;
    int n;
    plain_box region;    // images that miss it are not kept
    double grain[2];     // an image this thin (per axis, or across a band) is kept as it is
    double reach[2];     // a band is kept only when its hull is no wider than this
    double narrowest;    // a box this narrow is not cut
    std::size_t budget;  // boxes examined at most; beyond, the rest is kept as it is
    std::vector<critical_piece>& out;
    const std::function<bool()>& stopped;

    // f over b: one piece, narrowed by the mean-value form where f is smooth
    // there, with the bands of that form; where an image is unbounded (a pole
    // of tan, a division by an interval holding 0), the boxes of the split
    // enclosures' parts instead, which keep the gap between the two sides.
    // Only the pieces that meet the region are kept. `regular`: f smooth on
    // b and its Jacobian regular on all of it; `nowhere`: f defined nowhere
    // on b.
    void image(const plain_box& b, std::vector<critical_piece>& pieces, bool& regular, bool& nowhere) {
        pieces.clear();
        const rinterval x[2] = {r_hull(b.lo[0], b.hi[0]), n == 2 ? r_hull(b.lo[1], b.hi[1]) : r_point(0.0)};
        const local_map l = f.around(x);
        rinterval y[2] = {l.image[0], l.image[1]};
        critical_piece p;
        regular = false;
        nowhere = false;
        for (int i = 0; i < n; ++i) nowhere = nowhere || r_is_empty(y[i]);
        if (nowhere) return;
        if (l.smooth) {
            const rinterval(&J)[4] = l.jacobian;
            for (int i = 0; i < n; ++i) {
                const rinterval form = n == 1 ? l.at_mid[0] + J[0] * l.offset[0]
                                              : l.at_mid[i] + (J[2 * i] * l.offset[0] + J[2 * i + 1] * l.offset[1]);
                const rinterval both = r_intersect(y[i], form);
                if (!r_is_empty(both)) y[i] = both;
            }
            regular = f.regular(l);
            if (n == 2) {
                const double a = r_mid(J[0]), bb = r_mid(J[1]), cc = r_mid(J[2]), d = r_mid(J[3]);
                const double rows[2][2] = {{d, -bb}, {-cc, a}};
                for (int k = 0; k < 2; ++k) {
                    if (!(std::isfinite(rows[k][0]) && std::isfinite(rows[k][1]))) continue;
                    const rinterval c0 = r_point(rows[k][0]), c1 = r_point(rows[k][1]);
                    const rinterval g = (c0 * l.at_mid[0] + c1 * l.at_mid[1]) +
                                        ((c0 * J[0] + c1 * J[2]) * l.offset[0] + (c0 * J[1] + c1 * J[3]) * l.offset[1]);
                    const rinterval both = r_intersect(g, c0 * y[0] + c1 * y[1]);
                    if (!bounded(both)) continue;
                    p.c[p.rows][0] = rows[k][0];
                    p.c[p.rows][1] = rows[k][1];
                    p.band[p.rows++] = both;
                }
            }
        }
        bool unbounded = false;
        for (int i = 0; i < n; ++i) unbounded = unbounded || !std::isfinite(y[i].lo) || !std::isfinite(y[i].hi);
        rsplit parts[2];
        if (unbounded && f.split_image(x, parts)) {
            for (int i = 0; i < n; ++i) nowhere = nowhere || parts[i].count == 0;
            if (nowhere) return;
            for (int a = 0; a < parts[0].count; ++a)
                for (int c = 0; c < (n == 2 ? parts[1].count : 1); ++c) {
                    critical_piece q;
                    q.hull.lo[0] = parts[0].parts[a].lo;
                    q.hull.hi[0] = parts[0].parts[a].hi;
                    if (n == 2) {
                        q.hull.lo[1] = parts[1].parts[c].lo;
                        q.hull.hi[1] = parts[1].parts[c].hi;
                    }
                    if (meets(q.hull, region, n)) pieces.push_back(q);
                }
            return;
        }
        for (int i = 0; i < n; ++i) {
            p.hull.lo[i] = y[i].lo;
            p.hull.hi[i] = y[i].hi;
        }
        if (meets(p.hull, region, n)) pieces.push_back(p);
    }

    // Thin enough to be kept: narrower than the grain along both axes (within
    // the region), or, not too long, across one of its bands.
    bool thin(const critical_piece& p) const {
        bool narrow = true, local = true;
        for (int i = 0; i < n; ++i) {
            const double w = std::fmin(p.hull.hi[i], region.hi[i]) - std::fmax(p.hull.lo[i], region.lo[i]);
            narrow = narrow && w <= grain[i];
            local = local && w <= reach[i];
        }
        if (narrow) return true;
        if (!local) return false;
        const double across = std::fmin(grain[0], grain[1]);
        for (int k = 0; k < p.rows; ++k) {
            const double norm = std::hypot(p.c[k][0], p.c[k][1]);
            if (norm > 0 && p.band[k].hi - p.band[k].lo <= across * norm) return true;
        }
        return false;
    }

    // Walks b; `all`: every box counts (the boundary), else only those where
    // f is not shown smooth and regular. False when stopped.
    bool walk(const plain_box& start, bool all) {
        std::vector<plain_box> stack{start};
        std::vector<critical_piece> pieces;
        std::size_t seen = 0;
        while (!stack.empty()) {
            const plain_box b = stack.back();
            stack.pop_back();
            if (seen++ % 64 == 0 && stopped()) return false;
            bool regular = false, nowhere = false;
            image(b, pieces, regular, nowhere);
            // f defined nowhere on b (no solution there), or its values miss
            // the region: nothing to keep.
            if (nowhere || pieces.empty()) continue;
            if (regular && !all) continue;
            // The widest side that is not a point.
            int k = -1;
            for (int i = 0; i < n; ++i)
                if (b.hi[i] > b.lo[i] && (k < 0 || b.hi[i] - b.lo[i] > b.hi[k] - b.lo[k])) k = i;
            const double m = k < 0 ? 0 : b.lo[k] * 0.5 + b.hi[k] * 0.5;
            bool all_thin = true;
            for (const critical_piece& p : pieces) all_thin = all_thin && thin(p);
            if (all_thin || seen >= budget || k < 0 || b.hi[k] - b.lo[k] <= narrowest || !(b.lo[k] < m && m < b.hi[k])) {
                out.insert(out.end(), pieces.begin(), pieces.end());
                continue;
            }
            plain_box lower = b, upper = b;
            lower.hi[k] = m;
            upper.lo[k] = m;
            stack.push_back(upper);
            stack.push_back(lower);
        }
        return true;
    }
};

// The starts of the walks: the domain cut into a fixed number of parts (the
// same whatever the number of threads, so that the walks, hence the map, do
// not depend on it), and the parts of its boundary (its ends in one
// dimension, its sides in two).
struct walk_start {
    plain_box b;
    bool boundary;
};

std::vector<walk_start> walk_starts(const plain_box& domain, int n) {
    std::vector<walk_start> starts;
    std::vector<plain_box> parts{domain};
    for (int round = 0; round < (n == 2 ? 6 : 4); ++round) {
        std::vector<plain_box> next;
        for (const plain_box& b : parts) {
            const int k = n == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
            const double m = b.lo[k] * 0.5 + b.hi[k] * 0.5;
            if (!(b.lo[k] < m && m < b.hi[k])) {
                next.push_back(b);
                continue;
            }
            plain_box lower = b, upper = b;
            lower.hi[k] = m;
            upper.lo[k] = m;
            next.push_back(lower);
            next.push_back(upper);
        }
        parts = std::move(next);
    }
    for (const plain_box& b : parts) starts.push_back({b, false});
    if (n == 1) {
        for (const double end : {domain.lo[0], domain.hi[0]}) starts.push_back({plain_box{{end, 0}, {end, 0}}, true});
        return starts;
    }
    // Each side in 16 parts.
    for (int k = 0; k < 2; ++k)
        for (const double at : {domain.lo[k], domain.hi[k]}) {
            const int along = 1 - k;
            for (int part = 0; part < 16; ++part) {
                plain_box side = domain;
                side.lo[k] = side.hi[k] = at;
                const double lo = domain.lo[along], span = domain.hi[along] - domain.lo[along];
                side.lo[along] = part == 0 ? lo : lo + span * (part / 16.0);
                side.hi[along] = part == 15 ? domain.hi[along] : lo + span * ((part + 1) / 16.0);
                if (side.lo[along] > side.hi[along]) continue;
                starts.push_back({side, true});
            }
        }
    return starts;
}

// What a cell holds: a group of cells that miss the critical values, or the
// marks below.
constexpr std::int32_t critical = -1;

// Counts of groups: a proved count >= 0, or these.
constexpr int unknown_count = -1;
constexpr int not_reached = -2;
constexpr int mixed = -3;

// A value for every node of the bisection down to the cells: a node's is its
// halves' when they agree, else `mixed`. levels[d] holds the nodes of depth
// d, row by row; the cells' values, the deepest level, are held by the
// caller (`cells`).
struct pyramid {
    const std::vector<std::int32_t>* cells = nullptr;
    std::vector<std::unique_ptr<std::int32_t[]>> levels;  // depths above the cells
    std::vector<std::size_t> columns, sizes;             // per depth
    const std::int32_t* level(std::size_t d) const { return d < levels.size() ? levels[d].get() : cells->data(); }
};

void build_pyramid(const cell_grid& g, const std::vector<std::int32_t>& cells, pyramid& p) {
    const std::size_t depths = g.axis_of_depth.size();
    p.cells = &cells;
    p.levels.resize(depths);
    p.columns.resize(depths + 1);
    p.sizes.resize(depths + 1);
    p.columns[depths] = g.columns();
    p.sizes[depths] = cells.size();
    for (std::size_t d = depths; d-- > 0;) {
        const std::int32_t* finer = p.level(d + 1);
        const std::size_t fine_columns = p.columns[d + 1], fine_rows = p.sizes[d + 1] / fine_columns;
        const bool across_columns = g.axis_of_depth[d] == 0;
        const std::size_t cols = across_columns ? fine_columns / 2 : fine_columns;
        const std::size_t rows = across_columns ? fine_rows : fine_rows / 2;
        // Left uninitialised: every entry is written below.
        p.levels[d].reset(new std::int32_t[cols * rows]);
        std::int32_t* level = p.levels[d].get();
        p.columns[d] = cols;
        p.sizes[d] = cols * rows;
        for (std::size_t j = 0; j < rows; ++j) {
            const std::int32_t* a = across_columns ? finer + j * fine_columns : finer + 2 * j * fine_columns;
            const std::int32_t* b = across_columns ? a : a + fine_columns;
            std::int32_t* to = level + j * cols;
            if (across_columns)
                for (std::size_t i = 0; i < cols; ++i) to[i] = a[2 * i] == a[2 * i + 1] ? a[2 * i] : mixed;
            else
                for (std::size_t i = 0; i < cols; ++i) to[i] = a[i] == b[i] ? a[i] : mixed;
        }
    }
}

// Numbers the groups of cells that are not critical, joined by shared sides
// (two passes over the rows, provisional labels merged by union-find), from
// 0 in the order of their first cell; returns their sizes.
std::vector<std::size_t> number_groups(const cell_grid& g, std::vector<std::int32_t>& cell) {
    const std::size_t columns = g.columns(), rows = g.rows();
    std::vector<std::int32_t> parent;
    const auto root = [&parent](std::int32_t a) {
        while (parent[static_cast<std::size_t>(a)] != a)
            a = parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(a)])];
        return a;
    };
    for (std::size_t j = 0; j < rows; ++j)
        for (std::size_t i = 0; i < columns; ++i) {
            std::int32_t& c = cell[j * columns + i];
            if (c == critical) continue;
            const std::int32_t left = i > 0 ? cell[j * columns + i - 1] : critical;
            const std::int32_t up = j > 0 ? cell[(j - 1) * columns + i] : critical;
            if (left == critical && up == critical) {
                c = static_cast<std::int32_t>(parent.size());
                parent.push_back(c);
            } else if (left == critical || up == critical) {
                c = left == critical ? up : left;
            } else {
                const std::int32_t a = root(left), b = root(up);
                c = std::min(a, b);
                parent[static_cast<std::size_t>(std::max(a, b))] = c;
            }
        }
    std::vector<std::int32_t> id(parent.size(), -1);
    std::vector<std::size_t> sizes;
    for (std::int32_t& c : cell) {
        if (c == critical) continue;
        std::int32_t& k = id[static_cast<std::size_t>(root(c))];
        if (k < 0) {
            k = static_cast<std::int32_t>(sizes.size());
            sizes.push_back(0);
        }
        c = k;
        ++sizes[static_cast<std::size_t>(k)];
    }
    return sizes;
}

// The box of node (i, j) of depth d.
plain_box node_box(const cell_grid& g, const pyramid& p, std::size_t d, std::size_t i, std::size_t j) {
    const std::size_t span_x = g.columns() / p.columns[d];
    const std::size_t rows_d = p.sizes[d] / p.columns[d];
    const std::size_t span_y = g.rows() / rows_d;
    plain_box b = g.cell(i * span_x, j * span_y);
    b.hi[0] = g.edges[0][(i + 1) * span_x];
    if (g.n == 2) b.hi[1] = g.edges[1][(j + 1) * span_y];
    return b;
}

// Appends the pieces under node (i, j) of depth d, depth-first, lower half
// first: a node that lies in one group, or whose cells are all critical, is
// one piece (with the group's count, or unknown); cells not reached get
// none. (A node without critical cells is connected, so it lies in one group:
// the pieces are as large as the counts allow, but for unknown groups beside
// critical cells.)
void emit_pieces(const cell_grid& g, const pyramid& groups, const std::vector<int>& count, std::size_t d,
                 std::size_t i, std::size_t j, std::vector<image_piece>& out) {
    const std::int32_t v = groups.level(d)[j * groups.columns[d] + i];
    if (v != mixed) {
        const int c = v == critical ? unknown_count : count[static_cast<std::size_t>(v)];
        if (c != not_reached) out.push_back({node_box(g, groups, d, i, j), c});
        return;
    }
    if (g.axis_of_depth[d] == 0) {
        emit_pieces(g, groups, count, d + 1, 2 * i, j, out);
        emit_pieces(g, groups, count, d + 1, 2 * i + 1, j, out);
    } else {
        emit_pieces(g, groups, count, d + 1, i, 2 * j, out);
        emit_pieces(g, groups, count, d + 1, i, 2 * j + 1, out);
    }
}

}  // namespace

image_hull hull_of_image(map_evaluator& f, const plain_box& domain) {
    const int n = f.dimension();
    const double tolerance = widest_side(domain, n) / 512;
    constexpr std::size_t max_boxes = 1'000'000;
    double found_lo[2] = {infinity, infinity}, found_hi[2] = {-infinity, -infinity};
    double outer_lo[2] = {infinity, infinity}, outer_hi[2] = {-infinity, -infinity};
    std::vector<plain_box> stack{domain};
    std::size_t seen = 0;
    bool truncated = false;
    while (!stack.empty()) {
        const plain_box b = stack.back();
        stack.pop_back();
        rinterval y[2], fm[2];
        narrow_image(f, b, n, y, fm);
        bool empty = false;
        for (int i = 0; i < n; ++i) empty = empty || r_is_empty(y[i]);
        if (empty) continue;  // f is defined nowhere on b
        bool at_midpoint = true;
        for (int i = 0; i < n; ++i) at_midpoint = at_midpoint && bounded(fm[i]);
        if (at_midpoint)
            for (int i = 0; i < n; ++i) {
                // f(m) lies in fm: f takes a value >= fm.lo and one <= fm.hi.
                found_lo[i] = std::min(found_lo[i], fm[i].hi);
                found_hi[i] = std::max(found_hi[i], fm[i].lo);
            }
        bool within = true;
        for (int i = 0; i < n; ++i) within = within && y[i].lo >= found_lo[i] && y[i].hi <= found_hi[i];
        if (within) continue;  // adds nothing beyond values f takes
        const int k = n == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
        const double m = b.lo[k] * 0.5 + b.hi[k] * 0.5;
        if (widest_side(b, n) > tolerance && b.lo[k] < m && m < b.hi[k] && ++seen < max_boxes) {
            plain_box lower = b, upper = b;
            lower.hi[k] = m;
            upper.lo[k] = m;
            stack.push_back(upper);
            stack.push_back(lower);
            continue;
        }
        truncated = truncated || seen >= max_boxes;
        for (int i = 0; i < n; ++i) {
            outer_lo[i] = std::min(outer_lo[i], y[i].lo);
            outer_hi[i] = std::max(outer_hi[i], y[i].hi);
        }
    }
    image_hull h;
    h.found = true;
    h.encloses = !truncated;
    for (int i = 0; i < n; ++i) {
        if (!(found_lo[i] <= found_hi[i])) {
            h.found = false;
            h.encloses = false;
            return h;
        }
        // What the kept boxes reach, with what f was found to take.
        double lo = std::min(outer_lo[i], found_lo[i]), hi = std::max(outer_hi[i], found_hi[i]);
        if (!std::isfinite(lo)) {
            lo = found_lo[i];
            h.encloses = false;
        }
        if (!std::isfinite(hi)) {
            hi = found_hi[i];
            h.encloses = false;
        }
        h.bounds.lo[i] = lo;
        h.bounds.hi[i] = hi;
    }
    return h;
}

plain_box image_region(const image_hull& h, int dimension) {
    plain_box r = h.bounds;
    for (int i = 0; i < dimension; ++i) {
        const double w = r.hi[i] - r.lo[i];
        const double margin = w > 0 ? 0.05 * w : 1.0;
        r.lo[i] -= margin;
        r.hi[i] += margin;
    }
    return r;
}

image_paving pave_image(const map_function& function, const plain_box& domain, const plain_box& region,
                        const image_map_options& options) {
    const int n = function.dimension();
    image_paving result;
    result.dimension = n;
    result.proved = function.proves();
    result.precision = options.precision;
    result.region = region;
    worker_pool pool(thread_count(options.threads));
    std::atomic<bool> stop{false};
    const std::function<bool()> stopped = [&] {
        if (stop.load(std::memory_order_relaxed)) return true;
        if (options.stop_requested && options.stop_requested()) {
            stop.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    };

    const cell_grid g = grid_of(region, n, options.precision);
    const std::size_t columns = g.columns();
    // The precision reached: the one asked for, or the cells' side along an
    // axis where the cap on cells per side stopped the halving first.
    for (int a = 0; a < n; ++a) result.precision = std::max(result.precision, g.side(a));

    // The critical values: images narrower than an eighth of a cell, so that
    // the band of unknown cells around them is hardly wider than the cells
    // the critical values cross.
    const std::vector<walk_start> starts = walk_starts(domain, n);
    std::vector<std::vector<critical_piece>> critical_parts(starts.size());
    {
        const double span = widest_side(domain, n);
        const double cell_side[2] = {g.edges[0][1] - g.edges[0][0], n == 2 ? g.edges[1][1] - g.edges[1][0] : 0.0};
        const double scale = span / std::max(widest_side(region, n), std::numeric_limits<double>::min());
        const double narrowest =
            std::max(span * options.limits.narrowest, 0x1p-6 * scale * std::fmin(cell_side[0], n == 2 ? cell_side[1] : cell_side[0]));
        pool.for_each_index(starts.size(), [&](std::size_t k) {
            map_evaluator f(function);
            critical_walk w{f, n, region, {0, 0}, {0, 0}, narrowest, std::size_t{1} << 16, critical_parts[k], stopped};
            for (int i = 0; i < 2; ++i) {
                w.grain[i] = cell_side[i] / 16;
                w.reach[i] = 8 * cell_side[i];
            }
            w.walk(starts[k].b, starts[k].boundary);
        });
    }
    if (stopped()) return result;

    // Cells that meet a critical value, then groups of the others joined by
    // shared sides.
    std::vector<std::int32_t> cell(g.cells(), 0);
    for (const std::vector<critical_piece>& part : critical_parts)
        for (const critical_piece& p : part) {
            std::size_t first[2] = {0, 0}, last[2] = {0, 0};
            if (!cells_met(g, p.hull, first, last)) continue;
            for (std::size_t j = first[1]; j <= last[1]; ++j)
                for (std::size_t i = first[0]; i <= last[0]; ++i) {
                    // A cell that misses a band misses the piece (closed cells,
                    // c . v over the cell enclosed with outward rounding).
                    bool meets = true;
                    for (int k = 0; k < p.rows && meets; ++k) {
                        const rinterval along = r_point(p.c[k][0]) * r_hull(g.edges[0][i], g.edges[0][i + 1]) +
                                                r_point(p.c[k][1]) * r_hull(g.edges[1][j], g.edges[1][j + 1]);
                        meets = !(along.hi < p.band[k].lo || p.band[k].hi < along.lo);
                    }
                    if (meets) cell[j * columns + i] = critical;
                }
        }
    critical_parts.clear();
    // Groups of the other cells.
    const std::vector<std::size_t> group_size = number_groups(g, cell);
    // Where each group's count is asked: at the centres of its three largest
    // nodes of the bisection that lie wholly in it (the largest first), as
    // far from the critical values as the group allows, where the query is
    // quickest.
    const std::size_t group_count = group_size.size();
    std::vector<std::vector<plain_box>> asked(group_count);
    pyramid groups;
    {
        build_pyramid(g, cell, groups);
        for (std::size_t d = 0; d < groups.sizes.size(); ++d)
            for (std::size_t k = 0; k < groups.sizes[d]; ++k) {
                const std::int32_t id = groups.level(d)[k];
                if (id < 0 || asked[static_cast<std::size_t>(id)].size() >= 3) continue;
                asked[static_cast<std::size_t>(id)].push_back(
                    node_box(g, groups, d, k % groups.columns[d], k / groups.columns[d]));
            }
    }

    // A count for each group, the largest first, at most 4096 of them (a
    // swarm of tiny groups between critical values is left unknown).
    std::vector<int> count(group_count, not_reached);
    std::vector<std::size_t> order(group_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return group_size[a] > group_size[b]; });
    constexpr std::size_t most_groups = 4096;
    for (std::size_t k = most_groups; k < order.size(); ++k) count[order[k]] = unknown_count;
    order.resize(std::min(order.size(), most_groups));
    pool.for_each_index(order.size(), [&](std::size_t k) {
        const std::size_t id = order[k];
        if (stopped()) return;
        map_evaluator f(function);
        count[id] = unknown_count;
        for (const plain_box& b : asked[id]) {
            plain_box point;
            for (int i = 0; i < n; ++i) point.lo[i] = point.hi[i] = b.lo[i] * 0.5 + b.hi[i] * 0.5;
            const preimage_answer a = find_preimages(f, domain, value_box_of(point, n), options.limits);
            if (a.proved) {
                count[id] = static_cast<int>(a.solutions.size());
                break;
            }
        }
    });
    // After a stop, the groups not reached yet have no count and no piece.
    result.complete = !stopped();

    emit_pieces(g, groups, count, 0, 0, 0, result.pieces);
    return result;
}

}  // namespace quorvane

#include "degree/fast/fast_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "degree/classic/degree.h"
#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"
#include "interval/small_box.h"
#include "degree/fast/leaf_table.h"
#include "degree/fast/level_index.h"
#include "degree/fast/node_table.h"
#include "threads/worker_pool.h"

namespace quorvane::detail {

namespace {

// Within these bounds no width or midpoint of a box of the tree overflows, so
// walking the tree raises no flag besides those of the images, which the table
// keeps. Beyond them the tests are left to the free functions.
constexpr double table_bound = 1e300;

bool fits_the_table(const box& domain) {
    if (domain.size() < 1 || domain.size() > 2) return false;
    for (int i = 1; i <= domain.size(); ++i)
        for (const double v : {lower(domain[i]), upper(domain[i])})
            if (!(std::fabs(v) <= table_bound)) return false;
    return true;
}

// An evaluation of the tests: entry k of the table over the state's arguments,
// followed by the fault check.
interval checked(enclosure_state& on, std::size_t k) {
    interval v = on.value(k);
    fp_barrier(v);
    check_fp_faults();
    return v;
}

const interval point_zero(0.0, 0.0);

// is_subset(n, x) for a Newton image n (never flagged empty).
bool newton_inside(const interval* n, const small_box& x) {
    if (x.empty) return false;
    for (int i = 1; i <= x.size(); ++i)
        if (!is_subset(n[i - 1], x[i])) return false;
    return true;
}

// What one thread needs for a test; kept between tests so that nothing is
// allocated once it has grown.
struct alignas(64) scratch {
    std::vector<node_ref> stack;
    std::deque<node_pair> spare;
    std::deque<node_quad> quads;
    leaf_table entries;  ///< the inner paving's tab_disjoint
    std::vector<std::uint32_t> tiles;
    /// The table evaluated over a box and over a point (a midpoint).
    std::optional<enclosure_state> on_box, on_point;
};

// The steps of degree_1d, degree_2d and the small-box checks
// (degree/classic/degree_*.cpp), evaluation for evaluation and operation for
// operation, on inline boxes; only the inner paving differs, walking the
// run's node table instead of bisecting and evaluating afresh.
class fast_engine final : public degree_engine {
public:
    fast_engine(const std::vector<expression>& table, const box& domain, unsigned threads, const fast_limits& limits)
        : table_(table), domain_(domain), program_(table), uses_table_(fits_the_table(domain) && program_.usable()),
          threads_(threads), scratch_(threads) {
        if (uses_table_) {
            tree_ = std::make_unique<node_table>(table, domain, limits.table_nodes, threads_);
            levels_ = std::make_unique<level_index>(*tree_, limits.min_level_nodes, limits.max_level_nodes,
                                                    limits.lazy_level_nodes);
        }
    }

    unsigned threads() const override { return threads_; }

    piece_degree degree(const box& x0, double w, const piece_notes*) override {
        return piece_degree_of(degree_of(x0, w), dim());
    }

    // The degree in the convention of degree_1d and degree_2d.
    int degree_of(const box& x0, double w) {
        if (!uses_table_) return dim() == 1 ? degree_1d(table_, domain_, x0, w) : degree_2d(table_, domain_, x0, w);
        scratch& s = scratch_for_thread();
        if (dim() == 1) {
            s.on_box->start(x0[1], point_zero);
            const interval y = checked(*s.on_box, 0);
            inner_paving(s, &y, w);
            for (std::size_t k = 0; k < s.entries.size(); ++k) {
                const small_box e = s.entries.entry(k, 1);
                // intersect(y, image of e): one component, flagged empty with it.
                s.on_box->start(e[1], point_zero);
                const interval g = intersect(y, checked(*s.on_box, 0));
                if (!newton_1d(s, e, g)) return 0;
            }
        } else {
            s.on_box->start(x0[1], x0[2]);
            const interval y[2] = {checked(*s.on_box, 0), checked(*s.on_box, 1)};
            inner_paving(s, y, w);
            for (std::size_t k = 0; k < s.entries.size(); ++k) {
                const small_box e = s.entries.entry(k, 2);
                interval j[4];
                jacobian(s, e, j);
                if (!regular(j)) return -1;
                if (!newton_inclusion_2d(s, e, j, y)) return -1;
            }
        }
        return static_cast<int>(s.entries.size());
    }

    small_box_check check_small_box(const box& sb, double w, const piece_notes*) override {
        if (!uses_table_)
            return dim() == 1 ? check_small_box_1d(table_, domain_, sb, w) : check_small_box_2d(table_, domain_, sb, w);
        scratch& s = scratch_for_thread();
        int passed = 0;
        if (dim() == 1) {
            s.on_box->start(sb[1], point_zero);
            const interval y = checked(*s.on_box, 0);
            inner_paving(s, &y, w);
            for (std::size_t k = 0; k < s.entries.size(); ++k) {
                const small_box e = s.entries.entry(k, 1);
                s.on_box->start(e[1], point_zero);
                if (contains(checked(*s.on_box, 1), 0)) return {-1, -1};
                if (newton_1d(s, e, y)) ++passed;
            }
        } else {
            s.on_box->start(sb[1], sb[2]);
            const interval y[2] = {checked(*s.on_box, 0), checked(*s.on_box, 1)};
            inner_paving(s, y, w);
            for (std::size_t k = 0; k < s.entries.size(); ++k) {
                const small_box e = s.entries.entry(k, 2);
                interval j[4];
                jacobian(s, e, j);
                if (!regular(j)) return {-1, -1};
                if (newton_inclusion_2d(s, e, j, y)) ++passed;
            }
        }
        return {passed, static_cast<int>(s.entries.size())};
    }

private:
    int dim() const { return domain_.size(); }

    scratch& scratch_for_thread() {
        scratch& s = scratch_[worker_pool::slot()];
        if (!s.on_box) {
            s.on_box.emplace(program_);
            s.on_point.emplace(program_);
        }
        return s;
    }

    // newton_test_1d of entry e against target g; s.on_box holds e's arguments.
    bool newton_1d(scratch& s, const small_box& e, const interval& g) const {
        if (contains(checked(*s.on_box, 1), 0)) return false;
        const interval m(midpoint(e[1]));
        s.on_point->start(m, point_zero);
        const interval r = checked(*s.on_point, 0) + (-g);
        // The derivative is enclosed again here, as newton_test_1d does (the
        // same value, from the same arguments).
        const interval q = r / checked(*s.on_box, 1);
        const interval n[1] = {m + (-q)};
        return newton_inside(n, e);
    }

    // jacobian_2d of entry e, in table order.
    void jacobian(scratch& s, const small_box& e, interval* j) const {
        s.on_box->start(e[1], e[2]);
        for (int k = 0; k < 4; ++k) j[k] = checked(*s.on_box, static_cast<std::size_t>(k + 2));
    }

    static bool regular(const interval* j) {
        const interval t = j[1] * j[2];
        const interval u = j[0] * j[3];
        const interval d = u - t;
        return !contains(d, 0);
    }

    // The Newton inclusion of entry e, whose Jacobian j is regular, against y:
    // the midpoint minus the Cramer solution of j g = f(midpoint) - y.
    bool newton_inclusion_2d(scratch& s, const small_box& e, const interval* j, const interval* y) const {
        const interval m[2] = {interval(midpoint(e[1])), interval(midpoint(e[2]))};
        s.on_point->start(m[0], m[1]);
        const interval f1 = checked(*s.on_point, 0);
        const interval f2 = checked(*s.on_point, 1);
        const interval r[2] = {f1 + (-y[0]), f2 + (-y[1])};
        const interval d = j[0] * j[3] - j[1] * j[2];
        const interval q = interval(1.0) / d;
        const interval g[2] = {q * (j[3] * r[0] - j[1] * r[1]), q * ((-j[2]) * r[0] + j[0] * r[1])};
        const interval n[2] = {m[0] + (-g[0]), m[1] + (-g[1])};
        return newton_inside(n, e);
    }

    void add_leaf(scratch& s, const node_box& b) const {
        s.entries.add(b, dim(), [&](interval* out) {
            for (int i = 0; i < dim(); ++i) tree_->component(b, i, out[i]);
        });
    }

    // The inner paving of the domain for image y and width w, leaving its
    // table in s.entries. The walk visits the nodes in the order of the stack
    // of the free functions (upper half first) and adds the same boxes in the
    // same order; a node whose image faulted faults where it is reached.
    void inner_paving(scratch& s, const interval* y, double w) {
        const int n = dim();
        double y_lo[2] = {0, 0}, y_hi[2] = {0, 0};
        bool y_empty = false;
        for (int i = 0; i < n; ++i) {
            y_lo[i] = lower(y[i]);
            y_hi[i] = upper(y[i]);
            if (y[i].empty) y_empty = true;
        }
        s.entries.clear();
        bool busy = false;
        if (const tree_level* level = levels_->cut_for(w, &busy)) {
            // Every node down to the level (or to the level it is computed
            // under) is clean, so nothing faults above it.
            if (y_empty) return;
            const tree_level* anchor = level->anchor();
            if (!anchor) {
                level->for_each_kept(y_lo, y_hi, s.tiles, [&](const node_box& b) { add_leaf(s, b); });
                return;
            }
            // Computed on demand: the leaves below each node the anchor level
            // keeps, from the highest position down. Should an image have
            // faulted below a kept node, the walk does the test, faulting
            // where it should.
            s.quads.clear();
            bool faulted = false;
            anchor->for_each_kept(y_lo, y_hi, s.tiles, [&](const node_box&, std::size_t p) {
                if (faulted) return;
                const node_ref leaves = level->descendants(p, s.quads, faulted);
                if (faulted) return;
                for (int k = (1 << level->generations()) - 1; k >= 0; --k)
                    if (level->keeps(leaves.node[k], y_lo, y_hi)) add_leaf(s, leaves.box[k]);
            });
            if (!faulted) return;
            s.entries.clear();
        }
        s.stack.clear();
        s.spare.clear();
        s.stack.push_back(tree_->root());
        std::size_t visits = 0;
        while (!s.stack.empty()) {
            const node_ref c = s.stack.back();
            s.stack.pop_back();
            ++visits;
            if (c.node->fault != 0) {
                raise_fp_faults(c.node->fault);
                check_fp_faults();
            }
            if (c.node->misses(y_lo, y_hi, y_empty, n)) continue;
            if (tree_->width_of(*c.box) > w) {
                const node_ref k = tree_->children(c, s.spare);
                s.stack.push_back(k);
                s.stack.push_back({k.node + 1, k.box + 1});
            } else {
                add_leaf(s, *c.box);
            }
        }
        if (!busy) levels_->note_walk(visits);
    }

    const std::vector<expression>& table_;
    const box& domain_;
    enclosure_program program_;
    bool uses_table_;
    unsigned threads_;
    std::unique_ptr<node_table> tree_;
    std::unique_ptr<level_index> levels_;
    std::vector<scratch> scratch_;
};

}  // namespace

std::unique_ptr<degree_engine> make_fast_engine(const std::vector<expression>& table, const box& domain,
                                              unsigned threads, const fast_limits& limits) {
    return std::make_unique<fast_engine>(table, domain, threads < 1 ? 1 : threads, limits);
}

}  // namespace quorvane::detail

#include "solver/fast_degree.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "expression/evaluate.h"

#include "interval/fp_guard.h"
#include "interval/small_box.h"
#include "solver/node_table.h"
#include "solver/parallel.h"

namespace quorvane::detail {

namespace {

// Within these bounds no width or midpoint of a box of the tree overflows, so
// walking the tree raises no flag besides those of the images, which the table
// keeps. Beyond them the tests are left to the free functions.
constexpr double tame_bound = 1e300;

bool tame(const box& domain) {
    for (int i = 1; i <= domain.size(); ++i)
        for (const double v : {lower(domain[i]), upper(domain[i])})
            if (!(std::fabs(v) <= tame_bound)) return false;
    return domain.size() >= 1 && domain.size() <= 2;
}

// A remembered evaluation, replayed where the test evaluates it: its flags
// raised, then the check that follows every evaluation.
void replay(int flags) {
    if (flags != 0) raise_fault_flags(flags);
    check_fp_faults();
}

// An evaluation computed once: its value and the flags it raised by itself.
struct evaluation {
    interval value;
    std::uint8_t flags = 0;
};

// Evaluates e over (x, y) with the calling thread's flags cleared, then puts
// them back.
void evaluate(const expression& e, const interval& x, const interval& y, evaluation& out) {
    const int callers = raised_fault_flags();
    clear_fp_faults();
    out.value = enclose(e, x, y);
    fp_barrier(out.value);
    out.flags = static_cast<std::uint8_t>(raised_fault_flags());
    clear_fp_faults();
    raise_fault_flags(callers);
}

// Replays evaluations in order: the first that faulted throws, as it would have.
void replay(const evaluation* e, int count) {
    for (int i = 0; i < count; ++i) replay(e[i].flags);
}

// What the Newton tests evaluate over an entry of the inner paving's table;
// it depends on the entry's box only. In one dimension: f and df/dx over the
// entry and f at its midpoint; in two: the Jacobian over the entry and f at its
// midpoint. Parts are computed when a test first needs them.
struct entry_record {
    evaluation image;     // 1D: f over the entry
    evaluation slope;     // 1D: df/dx over the entry
    evaluation jacobian[4];
    evaluation at_mid[2];  // f (1D) or (f1, f2) (2D) at the midpoint
    bool have_image = false, have_slope = false, have_jacobian = false, have_at_mid = false;
};

// An entry's box, bit for bit.
struct entry_key {
    std::uint64_t bits[4] = {0, 0, 0, 0};
    std::uint8_t flags[5] = {0, 0, 0, 0, 0};

    explicit entry_key(const small_box& b) {
        for (int i = 0; i < b.size(); ++i) {
            std::memcpy(&bits[2 * i], &b[i + 1].lo, 8);
            std::memcpy(&bits[2 * i + 1], &b[i + 1].hi, 8);
            flags[2 * i] = b[i + 1].proper;
            flags[2 * i + 1] = b[i + 1].empty;
        }
        flags[4] = b.empty;
    }
    bool operator==(const entry_key& o) const {
        return std::memcmp(bits, o.bits, sizeof bits) == 0 && std::memcmp(flags, o.flags, sizeof flags) == 0;
    }
};

struct entry_hash {
    std::size_t operator()(const entry_key& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15ULL;
        for (const std::uint64_t v : k.bits) h = (h ^ v) * 0xff51afd7ed558ccdULL;
        for (const std::uint8_t f : k.flags) h = (h ^ f) * 0xc4ceb9fe1a85ec53ULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// Records kept per thread at most; the cache starts again when full.
constexpr std::size_t max_records = std::size_t{1} << 18;

// What one thread needs for a test; kept between tests so that nothing is
// allocated once it has grown.
struct scratch {
    std::vector<const tree_node*> stack;
    std::deque<node_pair> spare;
    std::vector<small_box> entries;  ///< the inner paving's tab_disjoint
    std::unordered_map<entry_key, entry_record, entry_hash> records;
};

// jacobian_regular and solve_2x2 on a Jacobian held as four intervals.
bool regular(const evaluation* j) {
    const interval t = j[1].value * j[2].value;
    const interval u = j[0].value * j[3].value;
    const interval d = u - t;
    return !contains(d, 0);
}

void solve(const evaluation* j, const interval* r, interval* g) {
    const interval d = j[0].value * j[3].value - j[1].value * j[2].value;
    const interval q = interval(1.0) / d;
    g[0] = q * (j[3].value * r[0] - j[1].value * r[1]);
    g[1] = q * ((-j[2].value) * r[0] + j[0].value * r[1]);
}

// is_subset(n, x) for the Newton image n (never flagged empty).
bool newton_inside(const interval* n, const small_box& x) {
    if (x.empty) return false;
    for (int i = 1; i <= x.size(); ++i)
        if (!is_subset(n[i - 1], x[i])) return false;
    return true;
}

class fast_tests final : public degree_tests {
public:
    fast_tests(const std::vector<expression>& table, const box& domain, unsigned threads, std::size_t max_nodes)
        : table_(table), domain_(domain), tame_(tame(domain)), threads_(threads), scratch_(threads) {
        if (tame_) tree_ = std::make_unique<node_table>(table, domain, max_nodes);
    }

    unsigned threads() const override { return threads_; }

    // The steps below are those of degree_1d, degree_2d and the small-box
    // checks (solver/degree_*.cpp), evaluation for evaluation: an evaluation
    // taken from a record is replayed (its flags raised and checked) where
    // the free function evaluates it, and the arithmetic between evaluations
    // is done here as there, so flags it raises reach the same checks.

    int degree(const box& x0, double w) override {
        if (!tame_) return dim() == 1 ? degree_1d(table_, domain_, x0, w) : degree_2d(table_, domain_, x0, w);
        scratch& s = scratch_[worker_pool::slot()];
        if (dim() == 1) {
            const box y = image_1d(table_, x0);
            inner_paving(s, y, w);
            for (const small_box& e : s.entries) {
                entry_record& r = record(s, e);
                replay(r.image.flags);
                // intersect(y, image): one component, flagged empty with it.
                const interval g = intersect(y[1], r.image.value);
                if (!newton_1d(r, e, g)) return 0;
            }
        } else {
            const box y = image_2d(table_, x0);
            inner_paving(s, y, w);
            for (const small_box& e : s.entries) {
                entry_record& r = record(s, e);
                replay(r.jacobian, 4);
                if (!regular(r.jacobian)) return -1;
                if (!newton_inclusion_2d(r, e, &y[1])) return -1;
            }
        }
        return static_cast<int>(s.entries.size());
    }

    small_box_check check_small_box(const box& sb, double w) override {
        if (!tame_)
            return dim() == 1 ? check_small_box_1d(table_, domain_, sb, w) : check_small_box_2d(table_, domain_, sb, w);
        scratch& s = scratch_[worker_pool::slot()];
        int passed = 0;
        if (dim() == 1) {
            const box y = image_1d(table_, sb);
            inner_paving(s, y, w);
            for (const small_box& e : s.entries) {
                entry_record& r = record(s, e);
                replay(r.slope.flags);
                if (contains(r.slope.value, 0)) return {-1, -1};
                if (newton_1d(r, e, y[1])) ++passed;
            }
        } else {
            const box y = image_2d(table_, sb);
            inner_paving(s, y, w);
            for (const small_box& e : s.entries) {
                entry_record& r = record(s, e);
                replay(r.jacobian, 4);
                if (!regular(r.jacobian)) return {-1, -1};
                if (newton_inclusion_2d(r, e, &y[1])) ++passed;
            }
        }
        return {passed, static_cast<int>(s.entries.size())};
    }

private:
    int dim() const { return domain_.size(); }

    // The record of entry e, with every part computed that the tests of this
    // dimension may ask for.
    entry_record& record(scratch& s, const small_box& e) {
        if (s.records.size() >= max_records) s.records.clear();
        entry_record& r = s.records[entry_key(e)];
        static const interval point_zero(0.0, 0.0);
        if (dim() == 1) {
            if (!r.have_image) {
                evaluate(table_[0], e[1], point_zero, r.image);
                evaluate(table_[1], e[1], point_zero, r.slope);
                const small_box m = midpoint_box(e);
                evaluate(table_[0], m[1], point_zero, r.at_mid[0]);
                r.have_image = r.have_slope = r.have_at_mid = true;
            }
        } else if (!r.have_jacobian) {
            for (int k = 0; k < 4; ++k) {
                evaluate(table_[static_cast<std::size_t>(k + 2)], e[1], e[2], r.jacobian[k]);
                if (r.jacobian[k].flags != 0) break;  // the test ends there
            }
            const small_box m = midpoint_box(e);
            evaluate(table_[0], m[1], m[2], r.at_mid[0]);
            if (r.at_mid[0].flags == 0) evaluate(table_[1], m[1], m[2], r.at_mid[1]);
            r.have_jacobian = r.have_at_mid = true;
        }
        return r;
    }

    // newton_test_1d of entry e against target g.
    static bool newton_1d(const entry_record& r, const small_box& e, const interval& g) {
        replay(r.slope.flags);
        if (contains(r.slope.value, 0)) return false;
        const interval m(midpoint(e[1]));
        replay(r.at_mid[0].flags);
        const interval d = r.at_mid[0].value + (-g);
        replay(r.slope.flags);  // the derivative is enclosed again here
        const interval q = d / r.slope.value;
        const interval n[1] = {m + (-q)};
        return newton_inside(n, e);
    }

    // The Newton inclusion of entry e, whose Jacobian is regular, against y.
    static bool newton_inclusion_2d(const entry_record& r, const small_box& e, const interval* y) {
        const interval m[2] = {interval(midpoint(e[1])), interval(midpoint(e[2]))};
        replay(r.at_mid, 2);
        const interval d[2] = {r.at_mid[0].value + (-y[0]), r.at_mid[1].value + (-y[1])};
        interval g[2];
        solve(r.jacobian, d, g);
        const interval n[2] = {m[0] + (-g[0]), m[1] + (-g[1])};
        return newton_inside(n, e);
    }

    // The inner paving of the domain for image y and width w, leaving its
    // table in s.entries. The walk visits the nodes in the order of the stack
    // of the free functions (upper half first) and adds the same boxes in the
    // same order; a node whose image faulted faults when it is reached.
    void inner_paving(scratch& s, const box& y, double w) {
        const int n = dim();
        double y_lo[2] = {0, 0}, y_hi[2] = {0, 0};
        bool y_empty = y.empty != 0;
        for (int i = 0; i < n; ++i) {
            y_lo[i] = lower(y[i + 1]);
            y_hi[i] = upper(y[i + 1]);
            if (y[i + 1].empty) y_empty = true;
        }
        s.entries.clear();
        s.stack.clear();
        s.spare.clear();
        s.stack.push_back(&tree_->root());
        small_box leaf = small_box::placeholders(n);
        while (!s.stack.empty()) {
            const tree_node* c = s.stack.back();
            s.stack.pop_back();
            if (c->fault != 0) replay(c->fault);
            if (c->misses(y_lo, y_hi, y_empty, n)) continue;
            if (c->width > w) {
                const tree_node* k = tree_->children(*c, s.spare);
                s.stack.push_back(k);
                s.stack.push_back(k + 1);
            } else {
                for (int i = 0; i < n; ++i) leaf[i + 1] = c->x[i];
                add(s.entries, leaf);
            }
        }
    }

    // tab_disjoint::add on inline boxes.
    static void add(std::vector<small_box>& entries, const small_box& b) {
        for (small_box& e : entries) {
            if (!disjoint(e, b)) {
                e = hull(e, b);
                return;
            }
        }
        entries.push_back(b);
    }

    const std::vector<expression>& table_;
    const box& domain_;
    bool tame_;
    unsigned threads_;
    std::unique_ptr<node_table> tree_;
    std::vector<scratch> scratch_;
};

}  // namespace

std::unique_ptr<degree_tests> make_fast_tests(const std::vector<expression>& table, const box& domain,
                                              unsigned threads, std::size_t max_nodes) {
    return std::make_unique<fast_tests>(table, domain, threads < 1 ? 1 : threads, max_nodes);
}

}  // namespace quorvane::detail

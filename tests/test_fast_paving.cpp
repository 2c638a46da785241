// The fast degree tests give what the free functions give, call by call,
// where the shared node table could go wrong, and over grids of pieces that
// revisit the shallow nodes of the tree many times.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "expression/derivative.h"
#include "interval/fp_guard.h"
#include "degree/make_engine.h"
#include "degree/fast/fast_engine.h"
#include "degree/fast/leaf_table.h"
#include "degree/fast/level_index.h"
#include "degree/fast/node_table.h"
#include "threads/worker_pool.h"
#include "degree/classic/tab_disjoint.h"
#include "tests/expression_tables.h"

namespace quorvane {
namespace {

using testing_tables::table_1d;
using testing_tables::table_2d;

// What one call gave: its value, or the fault it threw, and the flags it left.
struct outcome {
    int value = 0, passed = 0, clusters = 0;
    std::string fault;
    int flags = 0;
    bool operator==(const outcome&) const = default;
};

std::string describe(const outcome& o) {
    return o.fault.empty() ? std::to_string(o.value) + " (" + std::to_string(o.passed) + ", " +
                                 std::to_string(o.clusters) + ") flags " + std::to_string(o.flags)
                           : "fault " + o.fault + " flags " + std::to_string(o.flags);
}

struct call {
    box piece;
    double w;
    bool small_box;  ///< check_small_box rather than degree
};

outcome run_call(degree_engine& tests, const call& c) {
    outcome o;
    clear_fp_faults();
    try {
        if (c.small_box) {
            const small_box_check r = tests.check_small_box(c.piece, c.w, nullptr);
            o.passed = r.passed;
            o.clusters = r.clusters;
        } else {
            o.value = tests.degree(c.piece, c.w, nullptr).degree;
        }
    } catch (const floating_point_fault& f) {
        o.fault = f.what();
    }
    o.flags = raised_fp_faults();
    clear_fp_faults();
    return o;
}

// Makes the calls in order on one fast object (state carried from call to
// call, as in a run) and on the reference, and compares every outcome.
// Returns the reference's outcomes.
std::vector<outcome> expect_same_calls(const std::vector<expression>& table, const box& domain,
                                       const std::vector<call>& calls, const detail::fast_limits& limits,
                                       const std::string& what) {
    auto reference = make_classic_engine(classic_engine_kind::reference, table, domain, 1);
    auto fast = detail::make_fast_engine(table, domain, 1, limits);
    std::vector<outcome> out;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const outcome r = run_call(*reference, calls[i]);
        const outcome f = run_call(*fast, calls[i]);
        EXPECT_TRUE(r == f) << what << ", call " << i << ": reference " << describe(r) << ", fast " << describe(f);
        out.push_back(r);
    }
    return out;
}

// The walk alone, the level index on every level, and a table that fills up.
std::vector<std::pair<const char*, detail::fast_limits>> limit_cases() {
    detail::fast_limits walk_only, index_everywhere, tiny_table, on_demand;
    walk_only.min_level_nodes = std::size_t{1} << 40;
    index_everywhere.min_level_nodes = 1;
    tiny_table.table_nodes = 7;
    tiny_table.min_level_nodes = 1;
    on_demand.min_level_nodes = 1;
    on_demand.lazy_level_nodes = 4;
    return {{"walk only", walk_only},
            {"level index everywhere", index_everywhere},
            {"table of 7 nodes", tiny_table},
            {"deepest level on demand", on_demand}};
}

TEST(FastPaving, FaultingNodeMetByTwoTestsFaultsInBoth) {
    // ln over the node [-1, 0] divides by zero; pieces with negative images
    // reach it once their width is below 2, the others never do.
    const auto table = table_1d("ln(x)");
    const box domain = make_box(interval(-1, 15));
    const box small(make_box(interval(0.5, 0.75), interval(-0.01, 0.01)));
    const std::vector<call> calls = {
        {make_box(interval(0.5, 0.75)), 0.25, false},  // meets the node first: faults
        {make_box(interval(2, 2.5)), 0.5, false},      // positive image: never reaches it
        {make_box(interval(0.25, 0.5)), 0.25, false},  // meets it again: faults again
        {small, 0.02, true},
        {make_box(interval(3, 7)), 4, false},
    };
    for (const auto& [name, limits] : limit_cases()) {
        const auto outcomes = expect_same_calls(table, domain, calls, limits, name);
        ASSERT_EQ(outcomes.size(), calls.size());
        EXPECT_EQ(outcomes[0].fault, "division by zero");
        EXPECT_EQ(outcomes[1].fault, "");
        EXPECT_EQ(outcomes[2].fault, "division by zero");
        EXPECT_EQ(outcomes[3].fault, "division by zero");
    }
}

TEST(FastPaving, SiblingsOfDifferentWidthsSplitTheCutAsTheWalkDoes) {
    // The midpoint of [0.1, 0.7] rounds to 0.4: the halves are
    // 0.30000000000000004 and 0.29999999999999993 wide.
    const auto table = table_1d("x*x*x-x");
    const box domain = make_box(interval(0.1, 0.7));
    const std::vector<expression>& t = table;
    detail::node_table tree(t, domain, 100);
    std::deque<detail::node_pair> spare;
    const detail::node_ref k = tree.children(tree.root(), spare);
    const double lower_width = tree.width_of(k.box[0]), upper_width = tree.width_of(k.box[1]);
    ASSERT_NE(lower_width, upper_width);
    EXPECT_TRUE(spare.empty());

    std::vector<call> calls;
    for (const double w : {lower_width, upper_width, (lower_width + upper_width) / 2, lower_width / 2,
                           upper_width / 2, 0.6, 0.05}) {
        for (const double a : {0.1, 0.3, 0.55}) {
            calls.push_back({make_box(interval(a, a + w)), w, false});
            calls.push_back({make_box(interval(a, a + w / 2), interval(-w, w)), w, true});
        }
    }
    for (const auto& [name, limits] : limit_cases()) expect_same_calls(table, domain, calls, limits, name);
}

TEST(FastPaving, LeafMeetingTheImageUnderAnAncestorThatMissesItIsNotKept) {
    // A power's exponent is the lower bound of its operand, truncated: over
    // [1, 5] x^x encloses [1, 5], over its upper half [3, 5] it encloses
    // [27, 125]. A target in [27, 125] meets that half but not the root, so the
    // paving drops the root and keeps nothing. (The first calls meet the root
    // and make the tree's first levels, which a level index then serves.)
    const auto table = table_1d("x^x");
    const box domain = make_box(interval(1, 5));
    const std::vector<call> calls = {
        {make_box(interval(1.5, 2), interval(-0.1, 0.1)), 1, true},
        {make_box(interval(3.5, 4), interval(-0.1, 0.1)), 2, true},
        {make_box(interval(3.5, 4)), 2, false},
        {make_box(interval(3.5, 4), interval(-0.1, 0.1)), 1, true},
    };
    for (const auto& [name, limits] : limit_cases()) {
        const auto outcomes = expect_same_calls(table, domain, calls, limits, name);
        ASSERT_EQ(outcomes.size(), calls.size());
        EXPECT_EQ(outcomes[1].clusters, 0);
        EXPECT_EQ(outcomes[3].clusters, 0);
    }
}

TEST(FastPaving, GuardOnALevelPassedOverStillDecides) {
    // Domain 4 x 2: the second level (1 x 2) is as wide as the first (2 x 2),
    // so it is computed on the way to the third and not kept. x^y takes the
    // truncated lower bound of y as exponent: over y in [0, 2] it is x^0 =
    // [1, 1], over y in [1, 2] it is x^1. The third level's nodes with y in
    // [1, 2] stick out of their parents, which miss a target in [4, 5]: those
    // parents decide, although their level was passed over.
    const auto table = table_2d("x^y", "y");
    const box domain = make_box(interval(1, 5), interval(0, 2));
    std::vector<call> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back({make_box(interval(1 + 0.5 * i, 1.4 + 0.5 * i), interval(0.2, 0.6)), 1, true});
    calls.push_back({make_box(interval(4.2, 4.4), interval(1.2, 1.4)), 1, true});
    calls.push_back({make_box(interval(4.2, 4.4), interval(1.2, 1.4)), 1, false});
    for (const auto& [name, limits] : limit_cases()) {
        const auto outcomes = expect_same_calls(table, domain, calls, limits, name);
        ASSERT_EQ(outcomes.size(), calls.size());
        EXPECT_EQ(outcomes[6].clusters, 0) << name;
    }
}

TEST(FastPaving, LevelScanFindsImagesTouchingTheTargetAtBoundsNoFloatHolds) {
    // The scan filters a level's nodes by their image bounds in single
    // precision before the exact test. A target that touches an image at one
    // bound only, a double that no float holds, must still find that node:
    // the scan keeps exactly the nodes the exact test keeps, in descending
    // position.
    const auto table = table_2d("x*x/3+y/7", "x/3-y*y/11");
    const box domain = make_box(interval(-1, 1), interval(-1, 1));
    detail::node_table tree(table, domain, std::size_t{1} << 16);
    detail::level_index levels(tree, 1, std::size_t{1} << 12);
    levels.note_walk(std::size_t{1} << 30);  // as if the walks had paid for every level
    const detail::tree_level* level = levels.cut_for(0.1);
    ASSERT_NE(level, nullptr);
    ASSERT_GE(level->size(), 256U);
    const auto not_a_float = [](double v) { return static_cast<double>(static_cast<float>(v)) != v; };
    int touching = 0;
    std::vector<std::uint32_t> tiles;
    for (std::size_t p = 0; p < level->size(); p += 37) {
        const detail::tree_node& t = *level->node(p).node;
        ASSERT_FALSE(t.image_empty);
        // Touching from below and from above, on either component.
        for (int side = 0; side < 4; ++side) {
            const int i = side / 2;
            const double bound = side % 2 == 0 ? t.image_lo[i] : t.image_hi[i];
            if (!not_a_float(bound)) continue;
            double y_lo[2] = {t.image_lo[0], t.image_lo[1]}, y_hi[2] = {t.image_hi[0], t.image_hi[1]};
            if (side % 2 == 0) {
                y_lo[i] = bound - 0.01;
                y_hi[i] = bound;
            } else {
                y_lo[i] = bound;
                y_hi[i] = bound + 0.01;
            }
            ++touching;
            std::vector<std::size_t> expected, found;
            for (std::size_t q = level->size(); q-- > 0;)
                if (level->keeps(*level->node(q).node, y_lo, y_hi)) expected.push_back(q);
            level->for_each_kept(y_lo, y_hi, tiles, [&](const detail::node_box&, std::size_t q) { found.push_back(q); });
            EXPECT_EQ(found, expected) << "node " << p << ", side " << side;
            EXPECT_NE(std::find(found.begin(), found.end(), p), found.end()) << "node " << p << ", side " << side;
        }
    }
    EXPECT_GT(touching, 40);  // the bounds tried are doubles that no float holds
}

TEST(FastPaving, DomainComponentOfWidthZeroStaysAPoint) {
    // Only x is ever cut; y stays the point 0.5 in every node.
    const auto table = table_2d("x*x+y", "x*y");
    const box domain = make_box(interval(-1, 1), interval(0.5, 0.5));
    detail::node_table tree(table, domain, 100);
    std::deque<detail::node_pair> spare;
    const detail::node_ref k = tree.children(tree.root(), spare);
    for (int c = 0; c < 2; ++c) {
        interval y;
        tree.component(k.box[c], 1, y);
        EXPECT_TRUE(identical(y, domain[2]));
        EXPECT_EQ(tree.width_of(k.box[c]), 1);
    }

    std::vector<call> calls;
    for (const double w : {2.0, 0.5, 0.25, 0.1}) {
        for (const double a : {-1.0, -0.3, 0.2, 0.7}) {
            calls.push_back({make_box(interval(a, a + w), interval(0.5, 0.5)), w, false});
            calls.push_back({make_box(interval(a, a + w), interval(0.5, 0.5)), w, true});
        }
    }
    for (const auto& [name, limits] : limit_cases()) expect_same_calls(table, domain, calls, limits, name);
}

TEST(FastPaving, LevelOnDemandIsMadeOnceWhenThreadsAskTogether) {
    // Threads that need deeper levels at the same moment: the level computed
    // on demand is the last one, made once. A thread that waited for the lock
    // while it was made must not take it for a level computed whole and build
    // another on demand under it, from nodes nobody has computed yet.
    const auto table = table_2d("cos(x)+cos(x+y)", "sin(x)+sin(x+y)");
    const box domain = make_box(interval(0, 3.14), interval(-3.14, 3.14));
    std::vector<double> widths;
    for (double w = 6.28; w > 1e-3; w /= std::sqrt(2.0)) widths.push_back(w);
    worker_pool pool(4);
    for (int trial = 0; trial < 100; ++trial) {
        detail::node_table tree(table, domain, std::size_t{1} << 16, 4);
        detail::level_index levels(tree, 1, std::size_t{1} << 12, 64);
        levels.note_walk(std::size_t{1} << 30);
        pool.for_each_index(8, [&](std::size_t) {
            for (const double w : widths) levels.cut_for(w);
        });
        int on_demand = 0;
        const detail::tree_level* first = nullptr;
        for (const double w : widths) {
            const detail::tree_level* level = levels.cut_for(w);
            if (!level || !level->anchor()) continue;
            ++on_demand;
            if (!first) first = level;
            ASSERT_EQ(level, first) << "trial " << trial << ", width " << w;
            ASSERT_EQ(level->anchor()->anchor(), nullptr) << "trial " << trial << ", width " << w;
        }
        ASSERT_GT(on_demand, 0) << "trial " << trial;
    }
}

TEST(FastPaving, TwoDimensionsAcrossLevelsAndThreads) {
    // The robot's tests at widths from the root down, with a level index on
    // every level, called on several threads at once and compared with the
    // reference in queue order afterwards.
    const auto table = table_2d("cos(x)+cos(x+y)", "sin(x)+sin(x+y)");
    const box domain = make_box(interval(0, 3.14), interval(-3.14, 3.14));
    std::vector<call> calls;
    for (int level = 1; level <= 64; level *= 2) {
        const double w1 = 3.14 / level, w2 = 6.28 / level;
        for (int i = 0; i < level; i += (level + 7) / 8)
            for (int j = 0; j < level; j += (level + 7) / 8) {
                const box piece = make_box(interval(i * w1, (i + 1) * w1), interval(-3.14 + j * w2, -3.14 + (j + 1) * w2));
                calls.push_back({piece, max_width(piece), level == 64});
            }
    }
    auto reference = make_classic_engine(classic_engine_kind::reference, table, domain, 1);
    std::vector<outcome> reference_outcomes;
    for (const call& c : calls) reference_outcomes.push_back(run_call(*reference, c));
    // Every level built whole, and the deepest levels computed on demand.
    for (const std::size_t lazy : {~std::size_t{0}, std::size_t{256}, std::size_t{4096}}) {
        detail::fast_limits limits;
        limits.min_level_nodes = 1;
        limits.lazy_level_nodes = lazy;
        auto fast = detail::make_fast_engine(table, domain, 3, limits);
        worker_pool pool(3);
        std::vector<outcome> fast_outcomes(calls.size());
        pool.for_each_index(calls.size(), [&](std::size_t i) { fast_outcomes[i] = run_call(*fast, calls[i]); });
        for (std::size_t i = 0; i < calls.size(); ++i)
            EXPECT_TRUE(reference_outcomes[i] == fast_outcomes[i])
                << "levels on demand from " << lazy << " nodes, call " << i << ": reference "
                << describe(reference_outcomes[i]) << ", fast " << describe(fast_outcomes[i]);
    }
}

// The same bounds, bit for bit (signed zeros told apart), and the same flags;
// a copy of a box makes a proper component of equal bounds a point, which
// changes no bound.
bool same_bounds(const interval& a, const interval& b) {
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const auto point = [](const interval& c) { return !c.proper || c.lo == c.hi; };
    return bits(lower(a)) == bits(lower(b)) && bits(upper(a)) == bits(upper(b)) && point(a) == point(b) &&
           a.empty == b.empty;
}

// Pieces of a regular grid over the domain, at every width from the domain's
// down to 1/cells of it, in an order that revisits the shallow tree nodes many
// times; at the narrowest width, the small-box checks as well (in one
// dimension over the strip across a band, as the paving makes them).
std::vector<call> grid_calls(const box& domain, int cells) {
    std::vector<call> calls;
    for (int level = 1; level <= cells; level *= 2) {
        for (int i = 0; i < level; ++i) {
            for (int j = 0; j < (domain.size() == 2 ? level : 1); ++j) {
                box p = domain;
                const double w1 = width(domain[1]) / level;
                p[1] = interval(lower(domain[1]) + i * w1, lower(domain[1]) + (i + 1) * w1);
                if (domain.size() == 2) {
                    const double w2 = width(domain[2]) / level;
                    p[2] = interval(lower(domain[2]) + j * w2, lower(domain[2]) + (j + 1) * w2);
                }
                calls.push_back({p, max_width(p), false});
                if (level == cells)
                    calls.push_back({domain.size() == 1 ? make_box(p[1], interval(-0.01, 0.01)) : p, max_width(p), true});
            }
        }
    }
    return calls;
}

TEST(FastPaving, GridsOfPiecesGiveTheFreeFunctionsResults) {
    struct grid_case {
        std::string f1, f2;  ///< f2 empty in one dimension
        box domain;
        int cells;
        bool proves;  ///< some grid piece has a degree at its own width
    };
    const std::vector<grid_case> cases = {
        {"x*(x-1)*(x+1)", "", make_box(interval(-2.0, 2.0)), 64, true},
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", make_box(interval(0.0, 3.14), interval(-3.14, 3.14)), 16, false},
        {"(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", make_box(interval(-1.0, 4.0), interval(0.0, 0.1)), 16, false},
        {"x", "y", make_box(interval(0.0, 1.0), interval(0.0, 1.0)), 16, true},
    };
    for (const grid_case& c : cases) {
        const auto table = c.f2.empty() ? table_1d(c.f1) : table_2d(c.f1, c.f2);
        const std::vector<call> calls = grid_calls(c.domain, c.cells);
        for (const auto& [name, limits] : limit_cases()) {
            const std::vector<outcome> out = expect_same_calls(table, c.domain, calls, limits, c.f1 + ", " + name);
            // The comparison covers decided degrees, not only undecided pieces.
            if (c.proves) {
                EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const outcome& o) { return o.value >= 1; })) << c.f1;
            }
        }
    }
}

TEST(FastPaving, FaultsOnAGridAreTheFreeFunctionsFaults) {
    // ln over a domain holding 0: the enclosure of log(0) divides by zero.
    const auto table = table_1d("ln(x)");
    const box domain = make_box(interval(-1.0, 15.0));
    const std::vector<call> calls = grid_calls(domain, 32);
    for (const auto& [name, limits] : limit_cases()) {
        const std::vector<outcome> out = expect_same_calls(table, domain, calls, limits, name);
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](const outcome& o) { return !o.fault.empty(); })) << name;
    }
}

TEST(FastPaving, LeafTableMergesAsTabDisjoint) {
    // Leaves on a coarse grid of bounds (so that they touch, overlap and
    // repeat), with signed zeros, points and proper components of equal
    // bounds; more than four entries, so that several groups are compared.
    // A table is reused from case to case, as a thread's scratch is.
    std::mt19937 gen(11);
    const double values[] = {-3, -2, -1, -0.0, 0.0, 0.5, 1, 2, 3, 4};
    std::uniform_int_distribution<int> pick(0, 9), count(1, 40);
    const auto component = [&] {
        double a = values[pick(gen)], b = values[pick(gen)];
        if (b < a) std::swap(a, b);
        interval c;
        c.lo = a;
        c.hi = b;
        c.proper = a < b || pick(gen) < 3;  // a proper component may have equal bounds
        if (!c.proper && pick(gen) < 5) c.hi = point_sentinel;
        return c;
    };
    detail::leaf_table table;
    for (int round = 0; round < 400; ++round) {
        const int n = 1 + round % 2;
        tab_disjoint expected;
        table.clear();
        for (int i = count(gen); i > 0; --i) {
            detail::node_box b;
            box as_box(n);
            for (int k = 0; k < n; ++k) {
                as_box[k + 1] = component();
                b.lo[k] = lower(as_box[k + 1]);
                b.hi[k] = upper(as_box[k + 1]);
            }
            expected.add(as_box);
            table.add(b, n, [&](interval* out) {
                for (int k = 0; k < n; ++k) out[k] = as_box[k + 1];
            });
        }
        ASSERT_EQ(table.size(), expected.size()) << "round " << round;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const small_box e = table.entry(k, n);
            EXPECT_EQ(e.empty, expected[k].empty);
            for (int i = 1; i <= n; ++i)
                EXPECT_TRUE(same_bounds(e[i], expected[k][i])) << "round " << round << ", entry " << k << ", component " << i;
        }
    }
}

}  // namespace
}  // namespace quorvane

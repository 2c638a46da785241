// The cache of the inner paving's node images changes no result.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression/derivative.h"
#include "expression/expression.h"
#include "interval/box.h"
#include "interval/fp_guard.h"
#include "degree/classic/degree.h"
#include "degree/classic/paving_cache.h"
#include "tests/expression_tables.h"

using namespace quorvane;

namespace {

using testing_tables::table_1d;
using testing_tables::table_2d;

// Pieces of a regular grid over the domain, at several widths, in an order
// that revisits the shallow tree nodes many times.
std::vector<box> grid_pieces(const box& domain, int cells) {
    // Levels double from 1, so 64 cells in one dimension give 1 + 2 + 4 + ... + 64 = 127 pieces,
    // and 16 cells in two dimensions give 1 + 4 + 16 + 64 + 256 = 341. The first piece spans the
    // whole domain.
    std::vector<box> pieces;
    for (int level = 1; level <= cells; level *= 2) {
        for (int i = 0; i < level; ++i) {
            for (int j = 0; j < (domain.size() == 2 ? level : 1); ++j) {
                box p = domain;
                const double w1 = width(domain[1]) / level;
                // A piece's upper end and its right neighbour's lower end come from the same
                // expression, so rounding leaves no gap between them.
                p[1] = interval(lower(domain[1]) + i * w1, lower(domain[1]) + (i + 1) * w1);
                if (domain.size() == 2) {
                    const double w2 = width(domain[2]) / level;
                    p[2] = interval(lower(domain[2]) + j * w2, lower(domain[2]) + (j + 1) * w2);
                }
                pieces.push_back(p);
            }
        }
    }
    return pieces;
}

void expect_same_tables(const tab_disjoint& a, const tab_disjoint& b) {
    // The size check must be fatal because the loop indexes both tables. It returns from this
    // helper only; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(identical(a[i], b[i])) << "entry " << i;
}

}  // namespace

TEST(PavingCache, OneDimensionalResultsAreUnchanged) {
    const auto table = table_1d("x*(x-1)*(x+1)");
    const box domain = make_box(interval(-2.0, 2.0));
    paving_cache cache(6);  // shallow, so that deeper nodes go uncached too
    int certified = 0;
    for (const box& x : grid_pieces(domain, 64)) {
        const double w = max_width(x);
        // The run without a cache is the reference. The cache outlives the loop, so later pieces
        // are compared after many earlier calls have used it.
        const int plain = degree_1d(table, domain, x, w);
        EXPECT_EQ(degree_1d(table, domain, x, w, &cache), plain);
        certified += plain > 0;
        // The small box pairs the piece with a fixed thin second side around 0.
        const box s = make_box(x[1], interval(-0.01, 0.01));
        const small_box_check a = check_small_box_1d(table, domain, s, w);
        const small_box_check b = check_small_box_1d(table, domain, s, w, &cache);
        EXPECT_EQ(a.passed, b.passed);
        EXPECT_EQ(a.clusters, b.clusters);
        // This compares the pavings themselves, entry by entry and in order, since equal degrees
        // alone could hide a difference.
        expect_same_tables(inner_paving_1d(table, domain, image_1d(table, x), w),
                           inner_paving_1d(table, domain, image_1d(table, x), w, &cache));
    }
    EXPECT_GT(certified, 0);  // the comparison covers certified pieces, not only refusals
}

TEST(PavingCache, TwoDimensionalResultsAreUnchanged) {
    struct case_2d {
        std::string f1, f2;
        box domain;
    };
    const std::vector<case_2d> cases = {
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", make_box(interval(0.0, 3.14), interval(-3.14, 3.14))},
        {"(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", make_box(interval(-1.0, 4.0), interval(0.0, 0.1))},
        {"x", "y", make_box(interval(0.0, 1.0), interval(0.0, 1.0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f1 + ", " + c.f2);
        const auto table = table_2d(c.f1, c.f2);
        // The table and the domain change with each case, so each case starts a fresh cache.
        paving_cache cache;
        int certified = 0;
        for (const box& y0 : grid_pieces(c.domain, 16)) {
            const double w = max_width(y0);
            const int plain = degree_2d(table, c.domain, y0, w);
            EXPECT_EQ(degree_2d(table, c.domain, y0, w, &cache), plain);
            certified += plain >= 1;
            const small_box_check a = check_small_box_2d(table, c.domain, y0, w);
            const small_box_check b = check_small_box_2d(table, c.domain, y0, w, &cache);
            EXPECT_EQ(a.passed, b.passed);
            EXPECT_EQ(a.clusters, b.clusters);
        }
        // Only the identity map on the unit square must certify some piece. The text of f1 selects
        // that case, so changing it in the list would silently drop this check.
        if (c.f1 == "x") {
            EXPECT_GT(certified, 0);
        }
    }
}

TEST(PavingCache, FaultIsRaisedWhereTheUncachedPavingRaisesIt) {
    // ln over a domain holding 0: the enclosure of log(0) divides by zero.
    const auto table = table_1d("ln(x)");
    // Each level has a piece holding 0: [-1, 15], [-1, 7], [-1, 3], [-1, 1], and at widths 1 and
    // 0.5 pieces with 0 as an end.
    const box domain = make_box(interval(-1.0, 15.0));
    paving_cache cache;
    int faults = 0;
    for (const box& x : grid_pieces(domain, 32)) {
        std::string plain, cached;
        clear_fp_faults();
        try {
            degree_1d(table, domain, x, max_width(x));
        } catch (const floating_point_fault& f) {
            plain = f.what();
        }
        // Fault flags are sticky, so without this second clearing a fault of the plain run could
        // be blamed on the cached one.
        clear_fp_faults();
        try {
            degree_1d(table, domain, x, max_width(x), &cache);
        } catch (const floating_point_fault& f) {
            cached = f.what();
        }
        // An empty text means nothing was thrown, so this also demands that both runs stay silent
        // together.
        EXPECT_EQ(plain, cached);
        faults += !plain.empty();
    }
    // Without a single fault the comparisons above would only match empty texts.
    EXPECT_GT(faults, 0);
    clear_fp_faults();
}

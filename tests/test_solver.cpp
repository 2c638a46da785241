/*
 * Tests of interval computations that find how many times a function takes the values of a piece,
 * and of the paving that cuts a domain until pieces are decided or small. The early tests work
 * bottom up: the list of merged boxes, the generator's ratios, the degree functions in one and two
 * dimensions, then the input checks. The run tests drive start_run through a fixture whose
 * canvases and observer record what is drawn, and compare that record with the lists left in the
 * state. The last part repeats runs on several threads and with two engines and asks for equal
 * records. Floating-point exception flags are shared by the code of a thread and stay raised until
 * cleared, so tests clear them around anything that may fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <deque>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <mutex>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "interval/fp_guard.h"
#include "degree/classic/degree.h"
#include "app/examples.h"
#include "app/inputs.h"
#include "threads/worker_pool.h"
#include "results/result.h"
#include "paving/pave.h"
#include "paving/run.h"
#include "results/whole_file.h"
#include "paving/state.h"
#include "degree/classic/tab_disjoint.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- helpers

box b1(double lo, double hi) { return make_box(interval(lo, hi)); }
// Both bounds of x come first, then both of y. The same helper also writes the strips of a
// one-dimensional run, with the band [-p, p] as y: b2(0, 1, -0.01, 0.01) is the piece [0, 1] at
// precision 0.01.
box b2(double x1, double x2, double y1, double y2) { return make_box(interval(x1, x2), interval(y1, y2)); }

// Bounds are compared with ==, without a tolerance, so a result that is off by one rounding fails.
// Only the two bounds count here; an interval's empty flag is not looked at.
bool same_bounds(const interval& a, const interval& b) { return lower(a) == lower(b) && upper(a) == upper(b); }
bool same_bounds(const box& a, const box& b) {
    if (a.size() != b.size()) return false;
    // Components of a box are numbered from 1, so the loop runs up to and including size().
    for (int i = 1; i <= a.size(); ++i)
        if (!same_bounds(a[i], b[i])) return false;
    return true;
}

// Builds an expression table in the order the degree functions read it. In one dimension that is
// the function, then its derivative; in two it is both functions, then the derivatives row by row,
// as in {"x*x", "y", "2*x", "0", "0", "1"}. The derivatives are typed by hand, so a wrong one
// gives a table that contradicts itself.
std::vector<expression> table_of(std::initializer_list<const char*> texts) {
    std::vector<expression> t;
    for (const char* s : texts) t.emplace_back(s);
    return t;
}

// A canvas of fixed size that keeps calls instead of drawing them. rects and fills grow together,
// so fills[i] is the colour of rects[i]; the second colour and the fill style are dropped. Tests
// compare the number of rectangles with the number of paint events.
class null_canvas : public canvas {
public:
    null_canvas(int w, int h) : w_(w), h_(h) {}
    int client_width() const override { return w_; }
    int client_height() const override { return h_; }
    void rectangle(const pixel_rect& r, rgb fill, rgb, fill_style) override {
        rects.push_back(r);
        fills.push_back(fill);
    }
    std::vector<pixel_rect> rects;
    std::vector<rgb> fills;

private:
    int w_, h_;
};

// One call of painted, kept whole. Tests tell greys from other paints by the degree: a grey
// carries a degree above 0.
struct paint_event {
    plot_id plot;
    box b;
    pixel_rect rect;
    rgb colour;
    int degree;
};

// Keeps what a run reports, in the order reported, and can end the run through stop_requested.
// Nothing is reset between runs, so a test that makes two runs clears what it wants to count
// afresh.
class recording_observer : public run_observer {
public:
    // The four captions go to slots 4 to 7 in the order x min, x max, y min, y max. Slots 0 to 3
    // stay empty here.
    void lower_plot_bounds(const lower_plot_captions& c) override {
        captions[4] = c.x_min;
        captions[5] = c.x_max;
        captions[6] = c.y_min;
        captions[7] = c.y_max;
    }
    void painted(plot_id p, const box& b, const pixel_rect& r, rgb c, int d) override { paints.push_back({p, b, r, c, d}); }
    void warning(const std::string& text) override { warnings.push_back(text); }
    void progress(const progress_info& p) override {
        ++progress_calls;
        last_progress = p;
    }
    // With stop_after negative the && ends before polls is incremented, so polls stays 0 in a run
    // without a limit. With stop_after = 5, the first five polls answer false and the sixth, 6 >
    // 5, answers true; hence the polls count of 6 in the stop test. A value of 0 stops at the
    // first poll.
    bool stop_requested() override { return stop_after >= 0 && ++polls > stop_after; }

    // Keeps paint order, so the result can be compared index by index with the lists in the state.
    std::vector<paint_event> upper_paints(rgb c) const {
        std::vector<paint_event> r;
        for (const auto& p : paints)
            if (p.plot == plot_id::upper && p.colour == c) r.push_back(p);
        return r;
    }

    std::string captions[8];
    std::vector<paint_event> paints;
    std::vector<std::string> warnings;
    int progress_calls = 0;
    progress_info last_progress;
    int stop_after = -1;  ///< stop once this many polls have been answered
    int polls = 0;
};

class temp_dir {
public:
    // The process id separates test processes running side by side, and the counter separates
    // several folders made by one process, as when a test holds the fixture's folder and a second
    // one for result files.
    temp_dir() {
        static int counter = 0;
        path = fs::temp_directory_path() /
               ("quorvane-solver-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~temp_dir() {
        // The overload that takes an error code reports a failed removal there instead of
        // throwing, which matters in a destructor: an exception leaving it would end the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// ---------------------------------------------------------------- containers

TEST(TabDisjoint, MergesIntoTheFirstEntryItMeets) {
    struct case_ {
        const char* name;
        std::vector<box> added;
        std::vector<box> expected;
    };
    // A new box joins the first entry it touches, and that entry becomes the hull of the two. The
    // search then ends: in the last case [0.5, 2.5] meets both [0, 1] and [2, 3], the first grows
    // to [0, 2.5] and the second stays, so entries can overlap afterwards. Expected lists
    // therefore depend on the order of adding.
    const std::vector<case_> cases = {
        {"touching faces merge", {b2(0, 1, 0, 1), b2(1, 2, 0, 1)}, {b2(0, 2, 0, 1)}},
        {"entries are not merged with each other",
         {b2(0, 1, 0, 1), b2(2, 3, 0, 1), b2(1, 2, 0, 1)},
         {b2(0, 2, 0, 1), b2(2, 3, 0, 1)}},
        {"disjoint boxes keep their order", {b1(0, 1), b1(1.5, 2)}, {b1(0, 1), b1(1.5, 2)}},
        {"a corner is enough", {b2(0, 1, 0, 1), b2(1, 2, 1, 2)}, {b2(0, 2, 0, 2)}},
        {"only the first met entry grows",
         {b1(0, 1), b1(2, 3), b1(0.5, 2.5)},
         {b1(0, 2.5), b1(2, 3)}},
    };
    for (const auto& c : cases) {
        tab_disjoint t;
        for (const box& b : c.added) t.add(b);
        ASSERT_EQ(t.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_TRUE(same_bounds(t[i], c.expected[i])) << c.name << " #" << i;
    }
}

// ---------------------------------------------------------------- state

TEST(SolverState, GreyDarkensWithTheDegreeAndRepeatsEverySeven) {
    // The level is 210 - 30 * ((degree - 1) mod 7). Degree 7 gives 210 - 180 = 30, degree 8 starts
    // again at 210, and degree 15 gives 210 as well since 14 mod 7 is 0.
    const std::vector<std::pair<int, int>> cases = {{1, 210}, {2, 180}, {6, 60}, {7, 30}, {8, 210}, {14, 30}, {15, 210}};
    for (auto [degree, g] : cases) {
        const auto v = static_cast<std::uint8_t>(g);
        EXPECT_EQ(grey_for_degree(degree), (rgb{v, v, v})) << degree;
    }
}

TEST(SolverState, StartsEmptyWithDefaultFrames) {
    const solver_state s;
    const run_settings settings;
    EXPECT_TRUE(s.expression_table.empty());
    EXPECT_TRUE(s.small_boxes.empty());
    EXPECT_TRUE(s.black_boxes.empty());
    // No canvas is attached at first. A test that calls pave_run without start_run has to set the
    // surface and both ranges itself, as the one on unsplittable pieces does.
    EXPECT_EQ(s.upper_plot.surface, nullptr);
    EXPECT_TRUE(identical(s.upper_plot.x_range, interval()));
    EXPECT_EQ(settings.precision, 0.01);
    EXPECT_EQ(settings.dimension, 1);
    EXPECT_EQ(settings.plots_ready, 0);
}

TEST(SolverState, SplitRatiosAreTheTenHundredthsFrom45To54) {
    // Two generators with one seed stay in step only if each ratio uses exactly one draw. With
    // seed 1 the first draw is 48271, whose last digit 1 gives 0.46; the second is 182605794 and
    // gives 0.49. A second draw inside next_split_ratio would break the comparison and shift the
    // cuts of a run.
    std::minstd_rand g(1), replay(1);
    std::set<double> seen;
    for (int i = 0; i < 2000; ++i) {
        const double r = next_split_ratio(g);
        const auto k = static_cast<int>(replay() % 10);
        ASSERT_EQ(r, (45 + k) / 100.0);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(*seen.begin(), 0.45);
    EXPECT_EQ(*seen.rbegin(), 0.54);
}

// ---------------------------------------------------------------- 1D degree

TEST(Degree1D, IdentityOnTheUnitIntervalHasDegreeOne) {
    const auto t = table_of({"x", "1"});
    const box d = b1(0, 1);
    // The arguments are the table, the domain to search, the image to find preimages of, and the
    // width down to which pieces are cut. Pieces whose image misses the target are dropped; the
    // others end up in the merged list.
    const tab_disjoint paving = inner_paving_1d(t, d, image_1d(t, d), 1);
    ASSERT_EQ(paving.size(), 1u);
    EXPECT_TRUE(same_bounds(paving[0], d));  // width 1 is not greater than 1
    EXPECT_EQ(degree_1d(t, d, d, 1), 1);
}

TEST(Degree1D, PieceExactlyWWideIsKeptAndTouchingPiecesMerge) {
    const auto t = table_of({"x", "1"});
    const box d = b1(0, 1);
    const box y = make_box(interval(0.5));
    // Both halves are 0.5 wide and touch the point 0.5: kept whole and merged.
    tab_disjoint paving = inner_paving_1d(t, d, y, 0.5);
    ASSERT_EQ(paving.size(), 1u);
    EXPECT_TRUE(same_bounds(paving[0], b1(0, 1)));
    // Just below that width the halves are cut once more.
    paving = inner_paving_1d(t, d, y, 0.49);
    ASSERT_EQ(paving.size(), 1u);
    // At this width the quarters are what is kept. [0, 0.25] and [0.75, 1] are their own images
    // and miss 0.5, so they are dropped; [0.25, 0.5] and [0.5, 0.75] both contain 0.5 and merge.
    EXPECT_TRUE(same_bounds(paving[0], b1(0.25, 0.75)));
}

TEST(Degree1D, ClustersAreListedFromTheUpperEndDown) {
    const auto t = table_of({"x*x", "2*x"});
    // Pieces 0.5 wide are kept if their square meets [2.25, 4]. [1.5, 2] gives [2.25, 4] and [1,
    // 1.5] gives [1, 2.25], which touches at 2.25, so both stay and merge to [1, 2]. [0.5, 1]
    // reaches only 1 and is dropped. The mirrored pieces give [-2, -1], listed second.
    const tab_disjoint paving = inner_paving_1d(t, b1(-2, 2), b1(2.25, 4), 0.5);
    ASSERT_EQ(paving.size(), 2u);
    EXPECT_TRUE(same_bounds(paving[0], b1(1, 2)));
    EXPECT_TRUE(same_bounds(paving[1], b1(-2, -1)));
}

TEST(Degree1D, NewtonTest) {
    struct case_ {
        const char* f;
        const char* df;
        box x, y;
        bool expected;
    };
    // The answers can be checked with the interval Newton step m + (y - f(m)) / f'(x), where m is
    // the midpoint of x: the test passes if the result lies in x. For the last case m = -0.75 and
    // f(m) = 0.5625, so the step is -0.75 + [-0.0625, 0.0375] / [-2, -1] = [-0.7875, -0.6875],
    // inside [-1, -0.5].
    const std::vector<case_> cases = {
        {"x", "1", b1(0, 1), b1(0, 1), true},          // bounds may coincide
        {"x", "1", b1(0, 1), b1(0, 1.5), false},       // image leaves the box
        {"2*x", "2", b1(0, 1), b1(0, 2), true},
        {"x*x", "2*x", b1(0, 1), b1(0, 1), false},      // slope [0, 2] touches 0 at one end
        {"x*x", "2*x", b1(-1, -0.5), b1(0.5, 0.6), true},
    };
    for (const auto& c : cases) {
        const auto t = table_of({c.f, c.df});
        EXPECT_EQ(newton_test_1d(t, c.x, c.y), c.expected) << c.f << " over [" << lower(c.x[1]) << ", " << upper(c.x[1]) << "]";
    }
}

TEST(Degree1D, WalkStopsAtTheFirstFailingEntry) {
    // f = x^3 - 3x: near x = 2 it rises steeply, near x = -1 it has a maximum
    // with the same value 2. The first entry (upper end) passes; the second
    // holds the critical point.
    const auto t = table_of({"x*x*x-3*x", "3*x*x-3"});
    // The strip s is a small box as a one-dimensional run makes them: the piece [2, 2.01] across
    // the band [-0.01, 0.01]. Only its first component takes part in the image.
    const box d = b1(-3, 3);
    const box s = b2(2.0, 2.01, -0.01, 0.01);
    const box y = image_1d(t, s);
    // The band is about 0.02 wide and the piece 0.01, so the inner paving here is cut down to the
    // width of the band and not to that of the piece.
    const double w = max_width(s);
    const tab_disjoint paving = inner_paving_1d(t, d, y, w);
    ASSERT_EQ(paving.size(), 2u);
    ASSERT_TRUE(newton_test_1d(t, paving[0], y));
    ASSERT_TRUE(contains(slope_1d(t, paving[1])[1], 0));

    // Both counts become -1 although the first entry passed: one entry whose slope contains 0
    // spoils the whole check, since the number of preimages near a critical point cannot be told.
    const small_box_check c = check_small_box_1d(t, d, s, w);
    EXPECT_EQ(c.passed, -1);
    EXPECT_EQ(c.clusters, -1);
    EXPECT_FALSE(c.enclosed());
    // In one dimension degree_1d answers 0 for this undecided piece and also, in the next test,
    // for an image that misses the domain. The value alone does not tell the two apart; the
    // small-box check does, with (-1, -1) against (0, 0).
    EXPECT_EQ(degree_1d(t, d, b1(2.0, 2.01), w), 0);
}

TEST(Degree1D, ImageMissingTheDomainGivesZero) {
    const auto t = table_of({"x", "1"});
    const box d = b1(0, 1);
    EXPECT_EQ(degree_1d(t, d, b1(5, 6), 1), 0);
    const small_box_check c = check_small_box_1d(t, d, b2(5, 6, -1, 1), 2);
    EXPECT_EQ(c.passed, 0);
    EXPECT_EQ(c.clusters, 0);
    EXPECT_TRUE(c.enclosed());  // (0, 0) is not (-1, -1)
}

TEST(Degree1D, SquareHasDegreeTwoAwayFromZero) {
    const auto t = table_of({"x*x", "2*x"});
    // The image of [1.5, 1.6] is about [2.25, 2.56], reached near 1.55 and near -1.55. The slopes
    // there have opposite signs, yet the result is 2: preimages are counted, not summed with
    // signs.
    EXPECT_EQ(degree_1d(t, b1(-2, 2), b1(1.5, 1.6), 0.1), 2);
}

TEST(Degree1D, EvaluationFaultIsThrown) {
    // A flag raised by earlier code on this thread would trigger the fault too, and the test would
    // pass for the wrong reason.
    clear_fp_faults();
    const auto t = table_of({"ln(x)", "1/x"});
    EXPECT_THROW(image_1d(t, b1(-1, 0)), floating_point_fault);
    // Catching the exception does not lower the flag that caused it. Left raised, it would make
    // the next check on this thread throw in an unrelated test.
    clear_fp_faults();
}

// ---------------------------------------------------------------- 2D degree

TEST(Degree2D, JacobianEntriesComeInTableOrder) {
    // The constants 1 to 4 stand in place of the four derivatives, so each Jacobian entry shows
    // which table slot it was read from. The two functions play no part in the result.
    const auto t = table_of({"x", "y", "1", "2", "3", "4"});
    const box j = jacobian_2d(t, b2(0, 1, 0, 1));
    ASSERT_EQ(j.size(), 4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(lower(j[i]), i);
}

TEST(Degree2D, JacobianRegularity) {
    // Entries go row by row, so the determinant is a * d - b * c.
    auto jac = [](interval a, interval b, interval c, interval d) {
        box j(4);
        j[1] = a;
        j[2] = b;
        j[3] = c;
        j[4] = d;
        return j;
    };
    struct case_ {
        box j;
        bool regular;
    };
    box empty_det = jac(interval(1), interval(0), interval(0), interval(1));
    empty_det[1].empty = 1;  // an empty determinant counts as regular
    // The determinant has to stay clear of 0, end points included. In the third case it is [1, 2]
    // * [1, 2] - 1 = [0, 3], which only touches 0 and is still singular; in the fourth it is [2,
    // 3] * [1, 2] - 1 = [1, 5].
    const std::vector<case_> cases = {
        {jac(interval(1), interval(0), interval(0), interval(1)), true},
        {jac(interval(-2, 2), interval(0), interval(0), interval(1)), false},
        {jac(interval(1, 2), interval(1), interval(1), interval(1, 2)), false},  // det [0, 3] touches 0
        {jac(interval(2, 3), interval(1), interval(1), interval(1, 2)), true},   // det [1, 5]
        {empty_det, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(jacobian_regular(cases[i].j), cases[i].regular) << i;
}

TEST(Degree2D, SolveByCramersRule) {
    box j(4);
    j[1] = interval(2.0);
    j[2] = interval(1.0);
    j[3] = interval(1.0);
    j[4] = interval(3.0);
    // 2a + b = 5, a + 3b = 10: a = 1, b = 3.
    box g = solve_2x2(j, make_box(interval(5.0), interval(10.0)));
    // The determinant is 2 * 3 - 1 * 1 = 5, so g1 = (5 * 3 - 1 * 10) / 5 and g2 = (2 * 10 - 1 * 5)
    // / 5. The comparison allows a few units in the last place because interval arithmetic may
    // widen a quotient such as 1/5, which no double holds exactly.
    EXPECT_DOUBLE_EQ(lower(g[1]), 1);
    EXPECT_DOUBLE_EQ(upper(g[1]), 1);
    EXPECT_DOUBLE_EQ(lower(g[2]), 3);
    EXPECT_DOUBLE_EQ(upper(g[2]), 3);
    EXPECT_EQ(g.empty, 0);

    // Interval case, by hand: d = [2, 4], q = [0.25, 0.5];
    // g1 = q [1, 2][2, 4] = [0.5, 4]; g2 = q (2 [1, 2]) = [0.5, 2].
    j[1] = interval(2.0);
    j[2] = interval(0.0);
    j[3] = interval(0.0);
    j[4] = interval(1, 2);
    g = solve_2x2(j, make_box(interval(2, 4), interval(1, 2)));
    // Exact comparison is possible here: the factors are small integers and the inverse of [2, 4]
    // is [0.25, 0.5], so no operation rounds.
    EXPECT_TRUE(same_bounds(g, b2(0.5, 4, 0.5, 2)));
}

TEST(Degree2D, IdentityPieceHasDegreeOne) {
    const auto t = table_of({"x", "y", "1", "0", "0", "1"});
    const box x0 = b2(0, 1, 0, 1);
    const box y0 = b2(0, 0.5, 0, 0.5);
    // The unit square is cut into four quarters of side 0.5. Even [0.5, 1] x [0.5, 1] is kept,
    // since it meets the target [0, 0.5] x [0, 0.5] at the one point (0.5, 0.5); boxes are closed,
    // so a shared corner counts.
    const tab_disjoint paving = inner_paving_2d(t, x0, image_2d(t, y0), 0.5);
    ASSERT_EQ(paving.size(), 1u);
    EXPECT_TRUE(same_bounds(paving[0], x0));  // four kept quarters merged
    EXPECT_EQ(degree_2d(t, x0, y0, 0.5), 1);
}

TEST(Degree2D, SingularMergedEntryIsUndecided) {
    const auto t = table_of({"x*x", "y", "2*x", "0", "0", "1"});
    const box x0 = b2(-1, 1, 0, 1);
    const box y0 = b2(0, 1, 0, 1);
    // The halves [-1, 0] and [0, 1] in x both map onto [0, 1] and merge to [-1, 1]. Over that
    // entry the derivative 2x is [-2, 2], so the determinant contains 0. The answer is -1, and the
    // small-box check gives -1 for both counts.
    EXPECT_EQ(degree_2d(t, x0, y0, 1), -1);
    const small_box_check c = check_small_box_2d(t, x0, y0, 1);
    EXPECT_EQ(c.passed, -1);
    EXPECT_EQ(c.clusters, -1);
}

TEST(Degree2D, EmptyImageGivesZero) {
    const auto t = table_of({"sqrt(x)", "y", "1/(2*sqrt(x))", "0", "0", "1"});
    const box x0 = b2(-2, -1, 0, 1);
    // A square root over negative numbers has no value, so the image is empty and nothing can map
    // to it. In two dimensions this is 0, while an undecided piece is -1; the paving relies on the
    // difference to class such a piece as one with no image.
    EXPECT_EQ(degree_2d(t, x0, x0, 1), 0);
    const small_box_check c = check_small_box_2d(t, x0, x0, 1);
    EXPECT_EQ(c.passed, 0);
    EXPECT_EQ(c.clusters, 0);
}

TEST(Degree2D, EntriesFailingNewtonWithRegularJacobians) {
    const auto t = table_of({"x*x", "y", "2*x", "0", "0", "1"});
    const box x0 = b2(-2, 2, 0, 1);
    const box s = b2(1, 3, 0, 1);  // reaches beyond the domain: no entry holds the preimage
    const box y = image_2d(t, s);
    // The image of s is [1, 9] x [0, 1]. Within the domain x * x lies in that range from 1 to 2
    // and from -2 to -1, and with pieces 0.5 wide the neighbours [0.5, 1] and [-1, -0.5] stay too,
    // as their squares reach 1. That leaves two entries, both away from x = 0.
    const tab_disjoint paving = inner_paving_2d(t, x0, y, 0.5);
    ASSERT_EQ(paving.size(), 2u);
    for (const box& e : paving) {
        ASSERT_TRUE(jacobian_regular(jacobian_2d(t, e)));
        ASSERT_FALSE(newton_test_2d(t, e, y));
    }
    const small_box_check c = check_small_box_2d(t, x0, s, 0.5);
    // The preimages extend to x = 3 while the entries end at 2, so no entry passes the Newton
    // test, though each may hold a preimage of part of s. The check reports 0 passed out of 2
    // clusters; as the two counts differ, degree_2d has no single number to give and answers -1.
    EXPECT_EQ(c.passed, 0);
    EXPECT_EQ(c.clusters, 2);
    EXPECT_EQ(degree_2d(t, x0, s, 0.5), -1);
}

// ---------------------------------------------------------------- inputs

TEST(Inputs, ParseNumber) {
    struct case_ {
        const char* text;
        std::optional<double> expected;
    };
    // Blanks around the number are allowed, and the decimal mark is a point or a comma, but there
    // can be only one: "1,5.2" is refused. At least one digit is needed, so "." fails and "1."
    // does not. Too small a value becomes 0 and is accepted, while one too large for a double is
    // refused, as are hexadecimal, "inf" and "nan".
    const std::vector<case_> cases = {
        {"3", 3},           {"-3", -3},       {"+2.5", 2.5},      {"2,5", 2.5},   {".1", 0.1},
        {"1.", 1},          {",5", 0.5},      {"  -1e-3 ", -1e-3}, {"1E+2", 100}, {"\t7\n", 7},
        {"1e-400", 0},      {"0.000", 0},     {"", std::nullopt},  {"   ", std::nullopt},
        {"abc", std::nullopt}, {"3x", std::nullopt}, {"1.2.3", std::nullopt}, {"1,5.2", std::nullopt},
        {".", std::nullopt},   {"-", std::nullopt},  {"1e", std::nullopt},    {"1e+", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt}, {"-1e400", std::nullopt},
        {"0x10", std::nullopt}, {"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = parse_number(c.text);
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (v) {
            EXPECT_EQ(*v, *c.expected) << '"' << c.text << '"';
        }
    }
}

TEST(Inputs, LeadingNumberReadsLikeAtof) {
    // Reads the longest numeric start of the text and ignores the rest: "1e" stops before the
    // unfinished exponent, and a text without a number gives 0. The comma is no decimal mark here,
    // so "2,5" is 2.
    const std::vector<std::pair<const char*, double>> cases = {
        {"3x", 3}, {"  -2.5abc", -2.5}, {"abc", 0}, {"", 0}, {"1e", 1}, {"2,5", 2}, {".5.5", 0.5}, {"1e-400", 0},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(leading_number(text), expected) << '"' << text << '"';
    EXPECT_TRUE(std::isinf(leading_number("1e999")));
    // read_bound tries parse_number's reading before the lenient one, which is why "2,5" is 2.5
    // here and 2 above. Through the fallback an empty bound becomes 0 and "1e999" infinite; later
    // tests feed both to start_run, which does not go through check_run_inputs.
    EXPECT_EQ(read_bound("2,5"), 2.5);  // a complete number first
    EXPECT_EQ(read_bound("3x"), 3);
}

TEST(Inputs, FormatNumber) {
    // Numbers are shown with up to 15 significant digits and no trailing zeros. 0.1 + 0.2 is
    // slightly above 0.3 as a double and still prints as "0.3", so the text need not read back to
    // the same value.
    const std::vector<std::pair<double, const char*>> cases = {
        {-6, "-6"}, {0.01, "0.01"}, {3.14, "3.14"}, {40, "40"}, {1.0 / 3, "0.333333333333333"}, {1e20, "1e+20"},
        {0.1 + 0.2, "0.3"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(format_number(v), text);
}

TEST(Inputs, RunInputsAreRefusedNamingTheField) {
    struct case_ {
        int dimension;
        double precision;
        run_inputs in;
        const char* field;       // nullptr: accepted
        std::string message;     // a part of the message
    };
    // The six texts are F1, F2, x lower, x upper, y lower and y upper. When a case breaks a rule
    // between two bounds, the upper one is named. The smallest precision for [1, 2] is 2^-52,
    // about 2.22e-16: 1e-16 is refused with a message quoting 2.220446049250313e-16, and the
    // following case enters that very number and is accepted, so the advice in the message can be
    // followed.
    const std::vector<case_> cases = {
        {1, 0.01, {"x*cos(x)", "0", "-3", "3", "0", "0"}, nullptr, ""},
        {1, 0.01, {"x*cos(x)", "(((", "-3", "3", "zz", "zz"}, nullptr, ""},  // F2 and y unread in 1D
        {1, 0.01, {"", "0", "-3", "3", "0", "0"}, "F1", "empty"},
        {1, 0.01, {"x+*", "0", "-3", "3", "0", "0"}, "F1", "F1: syntax error"},
        {2, 0.01, {"x", "y)", "0", "1", "0", "1"}, "F2", "F2: syntax error"},
        {1, 0.01, {"x", "0", "abc", "3", "0", "0"}, "x lower bound", "x lower bound: \"abc\" is not a number"},
        {1, 0.01, {"x", "0", "-3", "3x", "0", "0"}, "x upper bound", "x upper bound: \"3x\" is not a number"},
        {1, 0.01, {"x", "0", "", "3", "0", "0"}, "x lower bound", "x lower bound: a number is required"},
        {1, 0.01, {"x", "0", "3", "3", "0", "0"}, "x upper bound",
         "x upper bound: the domain [x] has width 0 (both bounds are 3)"},
        {1, 0.01, {"x", "0", "3,0", "3", "0", "0"}, "x upper bound", "has width 0"},
        {1, 0.01, {"x", "0", "-1e308", "1e308", "0", "0"}, "x upper bound", "too wide"},
        {1, 0.01, {"x", "0", "1e999", "1", "0", "0"}, "x lower bound", "not a finite number"},
        {2, 0.01, {"x", "y", "0", "1", "0", "0"}, "y upper bound",
         "y upper bound: the domain [y] has width 0 (both bounds are 0)"},
        {2, 0.01, {"x", "y", "0", "1", "a", "1"}, "y lower bound", "y lower bound: \"a\" is not a number"},
        {1, 0, {"x", "0", "-3", "3", "0", "0"}, "Precision", "Precision: must be a positive finite number (it is 0)"},
        {1, -0.5, {"x", "0", "-3", "3", "0", "0"}, "Precision", "it is -0.5"},
        {1, NAN, {"x", "0", "-3", "3", "0", "0"}, "Precision", "Precision:"},
        {1, INFINITY, {"x", "0", "-3", "3", "0", "0"}, "Precision", "Precision:"},
        {3, 0.01, {"x", "0", "-3", "3", "0", "0"}, "Dimension", "Dimension: must be 1 or 2 (it is 3)"},
        // Names other than the run's variables, with the column.
        {1, 0.01, {"xx*cos(xx)", "0", "-3", "3", "0", "0"}, "F1", "F1: unknown name \"xx\" at column 1 (in one"},
        {1, 0.01, {"2*X", "0", "-3", "3", "0", "0"}, "F1", "unknown name \"X\" at column 3; did you mean x?"},
        {1, 0.01, {"x*y", "0", "-3", "3", "0", "0"}, "F1", "unknown name \"y\" at column 3"},
        {2, 0.01, {"x*y", "sin(t)", "0", "1", "0", "1"}, "F2",
         "F2: unknown name \"t\" at column 5 (the variables are x and y; the functions are sin, cos"},
        {2, 0.01, {"x*y", "y-x", "0", "1", "0", "1"}, nullptr, ""},
        // A precision finer than the doubles of the domain is never reached.
        {1, 1e-16, {"sqr(x-1,5)", "0", "1", "2", "0", "0"}, "Precision",
         "the smallest precision that works for this domain is 2.220446049250313e-16"},
        {1, 2.220446049250313e-16, {"sqr(x-1,5)", "0", "1", "2", "0", "0"}, nullptr, ""},
        {1, 0.001, {"x", "0", "10000000000000", "10000000000100", "0", "0"}, "Precision",
         "apart near x = 10000000000100"},
        {1, 0.01, {"x", "0", "-1e300", "1e300", "0", "0"}, "Precision", "is 1.487016908477783e+284"},
        {2, 1e-15, {"x", "y", "0", "1", "-1000", "1"}, "Precision", "apart near y = -1000"},
        {2, 1e-40, {"x", "y", "0", "1e-30", "0", "1e-30"}, nullptr, ""},  // no band in two dimensions
        // The band [-p, p] and the domain must be wide enough to be drawn.
        {1, 1e-300, {"x", "0", "0", "1e-300", "0", "0"}, "x upper bound", "too narrow to be drawn"},
        {1, 1e-36, {"x", "0", "0", "1e-30", "0", "0"}, "Precision", "band"},
        {2, 0.01, {"x", "y", "0", "1", "0", "1e-40"}, "y upper bound", "too narrow to be drawn"},
        // Bounds and precision whose sums would overflow.
        {1, 0.01, {"x", "0", "1e308", "1.7e308", "0", "0"}, "x lower bound", "too large for the run's arithmetic"},
        {1, 1e308, {"x", "0", "0", "1", "0", "0"}, "Precision", "too large for the run's arithmetic"},
        // An echoed value is cut short.
        {1, 0.01, {"x", "0", std::string(100000, 'a'), "1", "0", "0"}, "x lower bound",
         "\"" + std::string(60, 'a') + "\u2026\" is not a number"},
    };
    for (const auto& c : cases) {
        run_settings settings;
        settings.dimension = c.dimension;
        settings.precision = c.precision;
        const auto error = check_run_inputs(settings, c.in);
        if (!c.field) {
            // The message is streamed only if the assertion fails, so error is read through the
            // pointer syntax only when it holds a value.
            EXPECT_FALSE(error) << error->message;
            continue;
        }
        ASSERT_TRUE(error) << c.field;
        EXPECT_EQ(error->field, c.field);
        EXPECT_THAT(error->message, ::testing::HasSubstr(c.message));
        // Each message starts with the name of its field, so it can be shown on its own. The
        // length limit below is aimed at the case with a bound of 100000 characters, which must
        // not be echoed in full.
        EXPECT_THAT(error->message, ::testing::StartsWith(c.field));
        EXPECT_LT(error->message.size(), 400u);
    }
}

TEST(Inputs, EchoCutsLongValuesBetweenCharacters) {
    EXPECT_EQ(echo("3x"), "\"3x\"");
    EXPECT_EQ(echo(std::string(60, 'a')), "\"" + std::string(60, 'a') + "\"");
    // 60 characters pass unchanged and the 61st triggers the cut, with an ellipsis inside the
    // closing quote to mark it.
    EXPECT_EQ(echo(std::string(61, 'a')), "\"" + std::string(60, 'a') + "\u2026\"");
    // 70 two-byte characters: 60 of them are kept whole.
    std::string accents;
    for (int i = 0; i < 70; ++i) accents += "\u00e9";
    // The limit counts characters, not bytes: 60 accented letters take 120 bytes. Cutting at 60
    // bytes would show 30 letters, and a cut at an odd byte would leave half a letter and invalid
    // UTF-8.
    EXPECT_EQ(echo(accents), "\"" + accents.substr(0, 120) + "\u2026\"");
}

TEST(Inputs, SpacingOfDoublesIsTheWidestGapInTheDomain) {
    // Doubles lie further apart as their magnitude grows, so the bound of largest magnitude
    // decides. 1e13 lies between 2^43 and 2^44, where neighbours differ by 2^(43 - 52) = 2^-9. At
    // a power of two the gap towards zero counts: just below 2 it is 2^-52, just below 4 it is
    // 2^-51.
    const std::vector<std::tuple<double, double, double>> cases = {
        {1, 2, std::ldexp(1.0, -52)},           // the gap just below 2
        {1, 1.5, std::ldexp(1.0, -52)},
        {-4, 1, std::ldexp(1.0, -51)},          // the side of largest magnitude
        {1e13, 1e13 + 100, std::ldexp(1.0, -9)},
        {0, 1e-300, 1e-300 - std::nextafter(1e-300, 0.0)},
    };
    for (const auto& [a, b, gap] : cases) EXPECT_EQ(spacing_of_doubles(a, b), gap) << a << " " << b;
    // A piece of that width cannot be cut: the cut falls on a bound.
    const double two = 2.0, below = std::nextafter(two, 0.0);
    EXPECT_EQ(two - below, spacing_of_doubles(1, 2));
}

TEST(Inputs, ExponentWarningsNameTheFieldAndTheColumn) {
    struct case_ {
        const char* text;
        std::vector<std::string> warnings;  // parts of each expected warning, in order
    };
    // The column is that of the "^" sign, counted from 1: in "sin(x)^(x*2)+x^2,5" the signs are
    // characters 7 and 15. A constant exponent is evaluated first, so 49/49 is the integer 1 and
    // passes. Others are cut towards zero: 2.5 becomes 2 and -2.5 becomes -2.
    const std::vector<case_> cases = {
        {"x^2-x^(49/49)", {}},
        {"x^(2*3)+x^-1", {}},
        {"x^x", {"F1: the exponent after \"^\" at column 2 depends on a variable"}},
        {"x^(1/2)", {"column 2 is 0.5, not an integer; it is used as 0"}},
        {"sin(x)^(x*2)+x^2,5", {"column 7 depends on a variable", "column 15 is 2.5, not an integer; it is used as 2"}},
        {"x^(0-2,5)", {"is -2.5, not an integer; it is used as -2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto w = exponent_warnings(expression(c.text), "F1");
        ASSERT_EQ(w.size(), c.warnings.size());
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_THAT(w[i], ::testing::HasSubstr(c.warnings[i]));
    }
    // Evaluating an exponent raises no flag that the run would later see.
    std::feclearexcept(FE_ALL_EXCEPT);
    // 0/0 raises the invalid flag when computed. If the warning code left it raised, the run's
    // next check would throw a fault that has nothing to do with the paving, so the flags are read
    // after the call.
    EXPECT_EQ(exponent_warnings(expression("x^(0/0)"), "F1").size(), 1u);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
}

TEST(Inputs, UnknownNamesInTextOrder) {
    // Names are case sensitive, so "Y" is unknown even though y is a variable in two dimensions.
    // The digit belongs to the name: "t2" is one name at column 14, not "t" followed by a number.
    const expression e("t*x+cos(Y)-y*t2");
    const auto one = unknown_names(e, 1);
    const std::vector<std::pair<std::string, int>> want_one = {{"t", 1}, {"Y", 9}, {"y", 12}, {"t2", 14}};
    ASSERT_EQ(one.size(), want_one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].name, want_one[i].first);
        EXPECT_EQ(one[i].column, want_one[i].second);
    }
    const auto two = unknown_names(e, 2);  // y is a variable there
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[2].name, "t2");
    EXPECT_EQ(two[2].column, 14);
}

// A product written out factor by factor has a derivative of k^2 + 3k - 3
// nodes; above the limit the run is refused naming the field, in either
// dimension, before anything is derived.
TEST(Inputs, FunctionWhoseDerivativeIsTooLargeIsRefused) {
    // product(3) gives "x*x*x". The operators are written out without parentheses, which is the
    // form the node count k^2 + 3k - 3 is about.
    const auto product = [](int factors) {
        std::string text = "x";
        for (int i = 1; i < factors; ++i) text += "*x";
        return text;
    };
    struct case_ {
        int dimension;
        std::string f1, f2;
        const char* field;  // nullptr: accepted
    };
    // The first and third cases sit on both sides of the limit: 998 factors give 996004 + 2994 - 3
    // = 998995 nodes and pass, 999 give 1000995 and are refused. With 2000 factors the count is
    // about four million.
    const case_ cases[] = {
        {1, product(998), "0", nullptr},
        {1, product(2000), "0", "F1"},
        {1, product(999), "0", "F1"},
        {2, "x", product(2000), "F2"},
        {1, "x", product(2000), nullptr},  // F2 is not read in 1D
    };
    for (const auto& c : cases) {
        run_settings settings;
        settings.dimension = c.dimension;
        const auto error = check_run_inputs(settings, {c.f1, c.f2, "0", "1", "0", "1"});
        if (!c.field) {
            EXPECT_FALSE(error) << error->message;
            continue;
        }
        ASSERT_TRUE(error) << c.field;
        EXPECT_EQ(error->field, c.field);
        EXPECT_THAT(error->message, ::testing::StartsWith(std::string(c.field) + ": too large to differentiate"));
        EXPECT_THAT(error->message, ::testing::HasSubstr("more than the limit of 1000000"));
    }
}

// ---------------------------------------------------------------- runs

class Pipeline : public ::testing::Test {
protected:
    // The tests share one thread and its flags. Clearing before keeps an earlier test from
    // faulting this run at its first check; clearing after keeps a run that ended in a fault from
    // passing its flag on.
    void SetUp() override { clear_fp_faults(); }
    void TearDown() override { clear_fp_faults(); }

    // The pointers refer to the fixture's own canvases, so the targets are valid only as long as
    // the fixture. The folder receives the LaTeX files of the run.
    run_targets targets() { return {&canvas1, &canvas2, dir.path}; }
    // State, settings and observer are members and outlive the call. A second run in one test
    // therefore starts with the lists and the generator the first one left, which several tests
    // depend on.
    void run(int dimension, run_inputs in, double precision) {
        settings.dimension = dimension;
        settings.precision = precision;
        auto t = targets();
        start_run(state, settings, in, t, observer);
    }

    temp_dir dir;
    null_canvas canvas1{1145, 313};
    null_canvas canvas2{1145, 249};
    solver_state state;
    run_settings settings;
    recording_observer observer;
};

// x^3 - x has three roots and, between its two critical values, takes each value three times;
// outside them once. F2 and the y bounds are placeholders that a run in one dimension does not
// use.
const run_inputs polynome{"x*(x-1)*(x+1)", "0", "-2", "2", "0", "0"};

TEST_F(Pipeline, IdentityIn1DIsOneGreyPiece) {
    run(1, {"x", "0", "0", "1", "0", "0"}, 0.01);
    // Two blankings in white, one per plot, come before anything else. The identity then passes at
    // once on the whole domain, so a single grey follows and no cut is made.
    ASSERT_EQ(observer.paints.size(), 3u);
    EXPECT_EQ(observer.paints[0].plot, plot_id::upper);
    EXPECT_EQ(observer.paints[0].colour, white);
    EXPECT_EQ(observer.paints[1].plot, plot_id::lower);
    EXPECT_EQ(observer.paints[1].colour, white);
    const paint_event& grey = observer.paints[2];
    EXPECT_EQ(grey.colour, (rgb{210, 210, 210}));
    EXPECT_EQ(grey.degree, 1);
    EXPECT_TRUE(same_bounds(grey.b, b2(0, 1, -0.01, 0.01)));
    // The rectangle goes from 0 to 1146, one more than the canvas width of 1145, and from the
    // height 313 to -1, so it overlaps the canvas edge by a pixel. A piece covering the whole
    // range leaves no border uncovered.
    EXPECT_EQ(grey.rect, (pixel_rect{0, 313, 1146, -1}));  // the whole paint box
    EXPECT_TRUE(state.small_boxes.empty());
    EXPECT_TRUE(state.black_boxes.empty());
    ASSERT_EQ(state.expression_table.size(), 2u);
    EXPECT_EQ(state.expression_table[0].text, "x");
    EXPECT_EQ(settings.plots_ready, 1);
    EXPECT_EQ(canvas1.rects.size(), 2u);
    EXPECT_EQ(canvas2.rects.size(), 1u);
}

TEST_F(Pipeline, DefaultInputSetsLabelsFilesAndLowerPlot) {
    run(1, run_inputs{}, 0.05);
    EXPECT_EQ(observer.captions[4], "-3");
    EXPECT_EQ(observer.captions[5], "3");
    EXPECT_EQ(observer.captions[6], "-6");
    EXPECT_EQ(observer.captions[7], "6");
    EXPECT_EQ(state.expression_table.size(), 2u);
    // One LaTeX file is written per table entry: the function and its derivative in one dimension,
    // two functions and four derivatives in two.
    EXPECT_TRUE(fs::exists(dir.path / "f.tex"));
    EXPECT_TRUE(fs::exists(dir.path / "df-dx.tex"));
    EXPECT_TRUE(observer.warnings.empty());
    // The lower plot only receives its blanking.
    ASSERT_EQ(canvas2.rects.size(), 1u);
    EXPECT_EQ(canvas2.fills[0], white);
    EXPECT_TRUE(same_bounds(state.lower_plot.x_range, interval(-3, 3)));
    EXPECT_TRUE(same_bounds(state.lower_plot.y_range, interval(-6, 6)));
    EXPECT_GT(observer.progress_calls, 0);
}

TEST_F(Pipeline, ReversedBoundsGiveTheSameDomain) {
    run(1, {"x*cos(x)", "0", "3", "-3", "0", "0"}, 0.1);
    EXPECT_EQ(observer.captions[4], "3");
    EXPECT_EQ(observer.captions[5], "-3");
    // The settings and captions keep the bounds as typed, reversed. The plot ranges and the paved
    // domain are put in order, because an interval needs its lower bound first.
    EXPECT_EQ(settings.upper_x_min, 3);
    EXPECT_EQ(settings.upper_x_max, -3);
    EXPECT_TRUE(same_bounds(state.upper_plot.x_range, interval(-3, 3)));
    EXPECT_TRUE(same_bounds(observer.paints[0].b, b2(-3, 3, -0.1, 0.1)));
}

TEST_F(Pipeline, PolynomePaintsGreysThenYellowThenBlack) {
    run(1, polynome, 0.01);
    const auto& paints = observer.paints;
    // x^3 - x takes each value once or three times: no other degree appears.
    std::vector<interval> pieces;
    bool saw1 = false, saw3 = false;
    for (const auto& p : paints) {
        // Paints without a degree are skipped here: the blankings and the yellow, white and black
        // boxes. Whatever carries a degree must have the grey belonging to it.
        if (p.degree == 0) continue;
        EXPECT_TRUE(p.degree == 1 || p.degree == 3) << p.degree;
        saw1 |= p.degree == 1;
        saw3 |= p.degree == 3;
        EXPECT_EQ(p.colour, grey_for_degree(p.degree));
        pieces.push_back(p.b[1]);
    }
    EXPECT_TRUE(saw1 && saw3);
    ASSERT_FALSE(state.small_boxes.empty());
    ASSERT_FALSE(state.black_boxes.empty());

    // Greys and small boxes tile the domain without gap or overlap.
    for (const box& s : state.small_boxes) {
        EXPECT_LE(width(s[1]), 0.01);
        EXPECT_TRUE(same_bounds(s[2], interval(-0.01, 0.01)));
        pieces.push_back(s[1]);
    }
    std::sort(pieces.begin(), pieces.end(), [](const interval& a, const interval& b) { return lower(a) < lower(b); });
    EXPECT_EQ(lower(pieces.front()), -2);
    EXPECT_EQ(upper(pieces.back()), 2);
    // Exact equality holds because a cut is computed once and used as the upper bound of one half
    // and the lower bound of the other. Cutting with two separately rounded values would open a
    // gap or an overlap.
    for (std::size_t i = 1; i < pieces.size(); ++i) EXPECT_EQ(lower(pieces[i]), upper(pieces[i - 1]));

    // After the greys: one yellow or white paint per small box, in order, then
    // the black boxes; black_boxes holds exactly the boxes painted yellow and black.
    const std::size_t n = state.small_boxes.size(), k = state.black_boxes.size();
    ASSERT_GE(paints.size(), n + k);
    // Counted from the end, since the number of greys varies with the cuts. The last k paints are
    // black, the n before them are the small-box checks, and everything earlier is blanking or
    // grey.
    const std::size_t first_check = paints.size() - n - k;
    std::vector<box> yellow_boxes;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = paints[first_check + i];
        EXPECT_TRUE(same_bounds(p.b, state.small_boxes[i]));
        ASSERT_TRUE(p.colour == yellow || p.colour == white);
        if (p.colour == yellow) yellow_boxes.push_back(p.b);
    }
    ASSERT_EQ(yellow_boxes.size(), k);
    for (std::size_t i = 0; i < k; ++i) {
        const auto& p = paints[first_check + n + i];
        EXPECT_EQ(p.colour, black);
        EXPECT_TRUE(same_bounds(p.b, state.black_boxes[i]));
        EXPECT_TRUE(same_bounds(yellow_boxes[i], state.black_boxes[i]));
    }
    for (std::size_t i = 0; i < first_check; ++i) EXPECT_FALSE(paints[i].colour == black || paints[i].colour == yellow);

    // A degree is not enclosed where the image of a small box reaches a
    // critical value of f, +-2 / (3 sqrt 3) at x = -+1 / sqrt 3.
    const double critical_value = 2 / (3 * std::sqrt(3.0));
    // The critical value is about 0.385. The midpoint of a black box maps to within 0.05 of it in
    // absolute value; that margin covers the width of a box and the reach of its inner paving at
    // precision 0.01.
    for (const box& b : state.black_boxes) {
        const double x = midpoint(b[1]);
        EXPECT_LT(std::fabs(std::fabs(x * (x - 1) * (x + 1)) - critical_value), 0.05) << x;
    }
}

TEST_F(Pipeline, CutsFollowTheGeneratorInQueueOrder) {
    // The whole domain is cut with the first draw; its lower part, queued
    // first, with the second draw and its upper part with the third.
    std::minstd_rand replay = state.generator;
    // replay is a copy made before the run, so reading ahead does not disturb the generator the
    // run will draw from. Drawing from state.generator here would shift the run's cuts by three.
    const double r1 = next_split_ratio(replay), r2 = next_split_ratio(replay), r3 = next_split_ratio(replay);
    // With equal ratios the two halves could be cut in either order and give the same points, and
    // the test would say nothing about the queue.
    ASSERT_NE(r2, r3);
    // A cut is ratio * lower + (1 - ratio) * upper, so a larger ratio moves it down. On [-2, 2],
    // 0.45 gives -0.9 + 1.1 = 0.2 and 0.54 gives -0.16. The lookup further down is exact, so these
    // lines must round just as the paving does.
    const double c1 = r1 * -2 + (1 - r1) * 2;
    const double c2 = r2 * -2 + (1 - r2) * c1;
    const double c3 = r3 * c1 + (1 - r3) * 2;
    run(1, polynome, 0.01);
    // Cuts are not reported directly, but a cut remains the bound of two final pieces whatever
    // happens to its halves. Collecting the ends of the greys and the small boxes therefore finds
    // them all.
    std::set<double> ends;
    for (const auto& p : observer.paints)
        if (p.degree > 0) ends.insert({lower(p.b[1]), upper(p.b[1])});
    for (const box& b : state.small_boxes) ends.insert({lower(b[1]), upper(b[1])});
    EXPECT_EQ(ends.count(c1), 1u);
    EXPECT_EQ(ends.count(c2), 1u);
    EXPECT_EQ(ends.count(c3), 1u);
}

TEST_F(Pipeline, SameSeedSameBoxesOtherSeedOtherCuts) {
    auto small_boxes_of = [&](std::uint32_t seed) {
        // A state of its own for each call, so the only thing that differs between calls is the
        // seed. The settings keep their default dimension of 1.
        solver_state s(seed);
        run_settings rs;
        rs.precision = 0.01;
        recording_observer o;
        auto t = targets();
        start_run(s, rs, polynome, t, o);
        return s.small_boxes;
    };
    const auto a = small_boxes_of(7), b = small_boxes_of(7), c = small_boxes_of(8);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(identical(a[i], b[i]));
    // The sizes are compared first: only when they are equal does the loop run, so both lists can
    // be indexed by i.
    bool differ = a.size() != c.size();
    for (std::size_t i = 0; !differ && i < a.size(); ++i) differ = !identical(a[i], c[i]);
    EXPECT_TRUE(differ);
}

TEST_F(Pipeline, SecondRunEmptiesTheListsAndCutsElsewhere) {
    run(1, polynome, 0.01);
    const std::vector<box> first_small = state.small_boxes;
    // Only the observer is emptied by hand; the lists in the state have to be emptied by the
    // second run itself. Its generator carries on from where the first run stopped, so the cuts
    // fall elsewhere.
    observer.paints.clear();
    run(1, polynome, 0.01);
    EXPECT_EQ(state.expression_table.size(), 2u);
    const auto blacks = observer.upper_paints(black);
    ASSERT_EQ(blacks.size(), state.black_boxes.size());
    for (std::size_t i = 0; i < blacks.size(); ++i) EXPECT_TRUE(same_bounds(blacks[i].b, state.black_boxes[i]));
    bool differ = first_small.size() != state.small_boxes.size();
    for (std::size_t i = 0; !differ && i < first_small.size(); ++i)
        differ = !identical(first_small[i], state.small_boxes[i]);
    EXPECT_TRUE(differ);
}

TEST_F(Pipeline, DomainOfWidthZeroFaultsAtTheFirstDrawing) {
    run(1, polynome, 0.05);  // leaves lists to be emptied
    ASSERT_FALSE(state.black_boxes.empty());
    struct case_ {
        int dimension;
        run_inputs in;
        double precision;
    };
    // Drawing scales by the width of a plot range, and each case makes one of them 0. In the
    // second, empty texts are read as 0 for both bounds; in the third, the x domain is fine but
    // the band [-0, 0] is not.
    const std::vector<case_> cases = {
        {1, {"x", "0", "3", "3", "0", "0"}, 0.01},
        {1, {"x", "0", "", "", "0", "0"}, 0.01},
        {1, {"x", "0", "0", "1", "0", "0"}, 0},  // the band has width 0
        {2, {"x", "y", "0", "1", "2", "2"}, 0.01},
    };
    for (const auto& c : cases) {
        observer.paints.clear();
        canvas1.rects.clear();
        try {
            run(c.dimension, c.in, c.precision);
            // ADD_FAILURE records the failure and lets the loop go on to the next case; FAIL would
            // leave the test here.
            ADD_FAILURE() << "no fault";
        } catch (const floating_point_fault& e) {
            EXPECT_STREQ(e.what(), "division by zero");
        }
        // The table and the black boxes of the earlier run are gone although nothing was drawn, so
        // emptying them comes before the first drawing. A fault at this point must not leave the
        // old lists beside new settings.
        EXPECT_TRUE(state.expression_table.empty());
        EXPECT_TRUE(state.black_boxes.empty());
        EXPECT_TRUE(observer.paints.empty());
        EXPECT_TRUE(canvas1.rects.empty());
    }
}

TEST_F(Pipeline, FaultMidwayKeepsWhatWasPainted) {
    // ln over a piece whose upper bound is exactly 0 divides by zero; the
    // inner paving only meets such a piece once the pieces are narrow.
    try {
        // The inner paving halves the domain, and 16 is a power of two: [-1, 15], [-1, 7], [-1,
        // 3], [-1, 1], [-1, 0]. The last one ends exactly at 0, where ln divides by zero. Other
        // bounds could step over 0 and raise no fault.
        run(1, {"ln(x)", "0", "-1", "15", "0", "0"}, 0.01);
        FAIL() << "no fault";
    } catch (const floating_point_fault& e) {
        EXPECT_STREQ(e.what(), "division by zero");
    }
    int greys = 0;
    for (const auto& p : observer.paints) greys += p.degree > 0;
    EXPECT_GT(greys, 0);
    // A paint is reported exactly when it is drawn, so the counts agree even when a run breaks off
    // between two pieces.
    EXPECT_EQ(canvas1.rects.size() + canvas2.rects.size(), observer.paints.size());
    EXPECT_EQ(state.expression_table.size(), 2u);
}

TEST_F(Pipeline, StopRequestEndsTheRunBetweenPieces) {
    // The sixth poll answers yes. The poll comes before a piece is handled, so five pieces are
    // done by then and the sixth is not begun.
    observer.stop_after = 5;
    EXPECT_THROW(run(1, polynome, 0.01), run_stopped);
    EXPECT_EQ(observer.polls, 6);
    EXPECT_EQ(observer.last_progress.pieces_done, 5u);
    EXPECT_EQ(state.expression_table.size(), 2u);
    EXPECT_EQ(canvas1.rects.size() + canvas2.rects.size(), observer.paints.size());
}

TEST_F(Pipeline, LatexFileThatCannotBeWrittenIsAWarning) {
    // start_run is called directly because the fixture's run would use the existing folder.
    // Neither level of this path exists, so both LaTeX files fail, and each gives its own warning.
    const auto t = run_targets{&canvas1, &canvas2, dir.path / "missing" / "dir"};
    settings.precision = 0.1;
    settings.dimension = 1;
    start_run(state, settings, {"x", "0", "0", "1", "0", "0"}, t, observer);
    ASSERT_EQ(observer.warnings.size(), 2u);
    EXPECT_THAT(observer.warnings[0], ::testing::HasSubstr("f.tex"));
    EXPECT_THAT(observer.warnings[1], ::testing::HasSubstr("df-dx.tex"));
    EXPECT_EQ(state.expression_table.size(), 2u);  // the run went on
}

TEST_F(Pipeline, PavingRefusesAPrecisionThatNeverEnds) {
    // A marker: if pave_run emptied the lists before looking at the precision, this box would be
    // gone at the end. The refusal has to come first so that a bad call changes nothing.
    state.small_boxes.push_back(b1(0, 1));
    for (double p : {0.0, -1.0, std::nan("")}) {
        EXPECT_THROW(pave_run(state, p, b1(0, 1), observer), std::invalid_argument);
        EXPECT_THROW(pave_run(state, p, b2(0, 1, 0, 1), observer), std::invalid_argument);
    }
    EXPECT_EQ(state.small_boxes.size(), 1u);

    // An infinite bound would never be paved down either.
    auto t = targets();
    settings.dimension = 1;
    // These bounds parse to infinity through the lenient reading. They are refused before the
    // blanking, as the empty canvas and paint lists show.
    EXPECT_THROW(start_run(state, settings, {"x", "0", "1e999", "1", "0", "0"}, t, observer), std::invalid_argument);
    settings.dimension = 2;
    EXPECT_THROW(start_run(state, settings, {"x", "y", "0", "1", "0", "-1e999"}, t, observer), std::invalid_argument);
    EXPECT_TRUE(canvas1.rects.empty());
    EXPECT_TRUE(observer.paints.empty());
}

TEST_F(Pipeline, ExponentWarningsComeBeforeThePaving) {
    // The coarse precision keeps the run short, as only the warnings matter. They are checked by
    // their start, which names the field, in the order of the functions.
    run(2, {"x^(1/2)+y", "y^x", "0", "1", "0", "1"}, 0.5);
    ASSERT_EQ(observer.warnings.size(), 2u);
    EXPECT_THAT(observer.warnings[0], ::testing::StartsWith("F1: the exponent after \"^\" at column 2 is 0.5"));
    EXPECT_THAT(observer.warnings[1], ::testing::StartsWith("F2: the exponent after \"^\" at column 2 depends"));
}

// Pieces the paving cannot cut: a constant function is never decided, and the
// precision (which the input check would refuse) is below the spacing of the
// doubles, so the pieces get down to one or two units in the last place.
TEST_F(Pipeline, UnsplittablePiecesArePaintedBlackAndCounted) {
    // The domain is eight neighbouring doubles wide, since doubles from 1 to 2 are 2^-52 apart. A
    // few cuts then reach pieces with no double left between their bounds.
    const double a = 1.0, b = a + 8 * std::ldexp(1.0, -52);
    struct case_ {
        int dimension;
        box domain;
    };
    const std::vector<case_> cases = {{1, b1(a, b)}, {2, b2(a, b, a, b)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dimension);
        state = solver_state();
        observer = recording_observer();
        // pave_run is called without start_run, so the test fills in what it would have prepared:
        // the table, the canvas and both ranges. The derivatives are all 0, so no piece can pass
        // the Newton test, and the constant image meets the target everywhere.
        state.expression_table = c.dimension == 1 ? table_of({"1", "0"}) : table_of({"1", "1", "0", "0", "0", "0"});
        state.upper_plot.surface = &canvas1;
        state.upper_plot.x_range = c.domain[1];
        state.upper_plot.y_range = c.dimension == 1 ? interval(-1e-17, 1e-17) : c.domain[2];
        pave_run(state, 1e-17, c.domain, observer);

        ASSERT_FALSE(state.unsplittable_boxes.empty());
        EXPECT_TRUE(state.small_boxes.empty());
        EXPECT_EQ(observer.last_progress.unsplittable, state.unsplittable_boxes.size());
        // Each is at most two units wide along x, painted black when found and
        // again at the end, and together they cover the domain.
        double covered = 0;
        for (const box& u : state.unsplittable_boxes) {
            // A piece two units wide has one double inside it, but a rounded cut may still land on
            // a bound, so widths of one and of two units both occur.
            EXPECT_LE(width(u[1]), 2 * std::ldexp(1.0, -52));
            covered += width(u[1]) * (c.dimension == 2 ? width(u[2]) : 1.0);
        }
        // The sum is exact: every width is a multiple of 2^-52, every product a multiple of
        // 2^-104, and the totals are small enough to be held without rounding.
        EXPECT_EQ(covered, c.dimension == 1 ? b - a : (b - a) * (b - a));
        EXPECT_EQ(observer.upper_paints(black).size(), 2 * state.unsplittable_boxes.size());
        ASSERT_EQ(observer.warnings.size(), 1u);
        EXPECT_THAT(observer.warnings[0], ::testing::StartsWith(std::to_string(state.unsplittable_boxes.size()) +
                                                                 " pieces wider than the precision could not be cut"));
    }
}

TEST_F(Pipeline, PieceBudgetStopsTheRunAndKeepsWhatWasPainted) {
    for (const int dimension : {1, 2}) {
        SCOPED_TRACE(dimension);
        state = solver_state();
        observer = recording_observer();
        // The budget counts the pieces held at the same time, those in the queue and the small
        // boxes kept for checking, not the pieces handled so far.
        state.max_pieces = 40;
        const run_inputs in = dimension == 1 ? polynome : run_inputs{"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-3,14", "3,14"};
        try {
            run(dimension, in, 0.001);
            FAIL() << "the run ended";
        } catch (const piece_budget_reached& e) {
            EXPECT_EQ(e.budget(), 40u);
            EXPECT_THAT(e.message(), ::testing::HasSubstr("budget of 40 pieces held at once"));
        }
        // Stopped as a stop request stops it: caught as one too.
        const progress_info& p = observer.last_progress;
        // The run ends as soon as the limit of 40 is passed: 41 is the first count above it.
        EXPECT_EQ(p.queued + p.small_boxes, 41u);
        ASSERT_FALSE(observer.warnings.empty());
        EXPECT_THAT(observer.warnings.back(), ::testing::HasSubstr("what was painted stays"));
        EXPECT_EQ(canvas1.rects.size() + canvas2.rects.size(), observer.paints.size());
        // The state and the observer are replaced at the top of the loop, but the canvases belong
        // to the fixture and would carry their rectangles into the next round's comparison.
        canvas1.rects.clear();
        canvas2.rects.clear();
    }
    state = solver_state();
    state.max_pieces = 40;
    // The budget exception is caught here as run_stopped, so code that handles a stop request
    // handles this case without knowing of it.
    EXPECT_THROW(run(1, polynome, 0.001), run_stopped);
    // A run within its budget ends as before.
    state = solver_state();
    state.max_pieces = 1000;
    EXPECT_NO_THROW(run(1, polynome, 0.01));
}

TEST_F(Pipeline, OtherDimensionRunsNothing) {
    settings.dimension = 3;
    auto t = targets();
    start_run(state, settings, run_inputs{}, t, observer);
    EXPECT_TRUE(observer.paints.empty());
}

TEST_F(Pipeline, IdentityIn2DIsOneGreyPiece) {
    run(2, {"x", "y", "0", "1", "0", "1"}, 0.01);
    ASSERT_EQ(observer.paints.size(), 3u);
    EXPECT_EQ(observer.paints[2].colour, (rgb{210, 210, 210}));
    EXPECT_EQ(observer.paints[2].degree, 1);
    EXPECT_TRUE(same_bounds(observer.paints[2].b, b2(0, 1, 0, 1)));
    EXPECT_TRUE(state.small_boxes.empty());
    // In two dimensions the lower plot's captions are the same whatever the domain: here the
    // domain is the unit square.
    const char* captions[] = {"-20", "20", "-4", "40"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(observer.captions[4 + i], captions[i]);
    EXPECT_EQ(state.expression_table.size(), 6u);
}

TEST_F(Pipeline, UndefinedImageIn2DPaintsNothing) {
    run(2, {"sqrt(x)", "y", "-2", "-1", "0", "1"}, 0.01);
    EXPECT_EQ(observer.paints.size(), 2u);  // the blanking only
    EXPECT_TRUE(state.small_boxes.empty());
}

TEST_F(Pipeline, RobotAtPrecisionOneTenth) {
    const worked_example* robot = find_example("robot");
    ASSERT_NE(robot, nullptr);
    run_inputs in;
    // The example supplies the functions, the bounds and its settings; the run below then sets the
    // dimension and a precision of 0.1, which keeps the test short.
    apply_example(*robot, settings, in);
    run(2, in, 0.1);

    ASSERT_EQ(state.expression_table.size(), 6u);
    for (const char* f : {"f1.tex", "f2.tex", "df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"})
        EXPECT_TRUE(fs::exists(dir.path / f)) << f;
    EXPECT_EQ(observer.captions[7], "40");
    EXPECT_EQ(settings.upper_y_min, -3.14);

    // The arm folds where the elbow is straight: det J = sin(y) vanishes on
    // y = 0 (and next to the domain's edges y = +-3.14). The black boxes cover
    // the whole line y = 0 and crowd around it, while the band around |y| = 2,
    // far from both, is almost free of them.
    ASSERT_FALSE(state.black_boxes.empty());
    std::vector<interval> on_zero;
    int near_zero = 0, far = 0;
    for (const box& b : state.black_boxes) {
        EXPECT_LE(max_width(b), 0.1);
        // Boxes whose y range contains 0 lie on the fold line, and their x ranges are collected to
        // check that the line is covered from end to end.
        if (contains(b[2], 0)) on_zero.push_back(b[1]);
        const double y = std::fabs(midpoint(b[2]));
        near_zero += y < 0.25;
        far += y > 1.75 && y < 2.25;
    }
    std::sort(on_zero.begin(), on_zero.end(), [](const interval& a, const interval& b) { return lower(a) < lower(b); });
    ASSERT_FALSE(on_zero.empty());
    // A sweep from left to right: reached is how far the line is covered so far. A box starting
    // beyond it would leave a gap. With [0, 0.06], [0.05, 0.1] it moves to 0.06 and then to 0.1;
    // max keeps a short box inside a longer one from moving it back.
    double reached = lower(on_zero.front());
    for (const interval& x : on_zero) {
        EXPECT_LE(lower(x), reached) << "gap in the black line at x = " << reached;
        reached = std::max(reached, upper(x));
    }
    EXPECT_EQ(lower(on_zero.front()), 0);
    EXPECT_EQ(reached, 3.14);
    // Both bands are half a unit wide in |y|, from 0 to 0.25 on each side of zero and from 1.75 to
    // 2.25. The factor 10 states the crowding as a ratio, so the test does not hang on an exact
    // number of boxes.
    EXPECT_GT(near_zero, 10 * far);
    // Every piece is accounted for: small boxes are painted yellow or white once,
    // black boxes once more in black.
    EXPECT_EQ(observer.upper_paints(black).size(), state.black_boxes.size());
    EXPECT_EQ(observer.upper_paints(yellow).size(), state.black_boxes.size());
}

// ---------------------------------------------------------------- the final paving

// The record's pieces tile the domain: each lies inside it, no two overlap
// (1D: sorted, each starts where the previous ends), and their measures add up
// to the domain's.
void expect_tiles_the_domain(const paving_result& r) {
    // A failed ASSERT returns from this helper only; the calling test goes on with its own checks.
    ASSERT_TRUE(r.started());
    const box& d = r.domain();
    const auto& pieces = r.pieces();
    ASSERT_FALSE(pieces.empty());
    if (r.dimension() == 1) {
        std::vector<final_piece> sorted = pieces;
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.x_lower < b.x_lower; });
        EXPECT_EQ(sorted.front().x_lower, lower(d[1]));
        EXPECT_EQ(sorted.back().x_upper, upper(d[1]));
        for (std::size_t i = 1; i < sorted.size(); ++i) ASSERT_EQ(sorted[i].x_lower, sorted[i - 1].x_upper) << i;
    } else {
        for (const final_piece& p : pieces) {
            EXPECT_GE(p.x_lower, lower(d[1]));
            EXPECT_LE(p.x_upper, upper(d[1]));
            EXPECT_GE(p.y_lower, lower(d[2]));
            EXPECT_LE(p.y_upper, upper(d[2]));
        }
        // Few enough pieces here for a check of every pair.
        ASSERT_LT(pieces.size(), 5000u);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            for (std::size_t j = i + 1; j < pieces.size(); ++j) {
                const final_piece &a = pieces[i], &b = pieces[j];
                // The comparisons are strict, so boxes sharing an edge or a corner do not count as
                // overlapping. Neighbouring pieces always share one.
                const bool overlap = a.x_lower < b.x_upper && b.x_lower < a.x_upper && a.y_lower < b.y_upper &&
                                     b.y_lower < a.y_upper;
                ASSERT_FALSE(overlap) << "pieces " << i << " and " << j;
            }
    }
    const result_summary s = r.summary();
    // The measures are sums of rounded products, so they are compared with a tolerance relative to
    // the size of the domain. In one dimension the exact chain of bounds above is the stronger
    // check.
    EXPECT_NEAR(s.total_measure, s.domain_measure, 1e-12 * s.domain_measure);
    double by_class = 0;
    for (const measure_total& m : s.by_class) by_class += m.measure;
    EXPECT_NEAR(by_class, s.domain_measure, 1e-12 * s.domain_measure);
}

std::size_t count_class(const paving_result& r, piece_class c) {
    return static_cast<std::size_t>(
        std::count_if(r.pieces().begin(), r.pieces().end(), [c](const final_piece& p) { return p.kind == c; }));
}

TEST_F(Pipeline, FinalPiecesIn1DAreTheXIntervalsWithTheirPaints) {
    run(1, polynome, 0.05);
    const paving_result& r = state.result;
    expect_tiles_the_domain(r);
    EXPECT_TRUE(r.complete());
    EXPECT_EQ(r.precision(), 0.05);
    // Greys in paint order, with their degrees; small boxes in order after them.
    std::vector<paint_event> greys;
    for (const auto& p : observer.paints)
        if (p.degree > 0) greys.push_back(p);
    ASSERT_EQ(count_class(r, piece_class::degree), greys.size());
    for (std::size_t i = 0; i < greys.size(); ++i) {
        // The record lists decided pieces in the order they were painted, with the small boxes
        // after them, so the same index serves both lists.
        const final_piece& p = r.pieces()[i];
        EXPECT_EQ(p.degree_min, greys[i].degree);
        EXPECT_EQ(p.degree_max, greys[i].degree);
        // The piece, not the painted strip [-p, p].
        EXPECT_EQ(p.x_lower, lower(greys[i].b[1]));
        EXPECT_EQ(p.x_upper, upper(greys[i].b[1]));
        EXPECT_EQ(p.y_lower, 0);
        EXPECT_EQ(p.y_upper, 0);
    }
    ASSERT_EQ(r.pieces().size(), greys.size() + state.small_boxes.size());
    // black_boxes is a part of small_boxes in the same order. blacks moves on only at an undecided
    // piece, and at() throws if the record has more of them than the list.
    std::size_t blacks = 0;
    for (std::size_t j = 0; j < state.small_boxes.size(); ++j) {
        const final_piece& p = r.pieces()[greys.size() + j];
        EXPECT_EQ(p.x_lower, lower(state.small_boxes[j][1]));
        if (p.kind == piece_class::undecided) {
            EXPECT_TRUE(same_bounds(state.small_boxes[j], state.black_boxes.at(blacks++)));
            EXPECT_EQ(p.degree_min, -1);
        } else {
            ASSERT_EQ(p.kind, piece_class::enclosed);
            EXPECT_GE(p.degree_min, 0);
            EXPECT_LE(p.degree_min, p.degree_max);
        }
    }
    EXPECT_EQ(blacks, state.black_boxes.size());
    const result_summary s = r.summary();
    EXPECT_EQ(s.domain_measure, 4);
    // Totals by degree come in ascending order. Their sum is compared with the class of decided
    // pieces alone, so the small boxes with enclosed counts are not part of these totals.
    ASSERT_EQ(s.by_degree.size(), 2u);
    EXPECT_EQ(s.by_degree[0].first, 1);
    EXPECT_EQ(s.by_degree[1].first, 3);
    EXPECT_NEAR(s.by_degree[0].second.measure + s.by_degree[1].second.measure,
                s.by_class[static_cast<int>(piece_class::degree)].measure, 1e-12);
}

TEST_F(Pipeline, DegreeZeroIn2DIsAPieceWithNoImage) {
    run(2, {"sqrt(x)", "y", "-2", "-1", "0", "1"}, 0.01);
    ASSERT_EQ(state.result.pieces().size(), 1u);
    const final_piece& p = state.result.pieces()[0];
    // A piece with an empty image is final with degree 0 and is recorded although nothing is
    // painted for it. Without the entry the pieces would not add up to the domain.
    EXPECT_EQ(p.kind, piece_class::no_image);
    EXPECT_EQ(p.degree_min, 0);
    EXPECT_EQ(state.result.summary().by_degree.at(0).first, 0);
    expect_tiles_the_domain(state.result);
}

TEST_F(Pipeline, RunEndedEarlyListsWhatItLeftAsNotReached) {
    const worked_example* robot = find_example("robot");
    ASSERT_NE(robot, nullptr);
    struct case_ {
        int dimension;
        run_inputs in;
        double precision;
        int stop_after;  ///< polls answered; -1: the ln fault below
    };
    // The number of polls chooses the phase in which the run breaks off: before any piece, in the
    // queue, or among the small-box checks. Whatever was queued, kept or in hand at that moment
    // has to appear as not reached, so the record still tiles the domain.
    const std::vector<case_> cases = {
        {1, polynome, 0.05, 0},    // before the first piece: the whole domain
        {1, polynome, 0.05, 7},    // amid the queue
        {1, polynome, 0.05, 100},  // amid the small-box checks
        {2, robot->inputs, 0.3, 9},
        {2, robot->inputs, 0.3, 200},
        {1, {"ln(x)", "0", "-1", "15", "0", "0"}, 0.01, -1},  // a fault midway
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("dimension " + std::to_string(c.dimension) + ", stop after " + std::to_string(c.stop_after));
        solver_state fresh;
        state = std::move(fresh);
        observer = recording_observer();
        observer.stop_after = c.stop_after;
        try {
            run(c.dimension, c.in, c.precision);
            FAIL() << "the run ended normally";
        } catch (const run_stopped&) {
            EXPECT_GE(c.stop_after, 0);
        } catch (const floating_point_fault&) {
            EXPECT_EQ(c.stop_after, -1);
        }
        // After a fault its flag is still raised; left so, it would disturb the measures computed
        // next and the run of the following case.
        clear_fp_faults();
        const paving_result& r = state.result;
        EXPECT_FALSE(r.complete());
        EXPECT_GT(count_class(r, piece_class::not_reached), 0u);
        expect_tiles_the_domain(r);
        // What became final was painted: one grey per degree piece, one black or
        // yellow per undecided one.
        std::size_t greys = 0;
        for (const auto& p : observer.paints) greys += p.degree > 0;
        EXPECT_EQ(count_class(r, piece_class::degree), greys);
        // Yellow is painted as soon as a check fails to decide a box, black only when all the
        // checks are done. A run that ends in between has no black paints, so yellow is the one to
        // count.
        EXPECT_EQ(count_class(r, piece_class::undecided), observer.upper_paints(yellow).size());
        if (c.stop_after == 0) {
            EXPECT_EQ(r.pieces().size(), 1u);
        }
    }
}

TEST_F(Pipeline, ResultFilesParseAndAgree) {
    run(2, find_example("robot")->inputs, 0.3);
    ASSERT_GT(count_class(state.result, piece_class::undecided), 0u);
    temp_dir out;
    result_context context;
    context.seed = 5;
    std::string error;
    // The capital letters in the name also check that the extension is matched in any case.
    ASSERT_TRUE(write_result_file(state, context, out.path / "r.CSV", error)) << error;
    ASSERT_TRUE(write_result_file(state, context, out.path / "r.json", error)) << error;

    std::ifstream csv(out.path / "r.CSV");
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "x_lower,x_upper,y_lower,y_upper,class,degree,degree_min,degree_max");
    std::size_t rows = 0;
    while (std::getline(csv, line)) {
        const final_piece& p = state.result.pieces().at(rows++);
        std::stringstream cells(line);
        std::vector<std::string> cell;
        for (std::string c; std::getline(cells, c, ',');) cell.push_back(c);
        // Reading up to each comma yields no cell after a final comma, so an empty last column is
        // lost: "a,b,," splits into three parts where four are meant. Adding one restores the
        // count of eight columns.
        if (line.back() == ',') cell.push_back("");
        ASSERT_EQ(cell.size(), 8u) << line;
        EXPECT_EQ(std::stod(cell[0]), p.x_lower);  // shortest round-trip text reads back exactly
        EXPECT_EQ(std::stod(cell[3]), p.y_upper);
        EXPECT_EQ(cell[4], class_name(p.kind));
        if (p.kind == piece_class::degree) {
            EXPECT_EQ(cell[5], std::to_string(p.degree_min));
        }
        if (p.kind == piece_class::undecided) {
            // The line ends in three commas because degree, degree_min and degree_max are all left
            // empty for an undecided piece; no -1 gets into the file.
            EXPECT_EQ(line.substr(line.size() - 3), ",,,");
        }
    }
    EXPECT_EQ(rows, state.result.pieces().size());

    std::ifstream json_file(out.path / "r.json");
    const std::string json((std::istreambuf_iterator<char>(json_file)), std::istreambuf_iterator<char>());
    // The raw string has its own delimiter j because the text contains a closing parenthesis
    // followed by a quote, as in cos(x+y)", which would end a plain raw string early.
    EXPECT_THAT(json, ::testing::HasSubstr(R"j("functions":["cos(x)+cos(x+y)","sin(x)+sin(x+y)"],"domain":[[0,3.14],[-3.14,3.14]],)j"
                                           R"j("precision":0.3,"seed":5,"method":null})j"));
    EXPECT_THAT(json, ::testing::HasSubstr(R"("status":"complete","fault":null)"));
    EXPECT_THAT(json, ::testing::HasSubstr(R"("summary":{"measure":"area","domain":)"));
}

TEST_F(Pipeline, ResultFileThatCannotBeWrittenIsReportedAndLeavesNothing) {
    temp_dir out;
    std::string error;
    result_context context;
    // Nothing paved yet.
    EXPECT_FALSE(write_result_file(state, context, out.path / "r.csv", error));
    EXPECT_THAT(error, ::testing::HasSubstr("no run"));

    run(1, {"x", "0", "0", "1", "0", "0"}, 0.1);
    struct case_ {
        fs::path file;
        const char* reason;
    };
    // Two cases fail on the extension and one on the folder. The folder must be empty afterwards,
    // so a refused name or a failed write leaves nothing behind, not even a temporary file.
    const std::vector<case_> cases = {
        {out.path / "r.txt", ".json or .csv"},
        {out.path / "r", ".json or .csv"},
        {out.path / "missing" / "r.csv", "r.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        error.clear();
        EXPECT_FALSE(write_result_file(state, context, c.file, error));
        EXPECT_THAT(error, ::testing::HasSubstr(c.reason));
    }
    EXPECT_TRUE(fs::is_empty(out.path));

    // A device that fills up: reported, not silently cut.
    const fs::path full = out.path / "full.csv";
    // On Linux /dev/full accepts being opened and fails every write with "no space left". The
    // error may show only when buffered data is flushed, so success can be reported only after
    // that.
    fs::create_symlink("/dev/full", full);
    EXPECT_FALSE(write_result_file(state, context, full, error));
    EXPECT_THAT(error, ::testing::HasSubstr("full.csv"));

    // An existing file stays whole when the new one cannot be written beside it
    // (a folder in the way of the temporary file).
    const fs::path kept = out.path / "kept.csv";
    std::ofstream(kept) << "old\n";
    // The new text first goes to a file of the same name with .part added. A folder holding that
    // name makes the opening fail before the old file is touched.
    fs::create_directory(out.path / "kept.csv.part");
    EXPECT_FALSE(write_result_file(state, context, kept, error));
    EXPECT_THAT(error, ::testing::HasSubstr("kept.csv"));
    std::ifstream in(kept);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "old");
}

TEST(ResultFormat, FollowsTheExtensionInAnyCase) {
    EXPECT_EQ(result_format_for("a/r.json"), result_format::json);
    EXPECT_EQ(result_format_for("R.JSON"), result_format::json);
    EXPECT_EQ(result_format_for("r.Csv"), result_format::csv);
    // Only the last extension counts, so a .csv in the middle does not help, and a name without a
    // point has no extension, even if it spells one.
    EXPECT_EQ(result_format_for("r.csv.txt"), std::nullopt);
    EXPECT_EQ(result_format_for("csv"), std::nullopt);
}

namespace {

std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(WholeFile, ReplacesAFileOnlyOnceItIsWholeAndLeavesNoPartBehind) {
    temp_dir out;
    const fs::path file = out.path / "f.txt";
    std::string error;
    ASSERT_TRUE(write_whole_file(file, "first\n", error)) << error;
    EXPECT_EQ(file_text(file), "first\n");

    // A new version replaces the old one and keeps its permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(write_whole_file(file, "second\n", error)) << error;
    EXPECT_EQ(file_text(file), "second\n");
    // A replaced file is a new file and would take default permissions, so they have to be carried
    // over. Read and write for the owner with read for the group differs from common defaults,
    // which makes a loss show up.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A writer that fails half-way leaves the old file and no partial one.
    EXPECT_THROW(write_whole_file(
                     file,
                     [](std::ostream& o) {
                         // Output has already been written when the writer throws. The exception
                         // reaches the caller as it is, not turned into an error text, and the
                         // partial file has to be removed on the way.
                         o << "half";
                         throw std::runtime_error("interrupted");
                     },
                     error),
                 std::runtime_error);
    EXPECT_EQ(file_text(file), "second\n");

    // A symbolic link is followed: the file it names is replaced (or made),
    // the link stays.
    const fs::path link = out.path / "link.txt";
    // The link's target is relative and is resolved from the folder of the link. Replacing the
    // link itself by a file would leave f.txt with the old text.
    fs::create_symlink("f.txt", link);
    ASSERT_TRUE(write_whole_file(link, "third\n", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(file_text(file), "third\n");
    const fs::path dangling = out.path / "dangling.txt";
    fs::create_symlink("made.txt", dangling);
    ASSERT_TRUE(write_whole_file(dangling, "made\n", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(file_text(out.path / "made.txt"), "made\n");

    // A missing folder is named in the error.
    EXPECT_FALSE(write_whole_file(out.path / "missing" / "g.txt", "x", error));
    EXPECT_THAT(error, ::testing::HasSubstr("g.txt"));
    EXPECT_THAT(error, ::testing::HasSubstr("cannot write"));

    // The order in which a folder is listed is unspecified, hence the sort. The exact list shows
    // that no .part file remains from any of the writes above.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out.path)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"dangling.txt", "f.txt", "link.txt", "made.txt"}));
}

// ---------------------------------------------------------------- threads

TEST(Parallel, EveryIndexIsCalledOnceInEachBatch) {
    for (std::size_t n : {0u, 1u, 7u, 100u}) {
        for (unsigned threads : {1u, 2u, 5u, thread_count(0)}) {
            worker_pool pool(threads);
            EXPECT_EQ(pool.threads(), threads);
            // The pool is used again for each batch, so its threads have to wait for new work and
            // not end after the first. With n = 0 a batch must return without calling the
            // function.
            for (int batch = 0; batch < 3; ++batch) {
                std::vector<std::atomic<int>> calls(n);
                // The counters are atomic because calls may run on several threads. for_each_index
                // returns after the last call, so the counts can be read right away.
                pool.for_each_index(n, [&](std::size_t i) { ++calls[i]; });
                for (std::size_t i = 0; i < n; ++i)
                    EXPECT_EQ(calls[i].load(), 1) << "n " << n << ", threads " << threads << ", index " << i;
            }
        }
    }
    EXPECT_GE(thread_count(0), 1u);
    EXPECT_EQ(thread_count(3), 3u);
}

TEST(Parallel, CallsRunAtTheSameTimeOnTheThreadsAsked) {
    // Each call waits until all four are in progress at once, which only four
    // threads can reach; the wait gives up after a while so that a fault
    // fails the test instead of hanging it.
    constexpr unsigned threads = 4;
    std::mutex m;
    std::condition_variable cv;
    unsigned in_progress = 0, most = 0;
    std::set<std::thread::id> ids;
    worker_pool pool(threads);
    pool.for_each_index(threads, [&](std::size_t) {
        std::unique_lock lock(m);
        ids.insert(std::this_thread::get_id());
        most = std::max(most, ++in_progress);
        cv.notify_all();
        // The wait looks at most, not in_progress. Once the fourth call arrives, the first to wake
        // lowers in_progress, and the others would then miss the value 4; most does not go down
        // again.
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return most == threads; });
        --in_progress;
    });
    EXPECT_EQ(most, threads);
    EXPECT_EQ(ids.size(), threads);
    // The calling thread works too, so a pool of four has three helpers besides it.
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 1u);
}

// A test that leaves an overflow raised after its last check, as one that
// overflows in its final arithmetic does.
int overflow_after_check(int value) {
    // The check comes first, so a flag raised before the call ends the function here. The overflow
    // below is left for whoever checks next.
    check_fp_faults();
    double huge = std::numeric_limits<double>::max();
    // volatile makes the compiler read the value at run time. Otherwise it could work out the
    // product while compiling, and no flag would be raised.
    volatile double two = 2;
    huge *= two;
    fp_barrier(huge);
    return value;
}

int divide_by_zero_then_check() {
    volatile double zero = 0;
    double q = 1 / zero;
    fp_barrier(q);
    // The division raises the flag and this check throws, so the return below is not reached.
    check_fp_faults();
    return 0;
}

// The outcome of piece k (a box [k, k + 1]) for the streams below: 10 + k
// after a check of the flags, with an overflow left raised after that check for
// k = 1 mod 3, and a division by zero caught by the check for k = 7 mod 50.
int streamed_test(const box& piece) {
    const int k = static_cast<int>(lower(piece[1]));
    // This test comes first because 7 is also 1 mod 3. Thus piece 1 gives 11 with an overflow left
    // raised, piece 2 gives 12 and no flag, and pieces 7, 57 and 107 fault.
    if (k % 50 == 7) return divide_by_zero_then_check();
    if (k % 3 == 1) return overflow_after_check(10 + k);
    check_fp_faults();
    return 10 + k;
}

TEST(Parallel, StreamedOutcomesMatchComputingThemInOrder) {
    for (const unsigned threads : {1U, 2U, 3U}) {
        for (const std::size_t window : {std::size_t{4}, std::size_t{4096}}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", window " + std::to_string(window));
            worker_pool pool(threads);
            // Pieces are added while earlier ones are taken, as a paving's queue
            // grows: each piece taken adds two more until there are 300.
            std::deque<box> pieces{b1(0, 1)};
            // The window limits how far ahead of the taken pieces helpers may compute. 4 makes
            // them wait often, and 4096 is more than the 300 pieces here.
            test_stream<int> stream(streamed_test, window);
            stream.add(pieces.back());
            int taken = 0;
            // Helpers run the first function while this thread runs the second; the third tells
            // the stream that nothing more will be taken, so that serve returns. With one thread
            // there is no helper, and take has to compute the piece itself.
            pool.alongside([&] { stream.serve(); }, [&] {
                clear_fp_faults();
                raise_fp_faults(FE_INVALID);  // a flag the handling thread already had
                const int before = raised_fp_faults();
                for (int k = 0; k < 300; ++k) {
                    // Two pieces are added for each one taken until there are 300: one at the
                    // start, three after the first step, 299 before step 149, which adds the last.
                    // So take does not meet an empty stream.
                    for (int more = 0; more < 2 && pieces.size() < 300; ++more) {
                        const double next = static_cast<double>(pieces.size());
                        // Adding at the end of a deque leaves references to its earlier elements
                        // valid, which a growing vector would not guarantee while helpers may
                        // still be reading pieces.
                        pieces.push_back(b1(next, next + 1));
                        stream.add(pieces.back());
                    }
                    // With a flag raised the test would fault at its first check,
                    // as computing it here does.
                    clear_fp_faults();
                    if (k % 50 == 7) {
                        try {
                            stream.take();
                            ADD_FAILURE() << "no fault at " << k;
                        } catch (const floating_point_fault& e) {
                            EXPECT_STREQ(e.what(), "division by zero");
                        }
                        EXPECT_EQ(raised_fp_faults(), FE_DIVBYZERO) << k;
                    } else {
                        EXPECT_EQ(stream.take(), 10 + k);
                        // The flags have to appear on this thread even if a helper did the
                        // computation on its own. A stream that passed on only the value would
                        // hide the overflow from the next check.
                        EXPECT_EQ(raised_fp_faults(), k % 3 == 1 ? FE_OVERFLOW : 0) << k;
                    }
                    ++taken;
                }
                clear_fp_faults();
                EXPECT_EQ(before, FE_INVALID);
            }, [&] { stream.finish(); });
            EXPECT_EQ(taken, 300);
        }
    }
}

TEST(Parallel, PiecesAddedAllAtOnceComeOutInOrder) {
    // As the small boxes are: all added before the first is taken, more than
    // the window holds, so that helpers claim runs of pieces and pieces are
    // published in runs as the window empties.
    for (const unsigned threads : {2U, 3U}) {
        // The windows 1 and 64 are far smaller than the 2000 pieces, so pieces are let through as
        // earlier ones are taken; 4096 holds all of them at once.
        for (const std::size_t window : {std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", window " + std::to_string(window));
            worker_pool pool(threads);
            std::vector<box> pieces;
            // The vector is filled before the first piece is added to the stream, so it does not
            // reallocate while the stream is in use.
            for (int k = 0; k < 2000; ++k) pieces.push_back(b1(k, k + 1));
            test_stream<int> stream(streamed_test, window);
            for (const box& b : pieces) stream.add(b);
            int taken = 0;
            pool.alongside([&] { stream.serve(); }, [&] {
                for (int k = 0; k < 2000; ++k, ++taken) {
                    clear_fp_faults();
                    if (k % 50 == 7) {
                        // A piece that faults still counts as taken: the next call gives the
                        // outcome of the following piece, so the numbering stays in step.
                        EXPECT_THROW(stream.take(), floating_point_fault) << k;
                        EXPECT_EQ(raised_fp_faults(), FE_DIVBYZERO) << k;
                    } else {
                        EXPECT_EQ(stream.take(), 10 + k);
                        EXPECT_EQ(raised_fp_faults(), k % 3 == 1 ? FE_OVERFLOW : 0) << k;
                    }
                }
                clear_fp_faults();
            }, [&] { stream.finish(); });
            EXPECT_EQ(taken, 2000);
        }
    }
}

TEST(Parallel, AFlagLeftRaisedMakesTheNextTestFaultAsItWouldInSequence) {
    worker_pool pool(2);
    std::vector<box> pieces{b1(1, 2), b1(2, 3)};
    test_stream<int> stream(streamed_test);
    for (const box& b : pieces) stream.add(b);
    pool.alongside([&] { stream.serve(); }, [&] {
        // Time for the helper to compute both pieces ahead, with clean flags.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clear_fp_faults();
        EXPECT_EQ(stream.take(), 11);
        // Piece 1 leaves an overflow raised, and it is deliberately not cleared here. Computed
        // with clean flags, piece 2 would give 12; in sequence its first check throws instead.
        // take therefore has to look at the flags of this thread before it hands over an outcome
        // computed ahead.
        EXPECT_EQ(raised_fp_faults(), FE_OVERFLOW);
        // Piece 2 checks the flags first: the overflow left by piece 1 ends it
        // there, whether or not a helper computed it ahead with clean flags.
        try {
            stream.take();
            ADD_FAILURE() << "no fault";
        } catch (const floating_point_fault& e) {
            EXPECT_STREQ(e.what(), "overflow");
        }
        clear_fp_faults();
    }, [&] { stream.finish(); });
}

TEST(Parallel, AStreamLeftEarlyStopsItsHelpers) {
    worker_pool pool(3);
    std::vector<box> pieces;
    for (int k = 0; k < 1000; ++k) pieces.push_back(b1(3 * k, 3 * k + 1));  // no fault, no flag
    test_stream<int> stream(streamed_test, 16);
    for (const box& b : pieces) stream.add(b);
    EXPECT_THROW(pool.alongside([&] { stream.serve(); },
                                [&] {
                                    // One piece out of 1000 is taken and then the exception leaves
                                    // the function while helpers wait for room in the window of
                                    // 16. finish has to wake them, or alongside could not return
                                    // and the test would hang.
                                    EXPECT_EQ(stream.take(), 10);
                                    throw run_stopped();
                                },
                                [&] { stream.finish(); }),
                 run_stopped);
}

// What a run shows: every paint and progress report, the lists, how it ended
// and what it left behind.
struct run_record {
    std::vector<paint_event> paints;
    std::vector<progress_info> progress;
    std::vector<box> small_boxes, black_boxes;
    std::size_t canvas_rects = 0;
    std::string ended;  ///< "", a fault's name or "stopped"
    int polls = 0;
    // The flags still raised on the calling thread when the run ended. A parallel run must leave
    // the same ones as a run on a single thread.
    int flags_left = 0;
    // The generator after the run. Equal generators mean that as many ratios were drawn, which
    // equal boxes alone would not show for a run that broke off.
    std::minstd_rand generator;
};

// The base class keeps only the latest report; this one keeps them all, so that two runs can be
// compared report by report.
class logging_observer : public recording_observer {
public:
    void progress(const progress_info& p) override {
        recording_observer::progress(p);
        log.push_back(p);
    }
    std::vector<progress_info> log;
};

std::size_t running_threads() {
    // ThreadSanitizer starts a thread of its own when a process makes its
    // first thread: make one first, so that it is counted before a run.
    static const bool first_thread_made = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)first_thread_made;
    // Counts the entries of /proc/self/task, where Linux has one per thread of the process.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

run_record record_run(unsigned threads, int dimension, const run_inputs& in, double precision, int stop_after,
                      classic_engine_kind method = classic_engine_kind::fast) {
    temp_dir dir;
    null_canvas upper{1145, 313}, lower{1145, 249};
    solver_state state;
    state.worker_threads = threads;
    state.classic_engine = method;
    run_settings settings;
    settings.dimension = dimension;
    settings.precision = precision;
    logging_observer o;
    o.stop_after = stop_after;
    run_record r;
    clear_fp_faults();
    // Measured before the run so that threads of the test program itself cancel out in the
    // comparison afterwards.
    const std::size_t threads_before = running_threads();
    try {
        start_run(state, settings, in, {&upper, &lower, dir.path}, o);
    } catch (const floating_point_fault& e) {
        r.ended = e.what();
    } catch (const run_stopped&) {
        r.ended = "stopped";
    }
    // A joined thread can stay listed for a moment while the kernel releases
    // it: a thread still there after a second was left running.
    for (int i = 0; i < 100 && running_threads() != threads_before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(running_threads(), threads_before) << "threads left running";
    // Read before they are cleared, and after the run's exception was caught. The clearing that
    // follows keeps this run's flags out of the next one.
    r.flags_left = raised_fp_faults();
    clear_fp_faults();
    r.paints = o.paints;
    r.progress = o.log;
    r.small_boxes = state.small_boxes;
    r.black_boxes = state.black_boxes;
    r.canvas_rects = upper.rects.size() + lower.rects.size();
    r.polls = o.polls;
    r.generator = state.generator;
    return r;
}

// Compares whole runs without a tolerance: the same paints and reports in the same order, not
// merely the same sets. The first difference in a list is named by its index, which shows where
// two runs part.
void expect_same_run(const run_record& a, const run_record& b, const std::string& what) {
    EXPECT_EQ(a.ended, b.ended) << what;
    EXPECT_EQ(a.polls, b.polls) << what;
    EXPECT_EQ(a.flags_left, b.flags_left) << what;
    EXPECT_TRUE(a.generator == b.generator) << what << ": the generator was drawn otherwise";
    EXPECT_EQ(a.canvas_rects, b.canvas_rects) << what;
    ASSERT_EQ(a.paints.size(), b.paints.size()) << what;
    for (std::size_t i = 0; i < a.paints.size(); ++i) {
        const paint_event &p = a.paints[i], &q = b.paints[i];
        ASSERT_TRUE(p.plot == q.plot && identical(p.b, q.b) && p.rect == q.rect && p.colour == q.colour &&
                    p.degree == q.degree)
            << what << ": paint #" << i;
    }
    ASSERT_EQ(a.progress.size(), b.progress.size()) << what;
    for (std::size_t i = 0; i < a.progress.size(); ++i) {
        const progress_info &p = a.progress[i], &q = b.progress[i];
        ASSERT_TRUE(p.pieces_done == q.pieces_done && p.queued == q.queued && p.width == q.width &&
                    p.small_boxes == q.small_boxes && p.checking_small_boxes == q.checking_small_boxes)
            << what << ": progress #" << i;
    }
    // An ASSERT in this function ends only the function, so a difference in the small boxes does
    // not hide one in the black boxes.
    auto same_list = [&](const std::vector<box>& x, const std::vector<box>& y, const char* name) {
        ASSERT_EQ(x.size(), y.size()) << what << ": " << name;
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_TRUE(identical(x[i], y[i])) << what << ": " << name << " #" << i;
    };
    same_list(a.small_boxes, b.small_boxes, "small_boxes");
    same_list(a.black_boxes, b.black_boxes, "black_boxes");
}

TEST(ParallelPaving, RunsAreTheSameWhateverTheThreads) {
    const run_inputs robot = find_example("robot")->inputs;
    const run_inputs square{"x*x-y*y", "2*x*y", "-1", "1", "-1", "1"};  // z^2: degree 2 away from 0
    // The domain is 8 wide and starts at -0.0625 = -8 / 128, so seven halvings give the piece
    // [-0.0625, 0], which ends exactly at 0, where ln divides by zero.
    const run_inputs log_fault{"x", "y+ln(x)", "-0.0625", "7.9375", "0", "1"};
    struct case_ {
        const char* name;
        int dimension;
        run_inputs in;
        double precision;
        int stop_after;
        const char* ended;
        bool ends_checking_small_boxes;
    };
    const std::vector<case_> cases = {
        {"polynome", 1, polynome, 0.01, -1, "", true},
        {"robot", 2, robot, 0.25, -1, "", true},
        {"square", 2, square, 0.07, -1, "", true},
        // ln meets a piece ending exactly at 0 only once the pieces are narrow.
        {"fault in 1D", 1, {"ln(x)", "0", "-1", "15", "0", "0"}, 0.01, -1, "division by zero", false},
        {"fault in 2D", 2, log_fault, 0.05, -1, "division by zero", false},
        {"stop among the pieces in 1D", 1, polynome, 0.01, 300, "stopped", false},
        {"stop among the pieces in 2D", 2, square, 0.07, 2000, "stopped", false},
        {"stop among the small boxes in 1D", 1, polynome, 0.01, 500, "stopped", true},
        {"stop among the small boxes in 2D", 2, square, 0.07, 3000, "stopped", true},
    };
    for (const auto& c : cases) {
        const run_record one = record_run(1, c.dimension, c.in, c.precision, c.stop_after);
        EXPECT_EQ(one.ended, c.ended) << c.name;
        EXPECT_GT(one.paints.size(), 2u) << c.name << ": paints beyond the blanking";
        ASSERT_FALSE(one.progress.empty()) << c.name;
        // Makes sure that a case breaks off in the phase it is named after. If a change in the
        // paving moved the number of polls, the stop would fall elsewhere and the case would no
        // longer test what it says.
        EXPECT_EQ(one.progress.back().checking_small_boxes, c.ends_checking_small_boxes) << c.name;
        for (unsigned threads : {2u, 5u}) {
            const run_record several = record_run(threads, c.dimension, c.in, c.precision, c.stop_after);
            expect_same_run(one, several, std::string(c.name) + " on " + std::to_string(threads) + " threads");
        }
    }
}

TEST(FastPaving, RunsAreThoseOfTheReference) {
    const run_inputs square{"x*x-y*y", "2*x*y", "-1", "1", "-1", "1"};
    struct case_ {
        const char* name;
        int dimension;
        run_inputs in;
        double precision;
        int stop_after;
        const char* ended;
    };
    // The overflow case halves [-1, 1023] ten times down to [-1, 0]. At its upper end x - 1e-300
    // is -1e-300, the inverse is -1e300, and the square, 1e600, is beyond the largest double of
    // about 1.8e308. The factor 0 keeps the term out of the function's value but not out of its
    // evaluation.
    const std::vector<case_> cases = {
        {"polynome", 1, polynome, 0.01, -1, ""},
        {"robot", 2, find_example("robot")->inputs, 0.2, -1, ""},
        {"square", 2, square, 0.07, -1, ""},
        {"ribbon", 2, find_example("ribbon")->inputs, 0.1, -1, ""},
        // Nodes of the inner paving that fault: ln over [-1, 0] (a width the
        // pieces reach midway), and in 2D only the small boxes' pavings.
        {"division by zero midway in 1D", 1, {"ln(x)", "0", "-1", "15", "0", "0"}, 0.01, -1, "division by zero"},
        {"division by zero among the small boxes in 2D", 2, {"ln(x)", "y", "-1", "15", "0", "1"}, 2, -1,
         "division by zero"},
        {"overflow in the inner paving in 1D", 1, {"x*x+0*(1/(x-1e-300))^2", "0", "-1", "1023", "0", "0"}, 0.5, -1,
         "overflow"},
        {"stop among the pieces", 2, square, 0.07, 1500, "stopped"},
        {"stop among the small boxes", 1, polynome, 0.01, 500, "stopped"},
    };
    for (const auto& c : cases) {
        // The reference engine runs on one thread and gives the record to match. The fast engine
        // must match it on one thread as well, which tells a fault of the engine from one of the
        // threading.
        const run_record reference = record_run(1, c.dimension, c.in, c.precision, c.stop_after, classic_engine_kind::reference);
        EXPECT_EQ(reference.ended, c.ended) << c.name;
        EXPECT_GT(reference.paints.size(), 2u) << c.name << ": paints beyond the blanking";
        for (unsigned threads : {1u, 2u, 5u}) {
            const run_record fast = record_run(threads, c.dimension, c.in, c.precision, c.stop_after);
            expect_same_run(reference, fast, std::string(c.name) + " on " + std::to_string(threads) + " threads");
        }
    }
}

// An engine that decides the pieces lying right of x = `decided_from` at once,
// leaves notes naming each other piece it tests, and records which notes every
// test and small-box check was handed.
class noting_engine : public degree_engine {
public:
    noting_engine(unsigned threads, double decided_from) : threads_(threads), decided_from_(decided_from) {}

    struct notes : piece_notes {
        explicit notes(box b) : piece(std::move(b)) {}
        // A copy, so the notes still name the piece after the paving has let go of it. They are
        // shared by pointer, because both halves of a cut piece receive them.
        box piece;
    };
    struct handed {
        box tested;
        bool small_box;
        std::optional<box> parent;  ///< the piece whose notes it was handed
    };

    piece_degree degree(const box& x, double, const piece_notes* parent) override {
        record(x, false, parent);
        // A piece reaching left of the limit stays undecided and is cut on. With the limit at
        // infinity nothing is decided, and the whole domain ends up as small boxes.
        if (lower(x[1]) >= decided_from_) return {1, nullptr, nullptr};
        return {piece_degree::undecided, std::make_shared<notes>(x), nullptr};
    }
    small_box_check check_small_box(const box& s, double, const piece_notes* parent) override {
        record(s, true, parent);
        // The same enclosed answer for every strip or box, so no small box is left undecided. The
        // notes handed over are what is under test, not the counts.
        return {1, 1};
    }
    unsigned threads() const override { return threads_; }

    std::vector<handed> calls;

private:
    void record(const box& b, bool small_box, const piece_notes* parent) {
        std::optional<box> p;
        // The cast relies on the notes coming from this engine's own degree, the only source of
        // them when pave is used with this engine.
        if (parent) p = static_cast<const notes*>(parent)->piece;
        // With several threads the engine is called from several at once, so the list is guarded.
        // The order of calls then varies, and the test looks at each call by itself.
        const std::lock_guard lock(mutex_);
        calls.push_back({b, small_box, p});
    }
    unsigned threads_;
    double decided_from_;
    std::mutex mutex_;
};

TEST(PavingLoop, HandsEachPiecesNotesToItsHalvesTestsAndSmallBoxChecks) {
    // Pieces cut down to the precision (small boxes) left of x = decided_from,
    // decided right of it; in one dimension the small boxes are strips across
    // the band.
    const double nowhere = std::numeric_limits<double>::infinity();
    struct case_ {
        box domain;
        double precision, decided_from;
    };
    // A box with one component gives a run in one dimension, one with two a run in two. The first
    // two cases are decided right of 0.5; the third decides nothing, so every branch ends in a
    // small-box check.
    const std::vector<case_> cases = {{b1(0, 1), 0.05, 0.5}, {b2(0, 1, -1, 1), 0.1, 0.5}, {b1(-3, 3), 0.01, nowhere}};
    for (const auto& c : cases) {
        for (const unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(c.domain.size()) + "D, precision " + std::to_string(c.precision) + ", " +
                         std::to_string(threads) + " threads");
            solver_state state;
            run_observer observer;
            noting_engine engine(threads, c.decided_from);
            pave(state, c.precision, c.domain, engine, observer);
            std::size_t roots = 0, checks = 0;
            for (const auto& call : engine.calls) {
                checks += call.small_box;
                if (!call.parent) {
                    // Only the domain's own test has no parent.
                    EXPECT_FALSE(call.small_box);
                    EXPECT_TRUE(same_bounds(call.tested, c.domain));
                    ++roots;
                    continue;
                }
                // The parent holds the piece (its x for a strip) and is wider.
                const box& p = *call.parent;
                // The loop follows the parent's components. In one dimension a small box has two,
                // the piece and the band, and only the first has a counterpart in the parent.
                for (int i = 1; i <= p.size(); ++i) {
                    EXPECT_TRUE(is_subset(call.tested[i], p[i]));
                }
                // Only pieces wider than the precision are cut, so a parent is one of them. Notes
                // taken from a small box would fail here.
                EXPECT_GT(max_width(p), c.precision);
                // For a small box only x is compared: in one dimension the band is twice the
                // precision wide, 0.1 at precision 0.05, and can be wider than the parent piece.
                EXPECT_LT(call.small_box ? width(call.tested[1]) : max_width(call.tested), max_width(p));
            }
            EXPECT_EQ(roots, 1u);
            // Each small box is checked once, and the domain is tested once without notes, also
            // when helpers compute ahead on three threads.
            EXPECT_EQ(checks, state.small_boxes.size());
            EXPECT_GT(checks, 0u);
        }
    }
}

}  // namespace
}  // namespace quorvane

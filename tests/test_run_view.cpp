// What the window shows about a run: progress, image bounds, seeds, the record
// of painted pieces.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include <unistd.h>

#include "interval/fp_guard.h"
#include "app/examples.h"
#include "app/run_view.h"
#include "paving/run.h"

using namespace quorvane;

namespace {

// Stands in for both drawing surfaces when a whole run is driven below: the size is fixed at 400
// by 200 and each rectangle is discarded, so no window is needed.
class blank_canvas : public canvas {
public:
    int client_width() const override { return 400; }
    int client_height() const override { return 200; }
    void rectangle(const pixel_rect&, rgb, rgb, fill_style) override {}
};

}  // namespace

// Each found range gets a margin of 5% of its width per side: x+y encloses as [0, 3], so 0.15 is
// added at both ends. The constant 3 has zero width and gets 1 on each side instead, giving [2,
// 4].
TEST(ImageBounds, EnclosureWidenedOrNothing) {
    struct bounds_case {
        const char* name;
        int dimension;
        std::vector<const char*> table;
        // In one dimension this interval is itself the horizontal range and gets no margin; only
        // the function's values are widened.
        box domain;
        bool found;
        // Read only when found is true; the zeros in the other rows are fillers.
        double x_lo, x_hi, y_lo, y_hi;
    };
    const bounds_case cases[] = {
        {"two dimensions", 2, {"x+y", "x*y"}, make_box(interval(0, 1), interval(0, 2)), true, -0.15, 3.15, -0.1, 2.1},
        {"one dimension: x across", 1, {"x*x"}, make_box(interval(-1, 2)), true, -1, 2, -2.3, 4.3},  // x*x encloses as [-2, 4]
        {"constant", 1, {"3"}, make_box(interval(0, 1)), true, 0, 1, 2, 4},
        {"division around 0", 1, {"1/x"}, make_box(interval(-1, 1)), false, 0, 0, 0, 0},
        {"second component unbounded", 2, {"x", "1/y"}, make_box(interval(0, 1), interval(-1, 1)), false, 0, 0, 0, 0},
        {"missing entry", 2, {"x"}, make_box(interval(0, 1), interval(0, 1)), false, 0, 0, 0, 0},
        {"no nodes", 1, {""}, make_box(interval(0, 1)), false, 0, 0, 0, 0},
    };
    for (const bounds_case& c : cases) {
        std::vector<expression> table;
        for (const char* text : c.table) table.emplace_back(text);
        const auto b = image_bounds(table, c.dimension, c.domain);
        // A mismatch ends the whole test, so the dereferences below are reached only when both
        // sides agree that bounds exist.
        ASSERT_EQ(b.has_value(), c.found) << c.name;
        if (!b) continue;
        // Components are numbered from 1: [1] is the horizontal range, [2] the vertical one.
        EXPECT_NEAR(lower((*b)[1]), c.x_lo, 1e-12) << c.name;
        EXPECT_NEAR(upper((*b)[1]), c.x_hi, 1e-12) << c.name;
        EXPECT_NEAR(lower((*b)[2]), c.y_lo, 1e-12) << c.name;
        EXPECT_NEAR(upper((*b)[2]), c.y_hi, 1e-12) << c.name;
    }
}

// The square of 1e200 is 1e400, beyond the largest double (about 1.8e308). This must throw, unlike
// division around 0, which quietly yields no bounds.
TEST(ImageBounds, OverflowIsAFault) {
    std::vector<expression> table{expression("x*x")};
    EXPECT_THROW(image_bounds(table, 1, make_box(interval(1e200, 2e200))), floating_point_fault);
    // Floating-point exception flags are sticky, so they are reset here to keep this overflow from
    // showing up in later tests.
    clear_fp_faults();
}

// A minstd_rand's whole state is its last output, so that single number, used as a seed, continues
// the sequence from the same point.
TEST(GeneratorSeed, ResumesTheGenerator) {
    std::minstd_rand g(1);
    EXPECT_EQ(generator_seed(g), 1u);
    for (int i = 0; i < 7; ++i) g();
    const std::uint32_t seed = generator_seed(g);
    std::minstd_rand resumed(seed);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(resumed(), g());
}

// Lookups go by paint order, not colour alone: the white at (9, 9) is the initial blanking, while
// the white painted later at (6.5, 0.5) counts as enclosed. At (5.5, 0.5) black covers the earlier
// yellow, so the piece is undecided.
TEST(PaintRecord, LastPaintedPieceWins) {
    paint_record record;
    record.add(make_box(interval(0, 10), interval(0, 10)), white);               // the blanking
    record.add(make_box(interval(0, 5), interval(0, 10)), grey_for_degree(2), 2);
    record.add(make_box(interval(5, 6), interval(0, 1)), yellow);
    record.add(make_box(interval(5, 6), interval(0, 1)), black);
    record.add(make_box(interval(6, 7), interval(0, 1)), white);
    record.add(box(1), blue);  // one component: not a plot box, ignored
    EXPECT_EQ(record.size(), 5u);
    struct lookup {
        double x, y;
        std::optional<piece_kind> kind;
        int degree;
    };
    const lookup lookups[] = {
        {1, 1, piece_kind::degree, 2},    {5, 5, piece_kind::degree, 2},  // edges belong to the piece
        {5.5, 0.5, piece_kind::undecided, 0}, {6.5, 0.5, piece_kind::enclosed, 0},
        {9, 9, piece_kind::blank, 0},     {11, 1, std::nullopt, 0},
    };
    for (const lookup& l : lookups) {
        const auto index = record.index_at(l.x, l.y);
        ASSERT_EQ(index.has_value(), l.kind.has_value()) << l.x << ", " << l.y;
        if (!index) continue;
        EXPECT_EQ(kind_of(record, *index), *l.kind) << l.x << ", " << l.y;
        EXPECT_EQ(record.entries()[*index].degree, l.degree);
    }
}

TEST(RunProgress, FromTheWorkLeft) {
    progress_info p;
    p.pieces_done = 10;
    p.queued_measure = 1;
    EXPECT_LT(run_progress(p, 2, 0.01), 0.01);  // almost all the area still queued
    // The checks: exact, weighted as two tests each.
    p.checking_small_boxes = true;
    p.queued_measure = 0;
    p.pieces_done = 300;          // 100 of them small boxes: 200 tests
    p.small_boxes_found = 100;
    p.small_boxes = 50;           // checked
    // (200 + 100) / (200 + 200) = 0.75: half of the small boxes are checked, and each check counts
    // as two tests.
    EXPECT_DOUBLE_EQ(run_progress(p, 2, 0.01), (200.0 + 2 * 50) / (200 + 2 * 100));
    p.small_boxes = 100;
    EXPECT_DOUBLE_EQ(run_progress(p, 2, 0.01), 1.0);
    // With no work counted the result must be a plain 0; a NaN from 0/0 would fail this
    // comparison.
    EXPECT_DOUBLE_EQ(run_progress(progress_info{}, 1, 0.01), 0.0);
}

TEST(RunProgress, MovesThroughAWholeRun) {
    // The robot arm at a coarse precision: the estimate starts low, keeps
    // moving through both phases (never stuck at one value for most of the
    // run), barely steps back, and ends at 1.
    struct recorder : run_observer {
        // Filled in step with the vector below, so one index refers to the same report in both.
        std::vector<double> values;
        std::vector<bool> checking;
        double precision;
        void progress(const progress_info& p) override {
            values.push_back(run_progress(p, 2, precision));
            checking.push_back(p.checking_small_boxes);
        }
    } observer;
    solver_state state;
    run_settings settings;
    run_inputs inputs;
    apply_example(*find_example("robot"), settings, inputs);
    settings.precision = 0.1;
    // Must be set before the run starts, since each progress report reads it.
    observer.precision = settings.precision;
    blank_canvas c1, c2;
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("quorvane_run_view_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    start_run(state, settings, inputs, run_targets{&c1, &c2, dir}, observer);
    std::filesystem::remove_all(dir);

    const auto& v = observer.values;
    ASSERT_GT(v.size(), 100u);
    EXPECT_LT(v.front(), 0.05);
    EXPECT_DOUBLE_EQ(v.back(), 1.0);
    double highest = 0;
    std::size_t same_as_before = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Compared with the highest value so far, not the previous one, so many small steps back
        // cannot add up unnoticed.
        EXPECT_GE(v[i], highest - 0.05) << "step " << i;
        highest = std::max(highest, v[i]);
        if (i > 0 && v[i] == v[i - 1]) ++same_as_before;
    }
    EXPECT_LT(same_as_before, v.size() / 2);
    // Where the checks start, the paving's share is neither all nor nothing.
    const auto first_check = std::find(observer.checking.begin(), observer.checking.end(), true);
    // Guards the index below: without any checking report it would point past the end of the
    // values.
    ASSERT_NE(first_check, observer.checking.end());
    const double at_checks = v[static_cast<std::size_t>(first_check - observer.checking.begin())];
    EXPECT_GT(at_checks, 0.1);
    EXPECT_LT(at_checks, 0.9);
}

/*
 * Checks how boxes become pixel rectangles on a plot, and where axis ticks fall and how they are
 * labelled. The drawing tests point a plot_frame at an in-memory canvas, call draw_box or
 * clear_plot, and then read back either the logged calls or the painted pixels. Floating-point
 * fault flags are shared state that can stop a drawing, so the fixture clears them around each of
 * these tests. The tick tests need no canvas: one compares exact tables, the other sweeps many
 * ranges for an upper bound on the number of ticks.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <limits>
#include <string>
#include <vector>

#include "interval/fp_guard.h"
#include "render/axis_ticks.h"
#include "render/plot_frame.h"

namespace quorvane {
namespace {

struct recorded {
    pixel_rect rect;
    rgb fill, outline;
    fill_style style;
};

// Records every rectangle and keeps a raster of what they cover.
class recording_canvas : public canvas {
public:
    // The raster starts in a colour that no test draws with, so untouched pixels can be told from
    // painted ones.
    recording_canvas(int w, int h) : w_(w), h_(h), pixels_(static_cast<std::size_t>(w * h), rgb{1, 2, 3}) {}
    int client_width() const override { return w_; }
    int client_height() const override { return h_; }
    void rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) override {
        // The corners are logged as received, before ordering and clipping, so tests can see
        // values such as -1 or 1001.
        calls.push_back({r, fill, outline, style});
        // Corners may come in either order, and the far edges are exclusive. On a 1000 by 200
        // canvas {0, 200, 1001, -1} becomes columns 0 to 999 and rows 0 to 199. A rectangle wholly
        // outside leaves an empty loop.
        const int left = std::max(0, std::min(r.x1, r.x2)), right = std::min(w_, std::max(r.x1, r.x2));
        const int top = std::max(0, std::min(r.y1, r.y2)), bottom = std::min(h_, std::max(r.y1, r.y2));
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) pixels_[static_cast<std::size_t>(y * w_ + x)] = fill;
    }
    rgb at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * w_ + x)]; }
    bool all(rgb c) const {
        for (const rgb& p : pixels_)
            if (!(p == c)) return false;
        return true;
    }
    std::vector<recorded> calls;

private:
    int w_, h_;
    std::vector<rgb> pixels_;
};

constexpr rgb grey{150, 150, 150};

// The frame keeps only a pointer to the canvas, so the canvas must outlive it.
plot_frame frame_on(canvas& c, interval x, interval y) {
    plot_frame f;
    f.surface = &c;
    f.x_range = x;
    f.y_range = y;
    return f;
}

// A flag left raised by an earlier test would make draw_box throw here, and one raised on purpose
// must not leak into later tests.
class PlotFrame : public ::testing::Test {
protected:
    void SetUp() override { clear_fp_faults(); }
    void TearDown() override { clear_fp_faults(); }
};

TEST_F(PlotFrame, PixelRectanglesOfTheReferenceFrame) {
    recording_canvas c(1000, 200);
    plot_frame f = frame_on(c, interval(0, 10), interval(-1, 1));
    struct case_ {
        box b;
        pixel_rect expected;
    };
    // Both scales are 100 pixels per unit, and y is measured down from the top value 1. For [2, 3]
    // x [0, 1], x gives 200 and 300 + 1, while y gives (1 - 0) * 100 = 100 and 0 - 1 = -1.
    const std::vector<case_> cases = {
        {make_box(interval(0, 10), interval(-1, 1)), {0, 200, 1001, -1}},  // the whole frame, widened by one
        {make_box(interval(2, 3), interval(0, 1)), {200, 100, 301, -1}},
        // Truncation goes toward zero: -1.5 pixels reads -1, not -2.
        {make_box(interval(-0.015, 0.005), interval(0.5, 0.5)), {-1, 50, 1, 49}},
    };
    for (const auto& k : cases) {
        // The canvas is shared by the cases, so old calls must go before the count and index 0 are
        // checked.
        c.calls.clear();
        draw_box(f, k.b, grey, grey, fill_style::solid);
        ASSERT_EQ(c.calls.size(), 1u);
        EXPECT_EQ(c.calls[0].rect, k.expected);
        EXPECT_EQ(box_rectangle(f, k.b), k.expected);
        EXPECT_EQ(c.calls[0].fill, grey);
        EXPECT_EQ(c.calls[0].outline, grey);
        EXPECT_EQ(c.calls[0].style, fill_style::solid);
    }
}

TEST_F(PlotFrame, ScaleIsKeptInSinglePrecision) {
    // 1000 / 3 stored as a float is 333.33334..., so 0.6 maps to 200.000006 and
    // truncates to 200; a double scale would give 199.99999999999997 -> 199.
    recording_canvas c(1000, 100);
    plot_frame f = frame_on(c, interval(0, 3), interval(0, 1));
    EXPECT_EQ(box_rectangle(f, make_box(interval(0.6, 0.6), interval(0, 1))).x1, 200);
}

TEST_F(PlotFrame, BoxFarOutsideTheFrameIsClampedNotUndefined) {
    recording_canvas c(100, 100);
    plot_frame f = frame_on(c, interval(0, 1), interval(0, 1));
    // At 100 pixels per unit 1e300 is far beyond the range of int, where a plain conversion is
    // undefined. The very low y also lands past the bottom edge, as pixels grow downward.
    draw_box(f, make_box(interval(1e300, 1e300), interval(-1e300, -1e300)), grey, grey, fill_style::solid);
    ASSERT_EQ(c.calls.size(), 1u);
    const pixel_rect r = c.calls[0].rect;
    EXPECT_GT(r.x1, 100);
    EXPECT_GT(r.y1, 100);
    EXPECT_TRUE(c.all(rgb{1, 2, 3}));  // clipped away entirely
}

TEST_F(PlotFrame, EmptyBoxOrMissingCanvasPaintsNothing) {
    recording_canvas c(10, 10);
    plot_frame f = frame_on(c, interval(0, 1), interval(0, 1));
    box b = make_box(interval(0, 1), interval(0, 1));
    // The ranges stay valid, so only the flag can stop this drawing.
    b.empty = 1;
    draw_box(f, b, grey, grey, fill_style::solid);
    EXPECT_TRUE(c.calls.empty());

    plot_frame detached;
    detached.x_range = interval(0, 1);
    detached.y_range = interval(0, 1);
    EXPECT_NO_THROW(draw_box(detached, make_box(interval(0, 1), interval(0, 1)), grey, grey, fill_style::solid));
    EXPECT_NO_THROW(clear_plot(detached));
}

TEST_F(PlotFrame, ClearPlotLeavesTheWholeCanvasWhite) {
    recording_canvas c(40, 30);
    plot_frame f = frame_on(c, interval(0, 1), interval(0, 1));
    // Painting everything grey first proves that the white found later comes from clear_plot.
    draw_box(f, make_box(interval(0, 1), interval(0, 1)), grey, grey, fill_style::solid);
    EXPECT_TRUE(c.all(grey));
    clear_plot(f);
    EXPECT_TRUE(c.all(rgb{255, 255, 255}));
    // Clearing uses the exact client size, without the extra pixel that box rectangles carry.
    EXPECT_EQ(c.calls.back().rect, (pixel_rect{0, 0, 40, 30}));
}

TEST_F(PlotFrame, RangeOfWidthZeroFaultsBeforeDrawing) {
    struct case_ {
        interval x, y;
    };
    // Each axis in turn has width zero; the second does so with zeros of opposite sign.
    const std::vector<case_> cases = {
        {interval(3, 3), interval(0, 1)},
        {interval(0, 1), interval(-0.0, 0.0)},
    };
    for (const auto& k : cases) {
        clear_fp_faults();
        recording_canvas c(100, 50);
        plot_frame f = frame_on(c, k.x, k.y);
        try {
            draw_box(f, make_box(interval(0, 1), interval(0, 1)), grey, grey, fill_style::solid);
            // Reached only when draw_box returns normally, which the catch block alone would not
            // notice.
            ADD_FAILURE() << "no fault raised";
        } catch (const floating_point_fault& e) {
            EXPECT_STREQ(e.what(), "division by zero");
        }
        EXPECT_TRUE(c.calls.empty());
    }
}

TEST_F(PlotFrame, PendingFaultStopsTheDrawing) {
    recording_canvas c(100, 50);
    plot_frame f = frame_on(c, interval(0, 1), interval(0, 1));
    // The frame and box are ordinary ones, so the throw can only come from this flag, raised
    // before the call.
    std::feraiseexcept(FE_OVERFLOW);
    EXPECT_THROW(draw_box(f, make_box(interval(0, 1), interval(0, 1)), grey, grey, fill_style::solid),
                 floating_point_fault);
    EXPECT_TRUE(c.calls.empty());
}

TEST_F(PlotFrame, InitRepereResetsTheRangesAndKeepsTheCanvas) {
    recording_canvas c(10, 10);
    plot_frame f = frame_on(c, interval(0, 1), interval(2, 5));
    init_plot_frame(f);
    EXPECT_TRUE(identical(f.x_range, interval()));
    EXPECT_TRUE(identical(f.y_range, interval()));
    EXPECT_EQ(f.surface, &c);
}

}  // namespace
}  // namespace quorvane

TEST(AxisTicks, RoundStepsInsideTheRangeWithTheirLabels) {
    struct tick_case {
        double lo, hi;
        int count;
        std::vector<double> values;
        std::vector<std::string> labels;
    };
    // Ticks are the multiples of the step inside the range: 3.14 / 8 = 0.3925 gives step 0.5 and a
    // last tick at 3. Zero width, reversed ends, a count of 0 and non-finite ends give no ticks.
    const tick_case cases[] = {
        // The step is the first round one at least (hi - lo) / count.
        {0, 10, 5, {0, 2, 4, 6, 8, 10}, {"0", "2", "4", "6", "8", "10"}},
        {-3, 3, 7, {-3, -2, -1, 0, 1, 2, 3}, {"-3", "-2", "-1", "0", "1", "2", "3"}},
        {-3, 3, 2, {0}, {"0"}},  // a step of 5
        {-20, 20, 5, {-20, -10, 0, 10, 20}, {"-20", "-10", "0", "10", "20"}},
        // Decimals as the step needs; zero without a sign or decimals.
        {0, 3.14, 8, {0, 0.5, 1, 1.5, 2, 2.5, 3}, {"0", "0.5", "1.0", "1.5", "2.0", "2.5", "3.0"}},
        {-0.01, 0.01, 3, {-0.01, 0, 0.01}, {"-0.01", "0", "0.01"}},
        // 0.3 / 0.1 is 2.9999999999999996: the edges still carry ticks, on the range.
        {0.3, 0.7, 5, {0.3, 0.4, 0.5, 0.6, 0.7}, {"0.3", "0.4", "0.5", "0.6", "0.7"}},
        {1e6, 1e6 + 1, 2, {1e6, 1e6 + 0.5, 1e6 + 1}, {"1000000.0", "1000000.5", "1000001.0"}},
        {2, 2, 5, {}, {}},
        {3, 2, 5, {}, {}},
        {0, 1, 0, {}, {}},
        {0, std::numeric_limits<double>::infinity(), 5, {}, {}},
        {std::numeric_limits<double>::quiet_NaN(), 1, 5, {}, {}},
    };
    for (const tick_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.lo << ", " << c.hi << "], " << c.count);
        const std::vector<quorvane::axis_tick> ticks = quorvane::axis_ticks(c.lo, c.hi, c.count);
        // Fatal, because the loop below indexes the expected values and labels by tick.
        ASSERT_EQ(ticks.size(), c.values.size());
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i].value, c.values[i], 1e-12) << i;
            // These bounds have no tolerance: 7 * 0.1 is 0.7000000000000001 in doubles, which
            // would already lie outside a range ending at 0.7.
            EXPECT_GE(ticks[i].value, c.lo);
            EXPECT_LE(ticks[i].value, c.hi);
            EXPECT_EQ(ticks[i].label, c.labels[i]) << i;
        }
    }
}

// A step of at least span / count fits at most count times into the range, and both ends may carry
// a tick: [0, 10] with count 5 has step 2 and six ticks.
TEST(AxisTicks, AtMostOneMoreThanAskedOverManyRanges) {
    for (double lo : {-7.3, 0.0, 1e-9, 123.456})
        for (double span : {1e-6, 0.37, 1.0, 9.99, 1234.5})
            for (int count = 1; count <= 12; ++count) {
                const auto ticks = quorvane::axis_ticks(lo, lo + span, count);
                EXPECT_LE(ticks.size(), static_cast<std::size_t>(count) + 1) << lo << " " << span << " " << count;
            }
}

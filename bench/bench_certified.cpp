// Whole runs with the certified degree tests beside the classic ones, at the
// same precision, and the share of the domain that each proves (painted grey);
// and the rigorous evaluation of a certified table, entry by entry against
// the table's program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "expression/eval/evaluate.h"
#include "degree/certified/certified.h"
#include "app/examples.h"
#include "paving/run.h"

namespace quorvane {
namespace {

class blank_canvas : public canvas {
public:
    int client_width() const override { return 1145; }
    int client_height() const override { return 313; }
    void rectangle(const pixel_rect&, rgb, rgb, fill_style) override {}
};

// Adds up the area of the grey pieces of the upper plot (in one dimension
// their length: the second component is the band).
class grey_area : public run_observer {
public:
    explicit grey_area(int dimension) : dimension_(dimension) {}
    void painted(plot_id which, const box& b, const pixel_rect&, rgb, int degree) override {
        if (which != plot_id::upper || degree < 1) return;
        area += width(b[1]) * (dimension_ == 2 ? width(b[2]) : 1.0);
    }
    double area = 0;

private:
    int dimension_;
};

std::filesystem::path scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path() / "quorvane-bench-certified";
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

// A whole run of a worked example (at its own precision when `precision` is
// 0) with the given degree tests, on every core.
void whole_run(benchmark::State& bench, const char* example, double precision, degree_method method) {
    const worked_example* e = find_example(example);
    if (!e) {
        bench.SkipWithError("unknown example");
        return;
    }
    double grey = 0, domain = 1;
    std::size_t black = 0;
    for (auto _ : bench) {
        solver_state state;
        run_settings settings;
        run_inputs inputs;
        apply_example(*e, settings, inputs);
        if (precision > 0) settings.precision = precision;
        settings.method = method;
        blank_canvas upper, lower;
        grey_area observer(settings.dimension);
        start_run(state, settings, inputs, run_targets{&upper, &lower, scratch_dir()}, observer);
        grey = observer.area;
        domain = std::fabs(settings.upper_x_max - settings.upper_x_min) *
                 (settings.dimension == 2 ? std::fabs(settings.upper_y_max - settings.upper_y_min) : 1.0);
        black = state.black_boxes.size();
    }
    bench.counters["grey_percent"] = 100 * grey / domain;
    bench.counters["black_boxes"] = static_cast<double>(black);
}

// The twelve entries of the robot arm's certified table over a column of
// boxes, as the certified tests ask for them: f, then the Jacobian over the
// box, f at its midpoint, the second derivatives over the box.
void robot_table(benchmark::State& bench, bool program) {
    const certified_table t =
        make_certified_table({expression("cos(x)+cos(x+y)"), expression("sin(x)+sin(x+y)")}, 2);
    rigorous_state state(*t.program);
    const auto value = [&](std::size_t k, const rinterval& x, const rinterval& y) {
        return program ? state.value(k, x, y) : enclose_rigorous(t.entries[k], x, y);
    };
    int row = 0;
    for (auto _ : bench) {
        const double x0 = 0.5 + 0.01 * (row % 7), y0 = -3.0 + 0.01 * (row++ % 500);
        const rinterval x = r_hull(x0, x0 + 0.01), y = r_hull(y0, y0 + 0.01);
        const rinterval mx = r_point(x0 + 0.005), my = r_point(y0 + 0.005);
        double sum = 0;
        for (std::size_t k = 0; k < 2; ++k) sum += value(k, x, y).hi;
        for (std::size_t k = 2; k < 6; ++k) sum += value(k, x, y).hi;
        for (std::size_t k = 0; k < 2; ++k) sum += value(k, mx, my).hi;
        for (std::size_t k = 6; k < 12; ++k) sum += value(k, x, y).hi;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK_CAPTURE(robot_table, entry_by_entry, false);
BENCHMARK_CAPTURE(robot_table, program, true);

constexpr degree_method classic = degree_method::classic;
constexpr degree_method certified = degree_method::certified;

// The targets: the robot arm at 0.1 and 0.05 (grey share and time).
BENCHMARK_CAPTURE(whole_run, robot_p0_1_certified, "robot", 0.1, certified)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, robot_p0_05_certified, "robot", 0.05, certified)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, robot_p0_1_classic, "robot", 0.1, classic)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, robot_p0_05_classic, "robot", 0.05, classic)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
// The other examples at their own precision, both methods.
BENCHMARK_CAPTURE(whole_run, mfunction_classic, "mfunction", 0, classic)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, mfunction_certified, "mfunction", 0, certified)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, polynome_classic, "polynome", 0, classic)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, polynome_certified, "polynome", 0, certified)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, ribbon_classic, "ribbon", 0, classic)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, ribbon_certified, "ribbon", 0, certified)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, test_classic, "test", 0, classic)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(whole_run, test_certified, "test", 0, certified)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();

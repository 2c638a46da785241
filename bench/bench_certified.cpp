// Whole runs with the certified degree tests beside the classic ones, at the
// same precision, and the share of the domain that each proves (painted grey);
// and the rigorous evaluation of a certified table, entry by entry against
// the table's program.
//
// The targets of the certified method are timed side by side in one process
// (certified_vs_classic, certified_growth): the machine is shared, and only
// ratios of runs made in turn compare.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <utility>

#include "bench/blank_canvas.h"
#include "expression/eval/evaluate.h"
#include "degree/certified/certified.h"
#include "app/examples.h"
#include "paving/run.h"

namespace quorvane {
namespace {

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

// One whole run of an example on `threads` threads: wall and CPU seconds (the
// process's, all threads), grey share of the domain.
struct timed_run {
    double wall_s = 0, cpu_s = 0, grey_percent = 0;
};

timed_run run_once(const run_inputs& example_inputs, const run_settings& example_settings, double precision,
                   degree_method method, unsigned threads) {
    solver_state state;
    state.worker_threads = threads;
    run_settings settings = example_settings;
    run_inputs inputs = example_inputs;
    if (precision > 0) settings.precision = precision;
    settings.method = method;
    blank_canvas upper, lower;
    grey_area observer(settings.dimension);
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    start_run(state, settings, inputs, run_targets{&upper, &lower, scratch_dir()}, observer);
    const auto t1 = std::chrono::steady_clock::now();
    const std::clock_t c1 = std::clock();
    const double domain = std::fabs(settings.upper_x_max - settings.upper_x_min) *
                          (settings.dimension == 2 ? std::fabs(settings.upper_y_max - settings.upper_y_min) : 1.0);
    return {std::chrono::duration<double>(t1 - t0).count(), static_cast<double>(c1 - c0) / CLOCKS_PER_SEC,
            100 * observer.area / domain};
}

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs a and b, a first on even iterations and b first on odd ones, so that
// neither is always the one that runs on a machine the other has warmed.
template <class A, class B>
std::pair<timed_run, timed_run> in_turn(int iteration, A&& a, B&& b) {
    if (iteration % 2 == 0) {
        const timed_run first = a();
        return {first, b()};
    }
    const timed_run second = b();
    return {a(), second};
}

// The certified run of an example against the classic fast path at the same
// precision, both on 2 threads, in turn (the order swapped every iteration):
// ratio = certified wall time / classic wall time. busy: the certified run's
// CPU time over twice its wall time (1 when both threads work all along).
void certified_vs_classic(benchmark::State& bench, const char* example, double precision) {
    const worked_example* e = find_example(example);
    if (!e) {
        bench.SkipWithError("unknown example");
        return;
    }
    run_settings settings;
    run_inputs inputs;
    apply_example(*e, settings, inputs);
    double classic_s = 0, certified_s = 0, certified_cpu_s = 0, grey = 0;
    int i = 0;
    for (auto _ : bench) {
        const auto [c, k] = in_turn(
            i++, [&] { return run_once(inputs, settings, precision, degree_method::classic, 2); },
            [&] { return run_once(inputs, settings, precision, degree_method::certified, 2); });
        classic_s += c.wall_s;
        certified_s += k.wall_s;
        certified_cpu_s += k.cpu_s;
        grey = k.grey_percent;
    }
    const double n = static_cast<double>(bench.iterations());
    bench.counters["classic_s"] = classic_s / n;
    bench.counters["certified_s"] = certified_s / n;
    bench.counters["ratio"] = certified_s / classic_s;
    bench.counters["busy"] = certified_cpu_s / (2 * certified_s);
    bench.counters["grey_percent"] = grey;
}

// The certified robot at 0.01 and at 0.005 in turn, 2 threads: growth =
// time at 0.005 / time at 0.01.
void certified_growth(benchmark::State& bench) {
    const worked_example* e = find_example("robot");
    run_settings settings;
    run_inputs inputs;
    apply_example(*e, settings, inputs);
    double coarse_s = 0, fine_s = 0, coarse_grey = 0, fine_grey = 0;
    int i = 0;
    for (auto _ : bench) {
        const auto [a, b] = in_turn(
            i++, [&] { return run_once(inputs, settings, 0.01, degree_method::certified, 2); },
            [&] { return run_once(inputs, settings, 0.005, degree_method::certified, 2); });
        coarse_s += a.wall_s;
        fine_s += b.wall_s;
        coarse_grey = a.grey_percent;
        fine_grey = b.grey_percent;
    }
    const double n = static_cast<double>(bench.iterations());
    bench.counters["p0_01_s"] = coarse_s / n;
    bench.counters["p0_005_s"] = fine_s / n;
    bench.counters["growth"] = fine_s / coarse_s;
    bench.counters["p0_01_grey_percent"] = coarse_grey;
    bench.counters["p0_005_grey_percent"] = fine_grey;
}

// A certified run alone, 2 threads; peak_MB is the process's peak resident
// memory, so run it alone (--benchmark_filter=certified_alone/robot_p0_005).
void certified_alone(benchmark::State& bench, const char* f1, const char* f2, const char* x_lo, const char* x_hi,
                     const char* y_lo, const char* y_hi, double precision) {
    run_settings settings;
    run_inputs inputs;
    const worked_example* e = find_example("robot");
    apply_example(*e, settings, inputs);
    if (f1) {
        inputs = run_inputs{f1, f2, x_lo, x_hi, y_lo, y_hi};
        settings.dimension = 2;
    }
    timed_run r;
    for (auto _ : bench) r = run_once(inputs, settings, precision, degree_method::certified, 2);
    bench.counters["grey_percent"] = r.grey_percent;
    bench.counters["cpu_s"] = r.cpu_s;
    bench.counters["peak_MB"] = peak_resident_mb();
}

BENCHMARK_CAPTURE(certified_vs_classic, robot, "robot", 0.0)->Iterations(4)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(certified_vs_classic, test, "test", 0.0)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(certified_vs_classic, ribbon, "ribbon", 0.0)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(certified_vs_classic, polynome, "polynome", 0.0)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(certified_vs_classic, mfunction, "mfunction", 0.0)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(certified_growth)->Iterations(4)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(certified_alone, robot_p0_005, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.005)
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(certified_alone, x_tan_y_p0_05, "x", "tan(y)", "-1", "1", "-2", "2", 0.05)
    ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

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

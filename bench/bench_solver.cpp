// Whole runs of the solver and its degree tests.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "expression/derivative.h"
#include "interval/fp_guard.h"
#include "degree/classic/degree.h"
#include "degree/make_engine.h"
#include "app/examples.h"
#include "paving/run.h"

namespace quorvane {
namespace {

class blank_canvas : public canvas {
public:
    blank_canvas(int w, int h) : w_(w), h_(h) {}
    int client_width() const override { return w_; }
    int client_height() const override { return h_; }
    void rectangle(const pixel_rect&, rgb, rgb, fill_style) override { ++rectangles; }
    long rectangles = 0;

private:
    int w_, h_;
};

std::filesystem::path scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path() / "quorvane-bench-solver";
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

struct run_counts {
    std::size_t small = 0, black = 0;
    long rectangles = 0;
    double setup_s = 0;  ///< wall seconds before the paving: parsing, derivatives, LaTeX files, blanking
};

// One whole run of a worked example (at its own precision when precision is
// 0): LaTeX files, derivatives and the paving, painting on canvases of the
// CLI's sizes.
run_counts run_example(const worked_example& e, double precision, unsigned threads, classic_engine_kind method) {
    solver_state state;
    state.worker_threads = threads;
    state.classic_engine = method;
    run_settings settings;
    run_inputs inputs;
    apply_example(e, settings, inputs);
    if (precision > 0) settings.precision = precision;
    blank_canvas upper(1145, 313), lower(1145, 249);
    run_observer observer;
    // What start_run does, with the part both methods share timed apart.
    const run_targets targets{&upper, &lower, scratch_dir()};
    clear_fp_faults();
    const auto t0 = std::chrono::steady_clock::now();
    const box domain = prepare_run(state, settings, inputs, targets, observer);
    const auto t1 = std::chrono::steady_clock::now();
    pave_run(state, settings.precision, domain, observer, settings.method);
    return {state.small_boxes.size(), state.black_boxes.size(), upper.rectangles + lower.rectangles,
            std::chrono::duration<double>(t1 - t0).count()};
}

// Peak resident memory of this process so far, in megabytes.
double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Whole runs on the fast path; the benchmark's argument is the number of
// threads of the paving.
void whole_run(benchmark::State& bench, const char* example, double precision) {
    const worked_example* e = find_example(example);
    if (!e) {
        bench.SkipWithError("unknown example");
        return;
    }
    const auto threads = static_cast<unsigned>(bench.range(0));
    std::size_t small = 0, black = 0;
    long rectangles = 0;
    for (auto _ : bench) {
        const run_counts c = run_example(*e, precision, threads, classic_engine_kind::fast);
        small = c.small;
        black = c.black;
        rectangles = c.rectangles;
    }
    bench.counters["threads"] = threads;
    bench.counters["peak_MB"] = peak_resident_mb();
    bench.counters["small_boxes"] = static_cast<double>(small);
    bench.counters["black_boxes"] = static_cast<double>(black);
    bench.counters["rectangles"] = static_cast<double>(rectangles);
}

// The reference (the plain algorithm, one thread) against the fast path on
// the given threads, run in turn within each iteration so that both see the
// same machine; the counter `ratio` is reference time / fast time (wall).
// `setup_s` is the part of a run both methods share (parsing, derivatives,
// LaTeX files, blanking the plots), averaged over both runs; `ratio_ceiling`
// (reference time / setup time) is the ratio a paving that took no time at all
// would reach, and `paving_ratio` compares the pavings alone.
void reference_vs_fast(benchmark::State& bench, const char* example, double precision) {
    const worked_example* e = find_example(example);
    if (!e) {
        bench.SkipWithError("unknown example");
        return;
    }
    const auto threads = static_cast<unsigned>(bench.range(0));
    using clock = std::chrono::steady_clock;
    double reference_s = 0, fast_s = 0, setup_s = 0, reference_paving_s = 0, fast_paving_s = 0;
    for (auto _ : bench) {
        const auto t0 = clock::now();
        const run_counts r = run_example(*e, precision, 1, classic_engine_kind::reference);
        const auto t1 = clock::now();
        const run_counts f = run_example(*e, precision, threads, classic_engine_kind::fast);
        const auto t2 = clock::now();
        if (r.small != f.small || r.black != f.black || r.rectangles != f.rectangles) {
            bench.SkipWithError("the fast path's run differs from the reference's");
            return;
        }
        const double r_s = std::chrono::duration<double>(t1 - t0).count();
        const double f_s = std::chrono::duration<double>(t2 - t1).count();
        reference_s += r_s;
        fast_s += f_s;
        setup_s += (r.setup_s + f.setup_s) / 2;
        reference_paving_s += r_s - r.setup_s;
        fast_paving_s += f_s - f.setup_s;
    }
    bench.counters["threads"] = threads;
    bench.counters["reference_s"] = reference_s / static_cast<double>(bench.iterations());
    bench.counters["fast_s"] = fast_s / static_cast<double>(bench.iterations());
    bench.counters["ratio"] = reference_s / fast_s;
    bench.counters["setup_s"] = setup_s / static_cast<double>(bench.iterations());
    bench.counters["ratio_ceiling"] = reference_s / setup_s;
    bench.counters["paving_ratio"] = reference_paving_s / fast_paving_s;
}

void BM_reference_vs_fast_robot(benchmark::State& s) { reference_vs_fast(s, "robot", 0); }
void BM_reference_vs_fast_robot_p0_02(benchmark::State& s) { reference_vs_fast(s, "robot", 0.02); }
void BM_reference_vs_fast_test(benchmark::State& s) { reference_vs_fast(s, "test", 0); }
void BM_reference_vs_fast_ribbon(benchmark::State& s) { reference_vs_fast(s, "ribbon", 0); }
void BM_reference_vs_fast_polynome(benchmark::State& s) { reference_vs_fast(s, "polynome", 0); }
void BM_reference_vs_fast_default_1d(benchmark::State& s) { reference_vs_fast(s, "mfunction", 0); }
// The robot at its own precision (0.01): a few minutes, most of them the reference's.
BENCHMARK(BM_reference_vs_fast_robot)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_reference_vs_fast_robot_p0_02)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_reference_vs_fast_test)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_reference_vs_fast_ribbon)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_reference_vs_fast_polynome)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_reference_vs_fast_default_1d)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_run_default_1d(benchmark::State& s) { whole_run(s, "mfunction", 0); }
void BM_run_polynome(benchmark::State& s) { whole_run(s, "polynome", 0); }
void BM_run_robot_p0_1(benchmark::State& s) { whole_run(s, "robot", 0.1); }
void BM_run_robot_p0_05(benchmark::State& s) { whole_run(s, "robot", 0.05); }
// The robot example at its own precision, 0.01 (fast path; peak_MB is the
// process's peak, so run it alone: --benchmark_filter=BM_run_robot/).
void BM_run_robot(benchmark::State& s) { whole_run(s, "robot", 0); }

// Real time: the paving's worker threads do not count towards the calling
// thread's CPU time.
BENCHMARK(BM_run_default_1d)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_polynome)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_run_robot_p0_1)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_run_robot_p0_05)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_run_robot)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(1);

std::vector<expression> table_1d(const char* f) {
    expression e(f);
    expression d = derivative(e, 'x');
    d.simplify();
    return {e, d};
}

std::vector<expression> table_2d(const char* f1, const char* f2) {
    expression e1(f1), e2(f2);
    expression d[4] = {derivative(e1, 'x'), derivative(e1, 'y'), derivative(e2, 'x'), derivative(e2, 'y')};
    for (int pass = 0; pass < 3; ++pass)
        for (auto& x : d) x.simplify();
    return {e1, e2, d[0], d[1], d[2], d[3]};
}

// One degree test of a piece of the given width of the default example: the
// inner paving of the whole domain down to that width.
void BM_degree_1d(benchmark::State& s) {
    const auto table = table_1d("x*cos(x)");
    const box domain = make_box(interval(-3, 3));
    const double w = 6.0 / static_cast<double>(s.range(0));
    const box piece = make_box(interval(0.5, 0.5 + w));
    int degree = 0;
    for (auto _ : s) benchmark::DoNotOptimize(degree = degree_1d(table, domain, piece, w));
    s.counters["degree"] = degree;
}
BENCHMARK(BM_degree_1d)->Arg(64)->Arg(600)->Arg(6000)->Unit(benchmark::kMicrosecond);

void BM_degree_2d(benchmark::State& s) {
    const auto table = table_2d("cos(x)+cos(x+y)", "sin(x)+sin(x+y)");
    const box domain = make_box(interval(0, 3.14), interval(-3.14, 3.14));
    const double w = 6.28 / static_cast<double>(s.range(0));
    const box piece = make_box(interval(1, 1 + w), interval(1, 1 + w));
    int degree = 0;
    for (auto _ : s) benchmark::DoNotOptimize(degree = degree_2d(table, domain, piece, w));
    s.counters["degree"] = degree;
}
BENCHMARK(BM_degree_2d)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// The same test through the fast engine, its table of the tree's nodes warm
// as a paving has it after its first pieces.
void BM_degree_2d_fast_engine(benchmark::State& s) {
    const auto table = table_2d("cos(x)+cos(x+y)", "sin(x)+sin(x+y)");
    const box domain = make_box(interval(0, 3.14), interval(-3.14, 3.14));
    const double w = 6.28 / static_cast<double>(s.range(0));
    const box piece = make_box(interval(1, 1 + w), interval(1, 1 + w));
    const auto engine = make_classic_engine(classic_engine_kind::fast, table, domain, 1);
    int degree = engine->degree(piece, w, nullptr).degree;
    for (auto _ : s) benchmark::DoNotOptimize(degree = engine->degree(piece, w, nullptr).degree);
    s.counters["degree"] = degree;
}
BENCHMARK(BM_degree_2d_fast_engine)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();

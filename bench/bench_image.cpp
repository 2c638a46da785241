// The image side of the robot arm: the preimages of one reachable value (each
// benchmark iteration is 1,000 queries at random end points of the arm, on
// one thread; the counters give the median and the 90th percentile of one
// query), and the image map of a certified run beside the run's own domain
// map (the same run, the domain map first, then the image map; the counter
// `image_over_domain` is their ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/blank_canvas.h"
#include "app/examples.h"
#include "app/image_view.h"
#include "image/preimages.h"
#include "paving/run.h"

namespace quorvane {
namespace {

using clock_type = std::chrono::steady_clock;

const worked_example& robot() { return *find_example("robot"); }

void BM_preimages_of_a_reachable_value(benchmark::State& bench) {
    const run_inputs& in = robot().inputs;
    const map_function f = map_function::rigorous({expression(in.f1), expression(in.f2)}, 2);
    map_evaluator e(f);
    const plain_box domain{{0, -3.14}, {3.14, 3.14}};
    std::vector<double> times;
    int proved = 0;
    for (auto _ : bench) {
        // The same targets every iteration: end points of random configurations.
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> x(0, 3.14), y(-3.14, 3.14);
        times.clear();
        proved = 0;
        for (int k = 0; k < 1000; ++k) {
            const double x0 = x(rng), y0 = y(rng);
            const double a = std::cos(x0) + std::cos(x0 + y0), b = std::sin(x0) + std::sin(x0 + y0);
            const auto start = clock_type::now();
            const preimage_answer answer = find_preimages(e, domain, value_box_of(plain_box{{a, b}, {a, b}}, 2));
            times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
            proved += answer.proved ? 1 : 0;
            benchmark::DoNotOptimize(answer);
        }
    }
    std::sort(times.begin(), times.end());
    bench.counters["median_ms"] = 1e3 * times[times.size() / 2];
    bench.counters["p90_ms"] = 1e3 * times[times.size() * 9 / 10];
    bench.counters["max_ms"] = 1e3 * times.back();
    bench.counters["proved"] = proved;
}
BENCHMARK(BM_preimages_of_a_reachable_value)->Unit(benchmark::kMillisecond)->Iterations(3);

// A certified run of the arm at `precision` on `threads` threads, then its
// image map at the same precision.
void BM_image_map_beside_domain_map(benchmark::State& bench, double precision, unsigned threads) {
    const auto scratch = std::filesystem::temp_directory_path() / "quorvane-bench-image";
    std::filesystem::create_directories(scratch);
    double domain_s = 0, image_s = 0, unknown = 0, region = 0;
    for (auto _ : bench) {
        solver_state state;
        state.worker_threads = threads;
        run_settings settings;
        run_inputs inputs;
        apply_example(robot(), settings, inputs);
        settings.precision = precision;
        settings.method = degree_method::certified;
        blank_canvas upper(1145, 249), lower(1145, 249);
        run_observer observer;
        const auto start = clock_type::now();
        start_run(state, settings, inputs, run_targets{&upper, &lower, scratch}, observer);
        const auto domain_done = clock_type::now();
        const image_paving map = compute_image_map(*map_of_run(state, settings.method), precision, threads);
        const auto image_done = clock_type::now();
        domain_s = std::chrono::duration<double>(domain_done - start).count();
        image_s = std::chrono::duration<double>(image_done - domain_done).count();
        const image_measures m = measures_of(map);
        unknown = m.unknown;
        region = m.region;
    }
    bench.counters["domain_s"] = domain_s;
    bench.counters["image_s"] = image_s;
    bench.counters["image_over_domain"] = image_s / domain_s;
    bench.counters["unknown_percent"] = 100 * unknown / region;
}
BENCHMARK_CAPTURE(BM_image_map_beside_domain_map, robot_0_01_one_thread, 0.01, 1u)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_image_map_beside_domain_map, robot_0_01_two_threads, 0.01, 2u)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_image_map_beside_domain_map, robot_0_05_two_threads, 0.05, 2u)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();

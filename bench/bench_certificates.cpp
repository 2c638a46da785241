// What proofs that anyone can check cost, on the robot arm at one precision,
// each iteration timing in turn: the classic run, the certified run without
// certificates and with them (in alternating order), and the independent
// check of the certificates. The counters are the ratios the project holds
// itself to: check_over_classic (at most 60) and with_over_without (at most
// 1.3), wall time, every core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/blank_canvas.h"
#include "app/examples.h"
#include "app/run_certificates.h"
#include "checker/check.h"
#include "paving/run.h"

namespace quorvane {
namespace {

std::filesystem::path scratch_dir() {
    static const std::filesystem::path dir = [] {
        auto p = std::filesystem::temp_directory_path() / "quorvane-bench-certificates";
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

using clock_type = std::chrono::steady_clock;

// One run of the robot arm; with `certificates`, the text of its certificate
// file in `file`. Returns its wall time in seconds.
double robot_run(double precision, degree_method method, bool certificates, std::string* file = nullptr) {
    const auto started = clock_type::now();
    solver_state state;
    run_settings settings;
    run_inputs inputs;
    apply_example(*find_example("robot"), settings, inputs);
    settings.precision = precision;
    settings.method = method;
    state.record_certificates = certificates;
    blank_canvas upper, lower;
    run_observer observer;
    start_run(state, settings, inputs, run_targets{&upper, &lower, scratch_dir()}, observer);
    if (certificates && file) {
        const certificate_header header = certificate_header_of(settings, inputs, 1, std::nullopt, false);
        *file = certificate_header_line(header, state.certificates.claims()) + '\n' + state.certificates.body();
    }
    return std::chrono::duration<double>(clock_type::now() - started).count();
}

void certificates_cost(benchmark::State& bench, double precision) {
    double classic_s = 0, without_s = 0, with_s = 0, check_s = 0;
    std::size_t claims = 0, bytes = 0;
    bool with_first = false;
    for (auto _ : bench) {
        classic_s += robot_run(precision, degree_method::classic, false);
        std::string file;
        if (with_first) with_s += robot_run(precision, degree_method::certified, true, &file);
        without_s += robot_run(precision, degree_method::certified, false);
        if (!with_first) with_s += robot_run(precision, degree_method::certified, true, &file);
        with_first = !with_first;
        const auto started = clock_type::now();
        const check::check_outcome outcome = check::check_certificates(file, {});
        check_s += std::chrono::duration<double>(clock_type::now() - started).count();
        if (!outcome.readable || !outcome.failures.empty()) {
            bench.SkipWithError("the certificates do not check");
            return;
        }
        claims = outcome.claims;
        bytes = file.size();
    }
    const auto n = static_cast<double>(bench.iterations());
    bench.counters["classic_s"] = classic_s / n;
    bench.counters["certified_s"] = without_s / n;
    bench.counters["with_certificates_s"] = with_s / n;
    bench.counters["check_s"] = check_s / n;
    bench.counters["check_over_classic"] = check_s / classic_s;
    bench.counters["with_over_without"] = with_s / without_s;
    bench.counters["claims"] = static_cast<double>(claims);
    bench.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_certificates_robot_p0_05(benchmark::State& s) { certificates_cost(s, 0.05); }
void BM_certificates_robot_p0_1(benchmark::State& s) { certificates_cost(s, 0.1); }
BENCHMARK(BM_certificates_robot_p0_1)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_certificates_robot_p0_05)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace quorvane

BENCHMARK_MAIN();

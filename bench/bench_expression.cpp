// Speed of the expression module where it matters: enclose on the small trees
// the degree tests evaluate millions of times, the point evaluator of the mouse
// readout, and parsing and evaluating a very large text.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expression/derivative.h"
#include "expression/diagnostic_sink.h"
#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "interval/interval.h"

using namespace quorvane;

namespace {

// A function and a derivative-sized expression, as the two-dimensional
// pipeline's table holds them (15 and about 40 nodes).
const char* const function_text = "x*cos(x)*(1-y)-y*(sin(x)+1)";
const char* const derivative_text =
    "((1)*(cos(x))+(x)*(-(sin(x))*(1)))*((1)-(y))+(x*cos(x))*((0)-(0))-((0)*((sin(x))+(1))+(y)*((cos(x))*(1)+(0)))";

std::string big_sum() {
    std::string text = "x";
    for (int i = 0; i < 100000; ++i) text += "+x";
    return text;
}

// Encloses e over a fixed small box, the solver's typical call.
void enclose_loop(benchmark::State& state, const expression& e) {
    interval x(0.5, 0.75), y(-0.25, 0.5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        interval r = enclose(e, x, y);
        benchmark::DoNotOptimize(r);
    }
    state.counters["nodes"] = static_cast<double>(e.nodes.size());
}

void BM_EncloseFunction(benchmark::State& state) { enclose_loop(state, expression(function_text)); }
BENCHMARK(BM_EncloseFunction);

void BM_EncloseDerivative(benchmark::State& state) { enclose_loop(state, expression(derivative_text)); }
BENCHMARK(BM_EncloseDerivative);

// What the two-dimensional degree test evaluates for each box of a run of the
// robot-arm example: the two functions and their four partial derivatives,
// derived and simplified once as the pipeline does (simplification leaves
// bypassed nodes in the arrays).
std::vector<expression> robot_table() {
    const expression f1("cos(x)+cos(x+y)"), f2("sin(x)+sin(x+y)");
    std::vector<expression> table{f1, f2};
    for (const expression* f : {&f1, &f2}) {
        for (char v : {'x', 'y'}) {
            expression d = derivative(*f, v);
            d.simplify();
            table.push_back(d);
        }
    }
    return table;
}

void BM_EncloseRobotTable(benchmark::State& state) {
    const std::vector<expression> table = robot_table();
    interval x(0.5, 0.75), y(-0.25, 0.5);
    std::size_t nodes = 0;
    for (const expression& e : table) nodes += e.nodes.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        for (const expression& e : table) {
            interval r = enclose(e, x, y);
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_EncloseRobotTable);

// A quotient's derivative: the divisor's copy has two parents.
void BM_EncloseQuotientDerivative(benchmark::State& state) {
    enclose_loop(state, derivative(expression("sin(x)/(1+x*x+y*y)"), 'x'));
}
BENCHMARK(BM_EncloseQuotientDerivative);

void BM_ValueAtFunction(benchmark::State& state) {
    const expression e(function_text);
    double x = 0.6, y = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        double r = value_at(e, x, y);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ValueAtFunction);

void BM_ParseFunction(benchmark::State& state) {
    for (auto _ : state) {
        expression e(function_text);
        benchmark::DoNotOptimize(e.nodes.data());
    }
}
BENCHMARK(BM_ParseFunction);

// 200,001 characters, a left-deep tree 100,000 operators deep.
void BM_ParseBigSum(benchmark::State& state) {
    const std::string text = big_sum();
    for (auto _ : state) {
        expression e(text);
        benchmark::DoNotOptimize(e.nodes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseBigSum)->Unit(benchmark::kMillisecond);

void BM_EncloseBigSum(benchmark::State& state) {
    const expression e(big_sum());
    interval x(1.0, 2.0);
    for (auto _ : state) {
        interval r = enclose(e, x, interval(0.0, 0.0));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EncloseBigSum)->Unit(benchmark::kMillisecond);

void BM_ValueAtBigSum(benchmark::State& state) {
    const expression e(big_sum());
    for (auto _ : state) {
        double r = value_at(e, 1.0, 0.0);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ValueAtBigSum)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

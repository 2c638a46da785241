// Differentiating, simplifying, printing and writing the LaTeX of long
// expressions: each step must stay linear in the size of the tree (up to
// 100,000 operators), whatever its depth.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "expression/derivative.h"
#include "expression/expression.h"
#include "expression/print/latex.h"
#include "expression/print/printer.h"

using namespace quorvane;

namespace {

// x*y+x*y+...: `terms` products in a left-deep sum, 2 * terms - 1 operators.
expression product_sum(std::int64_t terms) {
    // The first product is already in place, so the loop starts at 1: three terms give
    // "x*y+x*y+x*y", with 3 products and 2 sums.
    std::string text = "x*y";
    for (std::int64_t i = 1; i < terms; ++i) text += "+x*y";
    return expression(text);
}

// The fit runs against the operators of the original sum, not those of its derivative: 256 terms
// count as 511.
void set_operators(benchmark::State& state) { state.SetComplexityN(2 * state.range(0) - 1); }

void BM_Derivative(benchmark::State& state) {
    // Parsing happens before the loop, so only the differentiation is timed.
    const expression f = product_sum(state.range(0));
    for (auto _ : state) {
        expression d = derivative(f, 'x');
        benchmark::DoNotOptimize(d.nodes.data());
    }
    set_operators(state);
}
// The sizes go up by a factor of 4 and end at the limit: 256, 1024, 4096, 16384 and 50001 terms.
BENCHMARK(BM_Derivative)->RangeMultiplier(4)->Range(1 << 8, 50001)->Complexity(benchmark::oN);

void BM_SimplifyThreePasses(benchmark::State& state) {
    const expression d = derivative(product_sum(state.range(0)), 'x');
    for (auto _ : state) {
        // simplify works in place, so each iteration needs a fresh copy, made while the clock is
        // stopped. Without it, later iterations would time an already simplified tree.
        state.PauseTiming();
        expression e = d;
        state.ResumeTiming();
        e.simplify();
        e.simplify();
        e.simplify();
        benchmark::DoNotOptimize(e.text.data());
    }
    set_operators(state);
}
BENCHMARK(BM_SimplifyThreePasses)->RangeMultiplier(4)->Range(1 << 8, 50001)->Complexity(benchmark::oN);

// 1*(1*(...*x)): every pass forwards a chain as long as the tree is deep.
void BM_SimplifyForwardingChain(benchmark::State& state) {
    // Children are stored before their parents. Each round appends a constant 1 and a product
    // whose right operand is the node just before that constant. Two rounds give x at 0, 1 at 1,
    // 1*x at 2, 1 at 3 and the root product at 4.
    std::vector<Node> nodes(1);
    nodes[0].kind = kind::Variable;
    nodes[0].name[0] = 'x';
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        Node one;
        one.kind = kind::Constant;
        one.value = 1.0;
        one.index = static_cast<int>(nodes.size());
        nodes.push_back(one);
        Node product;
        product.kind = kind::Multiply;
        product.left = one.index;
        product.right = one.index - 1;
        product.index = one.index + 1;
        nodes.push_back(product);
    }
    expression chain;
    chain.nodes = nodes;
    for (auto _ : state) {
        state.PauseTiming();
        expression e = chain;
        state.ResumeTiming();
        e.simplify();
        benchmark::DoNotOptimize(e.text.data());
    }
    // Here the range is itself the number of multiplications, so set_operators does not apply.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SimplifyForwardingChain)->RangeMultiplier(4)->Range(1 << 8, 100000)->Complexity(benchmark::oN);

void BM_InfixText(benchmark::State& state) {
    const expression d = derivative(product_sum(state.range(0)), 'x');
    std::size_t length = 0;
    for (auto _ : state) {
        // The last node is passed as the root from which printing starts.
        std::string text = infix_text(d.nodes, static_cast<int>(d.nodes.size()) - 1);
        length = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["characters"] = static_cast<double>(length);
    set_operators(state);
}
BENCHMARK(BM_InfixText)->RangeMultiplier(4)->Range(1 << 8, 50001)->Complexity(benchmark::oN);

void BM_WritePstree(benchmark::State& state) {
    const expression d = derivative(product_sum(state.range(0)), 'x');
    for (auto _ : state) {
        // A new stream for each iteration keeps the output from piling up across iterations.
        std::ostringstream out;
        write_pstree(out, d.nodes, static_cast<int>(d.nodes.size()) - 1);
        benchmark::DoNotOptimize(out.tellp());
    }
    set_operators(state);
}
BENCHMARK(BM_WritePstree)->RangeMultiplier(4)->Range(1 << 8, 50001)->Complexity(benchmark::oN);

void BM_WriteLatex(benchmark::State& state) {
    const expression d = derivative(product_sum(state.range(0)), 'x');
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorvane-bench-derivative.tex";
    for (auto _ : state) {
        // Each iteration writes to the same path, so the time includes the file system's work as
        // well as the formatting.
        const latex_status status = d.write_latex(file);
        if (!status.ok) state.SkipWithError(status.message.c_str());
    }
    // Removal waits until the loop is over, and a file that was never created is no error here.
    std::filesystem::remove(file);
    set_operators(state);
}
BENCHMARK(BM_WriteLatex)->RangeMultiplier(4)->Range(1 << 8, 50001)->Complexity(benchmark::oN);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

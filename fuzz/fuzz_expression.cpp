// libFuzzer harness of the expression layer. Each input is the text of one
// expression, as a user would type it in F1. It goes through everything a run
// does with that text before paving: scanning, parsing, evaluation over a few
// boxes and at a few points, the size prediction, both derivatives, three
// simplification passes, printing and the LaTeX writer (a file in a temporary
// folder). Besides the sanitizers' findings, it stops on any broken promise of
// those modules: a node array out of order, a size prediction that is not what
// is built, a simplification pass that lengthens the text.
//
// Normal outcomes, not findings: a floating-point fault (floating_point_fault)
// and a derivative above the size limits, which is predicted and not built.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "expression/derivative.h"
#include "expression/derivative_size.h"
#include "expression/diagnostic_sink.h"
#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "expression/print/latex.h"
#include "expression/print/printer.h"
#include "expression/scanner.h"
#include "interval/fp_guard.h"
#include "interval/interval.h"

using namespace quorvane;

namespace {

// Larger derivatives are only predicted: building them is correct but slow,
// and the fuzzer's time is better spent on more inputs.
constexpr std::uint64_t fuzz_node_cap = 20'000;
constexpr std::uint64_t fuzz_text_cap = 1'000'000;

std::filesystem::path latex_file;

[[noreturn]] void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz_expression: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

// Children before parents, every kind known, leaves without children.
void check_array(const std::vector<Node>& nodes, const char* what) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const int position = static_cast<int>(i);
        const bool leaf = n.kind == kind::Constant || n.kind == kind::Variable;
        if (!leaf && !is_unary_kind(n.kind) && !is_binary_kind(n.kind))
            broken(what, "node " + std::to_string(i) + " of unknown kind");
        const int operands = leaf ? 0 : is_unary_kind(n.kind) ? 1 : 2;
        if (operands >= 1 && (n.left < 0 || n.left >= position)) broken(what, "left operand " + std::to_string(i));
        if (operands < 1 && n.left != -1) broken(what, "leaf with a left operand " + std::to_string(i));
        if (operands == 2 && (n.right < 0 || n.right >= position))
            broken(what, "right operand " + std::to_string(i));
        if (operands < 2 && n.right != -1) broken(what, "extra right operand " + std::to_string(i));
    }
}

void evaluate(const expression& e) {
    if (!e.has_root()) return;
    const interval boxes[][2] = {
        {interval(1.0, 2.0), interval()},
        {interval(-3.0, 3.0), interval(0.0, 0.1)},
        {interval(-1e60, 1e60), interval(-1.0, 1.0)},
        {interval(0.5), interval(-2.0)},
        {interval(-1e-300, 1e-300), interval(1e300, 1e301)},
    };
    for (const auto& b : boxes) {
        clear_fp_faults();
        try {
            interval r = enclose(e, b[0], b[1]);
            fp_barrier(r);
            check_fp_faults();
        } catch (const floating_point_fault&) {
        }
    }
    const double points[][2] = {{0.0, 0.0}, {1.5, -0.5}, {-3.0, 2.0}, {1e308, -1e-308}, {0.1, 7.0}};
    for (const auto& p : points) {
        clear_fp_faults();
        try {
            double v = value_at(e, p[0], p[1]);
            fp_barrier(v);
            check_fp_faults();
        } catch (const floating_point_fault&) {
        }
    }
    clear_fp_faults();
}

void write_documents(const expression& e) {
    std::ostringstream tree;
    write_pstree(tree, e.nodes, static_cast<int>(e.nodes.size()) - 1);
    const latex_status status = e.write_latex(latex_file);
    if (!status.ok) broken("LaTeX document not written", status.message);
    std::error_code error;
    const auto size = std::filesystem::file_size(latex_file, error);
    if (error || size < tree.str().size() + e.text.size()) broken("LaTeX document shorter than its tree and formula");
}

void differentiate(const expression& f, const derivative_size& predicted, char variable) {
    expression d = derivative(f, variable);
    check_array(d.nodes, "derivative");
    if (d.nodes.size() != predicted.nodes)
        broken("predicted node count", std::to_string(predicted.nodes) + " != " + std::to_string(d.nodes.size()));
    if (d.text.size() != predicted.text_length)
        broken("predicted text length", std::to_string(predicted.text_length) + " != " + std::to_string(d.text.size()));
    evaluate(d);
    for (int pass = 0; pass < 3; ++pass) {
        const std::size_t before = d.text.size();
        d.simplify();
        check_array(d.nodes, "simplified derivative");
        if (d.nodes.size() != predicted.nodes) broken("a simplification pass changed the node count");
        if (d.text.size() > before) broken("a simplification pass lengthened the text");
    }
    evaluate(d);
    write_documents(d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser's messages and the skipped characters are not what is tested.
    set_diagnostic_sink([](std::string_view) {});
    // A memory-backed folder when there is one: the documents are written for
    // every input.
    std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/quorvane-fuzz-XXXXXX" : "/tmp/quorvane-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) broken("cannot make a temporary folder");
    latex_file = std::filesystem::path(folder) / "f.tex";
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(latex_file.parent_path(), ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Tokens in order, inside the text, and the end comes.
    scanner s;
    s.start_scan(text);
    std::size_t last = 0;
    for (std::size_t count = 0;; ++count) {
        const token t = s.next_token();
        if (t.position < last || t.position > text.size()) broken("token position out of order");
        last = t.position;
        if (t.kind == token_kind::end) break;
        if (t.text.empty() || count > text.size()) broken("scanner does not advance");
    }

    const expression f(text);
    check_array(f.nodes, "parsed");
    for (std::size_t i = 0; i < f.nodes.size(); ++i)
        if (f.nodes[i].index != static_cast<int>(i)) broken("parsed node index");
    for (const parse_diagnostic& d : f.diagnostics) {
        if (d.message.empty() || d.column < 1) broken("diagnostic without message or column");
        describe(d, "F1");
    }
    if (f.text != text) broken("parsing changed the text");
    if (!f.has_root()) return 0;

    infix_text(f.nodes, static_cast<int>(f.nodes.size()) - 1);
    evaluate(f);
    write_documents(f);

    const derivative_size predicted = predict_derivative_size(f);
    if (derivative_size_error(f, "F1").has_value() !=
        (predicted.nodes > max_derivative_nodes || predicted.text_length > max_derivative_text))
        broken("refusal disagrees with the limits");
    if (predicted.nodes > fuzz_node_cap || predicted.text_length > fuzz_text_cap) return 0;
    differentiate(f, predicted, 'x');
    differentiate(f, predicted, 'y');
    return 0;
}

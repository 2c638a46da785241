#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "expression/derivative.h"
#include "expression/expression.h"
#include "expression/latex.h"
#include "expression/printer.h"

using namespace quorvane;

namespace {

// Builds node arrays by hand, in creation order, as the parser would.
struct builder {
    std::vector<Node> nodes;

    int add(Node n) {
        n.index = static_cast<int>(nodes.size());
        nodes.push_back(n);
        return n.index;
    }
    int var(const char* name) {
        Node n;
        n.kind = kind::Variable;
        std::strncpy(n.name, name, max_name_length);
        return add(n);
    }
    int num(double v) {
        Node n;
        n.kind = kind::Constant;
        n.value = v;
        return add(n);
    }
    int op(char k, int left, int right = -1) {
        Node n;
        n.kind = k;
        n.left = left;
        n.right = right;
        return add(n);
    }
    expression expr(std::string text = "") const {
        expression e;
        e.text = std::move(text);
        e.nodes = nodes;
        return e;
    }
};

// A node array as one line: "r1" for a constant, "Vx" for a variable,
// "*(0,1)" for an operator with its operands, blank-separated.
std::string listing(const std::vector<Node>& nodes) {
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (!out.empty()) out += ' ';
        out += n.kind;
        if (n.kind == kind::Constant) {
            out += default_number_text(n.value);
        } else if (n.kind == kind::Variable) {
            out += n.name;
        } else {
            out += '(' + std::to_string(n.left);
            if (n.right != -1) out += ',' + std::to_string(n.right);
            out += ')';
        }
        if (n.index != static_cast<int>(i)) out += "!index" + std::to_string(n.index);
    }
    return out;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// ---------------------------------------------------------------- derivative

struct derivative_case {
    const char* source;
    char variable;
    const char* nodes;  // listing() of the derivative
};

const derivative_case derivative_cases[] = {
    {"x", 'x', "r1"},
    {"x", 'y', "r0"},
    {"2", 'x', "r0"},
    // only the first character of a name is compared
    {"xy", 'x', "r1"},
    {"xy", 'y', "r0"},
    {"t", 'x', "r0"},
    {"x+y", 'x', "r1 r0 +(0,1)"},
    {"x-y", 'y', "r0 r1 -(0,1)"},
    {"x*y", 'x', "r1 Vy *(0,1) Vx r0 *(3,4) +(2,5)"},
    // node 1, the copy of y, is shared by the product and the square
    {"x/y", 'x', "r1 Vy *(0,1) Vx r0 *(3,4) -(2,5) r2 P(1,7) /(6,8)"},
    {"x^3", 'x', "r1 r3 -(1,0) Vx P(3,2) r1 *(5,4) r3 *(7,6)"},
    // the exponent is copied, not differentiated
    {"x^x", 'x', "r1 Vx -(1,0) Vx P(3,2) r1 *(5,4) Vx *(7,6)"},
    {"-x", 'x', "r1 N(0)"},
    {"sin(2)", 'x', "r0 r2 C(1) *(0,2)"},
    {"cos(x)", 'x', "r1 Vx S(1) N(2) *(0,3)"},
    {"sinh(x)", 'x', "r1 Vx h(1) *(0,2)"},
    {"cosh(x)", 'x', "r1 Vx i(1) *(0,2)"},
    {"exp(x)", 'x', "r1 Vx E(1) *(0,2)"},
    {"ln(x)", 'x', "r1 Vx /(0,1)"},
    {"sqrt(x)", 'x', "r1 Vx R(1) r2 *(3,2) /(0,4)"},
    {"sqr(x)", 'x', "r1 r2 Vx *(1,2) *(0,3)"},
    {"tan(x)", 'x', "r1 Vx C(1) r2 P(2,3) /(0,4)"},
    {"atan(x)", 'x', "r1 r1 Vx r2 P(2,3) +(1,4) /(0,5)"},
    // a nested rule runs its operand's rules in place, in rule order
    {"sin(x*y)", 'y', "r0 Vy *(0,1) Vx r1 *(3,4) +(2,5) Vx Vy *(7,8) C(9) *(6,10)"},
};

TEST(Derivative, AppendsEveryRuleInItsOrder) {
    for (const auto& c : derivative_cases) {
        const expression e(c.source);
        const std::string before = listing(e.nodes);
        const expression d = derivative(e, c.variable);
        EXPECT_EQ(listing(d.nodes), c.nodes) << "d(" << c.source << ")/d" << c.variable;
        EXPECT_EQ(listing(derivative_nodes()), c.nodes) << "derivative_nodes() after d(" << c.source << ")";
        EXPECT_EQ(d.text, infix_text(d.nodes, static_cast<int>(d.nodes.size()) - 1)) << c.source;
        EXPECT_EQ(listing(e.nodes), before) << "the source changed: " << c.source;
        EXPECT_EQ(e.text, c.source);
    }
}

TEST(Derivative, TextIsPrintedBeforeAnySimplification) {
    EXPECT_EQ(derivative(expression("x*y"), 'x').text, "((1.000000)*(y))+((x)*(0.000000))");
}

TEST(Derivative, OfNoNodesIsNoNodes) {
    derivative(expression("x*y"), 'x');  // leaves nodes behind in derivative_nodes()
    const expression d = derivative(expression(), 'x');
    EXPECT_TRUE(d.nodes.empty());
    EXPECT_EQ(d.text, "");
    EXPECT_TRUE(derivative_nodes().empty());
}

TEST(Derivative, SharedSourceNodeIsCopiedOncePerReference) {
    // sin(x) * sin(x) with one sin(x) node referred to twice
    builder b;
    const int s = b.op(kind::Sin, b.var("x"));
    b.op(kind::Multiply, s, s);  // not a parse result: the parser never shares
    derivative_nodes().clear();
    EXPECT_EQ(copy_subtree(b.nodes, 2), 4);
    EXPECT_EQ(listing(derivative_nodes()), "Vx S(0) Vx S(2) *(1,3)");
    EXPECT_EQ(listing(derivative(b.expr(), 'x').nodes),
              "r1 Vx C(1) *(0,2) Vx S(4) *(3,5) Vx S(7) r1 Vx C(10) *(9,11) *(8,12) +(6,13)");
}

TEST(Derivative, DeriveNodeAndCopySubtreeAppendAndReturnTheirRoot) {
    const expression e("x+4");
    std::vector<Node>& out = derivative_nodes();
    out.clear();
    EXPECT_EQ(copy_subtree(e.nodes, 1), 0);
    EXPECT_EQ(derive_node(e.nodes, 2, 'x'), 3);
    EXPECT_EQ(copy_subtree(e.nodes, 2), 6);
    EXPECT_EQ(listing(out), "r4 r1 r0 +(1,2) Vx r4 +(4,5)");
}

TEST(Derivative, MalformedArrayIsRefusedNotFollowed) {
    struct bad {
        const char* what;
        std::vector<Node> nodes;
    };
    Node x;
    x.kind = kind::Variable;
    x.name[0] = 'x';
    Node self_loop;
    self_loop.kind = kind::Negate;
    self_loop.left = 0;
    Node forward_ref;
    forward_ref.kind = kind::Add;
    forward_ref.left = 0;
    forward_ref.right = 5;
    Node unknown;
    unknown.kind = 'Q';
    Node missing;
    missing.kind = kind::Multiply;
    missing.left = 0;
    const bad cases[] = {
        {"operand refers to itself", {self_loop}},
        {"operand after its parent", {x, forward_ref}},
        {"unknown kind", {unknown}},
        {"binary kind without a right operand", {x, missing}},
    };
    for (const auto& c : cases) {
        expression e;
        e.nodes = c.nodes;
        EXPECT_THROW(derivative(e, 'x'), std::invalid_argument) << c.what;
    }
    EXPECT_THROW(derive_node({x}, 1, 'x'), std::out_of_range);
    EXPECT_THROW(copy_subtree({x}, -1), std::out_of_range);
}

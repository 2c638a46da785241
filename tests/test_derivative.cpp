/*
 * Exercises differentiation, simplification, printing, LaTeX output and size prediction for
 * expressions held as flat arrays of nodes that refer to operands by index. Operands stand before
 * their parent and the last node is the root, hence the frequent size - 1. Trees come from parsed
 * text or from a hand builder, and are compared as one-line listings. derivative() refills a
 * per-thread array, while derive_node() and copy_subtree() append to it, so tests that inspect it
 * after calling those two clear it first. simplify() changes an expression in place, one pass per
 * call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include "expression/derivative.h"
#include "expression/derivative_size.h"
#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "expression/print/latex.h"
#include "expression/print/printer.h"

using namespace quorvane;

namespace {

// Builds node arrays by hand, in creation order, as the parser would.
struct builder {
    // Grows only at the end, so an index handed out earlier stays valid, and the node added last
    // serves as the root.
    std::vector<Node> nodes;

    // Stamps the node with its own position. listing() marks a node whose index and position
    // differ, so equal listings also prove the numbering.
    int add(Node n) {
        n.index = static_cast<int>(nodes.size());
        nodes.push_back(n);
        return n.index;
    }
    // strncpy pads a short name with zeros but adds no terminator to one that fills the whole
    // count; the names used here are a single character.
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
    // Operands are indices returned by earlier calls, which keeps children in front of their
    // parent. Leaving out the right one stores -1, the mark of a unary node.
    int op(char k, int left, int right = -1) {
        Node n;
        n.kind = k;
        n.left = left;
        n.right = right;
        return add(n);
    }
    // Hands out a copy, so a test can change the expression and still compare it with the
    // builder's nodes. The text is taken as given, not printed from the nodes; call update_text()
    // where it matters.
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
    // For x*y this yields "Vx Vy *(0,1)". Constants go through default_number_text(), which keeps
    // about six significant digits (12345.25 reads as 12345.2), so constants closer than that look
    // the same here.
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

// Reads in binary so that line ends reach the comparison unchanged. A file that cannot be opened
// comes back as an empty string, not as an error.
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

// The listings fix the order of creation as well as the tree. For x*y: derivative of x (0), copy
// of y (1), their product (2), copy of x (3), derivative of y (4), product (5), sum (6). For x^3:
// the constant 1 (0), the exponent (1), 3-1 (2), x (3), the power (4), derivative of x (5), then
// the two products.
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

// Checks the returned nodes and the thread's array after each call. Since the cases run one after
// another, the second check also shows that derivative() starts from an empty array: otherwise the
// nodes of the case before would stand in front.
TEST(Derivative, AppendsEveryRuleInItsOrder) {
    for (const auto& c : derivative_cases) {
        const expression e(c.source);
        const std::string before = listing(e.nodes);
        const expression d = derivative(e, c.variable);
        EXPECT_EQ(listing(d.nodes), c.nodes) << "d(" << c.source << ")/d" << c.variable;
        EXPECT_EQ(listing(derivative_nodes()), c.nodes) << "derivative_nodes() after d(" << c.source << ")";
        // The text of a derivative is the print of its last node, whereas a parsed expression
        // keeps its source string, as the check on e.text below shows.
        EXPECT_EQ(d.text, infix_text(d.nodes, static_cast<int>(d.nodes.size()) - 1)) << c.source;
        EXPECT_EQ(listing(e.nodes), before) << "the source changed: " << c.source;
        EXPECT_EQ(e.text, c.source);
    }
}

// The factor 1 and the product with 0 stay visible in the text, because derivative() leaves
// removing them to explicit simplify() calls.
TEST(Derivative, TextIsPrintedBeforeAnySimplification) {
    EXPECT_EQ(derivative(expression("x*y"), 'x').text, "((1.000000)*(y))+((x)*(0.000000))");
}

// An empty source must still empty the thread's array. Were it to return early without clearing,
// the seven nodes of d(x*y)/dx would remain and the last check would fail.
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
    // The root is node 2 and three source nodes become five: x and sin(x) are written out again
    // for the second reference, so the product lands at index 4.
    EXPECT_EQ(copy_subtree(b.nodes, 2), 4);
    EXPECT_EQ(listing(derivative_nodes()), "Vx S(0) Vx S(2) *(1,3)");
    // derivative() clears the array itself, so the five nodes copied above do not appear. The
    // product rule asks for sin(x) copied twice and derived twice, which gives 15 nodes from a
    // source of three.
    EXPECT_EQ(listing(derivative(b.expr(), 'x').nodes),
              "r1 Vx C(1) *(0,2) Vx S(4) *(3,5) Vx S(7) r1 Vx C(10) *(9,11) *(8,12) +(6,13)");
}

TEST(Derivative, DeriveNodeAndCopySubtreeAppendAndReturnTheirRoot) {
    const expression e("x+4");
    // A reference to this thread's array, so it shows what the following calls append without
    // being fetched again.
    std::vector<Node>& out = derivative_nodes();
    out.clear();
    EXPECT_EQ(copy_subtree(e.nodes, 1), 0);
    // The source x+4 is "Vx r4 +(0,1)". With one node already present, the derivative takes
    // positions 1 to 3; the copy after it takes 4 to 6 and its operands become (4,5). Indices in
    // the output are positions in the whole array, not offsets from the start of a call.
    EXPECT_EQ(derive_node(e.nodes, 2, 'x'), 3);
    EXPECT_EQ(copy_subtree(e.nodes, 2), 6);
    EXPECT_EQ(listing(out), "r4 r1 r0 +(1,2) Vx r4 +(4,5)");
}

// The worker derives a different expression while this thread's result is still in its array. With
// one common array the last check would find the nodes of sin(2) instead. Joining first makes
// reading the worker's string free of a race.
TEST(Derivative, EachThreadHasItsOwnNodeArray) {
    const expression d = derivative(expression("x*y"), 'x');
    std::string other;
    std::thread worker([&] { other = listing(derivative(expression("sin(2)"), 'x').nodes); });
    worker.join();
    EXPECT_EQ(other, "r0 r2 C(1) *(0,2)");
    EXPECT_EQ(listing(derivative_nodes()), listing(d.nodes));
}

// Operands must lie strictly before their parent; this is what lets a walk down the tree come to
// an end. A self reference, a later operand, an unknown kind or an absent right operand must
// therefore throw instead of being followed.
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
    // Index 5 lies after the parent and also past the end of this two-node array.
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
    // A starting index outside the array is a different error from a bad node inside it. With one
    // node only 0 is valid, so 1 and -1 both throw out_of_range, a type that does not pass for
    // invalid_argument.
    EXPECT_THROW(derive_node({x}, 1, 'x'), std::out_of_range);
    EXPECT_THROW(copy_subtree({x}, -1), std::out_of_range);
}

// ---------------------------------------------------------------- simplify

struct simplify_case {
    // Parsed anew for each case, then simplified in place the given number of times; the node
    // listing and the text are compared only after the last pass.
    const char* source;
    int passes;
    const char* nodes;  // listing() afterwards
    const char* text;
};

// Rule numbers follow the order of the tests in literal_simplify() below. For (x*1)+0 the root 4
// is visited first and forwarded to node 2, but nothing refers to a root, so this has no effect.
// Then node 2, a product with 1, is forwarded to x, and the root's left operand changes from 2 to
// 0.
const simplify_case simplify_cases[] = {
    // the root is never forwarded: only rules 3 and 7 change a root
    {"(x*1)+0", 1, "Vx r1 *(0,1) r0 +(0,3)", "(x)+(0.000000)"},
    {"0+x", 3, "r0 Vx +(0,1)", "(0.000000)+(x)"},
    {"x*0", 1, "Vx r0 r0", "0.000000"},
    {"y-0", 1, "Vy r0 -(0,1)", "(y)-(0.000000)"},
    // rule 6 forwards a parent; a zero on the left of a difference stays
    {"sin(y-0)", 1, "Vy r0 -(0,1) S(0)", "sin(y)"},
    {"sin(0-y)", 1, "r0 Vy -(0,1) S(2)", "sin((0.000000)-(y))"},
    // a product of two zeros becomes the zero its parent keeps referring to
    {"sin(0*0)", 1, "r0 r0 r0 S(2)", "sin(0.000000)"},
    // rule 3 zeroes the node, then rule 4 or 5 still forwards its parent
    {"sin(1*0)", 1, "r1 r0 r0 S(1)", "sin(0.000000)"},
    {"sin(0*1)", 1, "r0 r1 r0 S(0)", "sin(0.000000)"},
    // rules 1 and 2 on one node: the second finds nothing left to redirect
    {"sin(0+0)", 1, "r0 r0 +(0,1) S(1)", "sin(0.000000)"},
    {"sin(1*1)", 1, "r1 r1 *(0,1) S(1)", "sin(1.000000)"},
    {"sin(x*1)", 1, "Vx r1 *(0,1) S(0)", "sin(x)"},
    {"sin(0+x)", 1, "r0 Vx +(0,1) S(1)", "sin(x)"},
    {"sin(x+0)", 1, "Vx r0 +(0,1) S(0)", "sin(x)"},
    {"sin(0/x)", 1, "r0 Vx r0 S(2)", "sin(0.000000)"},
    {"sin(x/1)", 1, "Vx r1 /(0,1) S(2)", "sin((x)/(1.000000))"},
    // only the four arithmetic kinds are examined
    {"sin(x^1)*(-0)", 1, "Vx r1 P(0,1) S(2) r0 N(4) *(3,5)", "(sin((x)^{(1.000000)}))*((-(0.000000)))"},
    // the zero made in a child turns the parent neutral, caught by the next pass
    {"sin(x*0+y)", 1, "Vx r0 r0 Vy +(2,3) S(4)", "sin((0.000000)+(y))"},
    {"sin(x*0+y)", 2, "Vx r0 r0 Vy +(2,3) S(3)", "sin(y)"},
    // every node that refers to a forwarded node follows, bypassed ones too
    {"sin(1*(1*(1*x)))", 1, "r1 r1 r1 Vx *(2,3) *(1,3) *(0,3) S(3)", "sin(x)"},
    {"x*cos(x)", 3, "Vx Vx C(1) *(0,2)", "(x)*(cos( x))"},
};

// Forwarding only redirects references: a bypassed node keeps its place, so the indices of the
// others stay valid and the size must not change. simplify() also reprints the text, which is why
// it is compared without a call to update_text().
TEST(Simplify, RulesTestTheNodeAsTheVisitFoundIt) {
    for (const auto& c : simplify_cases) {
        expression e(c.source);
        ASSERT_TRUE(e.diagnostics.empty()) << c.source;
        const std::size_t size = e.nodes.size();
        for (int pass = 0; pass < c.passes; ++pass) e.simplify();
        EXPECT_EQ(listing(e.nodes), c.nodes) << c.source << ", " << c.passes << " pass(es)";
        EXPECT_EQ(e.text, c.text) << c.source << ", " << c.passes << " pass(es)";
        EXPECT_EQ(e.nodes.size(), size) << "the array never shrinks: " << c.source;
    }
}

// With no root to print, the old text has to be replaced by an empty one rather than left
// standing.
TEST(Simplify, OfNoNodesPrintsEmptyText) {
    expression e;
    e.text = "stale";
    e.simplify();
    EXPECT_TRUE(e.nodes.empty());
    EXPECT_EQ(e.text, "");
}

// The pass read literally: every forwarding scans the whole array at once.
void literal_simplify(std::vector<Node>& nodes) {
    // An absent operand is -1, so the index is tested before it is used. Equality is exact: a
    // constant merely close to 0 or 1 counts as neither.
    const auto is_constant = [&](int p, double z) {
        return p >= 0 && nodes[static_cast<std::size_t>(p)].kind == kind::Constant &&
               nodes[static_cast<std::size_t>(p)].value == z;
    };
    // Redirects references to node i so that they go to its operand k. For a root no reference is
    // found and the call changes nothing. The -1 of an absent operand cannot match, since i is at
    // least 0.
    const auto forward = [&](int i, int k) {
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            if (static_cast<int>(j) == i) continue;
            if (nodes[j].left == i) nodes[j].left = k;
            if (nodes[j].right == i) nodes[j].right = k;
        }
    };
    // Overwrites the node in its own slot with a fresh constant. Parents that refer to i need no
    // change, and the former operands stay in the array, possibly reached by nobody.
    const auto zero = [&](int i) {
        Node z;
        z.kind = kind::Constant;
        z.index = i;
        nodes[static_cast<std::size_t>(i)] = z;
    };
    // Goes from the root down, so a parent is tested before its operands change. In sin(x*0+y) the
    // sum is visited while its left side is still a product; the zero made afterwards is noticed
    // only by the next pass.
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        // The copy matters: once rule 3 has turned slot i into a constant, n still says Multiply
        // with its old operands. For sin(0*1), rule 3 zeroes the product and rule 5 then forwards
        // the sine to node 0, giving S(0).
        const Node n = nodes[static_cast<std::size_t>(i)];
        if (n.kind == kind::Add && is_constant(n.left, 0)) forward(i, n.right);
        if (n.kind == kind::Add && is_constant(n.right, 0)) forward(i, n.left);
        if (n.kind == kind::Multiply && (is_constant(n.left, 0) || is_constant(n.right, 0))) zero(i);
        if (n.kind == kind::Multiply && is_constant(n.left, 1)) forward(i, n.right);
        if (n.kind == kind::Multiply && is_constant(n.right, 1)) forward(i, n.left);
        if (n.kind == kind::Subtract && is_constant(n.right, 0)) forward(i, n.left);
        if (n.kind == kind::Divide && is_constant(n.left, 0)) zero(i);
    }
}

// Uses the slow version as the reference. It scans the full array for each forwarding, which is
// affordable at 31 nodes or fewer.
TEST(Simplify, MatchesTheLiteralPassOnSharedAndUnreachableNodes) {
    // Random arrays whose operands are any earlier nodes: shared sub-trees,
    // unreachable nodes and long forwarding chains, compared pass by pass.
    std::mt19937 generator(7);
    // Power and Sin have no rule of their own; they take part as parents whose operands must
    // follow when a node is forwarded.
    const char kinds[] = {kind::Add, kind::Subtract, kind::Multiply, kind::Divide, kind::Power, kind::Sin};
    for (int trial = 0; trial < 400; ++trial) {
        builder b;
        b.var("x");
        // Gives 2 to 31 nodes. The loop adds exactly one node per turn, so the size is met without
        // overshoot.
        const int size = 2 + static_cast<int>(generator() % 30);
        while (static_cast<int>(b.nodes.size()) < size) {
            const int earlier = static_cast<int>(b.nodes.size());
            // Out of ten draws, two give a constant 0 or 1, one gives y and seven give an
            // operator. Limiting constants to 0 and 1 makes the rules apply often.
            const unsigned pick = generator() % 10;
            if (pick < 2) {
                b.num(static_cast<double>(generator() % 2));
            } else if (pick == 2) {
                b.var("y");
            } else {
                const char k = kinds[generator() % 6];
                // Operands are drawn from 0 to earlier - 1, so they precede the new node. The x
                // added before the loop keeps earlier at 1 or more, so the remainder is never
                // taken by zero.
                const int left = static_cast<int>(generator() % static_cast<unsigned>(earlier));
                const int right = k == kind::Sin ? -1 : static_cast<int>(generator() % static_cast<unsigned>(earlier));
                b.op(k, left, right);
            }
        }
        expression fast = b.expr();
        std::vector<Node> literal = b.nodes;
        // Comparing after each pass, not just at the end, catches two versions that reach the same
        // result by different steps. The seed is fixed, so a failing trial comes back on the next
        // run, and the message includes its starting array.
        for (int pass = 1; pass <= 3; ++pass) {
            fast.simplify();
            literal_simplify(literal);
            ASSERT_EQ(listing(fast.nodes), listing(literal)) << "trial " << trial << ", pass " << pass
                                                             << ", from " << listing(b.nodes);
            ASSERT_EQ(fast.text, infix_text(literal, static_cast<int>(literal.size()) - 1));
        }
    }
}

// The root is the constant at index 2 and does not reach the bad sum, yet simplify() refuses: it
// checks nodes whether reachable or not, unlike derivative(). It must do so before its first
// change, since nodes and text are expected untouched after the throw.
TEST(Simplify, MalformedArrayIsRefusedUnchanged) {
    builder b;
    b.var("x");
    b.op(kind::Add, 0, 2);  // operand after its parent
    b.num(0);
    expression e = b.expr("kept");
    EXPECT_THROW(e.simplify(), std::invalid_argument);
    EXPECT_EQ(listing(e.nodes), listing(b.nodes));
    EXPECT_EQ(e.text, "kept");
}

// ---------------------------------------------------------------- printing

TEST(Printer, EveryKindHasItsPieces) {
    struct print_case {
        const char* source;
        const char* text;
    };
    // The spelling is fixed to the character, including its irregular spots: cosine has a blank
    // after the bracket, ln prints as log, and an exponent sits in braces as well as parentheses.
    const print_case cases[] = {
        {"x+y", "(x)+(y)"},
        {"x-y", "(x)-(y)"},
        {"x*y", "(x)*(y)"},
        {"x/y", "(x)/(y)"},
        {"x^2", "(x)^{(2.000000)}"},
        {"-x", "(-(x))"},
        {"cos(y)", "cos( y)"},
        {"sin(x)", "sin(x)"},
        {"cosh(x)", "cosh(x)"},
        {"sinh(x)", "sinh(x)"},
        {"sqrt(x)", "sqrt(x)"},
        {"exp(x)", "exp(x)"},
        {"ln(x)", "log(x)"},
        {"tan(x)", "tan(x)"},
        {"atan(x)", "atan(x)"},
        {"sqr(x)", "sqr(x)"},
        {"2", "2.000000"},
        {"v1*v2", "(v1)*(v2)"},
        // names other than x, y, v1 and v2 print as nothing
        {"t*x", "()*(x)"},
        {"xy", ""},
        {"X", ""},
        // operands are parenthesised whatever the precedence
        {"0*sin(x)+cos(y)", "((0.000000)*(sin(x)))+(cos( y))"},
        {"x-y*x^y", "(x)-((y)*((x)^{(y)}))"},
        {"-x^2", "((-(x)))^{(2.000000)}"},
        {"--x", "(-((-(x))))"},
    };
    for (const auto& c : cases) {
        const expression e(c.source);
        ASSERT_TRUE(e.diagnostics.empty()) << c.source;
        // Prints from the nodes because the text of a parsed expression is still the source
        // string.
        EXPECT_EQ(infix_text(e.nodes, static_cast<int>(e.nodes.size()) - 1), c.text) << c.source;
    }
}

TEST(Printer, PrintsAnySubtreeAndNothingForNoNode) {
    const expression e("x*cos(y)");
    // The nodes of x*cos(y) are x, y, the cosine and the product, numbered 0 to 3. Printing can
    // start at any of them; -1 stands for no node and gives an empty string, while 4 is one past
    // the end and throws.
    EXPECT_EQ(infix_text(e.nodes, 2), "cos( y)");
    EXPECT_EQ(infix_text(e.nodes, 0), "x");
    EXPECT_EQ(infix_text(e.nodes, -1), "");
    EXPECT_THROW(infix_text(e.nodes, 4), std::out_of_range);
    expression none;
    none.text = "stale";
    none.update_text();
    EXPECT_EQ(none.text, "");
}

TEST(Printer, ConstantsReadLikePercentF) {
    // Covers both signed zeros, values around the sixth decimal where rounding decides, the
    // largest and smallest positive doubles, and the infinities.
    const double values[] = {0.0, -0.0, 0.5, -1.25, 2.0, 1e-7, 5e-7, 2.5e-6, 123456789.123456789, 1e60,
                             1.7976931348623157e308, 5e-324, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const double v : values) {
        // The longest value has 309 digits before the point, so with the point, six decimals and
        // the terminator it needs 317 characters; 400 leaves room.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", v);  // this process runs in the "C" locale
        EXPECT_EQ(fixed_text(v), expected);
        builder b;
        b.num(v);
        EXPECT_EQ(infix_text(b.nodes, 0), expected);
    }
}

// Gives the C++ global locale a "," decimal point, and the C locale too when
// the system has such a locale, for the life of the object.
class comma_locale {
public:
    // locale::global() returns the locale it replaces, which is kept for the destructor. The new
    // locale owns the facet and deletes it. A locale built around a custom facet has no name to
    // pass on to the C library, so the C locale is switched separately below.
    comma_locale() : cpp_(std::locale::global(std::locale(std::locale::classic(), new comma))) {
        // A null name only asks for the current setting. The result is copied into a string
        // because later setlocale calls may overwrite the returned buffer.
        c_ = std::setlocale(LC_NUMERIC, nullptr);
        // Tries common spellings of locales with a decimal comma and stops at the first one
        // installed. If none is, the C locale stays as it was and c_changed_ remains false.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr) {
                c_changed_ = true;
                break;
            }
        }
    }
    // Reinstating a named C++ locale also sets the C locale, so the numeric category is restored
    // last to end with exactly the saved value.
    ~comma_locale() {
        std::locale::global(cpp_);
        std::setlocale(LC_NUMERIC, c_.c_str());
    }
    bool c_changed() const { return c_changed_; }

private:
    // Groups of three with a dot as separator make grouping show up too: a stream that follows
    // this facet would write 12345.25 as 12.345,2.
    struct comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
        char do_thousands_sep() const override { return '.'; }
    };
    std::locale cpp_;
    std::string c_;
    bool c_changed_ = false;
};

TEST(Printer, NumbersIgnoreTheLocale) {
    const comma_locale guard;
    if (!guard.c_changed()) std::cout << "(no comma C locale on this system: only the C++ locale is changed)\n";
    builder b;
    const int half = b.num(0.5);
    const int other = b.num(12345.25);
    b.op(kind::Add, half, other);
    EXPECT_EQ(listing(b.nodes), "r0.5 r12345.2 +(0,1)");
    // The two number formats are both covered: the infix text uses six fixed decimals, while
    // listings and the drawn tree use the short form, so the same constant reads 12345.250000 here
    // and 12345.2 below.
    EXPECT_EQ(infix_text(b.nodes, 2), "(0.500000)+(12345.250000)");
    EXPECT_EQ(fixed_text(0.5), "0.500000");
    EXPECT_EQ(default_number_text(0.5), "0.5");
    std::ostringstream tree;
    write_pstree(tree, b.nodes, 2);
    EXPECT_EQ(tree.str(), " \\pstree{\\Tr{ + }} { \n \\pstree{\\Tr{ 0.5}} { \n}\n \\pstree{\\Tr{ 12345.2}} { \n}\n}\n");
}

// ---------------------------------------------------------------- LaTeX

class Latex : public ::testing::Test {
protected:
    // The process id and the test name keep tests running at the same time out of each other's
    // directory. Removing it first clears what an earlier process with the same id may have left.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quorvane-latex-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Only builds the path; nothing is created, so a test can also name a file that must not exist
    // yet.
    std::filesystem::path file(const char* name) const { return dir_ / name; }

    std::filesystem::path dir_;
};

// Zero passes would return the raw derivative. The text stays in step because simplify() prints it
// again.
expression simplified_derivative(const char* source, char variable, int passes) {
    expression d = derivative(expression(source), variable);
    for (int pass = 0; pass < passes; ++pass) d.simplify();
    return d;
}

// Picks constants whose two formats differ clearly: 123456789 is 123456789.000000 in the formula
// but 1.23457e+08 in the short form. The inner division is added before the sum that refers to it,
// as the operand order demands.
expression constants_expression() {
    builder b;
    const int half = b.num(0.5);
    const int two = b.num(2);
    const int product = b.op(kind::Multiply, half, two);
    const int huge = b.num(1e60);
    const int other = b.num(123456789);
    b.op(kind::Add, product, b.op(kind::Divide, huge, other));
    expression e = b.expr();
    // The builder leaves the text empty, so the formula has to be printed from the nodes before
    // the document is written.
    e.update_text();
    return e;
}

TEST_F(Latex, DocumentsMatchTheExpectedFilesByteForByte) {
    struct document_case {
        const char* expected;
        expression e;
    };
    const document_case cases[] = {
        {"latex_x_cos_x.tex", expression("x*cos(x)")},
        {"latex_no_nodes.tex", expression()},
        // d(x*y)/dx after one pass keeps bypassed nodes in its table
        {"latex_bypassed.tex", simplified_derivative("x*y", 'x', 1)},
        {"latex_constants.tex", constants_expression()},
        {"latex_every_kind.tex", expression("-sqr(x)/tan(y)+atan(x)^ln(y)-sqrt(exp(cosh(sinh(sin(cos(2))))))*y")},
    };
    for (const auto& c : cases) {
        // The output takes the name of the expected file because the first line of a document
        // quotes its own file name; under another name the bytes could not match.
        const std::filesystem::path out = file(c.expected);
        const latex_status status = c.e.write_latex(out);
        EXPECT_TRUE(status.ok) << status.message;
        EXPECT_EQ(read_file(out), read_file(std::filesystem::path(QUORVANE_TEST_DATA) / c.expected)) << c.expected;
    }
}

TEST_F(Latex, FirstLineNamesTheTypesettingRouteUnderTheFilesOwnName) {
    struct route_case {
        const char* name;
        const char* first_line;
    };
    // The .tex ending is replaced for the later steps, and a name without it simply gets .dvi and
    // .ps appended. Names with a blank, quote or line end are put in single quotes for the shell,
    // and an inner quote is written as '\'' (close, escaped quote, reopen).
    const route_case cases[] = {
        {"df1-dx2.tex", "% typeset with: latex df1-dx2.tex && dvips df1-dx2.dvi (then ps2pdf df1-dx2.ps"},
        {"notes", "% typeset with: latex notes && dvips notes.dvi (then ps2pdf notes.ps"},
        {"my f.tex", "% typeset with: latex 'my f.tex' && dvips 'my f.dvi' (then ps2pdf 'my f.ps'"},
        {"it's.tex", "% typeset with: latex 'it'\\''s.tex' && dvips 'it'\\''s.dvi'"},
        // A line end in the name would end the comment and break the document.
        {"a\nb.tex", "% typeset with: latex 'a?b.tex' && dvips 'a?b.dvi'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(expression("x").write_latex(file(c.name)).ok);
        const std::string document = read_file(file(c.name));
        const std::string first = document.substr(0, document.find('\n'));
        // rfind with start position 0 can match only at the beginning, so this is a prefix test;
        // the rest of the line is left open.
        EXPECT_EQ(first.rfind(c.first_line, 0), 0u) << first;
        // The 17 characters after the first line end must open the document proper, which shows
        // that the comment took up one line even for a name containing a line end.
        EXPECT_EQ(document.substr(first.size() + 1, 17), " \\documentclass[a");
    }
}

TEST_F(Latex, SharedNodeIsDrawnOncePerReferenceAndListedOnce) {
    const expression d = derivative(expression("x/y"), 'x');  // node 1 has two parents
    std::ostringstream tree;
    write_pstree(tree, d.nodes, static_cast<int>(d.nodes.size()) - 1);
    const std::string copy_of_y = " \\pstree{\\Tr{ y}} { \n";
    std::size_t drawn = 0;
    // Counts the places where the copy of y opens a drawn node. It is reached once through the
    // product at node 2 and once through the square at node 8, so it is drawn twice.
    for (std::size_t at = tree.str().find(copy_of_y); at != std::string::npos;
         at = tree.str().find(copy_of_y, at + 1))
        ++drawn;
    EXPECT_EQ(drawn, 2u);
    ASSERT_TRUE(d.write_latex(file("d.tex")).ok);
    const std::string document = read_file(file("d.tex"));
    // A row holds index, kind, left, right, then the columns for a name or a value, with -1 for an
    // absent operand. Searching for rows 1 and 2 as one string shows that nothing stands between
    // them, and row 8 refers back to node 1.
    EXPECT_NE(document.find("1&V&-1&-1&y&\\\\ \\hline\n2&*&0&1&&\\\\ \\hline\n"), std::string::npos);
    EXPECT_NE(document.find("8&P&1&7&&\\\\ \\hline\n"), std::string::npos);
}

// The first expression has twelve nodes and the second four, so any remainder of the longer
// document would show in the comparison.
TEST_F(Latex, SecondWriteReplacesTheFirst) {
    const std::filesystem::path out = file("latex_x_cos_x.tex");
    ASSERT_TRUE(expression("-sqr(x)/tan(y)+atan(x)^ln(y)").write_latex(out).ok);
    ASSERT_TRUE(expression("x*cos(x)").write_latex(out).ok);
    EXPECT_EQ(read_file(out), read_file(std::filesystem::path(QUORVANE_TEST_DATA) / "latex_x_cos_x.tex"));
}

TEST_F(Latex, FileThatCannotBeWrittenIsReportedNotThrown) {
    struct failing_case {
        const char* what;
        std::filesystem::path path;
        const char* reason;
    };
    std::filesystem::create_directories(file("a directory"));
    // The reasons are the operating system's own messages, so the status has to carry the actual
    // cause along with the path.
    const failing_case cases[] = {
        {"missing directory", file("no such directory") / "f.tex", "No such file or directory"},
        {"a directory", file("a directory"), "Is a directory"},
    };
    const expression e("x*cos(x)");
    for (const auto& c : cases) {
        latex_status status;
        EXPECT_NO_THROW(status = e.write_latex(c.path)) << c.what;
        EXPECT_FALSE(status.ok) << c.what;
        EXPECT_NE(status.message.find(c.path.string()), std::string::npos) << status.message;
        EXPECT_NE(status.message.find(c.reason), std::string::npos) << status.message;
    }
    // A failed write must leave what was already at the path; here that is the directory itself.
    EXPECT_TRUE(std::filesystem::is_directory(file("a directory")));
}

TEST_F(Latex, WriteThatFailsHalfwayIsReported) {
    // /dev/full opens but every write fails: the failure shows when the
    // buffer is flushed, and must not pass as a written file.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const latex_status status = expression("x*cos(x)").write_latex("/dev/full");
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("/dev/full"), std::string::npos) << status.message;
    EXPECT_NE(status.message.find("No space left on device"), std::string::npos) << status.message;
    // A writer that tidied up after a failure by deleting its target would remove the device, so
    // the path has to survive.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// The bad tree has to be noticed before the file is opened for writing, since opening would
// already empty it. Unlike simplify() and derivative(), which throw on such a tree, the writer
// reports it through the status.
TEST_F(Latex, MalformedTreeLeavesAnExistingFileAlone) {
    const std::filesystem::path out = file("latex_x_cos_x.tex");
    ASSERT_TRUE(expression("x*cos(x)").write_latex(out).ok);
    builder b;
    b.var("x");
    b.op(kind::Negate, 1);  // refers to itself
    const latex_status status = b.expr("bad").write_latex(out);
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.message.find("latex_x_cos_x.tex"), std::string::npos) << status.message;
    EXPECT_EQ(read_file(out), read_file(std::filesystem::path(QUORVANE_TEST_DATA) / "latex_x_cos_x.tex"));
}

// ---------------------------------------------------------------- values

TEST(Derivative, AgreesWithAFiniteDifference) {
    struct fd_case {
        const char* source;
        char variable;
    };
    // The three rules of our own (sqr, tan, atan) alone and inside other
    // rules, and every textbook rule once.
    const fd_case cases[] = {
        {"sqr(x)", 'x'},           {"tan(x)", 'x'},           {"atan(x)", 'x'},
        {"sqr(sin(x)*y)", 'x'},    {"sqr(sin(x)*y)", 'y'},    {"tan(x*y)+y", 'x'},
        {"tan(x*y)+y", 'y'},       {"atan(sqr(x)-y)", 'x'},   {"atan(sqr(x)-y)", 'y'},
        {"x*tan(y)/atan(x+y)", 'x'}, {"x*tan(y)/atan(x+y)", 'y'}, {"x^3", 'x'},
        {"x*y-x/y", 'y'},          {"-cos(x)*sinh(y)", 'x'},  {"cosh(x)+exp(x*y)", 'y'},
        {"ln(sqr(x)+1)", 'x'},     {"sqrt(sqr(y)+2)", 'y'},   {"sin(x)^2", 'x'},
    };
    // The points keep the formulas defined: y is not 0 for x/y, x+y is not 0 for the division by
    // atan(x+y), and the tangents stay off their poles. The negative x works with x^3 because the
    // exponent is a whole number.
    const double points[][2] = {{0.3, -0.7}, {1.1, 0.4}, {-1.3, 1.5}};
    // A central difference has an error of the order of h squared, about 1e-12, plus rounding of
    // roughly 1e-16 / h, about 1e-10 for values near 1. Both are far below the tolerance of 1e-6.
    const double h = 1e-6;
    for (const auto& c : cases) {
        const expression f(c.source);
        ASSERT_TRUE(f.diagnostics.empty()) << c.source;
        expression d = derivative(f, c.variable);
        // Pass 0 tests the raw derivative; the later ones show that simplifying changes the form
        // but not the value.
        for (int pass = 0; pass <= 3; ++pass) {
            if (pass > 0) d.simplify();
            for (const auto& p : points) {
                const double x = p[0];
                const double y = p[1];
                // Only the chosen variable is shifted, so the difference approximates the partial
                // derivative with the other one held fixed.
                const double dx = c.variable == 'x' ? h : 0.0;
                const double dy = c.variable == 'y' ? h : 0.0;
                const double difference = (value_at(f, x + dx, y + dy) - value_at(f, x - dx, y - dy)) / (2 * h);
                // The bound grows with the result: around 100 a deviation of about 1e-4 is
                // accepted, and near 0 about 1e-6.
                EXPECT_NEAR(value_at(d, x, y), difference, 1e-6 * (1 + std::abs(difference)))
                    << "d(" << c.source << ")/d" << c.variable << " at (" << x << ", " << y << ") after " << pass
                    << " pass(es): " << d.text;
            }
        }
    }
}

// ---------------------------------------------------------------- depth

std::size_t count_lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

std::string repeated(std::string_view piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(Depth, ParsedSumOfHundredThousandOperators) {
    // x*y+x*y+...: 50,001 products and 50,000 sums, a left-deep chain.
    constexpr std::size_t terms = 50001;
    std::string source = "x*y";
    for (std::size_t i = 1; i < terms; ++i) source += "+x*y";
    const expression f(source);
    ASSERT_TRUE(f.diagnostics.empty());
    // Three nodes per product plus the sums between them: 3 * 50001 + 50000 = 200003. The
    // derivative turns each product into seven nodes and each sum into one, which makes 400007.
    ASSERT_EQ(f.nodes.size(), 3 * terms + (terms - 1));

    expression d = derivative(f, 'x');
    EXPECT_EQ(d.nodes.size(), 7 * terms + (terms - 1));
    // Pass 1 zeroes x*0 and forwards 1*y to y; pass 2 forwards each y+0 to y.
    d.simplify();
    d.simplify();
    // With three terms this would be ((y)+(y))+(y): one opening bracket per sum in front, then the
    // first y, then the remaining terms.
    const std::string expected = repeated("(", terms - 1) + "y" + repeated(")+(y)", terms - 1);
    EXPECT_EQ(d.text, expected);

    // Named after the process: another test run at once writes its own.
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("quorvane-deep-sum-" + std::to_string(::getpid()) + ".tex");
    ASSERT_TRUE(d.write_latex(out).ok);
    const std::string document = read_file(out);
    std::filesystem::remove(out);
    // route comment, preamble, formula, two lines per drawn node (terms +
    // terms - 1 of them), two table headers, one row per node, the closing line
    EXPECT_EQ(count_lines(document), 3 + 2 * (2 * terms - 1) + 2 + d.nodes.size() + 1);
}

// A walk using one call frame per level would need 100,000 of them here. The test takes deriving,
// printing, copying and drawing through that depth.
TEST(Depth, HundredThousandNestedNegations) {
    constexpr int depth = 100000;
    builder b;
    int top = b.var("x");
    for (int i = 0; i < depth; ++i) top = b.op(kind::Negate, top);
    const expression f = b.expr("deep");

    const expression d = derivative(f, 'x');
    ASSERT_EQ(d.nodes.size(), static_cast<std::size_t>(depth) + 1);
    // The derivative is a constant 1 at index 0 with the negations above it, each referring to the
    // node just before. The root at index 100000 therefore points to 99999.
    EXPECT_EQ(d.nodes.back().left, depth - 1);
    EXPECT_EQ(d.text, repeated("(-(", depth) + "1.000000" + repeated("))", depth));

    derivative_nodes().clear();
    EXPECT_EQ(copy_subtree(f.nodes, top), depth);
    // A chain has no shared nodes, so the copy gets the same indices as the source and the
    // listings must be equal.
    EXPECT_EQ(listing(derivative_nodes()), listing(f.nodes));

    std::ostringstream tree;
    write_pstree(tree, f.nodes, top);
    // A drawn node takes one opening line and one closing line. The closing ones gather at the
    // end, so the last 30 characters are 15 times a brace and a line end.
    EXPECT_EQ(count_lines(tree.str()), 2 * (static_cast<std::size_t>(depth) + 1));
    EXPECT_EQ(tree.str().substr(tree.str().size() - 30), repeated("}\n", 15));
}

TEST(Depth, LongForwardingChainInOnePass) {
    // 1*(1*(1*(...*x))): each product is forwarded to the next one down, and
    // every product above it, reachable or not, ends up pointing at x.
    constexpr int depth = 100000;
    builder b;
    int top = b.var("x");
    for (int i = 0; i < depth; ++i) {
        const int one = b.num(1);
        top = b.op(kind::Multiply, one, top);
    }
    expression e = b.expr();
    // Scanning the array for each forwarding, as literal_simplify() does, would take about 100,000
    // times 200,001 steps here; a single call has to cope with the whole chain.
    e.simplify();
    // Nothing refers to the root, so it is not bypassed and remains as a product, now directly
    // over x.
    EXPECT_EQ(e.text, "(1.000000)*(x)");
    for (const Node& n : e.nodes) {
        if (n.kind == kind::Multiply) {
            ASSERT_EQ(n.right, 0) << "node " << n.index;
        }
    }
}

// ---------------------------------------------------------------- size

std::string product_of(std::size_t factors) {
    // Needs at least one factor, because factors - 1 is unsigned and would wrap at 0. The text has
    // 2 * factors - 1 characters.
    std::string text = "x";
    text += repeated("*x", factors - 1);
    return text;
}

// The size is counted rule by rule without building anything; every rule, the
// printer's pieces and each kind of leaf text must agree with what is built.
TEST(DerivativeSize, PredictionIsWhatDerivativeBuilds) {
    std::vector<expression> sources;
    for (const auto& c : derivative_cases) sources.emplace_back(c.source);
    for (const char* text : {"x*cos(x)*(1-y)-y*(sin(x)+1)", "(1-y)*Cos(x)+1/2*x", "x/y/x/y", "x^x^x", "x^(1/x)",
                             "-sqrt(ln(x))/cos(y)^2", "t*xy+v1-v2", "1e300*x+1,5e-3/(y+2)", "atan(tan(sqr(x)))",
                             "sinh(cosh(exp(-x)))^y", "2*x*Cos(2*x)-y*(Sin(2*x)+2*x*Cos(2*x)+2)"})
        sources.emplace_back(text);
    for (const expression& e : sources) ASSERT_TRUE(e.diagnostics.empty()) << e.text;

    // Hand-built: a shared operand (copied once per reference) and a Power
    // whose exponent is of a kind no rule knows (copied, never derived, and
    // printed as nothing).
    builder shared;
    const int s = shared.op(kind::Sin, shared.var("x"));
    shared.op(kind::Multiply, s, s);
    sources.push_back(shared.expr());
    builder odd;
    const int base = odd.var("x");
    // The two operand calls may run in either order, which can swap the indices of 2 and y but not
    // the tree, as each returns its own position.
    odd.op(kind::Power, base, odd.op('Q', odd.num(2), odd.var("y")));
    sources.push_back(odd.expr());
    sources.emplace_back();  // no nodes

    for (const expression& e : sources) {
        // One prediction serves both variables because a leaf derives to a single constant, 1 or
        // 0, and both print with eight characters.
        const derivative_size predicted = predict_derivative_size(e);
        for (const char variable : {'x', 'y'}) {
            const expression d = derivative(e, variable);
            EXPECT_EQ(predicted.nodes, d.nodes.size()) << "d(" << e.text << ")/d" << variable;
            EXPECT_EQ(predicted.text_length, d.text.size()) << "d(" << e.text << ")/d" << variable << ": " << d.text;
        }
    }
}

// The prediction walks the tree without building it, so it has to make the same checks; a caller
// asking for the size first gets the same exception that derivative() would throw.
TEST(DerivativeSize, MalformedArrayThrowsWhereDerivativeDoes) {
    Node x;
    x.kind = kind::Variable;
    x.name[0] = 'x';
    Node self_loop;
    self_loop.kind = kind::Negate;
    self_loop.index = 1;
    self_loop.left = 1;
    Node unknown;
    unknown.kind = 'Q';
    Node missing;
    missing.kind = kind::Multiply;
    missing.left = 0;
    for (const std::vector<Node>& nodes : {std::vector<Node>{x, self_loop}, std::vector<Node>{unknown},
                                           std::vector<Node>{x, missing}}) {
        expression e;
        e.nodes = nodes;
        EXPECT_THROW(derivative(e, 'x'), std::invalid_argument) << listing(nodes);
        EXPECT_THROW(predict_derivative_size(e), std::invalid_argument) << listing(nodes);
    }
    // A malformed node that the root does not reach is never looked at.
    expression e;
    e.nodes = {x, self_loop, x};
    e.nodes[2].index = 2;
    // The root is the lone x at index 2. Its derivative is a single constant, and neither function
    // comes across the self reference at index 1.
    ASSERT_EQ(derivative(e, 'x').nodes.size(), 1u);
    EXPECT_EQ(predict_derivative_size(e).nodes, 1u);
}

// x*x*...*x with k factors has a derivative of k^2 + 3k - 3 nodes: each term
// of the product rule holds a copy of the factors before it.
TEST(DerivativeSize, LongProductGrowsWithTheSquareAndIsRefusedAboveTheLimit) {
    // Another factor adds 2k + 2 nodes: a copy of the k - 1 factors before it (2k - 3 nodes) and
    // five more. So two factors give 7 nodes and three give 7 + 8 = 15, as the formula says.
    for (const std::size_t k : {1u, 2u, 3u, 10u, 100u, 998u}) {
        const expression f(product_of(k));
        const derivative_size predicted = predict_derivative_size(f);
        EXPECT_EQ(predicted.nodes, k * k + 3 * k - 3) << k << " factors";
        // No value means accepted. The second argument is only the label placed in front of an
        // error message.
        EXPECT_EQ(derivative_size_error(f, "F1"), std::nullopt) << k << " factors";
    }
    // The largest product accepted, built: the prediction is exact at the limit.
    const expression largest(product_of(998));
    EXPECT_EQ(derivative(largest, 'x').nodes.size(), 998'995u);
    EXPECT_LE(998'995u, max_derivative_nodes);

    const expression too_long(product_of(999));
    // One factor more than the accepted 998 adds 2000 nodes and crosses the limit of 1000000.
    EXPECT_EQ(predict_derivative_size(too_long).nodes, 1'000'995u);
    EXPECT_TRUE(derivative_size_error(too_long, "F1"));

    // 2,000 factors: 8 KB of text, 4 million nodes.
    const expression two_thousand(product_of(2000));
    ASSERT_EQ(two_thousand.text.size(), 3999u);
    const auto error = derivative_size_error(two_thousand, "F1");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error,
              "F1: too large to differentiate: its derivative would have 4005997 nodes, more than the limit of 1000000 "
              "(a chain of n products, quotients or powers has a derivative of about n^2 nodes; write x*x*...*x as "
              "x^n)");
}

TEST(DerivativeSize, LongSumsAndDeepTreesAreAccepted) {
    // 200,001 characters, 100,000 operators: x+x+...+x and x*y+x*y+...
    const expression sum("x" + repeated("+x", 100000));
    const expression products("x*y" + repeated("+x*y", 50000));
    ASSERT_TRUE(sum.diagnostics.empty() && products.diagnostics.empty());
    // A sum adds one node and copies nothing, so growth is linear: 100001 constants and 100000
    // sums. Long input alone must therefore not be refused.
    EXPECT_EQ(predict_derivative_size(sum).nodes, 200'001u);
    EXPECT_EQ(predict_derivative_size(products).nodes, 400'007u);
    EXPECT_EQ(derivative_size_error(sum, "F1"), std::nullopt);
    EXPECT_EQ(derivative_size_error(products, "F1"), std::nullopt);

    builder b;
    int top = b.var("x");
    for (int i = 0; i < 100000; ++i) top = b.op(kind::Negate, top);
    EXPECT_EQ(derivative_size_error(b.expr(), "F1"), std::nullopt);
}

// Few nodes, long text: every constant of 301 digits is printed whole, twice
// per power (the exponent is copied into both factors of the power rule).
TEST(DerivativeSize, LongTextIsRefusedToo) {
    // Nine nodes per power and 51999 sums give 519999 nodes, within the limit. The exponent prints
    // as 301 digits, a point and six decimals, 308 characters, and appears twice per term: 52000 *
    // 616 = 32032000, already over the text limit of 32000000 before anything else is counted.
    const std::size_t terms = 52000;
    const expression f("x^1e300" + repeated("+x^1e300", terms - 1));
    ASSERT_TRUE(f.diagnostics.empty());
    const derivative_size predicted = predict_derivative_size(f);
    EXPECT_LE(predicted.nodes, max_derivative_nodes);
    EXPECT_GT(predicted.text_length, max_derivative_text);
    const auto error = derivative_size_error(f, "F2");
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, ::testing::StartsWith("F2: too large to differentiate: the text of its derivative would have "));
    EXPECT_THAT(*error, ::testing::HasSubstr("more than the limit of 32000000"));

    // The same count as a smaller sum that is built.
    const expression small("x^1e300+x^1e300");
    // Two terms are cheap to build, so here the predicted length can be held against real text
    // containing the long constants.
    EXPECT_EQ(predict_derivative_size(small).text_length, derivative(small, 'x').text.size());
}

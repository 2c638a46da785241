/*
 * Checks how a text is split into tokens, parsed into a flat array of nodes, and evaluated both as
 * a double and as an interval. Children stand before their parents in that array and the last node
 * is the root, and the helpers that print or check trees rely on this. Most tests loop over a
 * table of texts with expected strings or numbers, so a new case is normally one more row. The
 * scanner tests and most of the parser tests share a fixture that records the diagnostic sink,
 * while the tests that install another sink put the default back themselves. The last part
 * compares a program built from a whole table of expressions with evaluating each expression
 * alone, including the floating-point faults raised.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "expression/diagnostic_sink.h"
#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "expression/scanner.h"
#include "interval/elementary.h"
#include "interval/fp_guard.h"
#include "interval/interval.h"

using namespace quorvane;

namespace {

// Records what goes to the diagnostic sink, one entry per write, and restores
// standard output afterwards.
class captured_sink : public ::testing::Test {
protected:
    // The lambda keeps a pointer to this fixture, so it must not stay installed after the test
    // ends. Each view is copied into a string because the characters behind it need only live as
    // long as the call.
    void SetUp() override {
        set_diagnostic_sink([this](std::string_view text) { writes.emplace_back(text); });
    }
    // An empty function selects the default sink again. Without this the next write would go
    // through a pointer to a destroyed fixture.
    void TearDown() override { set_diagnostic_sink({}); }

    // Joins the writes in order, for tests that care about the whole text and not about how it was
    // divided into writes.
    std::string output() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

    // Grows over the whole test, so loops over several texts clear it before each one.
    std::vector<std::string> writes;
};

// The tokens of a text, one short word each: a number as its value, an
// identifier as id:name, a function as fn:code, a character as itself.
std::vector<std::string> scan_all(std::string_view text) {
    scanner s;
    // The scanner reads nothing until it is given a text. The loop below then relies on an end
    // token to finish, since that is its one way out.
    s.start_scan(text);
    std::vector<std::string> out;
    for (;;) {
        const token t = s.next_token();
        char buffer[64];
        switch (t.kind) {
        case token_kind::end:
            return out;
        case token_kind::number:
            // Seventeen significant digits tell any two doubles apart, and %g drops trailing
            // zeros, so 1,5 is printed as "1.5" and 12E+05 as "1200000". The longest such text is
            // about 24 characters and fits the buffer.
            std::snprintf(buffer, sizeof buffer, "%.17g", t.number);
            out.emplace_back(buffer);
            break;
        case token_kind::variable:
            out.push_back("id:" + t.text);
            break;
        case token_kind::function:
            // The function code is a single character, and it is the same letter that the parser
            // tests expect as the node kind, for instance C for cos.
            out.push_back(std::string("fn:") + t.function);
            break;
        case token_kind::character:
            out.emplace_back(1, t.character);
            break;
        }
    }
}

// Spells the node kinds in array order, which puts operands before their operator: "x+1" gives
// "Vr+", with V for a variable and r for a constant.
std::string codes(const std::vector<Node>& nodes) {
    std::string s;
    for (const auto& n : nodes) s += n.kind;
    return s;
}

// Prefix form of the subtree at i: "+(x,1)", "N(x)", "2.5", "x".
std::string shape(const std::vector<Node>& nodes, int i) {
    // Recurses from a parent to its children, so it uses native stack in proportion to the depth
    // of the tree. The very deep trees near the end of the tests are therefore never printed with
    // it.
    const Node& n = nodes[static_cast<std::size_t>(i)];
    if (n.kind == kind::Variable) return n.name;
    if (n.kind == kind::Constant) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", n.value);
        return buffer;
    }
    std::string s(1, n.kind);
    // Every kind that is not a leaf has a left child, and a binary kind has a right one as well.
    // For "-x^2" the nodes are V N r P, and starting at P this gives "P(N(x),2)".
    s += "(" + shape(nodes, n.left);
    if (is_binary_kind(n.kind)) s += "," + shape(nodes, n.right);
    return s + ")";
}

// Prints from the last node, the root. After a failed parse that is merely the last sub-expression
// completed: "a+b*" leaves the nodes a and b, and the shape is "b". No nodes give an empty string,
// since there would be no index to start from.
std::string shape(const expression& e) {
    return e.nodes.empty() ? "" : shape(e.nodes, static_cast<int>(e.nodes.size()) - 1);
}

// The array invariants every parse must keep, whatever the text.
::testing::AssertionResult well_formed(const std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        const int self = static_cast<int>(i);
        // A node carries its own position in the array, so inserting or moving nodes without
        // renumbering them is caught here.
        if (n.index != self) return ::testing::AssertionFailure() << "node " << i << " has index " << n.index;
        const bool leaf = n.kind == kind::Constant || n.kind == kind::Variable;
        // The value -1 marks an absent child, so a leaf must have it on both sides.
        if (leaf && (n.left != -1 || n.right != -1)) return ::testing::AssertionFailure() << "leaf " << i << " has children";
        // Asking for a child index below the node's own rules out cycles and guarantees that
        // operands stand before the operator using them. A unary node must also leave its right
        // child at -1.
        if (is_unary_kind(n.kind) && (n.left < 0 || n.left >= self || n.right != -1))
            return ::testing::AssertionFailure() << "unary node " << i << " has bad children";
        if (is_binary_kind(n.kind) && (n.left < 0 || n.left >= self || n.right < 0 || n.right >= self))
            return ::testing::AssertionFailure() << "binary node " << i << " has bad children";
        // Catches whatever is neither a leaf nor one of the two operator groups, so a node with an
        // unset kind cannot pass just because the checks above did not apply to it.
        if (!leaf && !is_unary_kind(n.kind) && !is_binary_kind(n.kind))
            return ::testing::AssertionFailure() << "node " << i << " has unknown kind " << int(n.kind);
    }
    return ::testing::AssertionSuccess();
}

// A count of zero gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// A depth of 2 gives "((x))". Parentheses make no nodes, so such a text loads the parser stack
// while its tree stays a single variable.
std::string nested_parentheses(int depth) { return repeated("(", depth) + "x" + repeated(")", depth); }

::testing::AssertionResult has_bounds(const interval& x, double lo, double hi) {
    // Tested first because an empty interval has no bounds worth comparing.
    if (x.empty) return ::testing::AssertionFailure() << "interval is empty";
    // The comparison is exact, without a tolerance, so the tables using this helper hold bounds
    // that must come out to the last bit. A NaN bound fails too, being unequal to everything.
    if (lower(x) != lo || upper(x) != hi)
        return ::testing::AssertionFailure() << "got [" << lower(x) << ", " << upper(x) << "], want [" << lo << ", "
                                             << hi << "]";
    // The proper flag must agree with the bounds: set for [1, 2], clear for the single point [2,
    // 2].
    if (static_cast<bool>(x.proper) != (lo != hi))
        return ::testing::AssertionFailure() << "proper flag is " << int(x.proper);
    return ::testing::AssertionSuccess();
}

// Serves as the second argument wherever a text does not use it.
const interval zero_point(0.0, 0.0);

}  // namespace

// ---------------------------------------------------------------- scanner

using Scanner = captured_sink;

// Compares the complete token list of each text, so a token too many or too few fails as well as a
// wrong one.
TEST_F(Scanner, TokensOfTexts) {
    struct scan_case {
        const char* text;
        std::vector<std::string> tokens;
    };
    // Several rows show where a number stops. In "3E+x" no digit follows the sign, so the exponent
    // is given up and the text reads as 3, E, + and x. In "1,5,5" the second comma cannot belong
    // to the number, so it is skipped and another number, 5, begins.
    const std::vector<scan_case> cases = {
        {"x*cos(x)*(1-y)-y*(sin(x)+1)",
         {"id:x", "*", "fn:C", "(", "id:x", ")", "*", "(", "1", "-", "id:y", ")", "-", "id:y", "*", "(", "fn:S", "(",
          "id:x", ")", "+", "1", ")"}},
        {"2*x", {"2", "*", "id:x"}},
        {"2 * x", {"2", "*", "id:x"}},
        {"x1 v1 v2", {"id:x1", "id:v1", "id:v2"}},
        {"_x", {"id:x"}},
        {"SQRT(2)", {"fn:R", "(", "2", ")"}},
        {"sqr", {"fn:2"}},
        {"sqrt Sqrt sqr Sqr SQR", {"fn:R", "fn:R", "fn:2", "fn:2", "fn:2"}},
        // Three spellings per name, everything else an identifier.
        {"sin Sin SIN cos Cos COS", {"fn:S", "fn:S", "fn:S", "fn:C", "fn:C", "fn:C"}},
        {"cosh Cosh COSH sinh Sinh SINH", {"fn:h", "fn:h", "fn:h", "fn:i", "fn:i", "fn:i"}},
        {"tan Tan TAN atan Atan ATAN", {"fn:T", "fn:T", "fn:T", "fn:A", "fn:A", "fn:A"}},
        {"exp Exp EXP ln Ln LN", {"fn:E", "fn:E", "fn:E", "fn:L", "fn:L", "fn:L"}},
        {"cOs ATan aTAN sIN CoSh", {"id:cOs", "id:ATan", "id:aTAN", "id:sIN", "id:CoSh"}},
        // A name followed by a letter or digit is a longer identifier.
        {"sinx coshx cosh2 lnx ln2 sqrtx", {"id:sinx", "id:coshx", "id:cosh2", "id:lnx", "id:ln2", "id:sqrtx"}},
        {"sin(x) Cos(x)", {"fn:S", "(", "id:x", ")", "fn:C", "(", "id:x", ")"}},
        // Numbers: decimal comma, exponent only when complete.
        {"12", {"12"}},
        {"1,5", {"1.5"}},
        {"1,5e-3", {"0.0015"}},
        {"12E+05", {"1200000"}},
        {"2e3", {"2000"}},
        {"007,250", {"7.25"}},
        {"1.5", {"1", "5"}},
        {".5", {"5"}},
        {"1,", {"1"}},
        {"1e", {"1", "id:e"}},
        {"3e-", {"3", "id:e", "-"}},
        {"3E+x", {"3", "id:E", "+", "id:x"}},
        {"1,e5", {"1", "id:e5"}},
        {"1,5,5", {"1.5", "5"}},
        {"2x", {"2", "id:x"}},
        {"x ,y", {"id:x", "id:y"}},
        {"()*/;^+-", {"(", ")", "*", "/", ";", "^", "+", "-"}},
        {"[x]$ \t\n", {"id:x"}},
        {"", {}},
        {"   ", {}},
        {"\xC3\xA9x", {"id:x"}},
    };
    // A failure does not end the loop, so one run shows every text that is read wrongly.
    for (const auto& c : cases) EXPECT_EQ(scan_all(c.text), c.tokens) << "text: " << c.text;
}

TEST_F(Scanner, SkippedCharactersAreEchoedOneAtATime) {
    // The tokens are ignored here; the call is made for what it writes to the sink.
    scan_all("2 * x");
    // Two blanks must arrive as two writes. Comparing the joined output would not notice if they
    // were merged into one.
    EXPECT_EQ(writes, (std::vector<std::string>{" ", " "}));

    writes.clear();
    scan_all("x ,y._\xC3\xA9");
    // The comma is skipped because it does not stand between digits. The accented letter takes two
    // bytes in UTF-8 and is written as two entries, since the scanner works byte by byte.
    EXPECT_EQ(writes, (std::vector<std::string>{" ", ",", ".", "_", "\xC3", "\xA9"}));
}

TEST_F(Scanner, TokenPositionsAndStrayCharacters) {
    scanner s;
    // Counted from zero, the offsets are: "ab" at 0, "+" at 3, "1" at 5, "." at 6 and "5" at 7.
    s.start_scan("ab + 1.5");
    token a = s.next_token();
    EXPECT_EQ(a.position, 0u);
    EXPECT_EQ(a.text, "ab");
    // The value no_position is what a token reports when nothing unusual was skipped before it.
    EXPECT_EQ(a.stray_position, token::no_position);
    token plus = s.next_token();
    EXPECT_EQ(plus.position, 3u);
    EXPECT_EQ(plus.stray_position, token::no_position) << "blanks are not stray";
    token one = s.next_token();
    EXPECT_EQ(one.position, 5u);
    token five = s.next_token();
    EXPECT_EQ(five.position, 7u);
    // A skipped character makes no token, so its offset travels with the token that follows: the
    // point at 6 is reported by the 5 at 7.
    EXPECT_EQ(five.stray_position, 6u);
    EXPECT_EQ(s.next_token().kind, token_kind::end);
}

TEST_F(Scanner, EndOfInputRepeatsAndStartScanDiscardsTheRest) {
    scanner s;
    s.start_scan("x");
    EXPECT_EQ(s.next_token().kind, token_kind::variable);
    // Once the text is used up, further calls must go on returning end and not read beyond it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.next_token().kind, token_kind::end);

    s.start_scan("a b c");
    EXPECT_EQ(s.next_token().text, "a");
    // Starts a new text while "b c" is still unread. The next token must be the 7, and after it
    // comes the end, with nothing left over from the old text.
    s.start_scan("7");
    token t = s.next_token();
    EXPECT_EQ(t.kind, token_kind::number);
    EXPECT_EQ(t.number, 7.0);
    EXPECT_EQ(s.next_token().kind, token_kind::end);
}

TEST_F(Scanner, TextEndsAtFirstNul) {
    // The length is passed explicitly because a view made from the bare literal would itself stop
    // at the NUL, and the scanner would never meet it.
    EXPECT_EQ(scan_all(std::string_view("x\0+y", 4)), (std::vector<std::string>{"id:x"}));
}

TEST_F(Scanner, LiteralsOutsideTheDoubleRange) {
    struct literal_case {
        const char* text;
        double value;
        bool out_of_range;
    };
    // The largest double is about 1.7976931348623157e308, and values from about
    // 1.79769313486231581e308 upward round to infinity, so the third row is just out of range.
    // Values that are too small are not errors: "0,0001e-320" means 1e-324, less than half the
    // smallest positive double, and becomes 0. The last row has an exponent with more digits than
    // any built-in integer holds.
    const literal_case cases[] = {
        {"1e308", 1e308, false},
        {"1e999", 0.0, true},
        {"17976931348623159e292", 0.0, true},  // just above the largest double
        {"1e-999", 0.0, false},                // rounds to 0, the nearest double
        {"0,0001e-320", 0.0, false},
        {"0e99999", 0.0, false},
        {"1e-310", 1e-310, false},
        {"1e99999999999999999999999", 0.0, true},
    };
    for (const auto& c : cases) {
        scanner s;
        s.start_scan(c.text);
        const token t = s.next_token();
        ASSERT_EQ(t.kind, token_kind::number) << c.text;
        EXPECT_EQ(t.out_of_range, c.out_of_range) << c.text;
        // For an out-of-range literal the expected value in the table is a mere filler and is not
        // compared.
        if (!c.out_of_range) {
            EXPECT_EQ(t.number, c.value) << c.text;
        }
        // The whole literal must be one token. An exponent that was read in part would leave more
        // tokens behind it.
        EXPECT_EQ(s.next_token().kind, token_kind::end) << c.text;
    }
}

// ---------------------------------------------------------------- parser

using Parser = captured_sink;

TEST_F(Parser, NodeOrderAndTreeOfAcceptedTexts) {
    struct parse_case {
        const char* text;
        // Node kinds in array order. This fixes the order in which the parser creates nodes, which
        // the shape alone would not show.
        const char* codes;
        // Prefix form of the tree. A "2" followed by a parenthesis is the code of sqr, a "2" alone
        // is a constant.
        const char* shape;
    };
    // The rows fix precedence and grouping. Negation binds tighter than the power, so "-x^2" is
    // (-x)^2, and powers group to the left, so "x^2^3" is (x^2)^3. With x = 3 the first gives 9
    // and not -9.
    const parse_case cases[] = {
        {"x*cos(x)*(1-y)-y*(sin(x)+1)", "VVC*rV-*VVSr+*-", "-(*(*(x,C(x)),-(1,y)),*(y,+(S(x),1)))"},
        {"(1-y)*Cos(x)+1/2*x", "rV-VC*rr/V*+", "+(*(-(1,y),C(x)),*(/(1,2),x))"},
        {"((x))", "V", "x"},
        {"x", "V", "x"},
        {"-x^2", "VNrP", "P(N(x),2)"},
        {"x^2^3", "VrPrP", "P(P(x,2),3)"},
        {"a^b^c", "VVPVP", "P(P(a,b),c)"},
        {"2^-1", "rrNP", "P(2,N(1))"},
        {"a*-b", "VVN*", "*(a,N(b))"},
        {"--x", "VNN", "N(N(x))"},
        {"- - -x", "VNNN", "N(N(N(x)))"},
        {"-x*y", "VNV*", "*(N(x),y)"},
        {"-(x+y)", "VV+N", "N(+(x,y))"},
        {"-sin(x)^2", "VSNrP", "P(N(S(x)),2)"},
        {"a-b*c^d", "VVVVP*-", "-(a,*(b,P(c,d)))"},
        {"a*b/c*d", "VV*V/V*", "*(/(*(a,b),c),d)"},
        {"a-b-c", "VV-V-", "-(-(a,b),c)"},
        {"a-b+c", "VV-V+", "+(-(a,b),c)"},
        {"a/b/c", "VV/V/", "/(/(a,b),c)"},
        {"a+b*c", "VVV*+", "+(a,*(b,c))"},
        {"a*b+c", "VV*V+", "+(*(a,b),c)"},
        {"a^b*c", "VVPV*", "*(P(a,b),c)"},
        {"a*b^c", "VVVP*", "*(a,P(b,c))"},
        {"a--b", "VVN-", "-(a,N(b))"},
        {"a^-b^c", "VVNPVP", "P(P(a,N(b)),c)"},  // the minus takes b alone
        {"sin(x)+Cos(y)*TAN(x)", "VSVCVT*+", "+(S(x),*(C(y),T(x)))"},
        {"sinh(x)-cosh(x)", "ViVh-", "-(i(x),h(x))"},
        {"atan(x)/exp(x)", "VAVE/", "/(A(x),E(x))"},
        {"LN(x)+Sqrt(x)+sqr(x)", "VLVR+V2+", "+(+(L(x),R(x)),2(x))"},
        {"sin(cos(x))", "VCS", "S(C(x))"},
        {"1,5*x^2", "rVrP*", "*(1.5,P(x,2))"},
        {"1,5e-3+12E+05", "rr+", "+(0.0015,1200000)"},
        {" x\t+\n1 ", "Vr+", "+(x,1)"},
        {"xy+x1", "VV+", "+(xy,x1)"},
        {"abcdefghijklmnopqrs", "V", "abcdefghijklmnopqrs"},
        {"1e-999", "r", "0"},
    };
    for (const auto& c : cases) {
        writes.clear();
        expression e(c.text);
        EXPECT_EQ(codes(e.nodes), c.codes) << "text: " << c.text;
        EXPECT_EQ(shape(e), c.shape) << "text: " << c.text;
        EXPECT_TRUE(well_formed(e.nodes)) << "text: " << c.text;
        // The streamed message is evaluated only when the check fails, that is, when there is at
        // least one diagnostic, so front() is never called on an empty list.
        EXPECT_TRUE(e.diagnostics.empty()) << "text: " << c.text << ": " << describe(e.diagnostics.front(), "F1");
        // The sink may hold skipped blanks, as for " x\t+\n1 ", so the check looks for the error
        // word and does not ask for empty output.
        EXPECT_EQ(output().find("ERREUR"), std::string::npos) << "text: " << c.text;
        EXPECT_EQ(e.text, c.text);
    }
}

TEST_F(Parser, FieldsOfTheFirstExample) {
    expression e("x*cos(x)*(1-y)-y*(sin(x)+1)");
    // Stops the test if the count is wrong, because the lines below read fixed positions up to 14.
    ASSERT_EQ(e.nodes.size(), 15u);
    EXPECT_EQ(e.nodes[2].kind, kind::Cos);
    EXPECT_EQ(e.nodes[2].left, 1);
    EXPECT_EQ(e.nodes[2].right, -1);
    // The root subtracts node 13, y*(sin(x)+1), from node 7, x*cos(x)*(1-y). Each operand's nodes
    // are stored as a block that ends in its own top node, hence 7 and 13.
    EXPECT_EQ(e.nodes[14].left, 7);
    EXPECT_EQ(e.nodes[14].right, 13);
    EXPECT_STREQ(e.nodes[0].name, "x");
    EXPECT_EQ(e.nodes[4].value, 1.0);
}

// A malformed text keeps the nodes of every sub-expression completed before the
// offending token; the last of them is the root.
TEST_F(Parser, PartialTreesOfMalformedTexts) {
    struct error_case {
        std::string text;
        const char* codes;
        const char* shape;
        const char* echoed;  // skipped characters written before the message
    };
    // An operation gets its node as soon as its operands are complete. In "a+b*c d" both the
    // product and the sum are built before the stray d is refused, giving "VVV*+". In "a+b*"
    // neither operator has its right operand, so just the two variables remain. In "x-(-y" the
    // negation is complete and the subtraction is not.
    const std::vector<error_case> cases = {
        {"x y", "V", "x", " "},
        {"x+", "V", "x", ""},
        {"a*b c", "VV*", "*(a,b)", " "},
        {"a+b*", "VV", "b", ""},
        {"a+b*c d", "VVV*+", "+(a,*(b,c))", " "},
        {"a+b^c d", "VVVP+", "+(a,P(b,c))", " "},
        {"a^b*c^", "VVPV", "c", ""},
        {"sin(x", "V", "x", ""},
        {"sin x", "", "", " "},
        {"sin(x)x", "VS", "S(x)", ""},
        {"1.5", "r", "1", "."},
        {"2x", "r", "2", ""},
        {"cOs(x)", "V", "cOs", ""},
        {"x;", "V", "x", ""},
        {"x;y", "V", "x", ""},
        {"", "", "", ""},
        {"   ", "", "", "   "},
        {"$", "", "", "$"},
        {")", "", "", ""},
        {"x)", "V", "x", ""},
        {"(x", "V", "x", ""},
        {"((x+1)", "Vr+", "+(x,1)", ""},
        {"(x+1))", "Vr+", "+(x,1)", ""},
        {"()", "", "", ""},
        {"x+*y", "V", "x", ""},
        {"-", "", "", ""},
        {"x-(-y", "VVN", "N(y)", ""},
        {"sin()", "", "", ""},
        {"x^", "V", "x", ""},
        {"2*(3+4)5", "rrr+*", "*(2,+(3,4))", ""},
        {std::string("x\0+1", 4), "V", "x", ""},  // the text ends at the NUL
    };
    for (const auto& c : cases) {
        writes.clear();
        expression e(c.text);
        EXPECT_EQ(codes(e.nodes), c.codes) << "text: " << c.text;
        EXPECT_EQ(shape(e), c.shape) << "text: " << c.text;
        EXPECT_TRUE(well_formed(e.nodes)) << "text: " << c.text;
        // Compares the whole output: the skipped characters come first, followed by exactly one
        // error line. For "1.5" the point is echoed before the 5 after it is refused.
        EXPECT_EQ(output(), std::string(c.echoed) + "ERREUR: syntax error\n") << "text: " << c.text;
        // The next line reads the first entry, so the test must not go on with an empty list.
        ASSERT_EQ(e.diagnostics.size(), 1u) << "text: " << c.text;
        EXPECT_EQ(e.diagnostics[0].message, "syntax error") << "text: " << c.text;
    }
}

TEST_F(Parser, DiagnosticsSayWhereAndWhy) {
    struct diagnostic_case {
        std::string text;
        std::string line;
    };
    // Columns start at 1. When a character was skipped just before the refused token, the message
    // points at that character: in "x+1.5" the parser stops at the 5 in column 5, but the point in
    // column 4 is named. With "\xC3\xA9+x y" the parse already fails at the "+", so the accented
    // letter before it is named and the missing operator further on is never reached.
    const std::vector<diagnostic_case> cases = {
        {"x+1.5", "F1: syntax error at column 4 near \".\"; the decimal separator in expressions is \",\""},
        {"1.5", "F1: syntax error at column 2 near \".\"; the decimal separator in expressions is \",\""},
        {"x y", "F1: syntax error at column 3 near \"y\"; an operator is missing before it"},
        {"2x", "F1: syntax error at column 2 near \"x\"; an operator is missing before it"},
        {"x+", "F1: syntax error at the end of the text; the expression is incomplete"},
        {"", "F1: syntax error at the end of the text; the expression is empty"},
        {"  \t", "F1: syntax error at the end of the text; the expression is empty"},
        {"sin(x", "F1: syntax error at the end of the text; a \")\" is missing"},
        {"(x+1", "F1: syntax error at the end of the text; a \")\" is missing"},
        {"sin x", "F1: syntax error at column 5 near \"x\"; a function name must be followed by \"(\""},
        {"sqr", "F1: syntax error at the end of the text; a function name must be followed by \"(\""},
        {"cOs(x)", "F1: syntax error at column 4 near \"(\"; \"cOs\" is not a function name"},
        {"x+1)", "F1: syntax error at column 4 near \")\"; this \")\" has no matching \"(\""},
        {"x+*y", "F1: syntax error at column 3 near \"*\"; an operand is missing before it"},
        {"()", "F1: syntax error at column 2 near \")\"; an operand is missing before it"},
        {"x;", "F1: syntax error at column 2 near \";\"; \";\" cannot be used in an expression"},
        {"x;y", "F1: syntax error at column 2 near \";\"; \";\" cannot be used in an expression"},
        {"(x;", "F1: syntax error at column 3 near \";\"; \";\" cannot be used in an expression"},
        {"x _y", "F1: syntax error at column 3 near \"_\"; this character is not allowed in an expression"},
        // Columns count characters, not bytes.
        {"\xC3\xA9+x y", "F1: syntax error at column 1 near \"\xC3\xA9\"; this character is not allowed in an expression"},
        {"\xC3\xA9\xC3\xA9 x y", "F1: syntax error at column 6 near \"y\"; an operator is missing before it"},
        {"a*b+abcdefghijklmnopqrst",
         "F1: identifier too long at column 5 near \"abcdefghijklmnopqrst\"; a name has at most 19 characters"},
        {"x+" + std::string(40, 'a'),
         "F1: identifier too long at column 3 near \"aaaaaaaaaaaaaaaaaaaaaaaa...\"; a name has at most 19 characters"},
        {"2*1e999", "F1: number out of range at column 3 near \"1e999\"; numbers must lie within about 1,8e308"},
    };
    for (const auto& c : cases) {
        expression e(c.text);
        ASSERT_EQ(e.diagnostics.size(), 1u) << "text: " << c.text;
        // The second argument is the label that opens the line.
        EXPECT_EQ(describe(e.diagnostics[0], "F1"), c.line) << "text: " << c.text;
    }
}

TEST_F(Parser, RejectedTokensKeepTheNodesBeforeThem) {
    struct reject_case {
        std::string text;
        const char* shape;
        const char* message;
    };
    // The part before the refused token must stay usable. In "a*b+" followed by a 20-letter name
    // the product is complete but the sum is not, so the shape is "*(a,b)". The parser table above
    // accepts a name of 19 letters, one fewer.
    const std::vector<reject_case> cases = {
        {"a*b+abcdefghijklmnopqrst", "*(a,b)", "identifier too long"},
        {"a*b abcdefghijklmnopqrst", "*(a,b)", "identifier too long"},
        {"abcdefghijklmnopqrst", "", "identifier too long"},
        {"x-1e999", "x", "number out of range"},
        {"1e999", "", "number out of range"},
        {"x^2*1e400", "P(x,2)", "number out of range"},
    };
    for (const auto& c : cases) {
        writes.clear();
        expression e(c.text);
        EXPECT_EQ(shape(e), c.shape) << "text: " << c.text;
        ASSERT_EQ(e.diagnostics.size(), 1u) << "text: " << c.text;
        EXPECT_EQ(e.diagnostics[0].message, c.message) << "text: " << c.text;
        // The sink gets the general syntax error line even though the diagnostic names the precise
        // reason. The comparison looks at the end because the second text has a blank that is
        // echoed first.
        EXPECT_TRUE(output().ends_with("ERREUR: syntax error\n")) << "text: " << c.text;
    }
}

// Characters the scanner skips do not stop a parse, but a text read only by
// leaving them out ('.5' read as 5) is not accepted silently.
TEST_F(Parser, StrayCharactersInAnAcceptedTextAreReported) {
    struct stray_case {
        const char* text;
        const char* shape;
        const char* line;
    };
    // In "x." and "x^2," no operand or operator follows the skipped character, so it has to be
    // noticed when the end is reached. "[x]+1" has two such characters, and one diagnostic is
    // expected, for the first.
    const stray_case cases[] = {
        {".5", "5", "F1: unexpected character at column 1 near \".\"; the decimal separator in expressions is \",\""},
        {"x.", "x", "F1: unexpected character at column 2 near \".\"; the decimal separator in expressions is \",\""},
        {"[x]+1", "+(x,1)", "F1: unexpected character at column 1 near \"[\"; this character is not allowed in an expression"},
        {"x^2,", "P(x,2)",
         "F1: unexpected character at column 4 near \",\"; \",\" is the decimal separator and belongs between digits, as in 1,5"},
    };
    for (const auto& c : cases) {
        writes.clear();
        expression e(c.text);
        EXPECT_EQ(shape(e), c.shape) << "text: " << c.text;
        // The text is still accepted, so the complaint belongs in the diagnostics and not in the
        // sink as an error.
        EXPECT_EQ(output().find("ERREUR"), std::string::npos) << "text: " << c.text;
        ASSERT_EQ(e.diagnostics.size(), 1u) << "text: " << c.text;
        EXPECT_EQ(describe(e.diagnostics[0], "F1"), c.line);
    }
}

// The state stack holds 200 entries including the start state: a variable in
// 196 parentheses reaches 199, in 197 the closing ")" would be the 200th.
TEST_F(Parser, StackLimit) {
    struct depth_case {
        std::string text;
        bool overflows;
        std::size_t nodes;
    };
    // Besides the start state, each "-" or "(" takes one entry, "sin(" two and "x^(" three, and
    // then come the innermost x and, where there is one, a ")". So 197 minus signs reach 1+197+1 =
    // 199, and one more would need the 200th entry. With 66 times "x^(" the innermost x would be
    // entry 1+198+1 = 200, after 66 bases have already become nodes.
    const std::vector<depth_case> cases = {
        {nested_parentheses(196), false, 1},
        {nested_parentheses(197), true, 1},
        {repeated("-", 197) + "x", false, 198},
        {repeated("-", 198) + "x", true, 0},
        {repeated("sin(", 98) + "x" + repeated(")", 98), false, 99},
        {repeated("sin(", 99) + "x" + repeated(")", 99), true, 0},
        {repeated("x^(", 65) + "x" + repeated(")", 65), false, 131},
        {repeated("x^(", 66) + "x" + repeated(")", 66), true, 66},
    };
    for (const auto& c : cases) {
        writes.clear();
        expression e(c.text);
        EXPECT_EQ(e.nodes.size(), c.nodes) << "text of " << c.text.size() << " characters";
        EXPECT_TRUE(well_formed(e.nodes));
        if (c.overflows) {
            // These texts contain nothing to skip, so the overflow line is the entire output.
            EXPECT_EQ(output(), "ERREUR: parser stack overflow\n") << "text of " << c.text.size() << " characters";
            ASSERT_EQ(e.diagnostics.size(), 1u);
            EXPECT_EQ(e.diagnostics[0].message, "parser stack overflow");
        } else {
            EXPECT_EQ(output(), "") << "text of " << c.text.size() << " characters";
            EXPECT_TRUE(e.diagnostics.empty());
        }
    }
    // The accepted depths evaluate as expected.
    EXPECT_EQ(value_at(expression(repeated("-", 197) + "x"), 2.0, 0.0), -2.0);
    EXPECT_EQ(value_at(expression(nested_parentheses(196)), 2.0, 0.0), 2.0);
}

TEST_F(Parser, NothingSurvivesAFailedParse) {
    const expression fresh("x*(y+1)");
    // Covers different ways to fail: the text ending inside a function or inside parentheses, a
    // full parser stack, a missing operator, and a number out of range.
    const std::vector<std::string> bad_texts = {"sin(x", "(((x+", nested_parentheses(300), "a*b c", "1e999"};
    for (const auto& bad : bad_texts) {
        expression failed(bad);
        EXPECT_FALSE(failed.diagnostics.empty());
        expression again("x*(y+1)");
        // The name of the failed text is cut to 20 characters because the nested one has 601.
        EXPECT_EQ(shape(again), shape(fresh)) << "after " << bad.substr(0, 20);
        EXPECT_EQ(codes(again.nodes), codes(fresh.nodes));
        EXPECT_TRUE(again.diagnostics.empty());
        // The parser's own node list must describe the parse just finished, with no nodes left
        // from the failed one before it.
        EXPECT_EQ(codes(parser_nodes()), codes(fresh.nodes));
    }
}

TEST_F(Parser, ReparseAndValueSemantics) {
    expression e("x+1");
    // The copy is taken before the original is parsed again, to show later that it owns its nodes
    // and diagnostics.
    expression copy = e;
    e.text = "sin(x";
    // Nodes and diagnostics follow a changed text only through this call. The text is incomplete,
    // so the tree shrinks to the x that was finished.
    e.parse();
    EXPECT_EQ(shape(e), "x");
    EXPECT_EQ(e.diagnostics.size(), 1u);
    EXPECT_EQ(shape(copy), "+(x,1)");
    EXPECT_TRUE(copy.diagnostics.empty());
    e.text = "y";
    e.parse();
    EXPECT_EQ(shape(e), "y");
    EXPECT_TRUE(e.diagnostics.empty()) << "a successful parse clears old diagnostics";

    expression none;
    EXPECT_TRUE(none.text.empty());
    EXPECT_TRUE(none.nodes.empty());
    // A default expression has no text, no nodes and thus no root, and it carries no complaint
    // that needs checking.
    EXPECT_FALSE(none.has_root());
}

TEST_F(Parser, NodeColumnsPointAtTheTokenOfEachNode) {
    struct case_ {
        const char* text;
        std::vector<int> columns;
    };
    // The columns are listed in node order and not in reading order, so an operator's column
    // follows those of its operands.
    const case_ cases[] = {
        // x * cos ( x ) : V V C *  ->  x at 1, x at 7, cos at 3, "*" at 2
        {"x*cos(x)", {1, 7, 3, 2}},
        {"  -x^2", {4, 3, 6, 5}},        // V N r P: the "-" of the negation, the "^"
        {"((x))+ 1,5", {3, 8, 6}},       // parentheses make no node
        {"\u00e9", {}},                   // nothing parsed
        {"x+ \u00e9y", {1, 5, 2}},           // columns count characters, not bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(node_columns(c.text), c.columns);
        // There must be exactly one column per node of an ordinary parse, or the two lists could
        // not be read side by side.
        EXPECT_EQ(node_columns(c.text).size(), expression(c.text).nodes.size());
    }
    // Quiet: nothing reaches the sink, a malformed text included.
    writes.clear();
    node_columns("x+#*(");
    EXPECT_EQ(output(), "");
}

TEST(ParserOutput, DefaultSinkIsStandardOutput) {
    // This test does without the fixture, so it selects the default sink itself and does not
    // depend on what ran before.
    set_diagnostic_sink({});
    ::testing::internal::CaptureStdout();
    const expression e("1.5");
    // Text still waiting in the C library's buffer must reach the captured stream before it is
    // read.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), ".ERREUR: syntax error\n");
    EXPECT_EQ(shape(e), "1");
}

TEST(ParserThreads, ParsesOnSeveralThreadsDoNotInterfere) {
    // This sink touches no data, so several threads may call it at once. A sink that appended to
    // one vector would need a lock.
    set_diagnostic_sink([](std::string_view) {});
    const std::vector<std::string> texts = {"x*cos(x)*(1-y)-y*(sin(x)+1)", "(1-y)*Cos(x)+1/2*x", "a*b c", "-x^2"};
    std::vector<std::string> expected;
    // The expected shapes come from parsing on this thread alone, before any other thread starts.
    // The third text is malformed on purpose, so failed parses are mixed with successful ones.
    for (const auto& t : texts) expected.push_back(shape(expression(t)));

    // Each thread counts in its own element and the vector is read after the joins, so no lock or
    // atomic is needed.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        // The thread number is copied because the loop changes it. The rest is captured by
        // reference and outlives the threads, which are joined in this function.
        threads.emplace_back([&, k] {
            for (int round = 0; round < 300; ++round) {
                // The threads start at different texts and move on together: in round 0 they take
                // texts 0 to 3, in round 1 texts 1, 2, 3 and 0. Parses running at the same time
                // thus tend to be of different texts.
                const std::size_t which = static_cast<std::size_t>(k + round) % texts.size();
                if (shape(expression(texts[which])) != expected[which]) ++mismatches[static_cast<std::size_t>(k)];
            }
        });
    }
    for (auto& t : threads) t.join();
    set_diagnostic_sink({});
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

// ---------------------------------------------------------------- evaluation

TEST(Evaluate, IntervalTable) {
    struct enclose_case {
        const char* text;
        interval x, y;
        double lo, hi;
    };
    // Names other than x, such as xy, X, x1 and y, read the second argument. Division by an
    // interval containing zero and a tangent across its pole give [-1e60, 1e60]. The square root
    // gives both roots, so [1, 4] becomes [-2, 2]. The square of [-1, 2] is [0, 4], whereas
    // multiplying the interval by itself as two independent factors would give [-2, 4].
    const enclose_case cases[] = {
        {"2", interval(1.0, 2.0), zero_point, 2, 2},
        {"x", interval(1.0, 2.0), zero_point, 1, 2},
        {"y", interval(1.0, 2.0), zero_point, 0, 0},
        {"y", interval(1.0, 2.0), interval(3.0, 4.0), 3, 4},
        {"xy", interval(1.0, 2.0), interval(5.0, 6.0), 5, 6},
        {"X", interval(1.0, 2.0), interval(5.0, 6.0), 5, 6},
        {"x1", interval(1.0, 2.0), interval(5.0, 6.0), 5, 6},
        {"x+y", interval(1.0, 2.0), interval(10.0, 20.0), 11, 22},
        {"x-y", interval(1.0, 2.0), interval(10.0, 20.0), -19, -8},
        {"x*y", interval(-1.0, 2.0), interval(10.0, 20.0), -20, 40},
        {"1/x", interval(-1.0, 1.0), zero_point, -1e60, 1e60},
        {"1/x", interval(2.0, 4.0), zero_point, 0.25, 0.5},
        {"-x", interval(1.0, 2.0), zero_point, -2, -1},
        {"x^2,9", interval(1.0, 2.0), zero_point, 1, 4},
        {"x^2", interval(-1.0, 2.0), zero_point, 0, 4},
        {"x^x", interval(1.7, 3.0), zero_point, 1.7, 3},   // exponent 1.7 -> 1
        {"x^(0-1,5)", interval(2.0, 4.0), zero_point, 0.25, 0.5},  // -1.5 -> -1
        {"x^0,5", interval(2.0, 4.0), zero_point, 1, 1},   // 0.5 -> 0
        {"x^y", interval(2.0, 3.0), interval(2.5, 3.5), 4, 9},  // lower bound of the exponent
        {"sqr(x)", interval(-1.0, 3.0), zero_point, 0, 9},
        {"sqrt(x)", interval(1.0, 4.0), zero_point, -2, 2},
        {"exp(x)", interval(0.0, 0.0), zero_point, 1, 1},
        {"ln(x)", interval(1.0, 1.0), zero_point, 0, 0},
        {"sin(x)", interval(0.0, 0.0), zero_point, 0, 0},
        {"cos(x)", interval(0.0, 0.0), zero_point, 1, 1},
        {"sinh(x)", interval(0.0, 0.0), zero_point, 0, 0},
        {"cosh(x)", interval(0.0, 0.0), zero_point, 1, 1},
        {"tan(x)", interval(0.0, 3.0), zero_point, -1e60, 1e60},
        {"atan(x)", interval(0.0, 0.0), zero_point, 0, 0},
        {"1^(1/x)", interval(-1.0, 1.0), zero_point, 1, 1},  // exponent -1e60 saturates
    };
    for (const auto& c : cases) {
        const expression e(c.text);
        // A text that failed to parse would still have a partial tree, and its bounds would say
        // nothing about the intended expression.
        ASSERT_TRUE(e.diagnostics.empty()) << c.text;
        EXPECT_TRUE(has_bounds(enclose(e, c.x, c.y), c.lo, c.hi)) << "text: " << c.text;
    }
}

TEST(Evaluate, FunctionsUseTheIntervalLibrary) {
    // Both bounds are positive, so the logarithm and the root are defined, and both lie below
    // pi/2, about 1.57, so the tangent has no pole inside.
    const interval a(0.3, 1.2);
    struct function_case {
        const char* text;
        interval expected;
    };
    // The expected values come from the interval functions themselves. The row for negation shows
    // that it is worked out as zero minus the argument, and the cube goes through integer_power
    // with the exponent 3.
    const function_case cases[] = {
        {"sin(x)", sine(a)},          {"cos(x)", cosine(a)},           {"sinh(x)", hyperbolic_sine(a)},
        {"cosh(x)", hyperbolic_cosine(a)}, {"exp(x)", exponential(a)}, {"ln(x)", logarithm(a)},
        {"sqrt(x)", square_root(a)},  {"tan(x)", tangent(a)},          {"atan(x)", arctangent(a)},
        {"sqr(x)", square(a)},        {"-x", interval(0.0, 0.0) - a},  {"x^3", integer_power(a, 3)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(identical(enclose(expression(c.text), a, zero_point), c.expected)) << "text: " << c.text;
}

TEST(Evaluate, ConstantsAndVariablesAreCopies) {
    const interval c = enclose(expression("2"), interval(1.0, 2.0), zero_point);
    // A constant becomes a point, with the proper flag clear, whatever the arguments are.
    EXPECT_EQ(c.proper, 0);
    EXPECT_EQ(c.lo, 2.0);

    // A copy of the argument, normalised as every interval copy is.
    interval degenerate(3.0, 5.0);
    // Changing the bound directly leaves the proper flag as it was, although the interval is now a
    // single point. The result of evaluating x must have the flag put right.
    degenerate.hi = 3.0;
    const interval v = enclose(expression("x"), degenerate, zero_point);
    EXPECT_EQ(v.proper, 0);
    EXPECT_EQ(v.lo, 3.0);

    // An empty argument propagates.
    interval nothing(1.0, 2.0);
    // The old bounds 1 and 2 are still stored, so the addition must look at the flag and not
    // compute a sum from them.
    nothing.empty = 1;
    EXPECT_EQ(enclose(expression("x+1"), nothing, zero_point).empty, 1);
}

TEST(Evaluate, RealTable) {
    struct value_case {
        const char* text;
        double x, y, expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The power rows show the exponent being truncated toward zero before use: -1.5 becomes -1, so
    // 2 gives 0.5, and 3.99 becomes 3, so 2 gives 8. A NaN exponent counts as 0, and 1e60 is cut
    // to the largest int, which a base of 1 makes visible without overflow.
    const value_case cases[] = {
        {"2", 5, 7, 2},
        {"x", 5, 7, 5},
        {"y", 5, 7, 7},
        {"xy", 5, 7, 7},
        {"x+y*2", 5, 7, 19},
        {"x-y", 5, 7, -2},
        {"x/y", 1, 4, 0.25},
        {"-x", 5, 7, -5},
        {"x^2,9", 2, 0, 4},
        {"x^y", 2, -1.5, 0.5},
        {"x^y", 2, 0.5, 1},
        {"x^y", 2, 3.99, 8},
        {"x^y", 2, nan, 1},
        {"x^y", 1, 1e60, 1},
        {"sqr(x)", -3, 0, 9},
        {"tan(x)", 0.5, 0, std::tan(0.5)},
        {"atan(x)", 0.5, 0, std::atan(0.5)},
        {"sin(x)+cos(y)", 0.5, 0.25, std::sin(0.5) + std::cos(0.25)},
        {"sinh(x)*cosh(y)", 0.5, 0.25, std::sinh(0.5) * std::cosh(0.25)},
        {"exp(x)-ln(y)", 0.5, 0.25, std::exp(0.5) - std::log(0.25)},
        {"sqrt(x)", 2, 0, std::sqrt(2.0)},
        {"x*cos(x)*(1-y)-y*(sin(x)+1)", 0.7, 0.3, 0.7 * std::cos(0.7) * (1 - 0.3) - 0.3 * (std::sin(0.7) + 1)},
    };
    // The math library may round differently from the compiler's constant folding.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(value_at(expression(c.text), c.x, c.y), c.expected) << "text: " << c.text;
}

TEST(Evaluate, PowerExponent) {
    // The results are limited to plus and minus this value. The lower limit is one above the
    // smallest int, so an exponent can always be negated without overflow.
    constexpr int most = std::numeric_limits<int>::max();
    struct exponent_case {
        double v;
        int expected;
    };
    // The rows on both sides of the limit matter most: 2147483646.9 still truncates normally,
    // while 2147483647.0 and everything above give the limit.
    const exponent_case cases[] = {
        {2.9, 2},
        {-1.5, -1},
        {0.5, 0},
        {-0.5, 0},
        {-0.0, 0},
        {7.0, 7},
        {2147483646.9, 2147483646},
        {2147483647.0, most},
        {2147483648.0, most},
        {1e60, most},
        {std::numeric_limits<double>::infinity(), most},
        {-2147483647.9, -most},
        {-2147483648.0, -most},
        {-1e60, -most},
        {-std::numeric_limits<double>::infinity(), -most},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        // The processor's fault flags stay set until cleared, so an earlier calculation could
        // otherwise be blamed on this call.
        clear_fp_faults();
        EXPECT_EQ(power_exponent(c.v), c.expected) << "value " << c.v;
        // Saturation must not raise the invalid-operation flag of a bad cast.
        EXPECT_EQ(raised_fp_fault_name(), nullptr) << "value " << c.v;
    }
}

TEST(Evaluate, ConstantExponentsAreIntegersUpToRounding) {
    struct case_ {
        const char* text;
        double x;
        double value;  // both evaluators, the interval one at the point x
    };
    // A constant exponent very near an integer is taken as that integer, and any other is
    // truncated. For 3-1e-15 the tolerance is 4 * 2^-52 * 3, about 2.7e-15, so it counts as 3 and
    // 2 gives 8. For 3-1e-14 the distance is larger, so it is cut to 2 and the result is 4.
    const case_ cases[] = {
        {"x^(49/49)", 2, 2},             // the interval quotient is 0.9999999999999999
        {"x^(0-49/49)", 2, 0.5},         // -0.9999999999999999 is -1, not 0
        {"x^(49/49-1)", 2, 1},           // -1.1e-16 is 0
        {"x^((0,1+0,2)*10)", 2, 8},      // 3.0000000000000004
        {"x^((0,7-0,1)*10)", 2, 64},     // 5.999999999999999 in the interval evaluator
        {"x^(1/2)", 4, 1},               // not an integer: truncated
        {"x^2,9", 2, 4},
        {"x^(0-1,5)", 2, 0.5},
        {"x^(3-1e-15)", 2, 8},           // within 4 * 2^-52 * 3 of 3
        {"x^(3-1e-14)", 2, 4},           // farther: truncated
    };
    for (const auto& c : cases) {
        const expression e(c.text);
        EXPECT_EQ(value_at(e, c.x, 0), c.value) << c.text;
        // A point interval puts both evaluators on the same input, so they must agree on the
        // exponent even where their quotients differ in the last digit.
        const interval r = enclose(e, interval(c.x, c.x), interval(0.0, 0.0));
        EXPECT_EQ(lower(r), c.value) << c.text;
    }
    // An exponent with a variable is still truncated: x^x over [1.7, 3] uses 1.
    const interval r = enclose(expression("x^x"), interval(1.7, 3), interval(0.0, 0.0));
    EXPECT_EQ(lower(r), 1.7);
    EXPECT_EQ(upper(r), 3);

    EXPECT_EQ(integer_up_to_rounding(0.9999999999999999), 1);
    EXPECT_EQ(integer_up_to_rounding(-2.0000000000000004), -2);
    EXPECT_EQ(integer_up_to_rounding(1e-17), 0);
    // The refused values are one halfway between integers, one far beyond the range of int, and
    // one that is no number at all.
    EXPECT_FALSE(integer_up_to_rounding(0.5));
    EXPECT_FALSE(integer_up_to_rounding(1e60));
    EXPECT_FALSE(integer_up_to_rounding(std::numeric_limits<double>::quiet_NaN()));
    // Both texts have six nodes, so 5 is the root. They differ in node 1, a constant in the first
    // and y in the second, and that one leaf changes the answer for the whole tree.
    EXPECT_TRUE(holds_no_variable(expression("(1+2)*sin(3)").nodes, 5));
    EXPECT_FALSE(holds_no_variable(expression("(1+y)*sin(3)").nodes, 5));
}

TEST(Evaluate, ExpressionWithoutNodes) {
    const expression e("");
    ASSERT_TRUE(e.nodes.empty());
    // With nothing to evaluate, the interval evaluator returns an empty interval and the real one
    // returns NaN. Neither throws.
    EXPECT_EQ(enclose(e, interval(1.0, 2.0), zero_point).empty, 1);
    EXPECT_TRUE(std::isnan(value_at(e, 1.0, 2.0)));
}

TEST(Evaluate, OnlyNodesReachableFromTheStartAreEvaluated) {
    // Node 2 divides by zero and is bypassed, as simplification leaves nodes.
    std::vector<Node> nodes(4);
    // The array holds 1, 0, the quotient 1/0 and the negation of node 0. Starting at node 3
    // touches nodes 3 and 0, so the quotient in between must not be computed.
    nodes[0].kind = kind::Constant;
    nodes[0].value = 1.0;
    nodes[1].kind = kind::Constant;
    nodes[1].value = 0.0;
    nodes[2].kind = kind::Divide;
    nodes[2].left = 0;
    nodes[2].right = 1;
    nodes[3].kind = kind::Negate;
    nodes[3].left = 0;
    for (int i = 0; i < 4; ++i) nodes[static_cast<std::size_t>(i)].index = i;

    clear_fp_faults();
    double v = value_at_node(nodes, 3, 0.0, 0.0);
    // Compilers may move or drop floating-point work around a read of the status flags, so the
    // value is passed through the barrier before the flags are looked at.
    fp_barrier(v);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(raised_fp_fault_name(), nullptr);

    // Starting elsewhere evaluates that subtree.
    clear_fp_faults();
    double q = value_at_node(nodes, 2, 0.0, 0.0);
    fp_barrier(q);
    EXPECT_TRUE(std::isinf(q));
    // Starting at the quotient proves that the fault can be seen at all. Without this, the check
    // for no fault above would prove little.
    EXPECT_STREQ(raised_fp_fault_name(), "division by zero");
    clear_fp_faults();
    EXPECT_TRUE(has_bounds(enclose_node(nodes, 1, zero_point, zero_point), 0, 0));
}

TEST(Evaluate, SharedSubtreesGiveEveryParentTheSameValue) {
    // (x+1) * (x+1) with one shared sum.
    std::vector<Node> nodes(4);
    nodes[0].kind = kind::Variable;
    // Setting the first character is enough to form the name x, since the rest of a new node's
    // name is zero.
    nodes[0].name[0] = 'x';
    nodes[1].kind = kind::Constant;
    nodes[1].value = 1.0;
    nodes[2].kind = kind::Add;
    nodes[2].left = 0;
    nodes[2].right = 1;
    nodes[3].kind = kind::Multiply;
    nodes[3].left = 2;
    nodes[3].right = 2;
    for (int i = 0; i < 4; ++i) nodes[static_cast<std::size_t>(i)].index = i;
    // With x = 2 the sum is 3 and the product 9. In the next line [0, 1] becomes [1, 2] and then
    // [1, 4].
    EXPECT_EQ(value_at_node(nodes, 3, 2.0, 0.0), 9.0);
    EXPECT_TRUE(has_bounds(enclose_node(nodes, 3, interval(0.0, 1.0), zero_point), 1, 4));

    // A shared quotient by zero, far below its second parent: every parent
    // sees the infinity, and the fault is raised.
    nodes[1].value = 0.0;
    // The same array is reused: node 2 becomes x/0, which is +inf for x = 2, and node 3 becomes
    // its negation. Node 3 keeps its right child from when it was a product, which must not matter
    // for a unary kind.
    nodes[2].kind = kind::Divide;
    nodes[3].kind = kind::Negate;
    nodes[3].left = 2;
    Node sum;
    sum.kind = kind::Add;
    sum.index = 4;
    // The new root takes the negated quotient on the left and the quotient itself on the right, so
    // the shared node is reached by two paths of different length.
    sum.left = 3;
    sum.right = 2;
    nodes.push_back(sum);
    clear_fp_faults();
    double v = value_at_node(nodes, 4, 2.0, 0.0);
    fp_barrier(v);
    EXPECT_TRUE(std::isnan(v));  // -inf + inf
    EXPECT_STREQ(raised_fp_fault_name(), "division by zero");
    clear_fp_faults();
}

TEST(Evaluate, MalformedNodeArraysAreRefused) {
    std::vector<Node> self_loop(1);
    self_loop[0].kind = kind::Negate;
    // The node is its own child, since 0 is also its index. Evaluating it must end in an exception
    // and not in endless repetition.
    self_loop[0].left = 0;
    EXPECT_THROW(value_at_node(self_loop, 0, 0, 0), std::invalid_argument);

    std::vector<Node> unknown(1);  // kind 0
    EXPECT_THROW(enclose_node(unknown, 0, zero_point, zero_point), std::invalid_argument);

    // The right child of the sum is never set and keeps its default, which a binary node must not
    // have.
    std::vector<Node> missing_right(2);
    missing_right[0].kind = kind::Constant;
    missing_right[1].kind = kind::Add;
    missing_right[1].left = 0;
    EXPECT_THROW(value_at_node(missing_right, 1, 0, 0), std::invalid_argument);

    const expression ok("x");
    // The array has one node, so index 1 is just past its end. Both bad starting points must be
    // refused before a node is read.
    EXPECT_THROW(value_at_node(ok.nodes, 1, 0, 0), std::invalid_argument);
    EXPECT_THROW(value_at_node(ok.nodes, -1, 0, 0), std::invalid_argument);
}

// x, then two broken nodes, then parents that reach them or not.
std::vector<Node> with_broken_nodes() {
    std::vector<Node> nodes(6);
    nodes[0].kind = kind::Variable;
    nodes[0].name[0] = 'x';
    nodes[1].kind = kind::Negate;
    nodes[1].left = 1;   // its own child
    nodes[2].kind = 'q';  // no such kind
    nodes[3].kind = kind::Add;  // reaches both, the left one first
    nodes[3].left = 1;
    nodes[3].right = 2;
    nodes[4].kind = kind::Add;  // reaches only the unknown kind
    nodes[4].left = 0;
    nodes[4].right = 2;
    nodes[5].kind = kind::Sqrt;  // reaches neither
    nodes[5].left = 0;
    for (int i = 0; i < 6; ++i) nodes[static_cast<std::size_t>(i)].index = i;
    return nodes;
}

TEST(Evaluate, OnlyReachableNodesAreCheckedAndTheFirstOnTheWayIsNamed) {
    const std::vector<Node> nodes = with_broken_nodes();
    // Nodes 5 and 0 are the ones this start reaches, so the broken nodes between them are neither
    // evaluated nor checked.
    EXPECT_EQ(value_at_node(nodes, 5, 4.0, 0.0), 2.0);
    EXPECT_TRUE(has_bounds(enclose_node(nodes, 5, interval(1.0, 4.0), zero_point), -2, 2));

    struct refusal_case {
        int start;
        const char* message;
    };
    // Start 3 can reach two broken nodes, and the message must name node 1 because the left child
    // is visited first. Start 6 equals the number of nodes, so it is refused as a position and not
    // for its contents.
    const refusal_case cases[] = {
        {3, "expression node 1 of 6: child index out of range"},
        {4, "expression node 2 of 6: unknown node kind"},
        {1, "expression node 1 of 6: child index out of range"},
        {6, "expression node 6 of 6: no such node"},
    };
    for (const auto& c : cases) {
        // Both evaluators must refuse with the same words.
        for (int evaluator = 0; evaluator < 2; ++evaluator) {
            try {
                if (evaluator == 0)
                    value_at_node(nodes, c.start, 1.0, 0.0);
                else
                    enclose_node(nodes, c.start, zero_point, zero_point);
                // Reached only if nothing was thrown. An exception of another type is not caught
                // here and fails the test too.
                ADD_FAILURE() << "start " << c.start << " was not refused";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), c.message) << "start " << c.start;
            }
        }
    }
}

// Short trees are worked out in the caller's frame and long ones on the heap:
// chains of negations of x either side of any such limit.
TEST(Evaluate, ShortAndLongChains) {
    // The lengths lie just below, at and just above 64, 256 and 512, with one far beyond, so a
    // mistake at such a switch-over shows as a wrong value.
    for (const int length : {1, 2, 63, 64, 65, 255, 256, 257, 511, 512, 513, 4097}) {
        std::vector<Node> chain(static_cast<std::size_t>(length));
        chain[0].kind = kind::Variable;
        chain[0].name[0] = 'x';
        // Node i negates node i-1, so the value at any start is x negated that many times.
        for (int i = 1; i < length; ++i) {
            chain[static_cast<std::size_t>(i)].kind = kind::Negate;
            chain[static_cast<std::size_t>(i)].index = i;
            chain[static_cast<std::size_t>(i)].left = i - 1;
        }
        // Starting in the middle leaves the upper part of the array unused, so the result must
        // depend on the start and not on the array's length.
        for (const int start : {length - 1, length / 2}) {
            // An odd number of negations turns 3 into -3 and [1, 2] into [-2, -1], with the bounds
            // changing places.
            const bool odd = start % 2 == 1;
            EXPECT_EQ(value_at_node(chain, start, 3.0, 0.0), odd ? -3.0 : 3.0) << length << " from " << start;
            EXPECT_TRUE(has_bounds(enclose_node(chain, start, interval(1.0, 2.0), zero_point), odd ? -2 : 1,
                                   odd ? -1 : 2))
                << length << " from " << start;
        }
    }
}

// When both operands of a sum or a product are NaN, the result is the left
// one's NaN, whatever order the compiler would prefer.
TEST(Evaluate, NaNOfTheLeftOperand) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const char* text : {"x+y", "x*y"}) {
        const expression e(text);
        // NaN is unequal even to itself, so the sign bit is what tells which operand came through.
        EXPECT_FALSE(std::signbit(value_at(e, nan, -nan))) << text;
        EXPECT_TRUE(std::signbit(value_at(e, -nan, nan))) << text;
    }
}

// A 200,001-character sum is a left-deep tree 100,000 operators deep.
TEST(Evaluate, DeepTreesNeedNoNativeStack) {
    const std::string text = "x" + repeated("+x", 100000);
    ASSERT_EQ(text.size(), 200001u);
    // Sums group to the left, so each one is finished before the next "+x" is read and the parser
    // stack stays short, far from its limit of 200 entries. The 100,001 variables and 100,000 sums
    // make 200,001 nodes.
    const expression e(text);
    ASSERT_TRUE(e.diagnostics.empty());
    ASSERT_EQ(e.nodes.size(), 200001u);
    EXPECT_EQ(value_at(e, 1.0, 0.0), 100001.0);
    EXPECT_TRUE(has_bounds(enclose(e, interval(1.0, 2.0), zero_point), 100001, 200002));

    // A right-deep chain of a million negations, built by hand.
    std::vector<Node> chain(1000001);
    chain[0].kind = kind::Variable;
    chain[0].name[0] = 'x';
    for (std::size_t i = 1; i < chain.size(); ++i) {
        chain[i].kind = kind::Negate;
        chain[i].index = static_cast<int>(i);
        chain[i].left = static_cast<int>(i) - 1;
    }
    // A million negations cancel out, while one fewer leaves the sign reversed.
    EXPECT_EQ(value_at_node(chain, 1000000, 3.0, 0.0), 3.0);
    EXPECT_EQ(value_at_node(chain, 999999, 3.0, 0.0), -3.0);
    EXPECT_TRUE(has_bounds(enclose_node(chain, 1000000, interval(1.0, 2.0), zero_point), 1, 2));
}

TEST(Evaluate, ConcurrentEvaluationOfOneExpression) {
    const expression e("x*cos(x)*(1-y)-y*(sin(x)+1)");
    const interval x(0.5, 0.75), y(-0.25, 0.5);
    const interval expected = enclose(e, x, y);
    // Computed once before the threads start. They repeat the same calculation on the same inputs,
    // so exact equality can be asked for.
    const double expected_value = value_at(e, 0.6, 0.1);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 2000; ++round) {
                // All threads read the same expression, so evaluating it must not change it or
                // keep scratch data that another thread could overwrite.
                if (!identical(enclose(e, x, y), expected) || value_at(e, 0.6, 0.1) != expected_value)
                    ++mismatches[static_cast<std::size_t>(k)];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

// A table evaluated as one program gives enclose()'s values bit for bit, and
// its flags while every earlier value of the same arguments raised none; the
// arguments come back (x with every y), so remembered sines are read too.
TEST(EnclosureProgram, ValuesAndFlagsAreThoseOfEnclose) {
    std::vector<expression> table;
    // Several texts contain the same parts, such as x+y and its sine, some of them written with
    // extra parentheses that make no nodes. Others are chosen to raise faults for some arguments,
    // for instance 1/x at zero.
    for (const char* text : {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "((-(sin(x))))+((-(sin((x)+(y)))))",
                             "-(sin(x+y))", "cos(x+y)*1", "x^2+x^(1+1)+x^y", "1/x+ln(x)", "sqrt(x-y)*tan(y)",
                             "exp(x*x)*1e300", "t*x+sinh(y)/cosh(x)", "atan(x)-sqr(y)", "2", "x"})
        table.emplace_back(text);
    table.emplace_back();  // no nodes: an empty interval
    const enclosure_program program(table);
    ASSERT_TRUE(program.usable());
    std::size_t reachable = 0;
    // Every node of a successfully parsed text hangs below its root, so the node counts can simply
    // be added up.
    for (const expression& e : table) reachable += e.nodes.size();
    EXPECT_LT(program.operations(), reachable);  // shared subtrees are one operation

    interval degenerate(0.5, 0.75);  // bounds equal but still proper, as bisection can leave them
    degenerate.hi = 0.5;
    interval nothing(1.0, 2.0);
    nothing.empty = 1;
    // The nine values are used for both x and y, giving 81 pairs. Both zeros are present because
    // their signs must survive. The square of 1e200 lies beyond the largest double, and negative
    // values fall outside the domain of the logarithm.
    const interval arguments[] = {interval(0.3),        interval(-0.25, 0.5), interval(0.0, 0.0),  interval(-0.0), degenerate,
                                  interval(1e200, 2e200), interval(-3.0, -1.0), interval(2.0, 30.0), nothing};
    // One state serves all pairs, so a value kept from earlier arguments and wrongly reused would
    // show up as a difference.
    enclosure_state state(program);
    for (const interval& x : arguments) {
        for (const interval& y : arguments) {
            // Sets the arguments for the calls of value() that follow.
            state.start(x, y);
            // The state keeps what it has computed, so a sub-expression that raised a fault once
            // is later read back without raising it again, whereas enclose() computes it anew and
            // raises it each time. The flags are therefore comparable up to and including the
            // first expression with a fault.
            bool clean_so_far = true;
            for (std::size_t k = 0; k < table.size(); ++k) {
                clear_fp_faults();
                // The flags are read straight after this call and cleared again, so that a fault
                // of the program is not counted against enclose() below.
                const interval p = state.value(k);
                const char* p_fault = raised_fp_fault_name();
                clear_fp_faults();
                const interval e = enclose(table[k], x, y);
                const char* e_fault = raised_fp_fault_name();
                clear_fp_faults();
                // Bit for bit: sin(-0) is -0 where sin(0) is 0, which identical() does not tell apart.
                EXPECT_TRUE(identical(p, e) && std::signbit(p.lo) == std::signbit(e.lo))
                    << table[k].text << " at x = [" << x.lo << ", " << x.hi << "]";
                if (clean_so_far) {
                    // Compares whether a fault was raised, not which one.
                    EXPECT_EQ(p_fault == nullptr, e_fault == nullptr) << table[k].text;
                }
                // Set after the comparison, so the first expression that raises a fault is still
                // compared itself.
                if (e_fault) clean_so_far = false;
            }
            // The same value again from what the state keeps.
            EXPECT_TRUE(identical(state.value(0), enclose(table[0], x, y)));
            clear_fp_faults();
        }
    }
}

TEST(EnclosureProgram, MalformedTablesAreNotUsable) {
    std::vector<expression> table(1);
    table[0].nodes.resize(1);
    table[0].nodes[0].kind = kind::Negate;
    table[0].nodes[0].left = 0;
    // The evaluators throw for such a node, but the program is still constructed and says through
    // usable() that it must not be run. The first table has a node that is its own child, the
    // second an unknown kind.
    EXPECT_FALSE(enclosure_program(table).usable());
    table[0].nodes[0].kind = 0;
    EXPECT_FALSE(enclosure_program(table).usable());
    // A well-formed table must be accepted, or the two checks above would also pass for a program
    // that is never usable.
    EXPECT_TRUE(enclosure_program({expression("x+y")}).usable());
}

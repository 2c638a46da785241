// The certified method: rigorous evaluation of whole expression trees and of
// the Jacobian entries against MPFR, the literals' enclosures, the refusals,
// and degree maps checked against exact counts of preimages.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "interval/rigorous/rigorous.h"
#include "degree/certified/certified.h"
#include "degree/certified/certified_paving.h"
#include "app/inputs.h"
#include "paving/run.h"
#include "paving/state.h"
#include "tests/exact_real.h"

namespace quorvane {
namespace {

// ---- MPFR at high precision ---------------------------------------------------------


// The literal that starts at `position` in text, as MPFR reads it ("," -> ".").
void read_literal(const std::string& text, std::int32_t position, mpfr_t out) {
    std::string s;
    for (std::size_t i = static_cast<std::size_t>(position); i < text.size(); ++i) {
        const char c = text[i];
        const bool sign_of_exponent = (c == '+' || c == '-') && !s.empty() && (s.back() == 'e' || s.back() == 'E');
        if (std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == 'e' || c == 'E' || sign_of_exponent)
            s += c == ',' ? '.' : c;
        else
            break;
    }
    mpfr_set_str(out, s.c_str(), 10, MPFR_RNDN);
}

// Exact value (to 600 bits) of node i of e at (x, y); NaN where undefined.
// Literals are read from e's text, so their exact decimal value is used;
// constants made by rules (position -1) are their doubles, which are exact.
void exact_value(const expression& e, const std::vector<Node>& nodes, int i, const mpfr_t x, const mpfr_t y,
                 mpfr_t out) {
    const Node& n = nodes[static_cast<std::size_t>(i)];
    big l, r;
    if (n.left >= 0) exact_value(e, nodes, n.left, x, y, l.v);
    if (n.right >= 0) exact_value(e, nodes, n.right, x, y, r.v);
    // Undefined below is undefined here: MPFR's pow would make NaN^0 one.
    if ((n.left >= 0 && mpfr_nan_p(l.v)) || (n.right >= 0 && mpfr_nan_p(r.v))) {
        mpfr_set_nan(out);
        return;
    }
    switch (n.kind) {
    case kind::Constant:
        if (n.position >= 0 && n.rounding != 0)
            read_literal(e.text, n.position, out);
        else
            mpfr_set_d(out, n.value, MPFR_RNDN);
        break;
    case kind::Variable: mpfr_set(out, std::string(n.name) == "x" ? x : y, MPFR_RNDN); break;
    case kind::Add: mpfr_add(out, l.v, r.v, MPFR_RNDN); break;
    case kind::Subtract: mpfr_sub(out, l.v, r.v, MPFR_RNDN); break;
    case kind::Multiply: mpfr_mul(out, l.v, r.v, MPFR_RNDN); break;
    case kind::Divide:
        if (mpfr_zero_p(r.v)) mpfr_set_nan(out); else mpfr_div(out, l.v, r.v, MPFR_RNDN);
        break;
    case kind::Power: {
        const long k = mpfr_get_si(r.v, MPFR_RNDZ);
        if (mpfr_zero_p(l.v) && k < 0) mpfr_set_nan(out); else mpfr_pow_si(out, l.v, k, MPFR_RNDN);
        break;
    }
    case kind::Negate: mpfr_neg(out, l.v, MPFR_RNDN); break;
    case kind::Sin: mpfr_sin(out, l.v, MPFR_RNDN); break;
    case kind::Cos: mpfr_cos(out, l.v, MPFR_RNDN); break;
    case kind::Tan: mpfr_tan(out, l.v, MPFR_RNDN); break;
    case kind::Arctan: mpfr_atan(out, l.v, MPFR_RNDN); break;
    case kind::Sinh: mpfr_sinh(out, l.v, MPFR_RNDN); break;
    case kind::Cosh: mpfr_cosh(out, l.v, MPFR_RNDN); break;
    case kind::Exp: mpfr_exp(out, l.v, MPFR_RNDN); break;
    case kind::Ln:
        if (mpfr_sgn(l.v) <= 0) mpfr_set_nan(out); else mpfr_log(out, l.v, MPFR_RNDN);
        break;
    case kind::Sqrt:
        if (mpfr_sgn(l.v) < 0) mpfr_set_nan(out); else mpfr_sqrt(out, l.v, MPFR_RNDN);
        break;
    case kind::Square: mpfr_sqr(out, l.v, MPFR_RNDN); break;
    default: mpfr_set_nan(out);
    }
}

void exact_value(const expression& e, const mpfr_t x, const mpfr_t y, mpfr_t out) {
    exact_value(e, e.nodes, static_cast<int>(e.nodes.size()) - 1, x, y, out);
}

// v lies in [lo, hi] (an infinite bound holds anything beyond it).
bool inside(const mpfr_t v, const rinterval& r) {
    return !r_is_empty(r) && mpfr_cmp_d(v, r.lo) >= 0 && mpfr_cmp_d(v, r.hi) <= 0;
}

// ---- Random expressions and boxes -------------------------------------------------

class random_expressions {
public:
    explicit random_expressions(unsigned seed) : rng_(seed) {}

    std::string make(int depth) {
        if (depth == 0 || pick(4) == 0) return leaf();
        switch (pick(10)) {
        case 0: return "(" + make(depth - 1) + ")+(" + make(depth - 1) + ")";
        case 1: return "(" + make(depth - 1) + ")-(" + make(depth - 1) + ")";
        case 2: return "(" + make(depth - 1) + ")*(" + make(depth - 1) + ")";
        case 3: return "(" + make(depth - 1) + ")/(" + make(depth - 1) + ")";
        case 4: return "(" + make(depth - 1) + ")^" + std::to_string(pick(7) - 2);
        case 5: return "-(" + make(depth - 1) + ")";
        default: {
            static const char* const functions[] = {"sin", "cos", "tan", "atan", "sinh", "cosh",
                                                    "exp", "ln",  "sqrt", "sqr", "Sin", "COS"};
            return std::string(functions[pick(12)]) + "(" + make(depth - 1) + ")";
        }
        }
    }

    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

private:
    std::string leaf() {
        static const char* const leaves[] = {"x", "y", "x", "y", "2", "0,1", "3,7", "1e-3", "0,3333333333333333333",
                                             "1,00000000000000001", "123456789012345678", "1e-400", "7e22", "1,5"};
        return leaves[pick(14)];
    }
    std::mt19937 rng_;
};

// Boxes of the kinds where enclosures go wrong: wide, narrow, points, near 0,
// near multiples of pi/2, near 1e6 and 1e15.
rinterval random_component(random_expressions& r) {
    const double centres[] = {0.0, 1.5707963267948966, 3.141592653589793, -4.71238898038469, 1e6, 1e15, 0.7, -2.0};
    const double c = centres[r.pick(8)] * (1 + r.uniform(-1e-9, 1e-9)) + r.uniform(-1, 1) * (r.pick(2) ? 1e-12 : 0.5);
    const double widths[] = {0.0, 1e-12, 1e-6, 0.01, 1.0, 4.0};
    const double w = widths[r.pick(6)] * std::fmax(1.0, std::fabs(c) * (r.pick(2) ? 1e-15 : 0));
    return r_hull(c, c + w);
}

// Checks that every sample point's exact value lies in the enclosure, and that
// a point where the expression is undefined is reported by `defined`.
void check_containment(const expression& e, const rinterval& bx, const rinterval& by, const rinterval& enclosure,
                       random_expressions& r, const std::string& what) {
    big x, y, v;
    for (int s = 0; s < 6; ++s) {
        const double px = s == 0 ? bx.lo : s == 1 ? bx.hi : bx.lo + (bx.hi - bx.lo) * r.uniform(0, 1);
        const double py = s == 0 ? by.lo : s == 1 ? by.hi : by.lo + (by.hi - by.lo) * r.uniform(0, 1);
        mpfr_set_d(x.v, std::fmin(std::fmax(px, bx.lo), bx.hi), MPFR_RNDN);
        mpfr_set_d(y.v, std::fmin(std::fmax(py, by.lo), by.hi), MPFR_RNDN);
        mpfr_clear_flags();
        exact_value(e, x.v, y.v, v.v);
        // Beyond MPFR's exponent range (exp of 1e15): no exact value to compare.
        if (mpfr_overflow_p() || mpfr_underflow_p()) continue;
        if (mpfr_nan_p(v.v)) {
            EXPECT_FALSE(enclosure.defined) << what << " is undefined at a point of the box";
            continue;
        }
        EXPECT_TRUE(inside(v.v, enclosure))
            << what << " at (" << mpfr_get_d(x.v, MPFR_RNDN) << ", " << mpfr_get_d(y.v, MPFR_RNDN) << ") = "
            << mpfr_get_d(v.v, MPFR_RNDN) << " outside [" << enclosure.lo << ", " << enclosure.hi << "]";
    }
}

TEST(CertifiedEvaluation, RandomExpressionsOverRandomBoxesHoldTheExactValues) {
    random_expressions r(20261217);
    for (int k = 0; k < 400; ++k) {
        const expression e(r.make(4));
        ASSERT_TRUE(e.diagnostics.empty()) << e.text;
        for (int b = 0; b < 4; ++b) {
            const rinterval bx = random_component(r), by = random_component(r);
            check_containment(e, bx, by, enclose_rigorous(e, bx, by), r, e.text);
        }
    }
}

// The split enclosure holds every exact value too (in one of its parts), and
// lies within the rigorous enclosure: it may only leave values out.
TEST(CertifiedEvaluation, SplitEnclosuresHoldTheExactValuesWithinTheRigorousOnes) {
    random_expressions r(20261218);
    int split = 0;
    for (int k = 0; k < 400; ++k) {
        const expression e(r.make(4));
        for (int b = 0; b < 4; ++b) {
            const rinterval bx = random_component(r), by = random_component(r);
            const rsplit s = enclose_split(e, bx, by);
            const rinterval whole = enclose_rigorous(e, bx, by);
            check_containment(e, bx, by, s_hull(s), r, e.text + " (hull of the split enclosure)");
            EXPECT_TRUE(r_subset(s_hull(s), whole) || (whole.lo == -INFINITY && whole.hi == INFINITY)) << e.text;
            EXPECT_EQ(s.defined, whole.defined) << e.text;
            if (s.count == 2) {
                ++split;
                ASSERT_LT(s.parts[0].hi, s.parts[1].lo) << e.text;
                // A value in the gap is one the expression does not take.
                big x, y, v;
                for (int p = 0; p < 6; ++p) {
                    mpfr_set_d(x.v, bx.lo + (bx.hi - bx.lo) * r.uniform(0, 1), MPFR_RNDN);
                    mpfr_set_d(y.v, by.lo + (by.hi - by.lo) * r.uniform(0, 1), MPFR_RNDN);
                    mpfr_clear_flags();
                    exact_value(e, x.v, y.v, v.v);
                    if (mpfr_nan_p(v.v) || mpfr_overflow_p() || mpfr_underflow_p()) continue;
                    EXPECT_TRUE(inside(v.v, s.parts[0]) || inside(v.v, s.parts[1]))
                        << e.text << " = " << mpfr_get_d(v.v, MPFR_RNDN) << " falls in the gap (" << s.parts[0].hi
                        << ", " << s.parts[1].lo << ")";
                }
            }
        }
    }
    EXPECT_GT(split, 20);  // the random boxes meet poles and zeros of divisors
}

// Where the split enclosure keeps a gap: the two sides of a pole of tan, of a
// division by an interval holding 0, and what survives further operations.
TEST(CertifiedEvaluation, SplitEnclosuresKeepTheGapAroundPolesAndZeroDivisors) {
    struct case_ {
        const char* f;
        rinterval x;
        rinterval not_taken;  // values in the gap
    };
    const case_ cases[] = {
        {"tan(x)", r_hull(1.5, 1.65), r_hull(-12.0, 14.0)},
        {"tan(3*x)", r_hull(0.5, 0.55), r_hull(-8.0, 2.0)},
        {"1/x", r_hull(-1.0, 2.0), r_hull(-0.99, 0.49)},
        {"2+1/(x*x-1)", r_hull(0.9, 1.1), r_hull(-2.0, 6.0)},
        {"sqr(1/x)", r_hull(-0.5, 0.25), r_hull(-1.0, 3.9)},
        {"x^(-1)", r_hull(-2.0, 1.0), r_hull(-0.4, 0.9)},
    };
    for (const case_& c : cases) {
        const expression e(c.f);
        const rsplit s = enclose_split(e, c.x, r_point(0.0));
        EXPECT_FALSE(s_meets(s, c.not_taken)) << c.f << ": parts " << s.count << " [" << s.parts[0].lo << ", "
                                               << s.parts[0].hi << "] [" << s.parts[1].lo << ", " << s.parts[1].hi
                                               << "]";
        EXPECT_TRUE(s_meets(s, r_hull(c.not_taken.lo - 10, c.not_taken.hi + 10))) << c.f;
        EXPECT_FALSE(s.defined) << c.f;
    }
}

bool same_bits(const rinterval& a, const rinterval& b) {
    return std::memcmp(&a.lo, &b.lo, sizeof a.lo) == 0 && std::memcmp(&a.hi, &b.hi, sizeof a.hi) == 0 &&
           a.defined == b.defined;
}

// The rigorous program of a certified table gives each entry bit for bit what
// the entry's own walk gives, whatever order entries and boxes are asked in:
// boxes come back after others (the kept values of earlier boxes), boxes
// differ in one coordinate or in the sign of a zero only (what tells kept
// values apart), and sin, cos, ... of one argument are asked by different
// entries (the remembered results). The values hold the exact ones (MPFR).
TEST(CertifiedEvaluation, ProgramOfTheTableAgreesBitForBitWithEachEntrysWalk) {
    random_expressions r(11);
    int compared = 0;
    for (int k = 0; k < 120; ++k) {
        // Functions that share subtrees with each other and with their derivatives.
        const std::string common = r.make(2);
        const std::vector<expression> functions{expression("(" + common + ")*(" + r.make(2) + ")"),
                                                expression(r.make(2) + "-(" + common + ")")};
        const int dimension = k % 3 == 0 ? 1 : 2;
        const certified_table t = make_certified_table(functions, dimension);
        ASSERT_TRUE(t.program && t.program->usable());
        ASSERT_EQ(t.program->expressions(), t.entries.size());
        rigorous_state state(*t.program);
        std::vector<std::pair<rinterval, rinterval>> boxes;
        for (int b = 0; b < 24; ++b) {
            std::pair<rinterval, rinterval> box;
            const int how = b == 0 ? 0 : r.pick(5);
            if (how == 0) {
                box = {random_component(r), random_component(r)};
            } else if (how == 1) {  // an earlier box again
                box = boxes[static_cast<std::size_t>(r.pick(static_cast<int>(boxes.size())))];
            } else if (how == 2) {  // an earlier box with another y
                box = {boxes[static_cast<std::size_t>(r.pick(static_cast<int>(boxes.size())))].first, random_component(r)};
            } else if (how == 3) {  // its midpoint
                const auto& e = boxes[static_cast<std::size_t>(r.pick(static_cast<int>(boxes.size())))];
                box = {r_point(r_mid(e.first)), r_point(r_mid(e.second))};
            } else {  // zeros of either sign
                box = {r_point(r.pick(2) ? 0.0 : -0.0), r_hull(r.pick(2) ? 0.0 : -0.0, 0.0)};
            }
            boxes.push_back(box);
            const rinterval y = dimension == 1 ? r_point(0.0) : box.second;
            // A run of consecutive entries in one call (as the tests ask for
            // the Jacobian), then a few entries one by one, in a random
            // order, some twice.
            {
                const std::size_t first = static_cast<std::size_t>(r.pick(static_cast<int>(t.entries.size())));
                const std::size_t count =
                    1 + static_cast<std::size_t>(r.pick(static_cast<int>(t.entries.size() - first)));
                std::vector<rinterval> got(count);
                state.values(first, count, box.first, y, got.data());
                for (std::size_t i = 0; i < count; ++i) {
                    ++compared;
                    ASSERT_TRUE(same_bits(got[i], enclose_rigorous(t.entries[first + i], box.first, y)))
                        << "entry " << first + i << " asked with " << count << " from " << first;
                }
            }
            for (int q = 0; q < 6; ++q) {
                const std::size_t entry = static_cast<std::size_t>(r.pick(static_cast<int>(t.entries.size())));
                const rinterval want = enclose_rigorous(t.entries[entry], box.first, y);
                const rinterval got = state.value(entry, box.first, y);
                ++compared;
                ASSERT_TRUE(same_bits(got, want))
                    << "entry " << entry << " of " << functions[0].text << " | " << functions[1].text << ": ["
                    << got.lo << ", " << got.hi << "] " << got.defined << " against [" << want.lo << ", " << want.hi
                    << "] " << want.defined;
                if (entry < static_cast<std::size_t>(dimension) && q == 0)
                    check_containment(t.entries[entry], box.first, y, got, r, t.entries[entry].text);
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// A test remembers, per thread, whether f is one-to-one on its last boxes:
// the answer is the table's. Tables made one after the other (here at the
// same address, in turn) must not see each other's answers: (x, y) is
// one-to-one on the piece, (x^2, y) is not, and its degree there is not
// constant (x0 = 0 has one preimage, the others two).
TEST(CertifiedDegree, WhatATestRemembersBelongsToItsTable) {
    const box domain = make_box(interval(-1, 1), interval(-1, 1));
    const box piece = make_box(interval(-0.5, 0.5), interval(-0.25, 0.25));
    for (int round = 0; round < 3; ++round)
        for (const char* f1 : {"x", "x^2"}) {
            const certified_table t = make_certified_table({expression(f1), expression("y")}, 2);
            EXPECT_EQ(certified_degree_2d(t, domain, piece, 0.5), std::string(f1) == "x" ? 1 : -1) << f1;
        }
}

TEST(CertifiedEvaluation, ProgramOfAMalformedTableIsNotUsable) {
    expression bad("x+y");
    bad.nodes.back().left = static_cast<std::int32_t>(bad.nodes.size());  // a child after its parent
    EXPECT_FALSE(rigorous_program({expression("x"), bad}).usable());
    const rigorous_program empty_entry({expression("sin(x)"), expression()});
    ASSERT_TRUE(empty_entry.usable());
    rigorous_state state(empty_entry);
    EXPECT_TRUE(r_is_empty(state.value(1, r_point(1.0), r_point(0.0))));
    EXPECT_TRUE(same_bits(state.value(0, r_hull(1.0, 2.0), r_point(0.0)),
                          enclose_rigorous(expression("sin(x)"), r_hull(1.0, 2.0), r_point(0.0))));
}

// The Jacobian entries of the certified table (derived, simplified when that
// is exact) against central differences of the exact function: an unsound
// derivative rule or simplification would show here.
TEST(CertifiedEvaluation, JacobianEntriesHoldTheExactDerivatives) {
    random_expressions r(7);
    big x, y, xp, xm, fp, fm, d, h;
    mpfr_set_d(h.v, 0x1p-150, MPFR_RNDN);
    int checked = 0;
    for (int k = 0; k < 150; ++k) {
        std::vector<expression> table{expression(r.make(3)), expression(r.make(3))};
        const certified_table t = make_certified_table(table, 2);
        ASSERT_EQ(t.entries.size(), 12u);
        for (int s = 0; s < 4; ++s) {
            const double px = r.uniform(-2, 2), py = r.uniform(-2, 2);
            const rinterval bx = r_hull(px, px + 1e-3), by = r_hull(py, py + 1e-3);
            for (int entry = 2; entry < 6; ++entry) {
                const expression& f = t.entries[static_cast<std::size_t>((entry - 2) / 2)];
                const bool by_x = entry % 2 == 0;
                const rinterval enclosure = enclose_rigorous(t.entries[static_cast<std::size_t>(entry)], bx, by);
                if (!enclosure.defined) continue;
                // A point inside the box, and f on both sides of it.
                mpfr_set_d(x.v, px + 5e-4, MPFR_RNDN);
                mpfr_set_d(y.v, py + 5e-4, MPFR_RNDN);
                mpfr_set(xp.v, by_x ? x.v : y.v, MPFR_RNDN);
                mpfr_add(xp.v, xp.v, h.v, MPFR_RNDN);
                mpfr_sub(xm.v, xp.v, h.v, MPFR_RNDN);
                mpfr_sub(xm.v, xm.v, h.v, MPFR_RNDN);
                mpfr_clear_flags();
                exact_value(f, by_x ? xp.v : x.v, by_x ? y.v : xp.v, fp.v);
                exact_value(f, by_x ? xm.v : x.v, by_x ? y.v : xm.v, fm.v);
                if (mpfr_overflow_p() || !mpfr_number_p(fp.v) || !mpfr_number_p(fm.v)) continue;
                mpfr_sub(d.v, fp.v, fm.v, MPFR_RNDN);
                mpfr_div(d.v, d.v, h.v, MPFR_RNDN);
                mpfr_div_2ui(d.v, d.v, 1, MPFR_RNDN);
                if (!mpfr_number_p(d.v) || std::fabs(mpfr_get_d(d.v, MPFR_RNDN)) > 1e100) continue;
                ++checked;
                EXPECT_TRUE(inside(d.v, enclosure))
                    << "d(" << f.text << ")/d" << (by_x ? 'x' : 'y') << " = " << mpfr_get_d(d.v, MPFR_RNDN)
                    << " outside [" << enclosure.lo << ", " << enclosure.hi << "] near (" << px << ", " << py << ")";
            }
        }
    }
    EXPECT_GT(checked, 300);
}

// ---- Literals -------------------------------------------------------------------------

TEST(CertifiedEvaluation, LiteralsAreEnclosedByTheDoublesAroundThem) {
    const char* const literals[] = {"0,1", "1", "2,5", "1e-400", "0,3333333333333333333", "1,00000000000000001",
                                    "9007199254740993", "123456789012345678901234567890", "4,9e-324", "1e308",
                                    "0,000", "2e-1", "17,25E+2"};
    for (const char* text : literals) {
        const expression e(text);
        ASSERT_EQ(e.nodes.size(), 1u) << text;
        const rinterval got = literal_enclosure(e.nodes[0]);
        const rinterval want = r_from_decimal(text);
        EXPECT_EQ(got.lo, want.lo) << text;
        EXPECT_EQ(got.hi, want.hi) << text;
        // The classic value is unchanged: the double nearest the literal.
        EXPECT_TRUE(e.nodes[0].value == want.lo || e.nodes[0].value == want.hi) << text;
    }
}

// ---- Refusals ---------------------------------------------------------------------------

TEST(CertifiedInputs, RefusesWhatItCannotCertifyNamingFieldAndColumn) {
    struct case_ {
        const char* text;
        const char* message;  // empty: accepted
    };
    const case_ cases[] = {
        {"x^2+y^-1", ""},
        {"x^(1+2)", ""},
        {"x^(2*3)-2^-1", ""},
        {"x^0,5", "F2: the exponent of \"^\" at column 2 is not an integer; the certified method needs an integer constant"},
        {"sin(x)^(0,1*10)", "F2: the exponent of \"^\" at column 7 is not an integer; the certified method needs an integer constant"},
        {"x+x^y", "F2: the exponent of \"^\" at column 4 depends on x or y; the certified method needs an integer constant"},
        {"x*t+1", "F2: unknown name \"t\" at column 3; the certified method knows only x and y"},
        {"xy", "F2: unknown name \"xy\" at column 1; the certified method knows only x and y"},
    };
    for (const case_& c : cases) {
        const auto refused = check_certified_function(c.text, "F2");
        if (std::string(c.message).empty()) {
            EXPECT_FALSE(refused) << c.text << ": " << refused->message;
        } else {
            ASSERT_TRUE(refused) << c.text;
            EXPECT_EQ(refused->message, c.message);
            EXPECT_EQ(refused->field, "F2");
        }
    }
    // A classic run takes them as always; a certified one refuses them first.
    run_settings settings;
    run_inputs inputs;
    inputs.f1 = "x^0,5";
    EXPECT_FALSE(check_run_inputs(settings, inputs));
    settings.method = degree_method::certified;
    const auto refused = check_run_inputs(settings, inputs);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->field, "F1");
}

TEST(CertifiedInputs, SimplificationIsUsedOnlyWhereItIsExact) {
    EXPECT_TRUE(simplification_is_exact(expression("x*1+0*y+2,5")));
    EXPECT_FALSE(simplification_is_exact(expression("x*1,00000000000000001")));
    EXPECT_FALSE(simplification_is_exact(expression("x+1e-400*sin(x)")));
    // Unsimplified, the derivative keeps the rounded literal's true value.
    const certified_table t = make_certified_table({expression("x*1,00000000000000001")}, 1);
    const rinterval d = enclose_rigorous(t.entries[1], r_point(0.5), r_point(0.0));
    EXPECT_GT(d.hi, 1.0);
    EXPECT_LE(d.lo, 1.0);
}

// ---- Degree maps against exact counts of preimages --------------------------------------

class null_canvas : public canvas {
public:
    int client_width() const override { return 400; }
    int client_height() const override { return 100; }
    void rectangle(const pixel_rect&, rgb, rgb, fill_style) override {}
};

struct grey_piece {
    box b;
    int degree;
};

class grey_recorder : public run_observer {
public:
    void painted(plot_id which, const box& b, const pixel_rect&, rgb, int degree) override {
        if (which == plot_id::upper && degree >= 1) pieces.push_back({b, degree});
    }
    std::vector<grey_piece> pieces;
};

std::vector<grey_piece> certified_run(const run_inputs& inputs, int dimension, double precision,
                                      std::size_t* black = nullptr, unsigned threads = 1) {
    solver_state state;
    state.worker_threads = threads;
    run_settings settings;
    settings.dimension = dimension;
    settings.precision = precision;
    settings.method = degree_method::certified;
    EXPECT_FALSE(check_run_inputs(settings, inputs));
    null_canvas upper, lower;
    grey_recorder observer;
    run_targets targets{&upper, &lower, testing::TempDir()};
    start_run(state, settings, inputs, targets, observer);
    if (black) *black = state.black_boxes.size();
    return observer.pieces;
}

// Sample points of a piece's first component: its ends, midpoint and a few more.
std::vector<double> samples(const interval& c, std::mt19937& rng) {
    std::vector<double> s{lower(c), upper(c), midpoint(c)};
    for (int k = 0; k < 3; ++k) s.push_back(std::uniform_real_distribution<double>(lower(c), upper(c))(rng));
    return s;
}

// Roots in [a, b] of g(t) = f(t) - v, f strictly monotone on each of the
// consecutive pieces [p_i, p_i+1] (exact function values by `f`), no root at a
// break point between pieces.
int roots_on_monotone_pieces(const std::vector<big>& breaks, const std::function<void(const mpfr_t, mpfr_t)>& f,
                             const mpfr_t v) {
    int n = 0;
    big ga, gb;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        f(breaks[i].v, ga.v);
        f(breaks[i + 1].v, gb.v);
        mpfr_sub(ga.v, ga.v, v, MPFR_RNDN);
        mpfr_sub(gb.v, gb.v, v, MPFR_RNDN);
        if (mpfr_sgn(ga.v) * mpfr_sgn(gb.v) <= 0) ++n;
    }
    return n;
}

// The one-dimensional runs and the polynome: for every grey piece,
// values f(x0) at sample points x0 have exactly its degree of preimages in
// the domain, counted exactly over the monotone pieces of f.
TEST(CertifiedDegree, OneDimensionalRunsClaimOnlyExactCounts) {
    struct case_ {
        const char* f;
        const char* lo;
        const char* hi;
        double precision;
        // Exact f at t, and the monotone pieces' ends (the domain's included).
        std::function<void(const mpfr_t, mpfr_t)> exact;
        std::function<std::vector<big>(double, double)> pieces;
        // Doubles cannot hold 1 + 1e-16: the slope of the second function is
        // only known to hold 0, so nothing of it can be proved.
        bool some_grey;
    };
    const auto ends = [](std::vector<double> inner) {
        return [inner](double a, double b) {
            std::vector<big> p{big(a)};
            for (double t : inner) p.emplace_back(t);
            p.emplace_back(b);
            return p;
        };
    };
    const auto cubic = [](const mpfr_t t, mpfr_t out) {
        big t3;
        mpfr_pow_ui(t3.v, t, 3, MPFR_RNDN);
        mpfr_sub(out, t3.v, t, MPFR_RNDN);
    };
    const auto cubic_pieces = [](double a, double b) {
        std::vector<big> p{big(a), big(), big(), big(b)};
        mpfr_set_ui(p[2].v, 3, MPFR_RNDN);
        mpfr_rec_sqrt(p[2].v, p[2].v, MPFR_RNDN);  // 1/sqrt(3)
        mpfr_neg(p[1].v, p[2].v, MPFR_RNDN);
        return p;
    };
    const auto sine_line = [](const mpfr_t t, mpfr_t out) {  // 0.3 sin t - 0.25 t, exactly
        big s, l;
        mpfr_sin(s.v, t, MPFR_RNDN);
        mpfr_mul_d(s.v, s.v, 3, MPFR_RNDN);
        mpfr_div_ui(s.v, s.v, 10, MPFR_RNDN);
        mpfr_div_ui(l.v, t, 4, MPFR_RNDN);
        mpfr_sub(out, s.v, l.v, MPFR_RNDN);
    };
    const auto sine_line_pieces = [](double a, double b) {
        std::vector<big> p{big(a), big(), big(), big(b)};
        mpfr_set_ui(p[2].v, 5, MPFR_RNDN);
        mpfr_div_ui(p[2].v, p[2].v, 6, MPFR_RNDN);
        mpfr_acos(p[2].v, p[2].v, MPFR_RNDN);  // cos t = 5/6
        mpfr_neg(p[1].v, p[2].v, MPFR_RNDN);
        return p;
    };
    const auto square = [](const mpfr_t t, mpfr_t out) { mpfr_sqr(out, t, MPFR_RNDN); };
    const auto exp_square = [](const mpfr_t t, mpfr_t out) {
        mpfr_sqr(out, t, MPFR_RNDN);
        mpfr_exp(out, out, MPFR_RNDN);
    };
    const case_ cases[] = {
        {"x*x", "-0,7", "1", 1e-9, square, ends({0.0}), true},
        {"x*((1+1e-16)-1)*(-2,5e15)+0,3*sin(x)", "-1", "1", 0.01, sine_line, sine_line_pieces, false},
        {"exp(sqr(x))", "-4,6", "5", 0.01, exp_square, ends({0.0}), true},
        {"x*(x-1)*(x+1)", "-2", "2", 0.001, cubic, cubic_pieces, true},
    };
    std::mt19937 rng(3);
    for (const case_& c : cases) {
        run_inputs inputs;
        inputs.f1 = c.f;
        inputs.x_min = c.lo;
        inputs.x_max = c.hi;
        const std::vector<grey_piece> grey = certified_run(inputs, 1, c.precision);
        EXPECT_EQ(!grey.empty(), c.some_grey) << c.f;
        const double a = read_bound(c.lo), b = read_bound(c.hi);
        const std::vector<big> pieces = c.pieces(a, b);
        big x0, v;
        for (const grey_piece& p : grey) {
            for (const double s : samples(p.b[1], rng)) {
                mpfr_set_d(x0.v, s, MPFR_RNDN);
                c.exact(x0.v, v.v);
                EXPECT_EQ(roots_on_monotone_pieces(pieces, c.exact, v.v), p.degree)
                    << c.f << ": piece [" << lower(p.b[1]) << ", " << upper(p.b[1]) << "] has degree " << p.degree
                    << ", the value at " << s << " says otherwise";
            }
        }
    }
}

// Maps with poles: boxes of the domain around a pole hold no preimage of a
// bounded image that lies between the pole's two sides, so the pieces away
// from it are proved. Every grey piece's sampled values against exact counts:
// - tan(3x) on [-1, 1]: the solutions of tan(3x) = v are (atan v + k pi) / 3;
// - x + 1/x on [-2, 2]: those of x^2 - v x + 1 = 0;
// - (x, tan(y)) on [-1, 1] x [-2, 2]: y0 and y0 -+ pi, when in [-2, 2].
TEST(CertifiedDegree, MapsWithPolesAreProvedAwayFromThem) {
    const big pi = [] {
        big p;
        mpfr_const_pi(p.v, MPFR_RNDN);
        return p;
    }();
    std::mt19937 rng(11);
    {
        struct case_ {
            const char* f;
            std::function<void(const mpfr_t, mpfr_t)> exact;
            std::function<int(const mpfr_t)> solutions;  // in [-2, 2] or [-1, 1]
            const char* lo;
            const char* hi;
            double precision;
        };
        const auto in = [](const mpfr_t t, double a, double b) { return mpfr_cmp_d(t, a) >= 0 && mpfr_cmp_d(t, b) <= 0; };
        const case_ cases[] = {
            {"tan(3*x)",
             [](const mpfr_t t, mpfr_t out) {
                 mpfr_mul_ui(out, t, 3, MPFR_RNDN);
                 mpfr_tan(out, out, MPFR_RNDN);
             },
             [&](const mpfr_t v) {
                 int n = 0;
                 big a, t;
                 mpfr_atan(a.v, v, MPFR_RNDN);
                 for (int k = -2; k <= 2; ++k) {
                     mpfr_mul_si(t.v, pi.v, k, MPFR_RNDN);
                     mpfr_add(t.v, t.v, a.v, MPFR_RNDN);
                     mpfr_div_ui(t.v, t.v, 3, MPFR_RNDN);
                     n += in(t.v, -1, 1);
                 }
                 return n;
             },
             "-1", "1", 0.01},
            {"x+1/x",
             [](const mpfr_t t, mpfr_t out) {
                 mpfr_ui_div(out, 1, t, MPFR_RNDN);
                 mpfr_add(out, out, t, MPFR_RNDN);
             },
             [&](const mpfr_t v) {
                 big d, r, t;
                 mpfr_sqr(d.v, v, MPFR_RNDN);
                 mpfr_sub_ui(d.v, d.v, 4, MPFR_RNDN);
                 if (mpfr_sgn(d.v) < 0) return 0;
                 mpfr_sqrt(r.v, d.v, MPFR_RNDN);
                 int n = 0;
                 for (int sign : {-1, 1}) {
                     mpfr_mul_si(t.v, r.v, sign, MPFR_RNDN);
                     mpfr_add(t.v, t.v, v, MPFR_RNDN);
                     mpfr_div_ui(t.v, t.v, 2, MPFR_RNDN);
                     n += in(t.v, -2, 2) && mpfr_sgn(t.v) != 0;
                 }
                 return mpfr_zero_p(r.v) ? 1 : n;
             },
             "-2", "2", 0.01},
        };
        for (const case_& c : cases) {
            run_inputs inputs;
            inputs.f1 = c.f;
            inputs.x_min = c.lo;
            inputs.x_max = c.hi;
            const std::vector<grey_piece> grey = certified_run(inputs, 1, c.precision);
            double length = 0;
            big x0, v;
            for (const grey_piece& p : grey) {
                length += width(p.b[1]);
                for (const double s : samples(p.b[1], rng)) {
                    mpfr_set_d(x0.v, s, MPFR_RNDN);
                    c.exact(x0.v, v.v);
                    EXPECT_EQ(c.solutions(v.v), p.degree) << c.f << ": piece [" << lower(p.b[1]) << ", "
                                                          << upper(p.b[1]) << "], value at " << s;
                }
            }
            EXPECT_GT(length, 0.8 * (read_bound(c.hi) - read_bound(c.lo))) << c.f;
        }
    }
    run_inputs inputs;
    inputs.f1 = "x";
    inputs.f2 = "tan(y)";
    inputs.x_min = "-1";
    inputs.x_max = "1";
    inputs.y_min = "-2";
    inputs.y_max = "2";
    const std::vector<grey_piece> grey = certified_run(inputs, 2, 0.05);
    double area = 0;
    big y, t;
    for (const grey_piece& p : grey) {
        area += width(p.b[1]) * width(p.b[2]);
        for (const double y0 : samples(p.b[2], rng)) {
            mpfr_set_d(y.v, y0, MPFR_RNDN);
            int n = 1;  // y0; and y0 + k pi for k = -1, 1 within [-2, 2]
            for (int k : {-1, 1}) {
                mpfr_mul_si(t.v, pi.v, k, MPFR_RNDN);
                mpfr_add(t.v, t.v, y.v, MPFR_RNDN);
                n += mpfr_cmp_si(t.v, -2) >= 0 && mpfr_cmp_si(t.v, 2) <= 0;
            }
            EXPECT_EQ(n, p.degree) << "(x, tan(y)): piece at y " << y0;
        }
    }
    EXPECT_GT(area, 0.8 * 8) << "(x, tan(y))";
}

// Maps of the plane whose preimages are known exactly: for a sampled point
// (x0, y0) of a grey piece, `count` gives the number of solutions of
// f(x) = f(x0, y0) in the closed domain, which must be the piece's degree.
// - The two-link arm: the solutions are (x0, y0) and (x0 + y0, -y0), the same
//   point on y0 = 0 (the singular line); the fold curves are where the second
//   leaves the domain. Its band |y| <= 1.5 and its full domain at 0.1, its
//   singular band at 0.05, where the clusters of the two are closest.
// - A fold turned by a rotation (u, v) = (0.8 x - 0.6 y, 0.6 x + 0.8 y),
//   f = (u, v^2): the second is the rotation back of (u, -v). Its clusters are
//   not aligned with the axes.
// - z^3 (complex cube): z0 times the three cube roots of 1; the origin is
//   singular and the three sheets meet there.
// - A cusp, (x, y^3 + x y): y0 and the roots of y^2 + y0 y + y0^2 + x0.
// - Polar coordinates with r = sqrt(x), undefined for x < 0: one solution
//   where defined, none claimed where not.
TEST(CertifiedDegree, PlaneMapsClaimOnlyExactCounts) {
    struct case_ {
        const char* f1;
        const char* f2;
        const char* x_lo;
        const char* x_hi;
        const char* y_lo;
        const char* y_hi;
        double precision;
        // The solutions of f(x) = f(x0, y0) everywhere (some may lie outside
        // the domain or coincide), or none when f is undefined at (x0, y0).
        std::function<std::vector<std::pair<big, big>>(const big& x0, const big& y0)> solutions;
        std::vector<int> degrees;  // the degrees the map takes on open sets of the domain
    };
    using points = std::vector<std::pair<big, big>>;
    const auto arm = [](const big& x, const big& y) {
        points p{{x, y}, {big(), big()}};
        mpfr_add(p[1].first.v, x.v, y.v, MPFR_RNDN);
        mpfr_neg(p[1].second.v, y.v, MPFR_RNDN);
        return p;
    };
    const auto fold = [](const big& x, const big& y) {
        big c, s, u, v, t;
        mpfr_set_str(c.v, "0.8", 10, MPFR_RNDN);
        mpfr_set_str(s.v, "0.6", 10, MPFR_RNDN);
        mpfr_mul(u.v, c.v, x.v, MPFR_RNDN);  // u = 0.8 x - 0.6 y
        mpfr_mul(t.v, s.v, y.v, MPFR_RNDN);
        mpfr_sub(u.v, u.v, t.v, MPFR_RNDN);
        mpfr_mul(v.v, s.v, x.v, MPFR_RNDN);  // -v = -(0.6 x + 0.8 y)
        mpfr_mul(t.v, c.v, y.v, MPFR_RNDN);
        mpfr_add(v.v, v.v, t.v, MPFR_RNDN);
        mpfr_neg(v.v, v.v, MPFR_RNDN);
        points p{{x, y}, {big(), big()}};
        mpfr_mul(p[1].first.v, c.v, u.v, MPFR_RNDN);  // (x, y) = (0.8 u + 0.6 v, -0.6 u + 0.8 v)
        mpfr_mul(t.v, s.v, v.v, MPFR_RNDN);
        mpfr_add(p[1].first.v, p[1].first.v, t.v, MPFR_RNDN);
        mpfr_mul(p[1].second.v, c.v, v.v, MPFR_RNDN);
        mpfr_mul(t.v, s.v, u.v, MPFR_RNDN);
        mpfr_sub(p[1].second.v, p[1].second.v, t.v, MPFR_RNDN);
        return p;
    };
    const auto cube = [](const big& x, const big& y) {
        // (x + iy) (-1/2 +- i sqrt(3)/2)
        big r3;
        mpfr_set_ui(r3.v, 3, MPFR_RNDN);
        mpfr_sqrt(r3.v, r3.v, MPFR_RNDN);
        mpfr_div_ui(r3.v, r3.v, 2, MPFR_RNDN);
        points p{{x, y}};
        for (const int sign : {1, -1}) {
            big px, py, t;
            mpfr_div_si(px.v, x.v, -2, MPFR_RNDN);  // -x/2 - sign y sqrt(3)/2
            mpfr_mul(t.v, y.v, r3.v, MPFR_RNDN);
            mpfr_mul_si(t.v, t.v, sign, MPFR_RNDN);
            mpfr_sub(px.v, px.v, t.v, MPFR_RNDN);
            mpfr_div_si(py.v, y.v, -2, MPFR_RNDN);  // -y/2 + sign x sqrt(3)/2
            mpfr_mul(t.v, x.v, r3.v, MPFR_RNDN);
            mpfr_mul_si(t.v, t.v, sign, MPFR_RNDN);
            mpfr_add(py.v, py.v, t.v, MPFR_RNDN);
            p.emplace_back(px, py);
        }
        return p;
    };
    const auto cusp = [](const big& x, const big& y) {
        points p{{x, y}};
        big d, t, r;
        mpfr_sqr(d.v, y.v, MPFR_RNDN);  // -3 y^2 - 4 x
        mpfr_mul_si(d.v, d.v, -3, MPFR_RNDN);
        mpfr_mul_ui(t.v, x.v, 4, MPFR_RNDN);
        mpfr_sub(d.v, d.v, t.v, MPFR_RNDN);
        if (mpfr_sgn(d.v) < 0) return p;
        mpfr_sqrt(r.v, d.v, MPFR_RNDN);
        for (const int sign : {1, -1}) {
            big py;
            mpfr_mul_si(py.v, r.v, sign, MPFR_RNDN);
            mpfr_sub(py.v, py.v, y.v, MPFR_RNDN);
            mpfr_div_ui(py.v, py.v, 2, MPFR_RNDN);
            p.emplace_back(x, py);
        }
        return p;
    };
    const auto polar = [](const big& x, const big& y) { return mpfr_sgn(x.v) > 0 ? points{{x, y}} : points{}; };
    const case_ cases[] = {
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-1,5", "1,5", 0.1, arm, {1, 2}},
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-3,14", "3,14", 0.1, arm, {1, 2}},
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-0,8", "0,8", 0.05, arm, {1, 2}},
        {"0,8*x-0,6*y", "sqr(0,6*x+0,8*y)", "-1", "1", "-0,5", "1", 0.05, fold, {1, 2}},
        {"x^3-3*x*y^2", "3*x^2*y-y^3", "-1", "1", "-1", "1", 0.05, cube, {1, 2, 3}},
        {"x", "y^3+x*y", "-1", "1", "-1,2", "1,2", 0.05, cusp, {1, 3}},
        {"sqrt(x)*cos(y)", "sqrt(x)*sin(y)", "-1", "1", "0", "1", 0.05, polar, {1}},
    };
    std::mt19937 rng(5);
    for (const case_& c : cases) {
        run_inputs inputs;
        inputs.f1 = c.f1;
        inputs.f2 = c.f2;
        inputs.x_min = c.x_lo;
        inputs.x_max = c.x_hi;
        inputs.y_min = c.y_lo;
        inputs.y_max = c.y_hi;
        std::size_t black = 0;
        const std::vector<grey_piece> grey = certified_run(inputs, 2, c.precision, &black);
        const int max_degree = c.degrees.back();
        std::vector<int> by_degree(static_cast<std::size_t>(max_degree) + 1, 0);
        const big x_lo(read_bound(c.x_lo)), x_hi(read_bound(c.x_hi)), y_lo(read_bound(c.y_lo)),
            y_hi(read_bound(c.y_hi));
        double area = 0;
        for (const grey_piece& p : grey) {
            ASSERT_LE(p.degree, max_degree) << c.f1 << ", " << c.f2;
            by_degree[static_cast<std::size_t>(p.degree)]++;
            area += width(p.b[1]) * width(p.b[2]);
            for (const double x0 : samples(p.b[1], rng)) {
                for (const double y0 : samples(p.b[2], rng)) {
                    const points all = c.solutions(big(x0), big(y0));
                    ASSERT_FALSE(all.empty()) << c.f1 << ", " << c.f2 << ": a degree where f is undefined, at ("
                                              << x0 << ", " << y0 << ")";
                    int n = 0;
                    for (std::size_t i = 0; i < all.size(); ++i) {
                        const auto& [sx, sy] = all[i];
                        const bool inside = mpfr_cmp(sx.v, x_lo.v) >= 0 && mpfr_cmp(sx.v, x_hi.v) <= 0 &&
                                            mpfr_cmp(sy.v, y_lo.v) >= 0 && mpfr_cmp(sy.v, y_hi.v) <= 0;
                        bool seen = false;
                        for (std::size_t j = 0; j < i; ++j)
                            seen = seen || (mpfr_equal_p(all[j].first.v, sx.v) && mpfr_equal_p(all[j].second.v, sy.v));
                        n += inside && !seen;
                    }
                    EXPECT_EQ(n, p.degree) << c.f1 << ", " << c.f2 << ": piece at (" << x0 << ", " << y0 << ")";
                }
            }
        }
        const double domain = (read_bound(c.x_hi) - read_bound(c.x_lo)) * (read_bound(c.y_hi) - read_bound(c.y_lo));
        EXPECT_GT(area, 0.3 * domain) << c.f1 << ", " << c.f2;
        for (const int d : c.degrees)
            EXPECT_GT(by_degree[static_cast<std::size_t>(d)], 0) << c.f1 << ", " << c.f2 << ": degree " << d;
        if (max_degree > 1) {
            EXPECT_GT(black, 0u) << c.f1 << ", " << c.f2;  // the singular set is never certified
        }
    }
}

// A test starts from another test's notes only when they apply: the same run
// (table and domain), and the tested piece inside the noted one, whose values
// then include its own. The fixture's notes claim one proved cluster far from
// every solution and nothing where the solutions lie: applied, they make a
// degree-2 piece count 1 (the control below); a test that applied them to a
// piece outside the noted one, or to another run's piece, would claim that.
TEST(CertifiedDegree, NotesApplyOnlyToPartsOfTheNotedPieceInTheSameRun) {
    const certified_table t =
        make_certified_table({expression("cos(x)+cos(x+y)"), expression("sin(x)+sin(x+y)")}, 2);
    const certified_table other = t;
    const box domain = make_box(interval(0, 3.14), interval(-3.14, 3.14));
    const box piece = make_box(interval(1.0, 1.1), interval(1.0, 1.1));
    ASSERT_EQ(certified_degree_2d(t, domain, piece, 0.1), 2);
    const small_box_check scratch_check = certified_check_small_box_2d(t, domain, piece, 0.1);

    const auto notes_for = [&](const certified_table& table, const box& noted, const box& run_domain) {
        auto n = std::make_shared<certified_notes>();
        n->table = &table;
        n->domain = detail::exact_of(run_domain, 2);
        n->piece = detail::exact_of(noted, 2);
        n->y = detail::image_of(table, n->piece);
        detail::region far;
        far.hull = detail::exact_of(make_box(interval(0.1, 0.2), interval(-3.0, -2.9)), 2);
        far.proved = true;
        n->regions.push_back(far);
        return n;
    };
    const box holds = make_box(interval(0.9, 1.2), interval(0.9, 1.2));
    const box beside = make_box(interval(1.05, 1.3), interval(0.9, 1.2));  // overlaps, does not hold it
    const box wider = make_box(interval(0, 3.15), interval(-3.14, 3.14));
    struct case_ {
        const char* what;
        std::shared_ptr<certified_notes> notes;
        int degree;
    };
    const case_ cases[] = {
        {"notes of a piece that holds it (control)", notes_for(t, holds, domain), 1},
        {"notes of a piece beside it", notes_for(t, beside, domain), 2},
        {"notes of another table", notes_for(other, holds, domain), 2},
        {"notes of another domain", notes_for(t, holds, wider), 2},
    };
    for (const case_& c : cases) {
        EXPECT_EQ(certified_test_2d(t, domain, piece, 0.1, c.notes.get()).degree, c.degree) << c.what;
        if (c.degree != 2) continue;
        const small_box_check check = certified_check_small_box_2d(t, domain, piece, 0.1, nullptr, c.notes.get());
        EXPECT_EQ(check.passed, scratch_check.passed) << c.what;
        EXPECT_EQ(check.clusters, scratch_check.clusters) << c.what;
    }
}

// The halves of a piece start from what its test proved, and the tests run
// ahead on the pool's threads: the pieces painted do not depend on the
// number of threads.
TEST(CertifiedDegree, RunsPaintTheSamePiecesOnOneTwoAndFiveThreads) {
    struct case_ {
        const char* f1;
        const char* f2;
        const char* y_lo;
        const char* y_hi;
        double precision;
    };
    const case_ cases[] = {
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "-1,5", "1,5", 0.05},
        {"x^3-3*x*y^2", "3*x^2*y-y^3", "-1", "1", 0.05},
        {"x", "tan(y)", "-2", "2", 0.05},
    };
    for (const case_& c : cases) {
        run_inputs inputs;
        inputs.f1 = c.f1;
        inputs.f2 = c.f2;
        inputs.x_min = "0";
        inputs.x_max = "1";
        inputs.y_min = c.y_lo;
        inputs.y_max = c.y_hi;
        const std::vector<grey_piece> one = certified_run(inputs, 2, c.precision, nullptr, 1);
        ASSERT_FALSE(one.empty()) << c.f1;
        for (const unsigned threads : {2u, 5u}) {
            const std::vector<grey_piece> many = certified_run(inputs, 2, c.precision, nullptr, threads);
            ASSERT_EQ(many.size(), one.size()) << c.f1 << " on " << threads << " threads";
            for (std::size_t i = 0; i < one.size(); ++i) {
                EXPECT_TRUE(identical(many[i].b, one[i].b) && many[i].degree == one[i].degree)
                    << c.f1 << " on " << threads << " threads: piece " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quorvane

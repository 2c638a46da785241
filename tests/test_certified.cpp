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
            // A few entries, in a random order, some twice.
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
                                      std::size_t* black = nullptr) {
    solver_state state;
    state.worker_threads = 1;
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

// Maps of the plane with two known preimages of each value f(x0, y0): (x0, y0)
// itself and a second one, computed exactly; a grey piece's degree is how many
// distinct ones lie in the domain (the domain's widths rule out any other).
// - The two-link arm: the second preimage is (x0 + y0, -y0), the same point on
//   y0 = 0 (the singular line); the fold curves are where it leaves the domain.
// - A fold turned by a rotation (u, v) = (0.8 x - 0.6 y, 0.6 x + 0.8 y), f = (u, v^2):
//   the second preimage is the rotation back of (u, -v). Its clusters are not
//   aligned with the axes, so the bands and the proofs by parts are needed.
// The arm's band |y| <= 1.5 and its full domain at 0.1, its singular band at 0.05, where the clusters
// of the two preimages are closest.
TEST(CertifiedDegree, PlaneMapsCountBothPreimages) {
    using second_preimage = std::function<void(const mpfr_t x, const mpfr_t y, mpfr_t sx, mpfr_t sy)>;
    const second_preimage arm = [](const mpfr_t x, const mpfr_t y, mpfr_t sx, mpfr_t sy) {
        mpfr_add(sx, x, y, MPFR_RNDN);
        mpfr_neg(sy, y, MPFR_RNDN);
    };
    const second_preimage fold = [](const mpfr_t x, const mpfr_t y, mpfr_t sx, mpfr_t sy) {
        big c, s, u, v, t;
        mpfr_set_str(c.v, "0.8", 10, MPFR_RNDN);
        mpfr_set_str(s.v, "0.6", 10, MPFR_RNDN);
        mpfr_mul(u.v, c.v, x, MPFR_RNDN);  // u = 0.8 x - 0.6 y
        mpfr_mul(t.v, s.v, y, MPFR_RNDN);
        mpfr_sub(u.v, u.v, t.v, MPFR_RNDN);
        mpfr_mul(v.v, s.v, x, MPFR_RNDN);  // -v = -(0.6 x + 0.8 y)
        mpfr_mul(t.v, c.v, y, MPFR_RNDN);
        mpfr_add(v.v, v.v, t.v, MPFR_RNDN);
        mpfr_neg(v.v, v.v, MPFR_RNDN);
        mpfr_mul(sx, c.v, u.v, MPFR_RNDN);  // (x, y) = (0.8 u + 0.6 v, -0.6 u + 0.8 v)
        mpfr_mul(t.v, s.v, v.v, MPFR_RNDN);
        mpfr_add(sx, sx, t.v, MPFR_RNDN);
        mpfr_mul(sy, c.v, v.v, MPFR_RNDN);
        mpfr_mul(t.v, s.v, u.v, MPFR_RNDN);
        mpfr_sub(sy, sy, t.v, MPFR_RNDN);
    };
    struct case_ {
        const char* f1;
        const char* f2;
        const char* x_lo;
        const char* x_hi;
        const char* y_lo;
        const char* y_hi;
        double precision;
        second_preimage second;
    };
    const case_ cases[] = {
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-1,5", "1,5", 0.1, arm},
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-3,14", "3,14", 0.1, arm},
        {"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-0,8", "0,8", 0.05, arm},
        {"0,8*x-0,6*y", "sqr(0,6*x+0,8*y)", "-1", "1", "-0,5", "1", 0.05, fold},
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
        int ones = 0, twos = 0;
        const big x_lo(read_bound(c.x_lo)), x_hi(read_bound(c.x_hi)), y_lo(read_bound(c.y_lo)),
            y_hi(read_bound(c.y_hi));
        big x, y, sx, sy;
        for (const grey_piece& p : grey) {
            (p.degree == 1 ? ones : twos)++;
            for (const double x0 : samples(p.b[1], rng)) {
                for (const double y0 : samples(p.b[2], rng)) {
                    mpfr_set_d(x.v, x0, MPFR_RNDN);
                    mpfr_set_d(y.v, y0, MPFR_RNDN);
                    c.second(x.v, y.v, sx.v, sy.v);
                    const bool distinct = !(mpfr_equal_p(sx.v, x.v) && mpfr_equal_p(sy.v, y.v));
                    const bool inside = mpfr_cmp(sx.v, x_lo.v) >= 0 && mpfr_cmp(sx.v, x_hi.v) <= 0 &&
                                        mpfr_cmp(sy.v, y_lo.v) >= 0 && mpfr_cmp(sy.v, y_hi.v) <= 0;
                    EXPECT_EQ(1 + (distinct && inside ? 1 : 0), p.degree)
                        << c.f1 << ", " << c.f2 << ": piece at (" << x0 << ", " << y0 << ")";
                }
            }
        }
        EXPECT_GT(ones, 0) << c.f1 << ", " << c.f2;
        EXPECT_GT(twos, 0) << c.f1 << ", " << c.f2;
        EXPECT_GT(black, 0u) << c.f1 << ", " << c.f2;  // the singular line is never certified
    }
}

}  // namespace
}  // namespace quorvane

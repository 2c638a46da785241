// The rigorous interval type against MPFR: every enclosure must hold the exact
// range of the operation over its argument (rounded outward to doubles), and
// for narrow arguments stay within a few ulps of it.

#include <arb.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "interval/rigorous/rigorous.h"

using namespace quorvane;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double max_double = std::numeric_limits<double>::max();

std::string show(const rinterval& x) {
    std::ostringstream out;
    out.precision(17);
    out << "[" << x.lo << ", " << x.hi << "]" << (x.defined ? "" : " undefined");
    return out.str();
}

// Distance in ulps between two doubles (infinities one step beyond DBL_MAX).
std::int64_t ulps_between(double a, double b) {
    auto ordered = [](double d) {
        const auto i = std::bit_cast<std::int64_t>(d);
        return i < 0 ? -(i & 0x7fffffffffffffff) : i;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// ---- MPFR reference -----------------------------------------------------------

class big {
public:
    explicit big(mpfr_prec_t precision = 64) { mpfr_init2(v_, precision); }
    big(double d, mpfr_prec_t precision) {
        mpfr_init2(v_, precision);
        mpfr_set_d(v_, d, MPFR_RNDN);  // exact: precision >= 53
    }
    ~big() { mpfr_clear(v_); }
    big(const big&) = delete;
    big& operator=(const big&) = delete;
    mpfr_ptr get() { return v_; }
    double rounded(mpfr_rnd_t rnd) const { return mpfr_get_d(v_, rnd); }

private:
    mpfr_t v_;
};

using mpfr_unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) rounded to a double in direction rnd. MPFR rounds correctly at 64 bits,
// and rounding again in the same direction to 53 bits (or to the subnormal
// grid) gives the correctly rounded double.
double value(mpfr_unary f, double x, mpfr_rnd_t rnd) {
    big a(x, 53), y(64);
    f(y.get(), a.get(), rnd);
    return y.rounded(rnd);
}

// The exact range of an operation over a box, rounded outward to doubles.
struct range {
    double lo, hi;
    bool defined = true;
    bool empty() const { return lo > hi; }
};

constexpr range empty_range(bool defined) { return {inf, -inf, defined}; }

range monotone(mpfr_unary f, double lo, double hi) {
    return {value(f, lo, MPFR_RNDD), value(f, hi, MPFR_RNDU)};
}

// True when some phase + k * period (k integer) lies in [lo, hi]; lo, hi finite.
// At 1300 bits the quotient is exact to far below the distance between any
// double up to 1e308 and a multiple of pi/2 (about 2^-62 relative).
bool hits(double lo, double hi, double phase_over_pi, double period_over_pi) {
    constexpr mpfr_prec_t p = 1300;
    big pi(p), t(p), a(lo, p), b(hi, p);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    // (x / pi - phase) / period, for both ends.
    auto reduced = [&](big& x, mpfr_rnd_t rnd) {
        mpfr_div(x.get(), x.get(), pi.get(), rnd);
        mpfr_sub_d(x.get(), x.get(), phase_over_pi, rnd);
        mpfr_div_d(x.get(), x.get(), period_over_pi, rnd);
    };
    reduced(a, MPFR_RNDD);
    reduced(b, MPFR_RNDU);
    mpfr_ceil(a.get(), a.get());
    mpfr_floor(b.get(), b.get());
    return mpfr_lessequal_p(a.get(), b.get());
}

range include(range r, double v) { return {std::min(r.lo, v), std::max(r.hi, v), r.defined}; }

bool finite_box(double lo, double hi) { return std::isfinite(lo) && std::isfinite(hi); }

range ref_sin(double lo, double hi) {
    if (!finite_box(lo, hi)) return {-1, 1};
    range r{std::min(value(mpfr_sin, lo, MPFR_RNDD), value(mpfr_sin, hi, MPFR_RNDD)),
            std::max(value(mpfr_sin, lo, MPFR_RNDU), value(mpfr_sin, hi, MPFR_RNDU))};
    if (hits(lo, hi, 0.5, 2)) r = include(r, 1);
    if (hits(lo, hi, -0.5, 2)) r = include(r, -1);
    return r;
}

range ref_cos(double lo, double hi) {
    if (!finite_box(lo, hi)) return {-1, 1};
    range r{std::min(value(mpfr_cos, lo, MPFR_RNDD), value(mpfr_cos, hi, MPFR_RNDD)),
            std::max(value(mpfr_cos, lo, MPFR_RNDU), value(mpfr_cos, hi, MPFR_RNDU))};
    if (hits(lo, hi, 0, 2)) r = include(r, 1);
    if (hits(lo, hi, 1, 2)) r = include(r, -1);
    return r;
}

range ref_tan(double lo, double hi) {
    if (!finite_box(lo, hi) || hits(lo, hi, 0.5, 1)) return {-inf, inf, false};
    return monotone(mpfr_tan, lo, hi);
}

range ref_log(double lo, double hi) {
    if (hi <= 0) return empty_range(false);
    if (lo <= 0) return {-inf, value(mpfr_log, hi, MPFR_RNDU), false};
    return monotone(mpfr_log, lo, hi);
}

range ref_sqrt(double lo, double hi) {
    if (hi < 0) return empty_range(false);
    if (lo < 0) return {0, value(mpfr_sqrt, hi, MPFR_RNDU), false};
    return monotone(mpfr_sqrt, lo, hi);
}

// An even function increasing on [0, inf).
range even(mpfr_unary f, double lo, double hi) {
    if (lo >= 0) return monotone(f, lo, hi);
    if (hi <= 0) return monotone(f, -hi, -lo);
    return {value(f, 0, MPFR_RNDD), value(f, std::max(-lo, hi), MPFR_RNDU)};
}

int mpfr_square(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t rnd) { return mpfr_sqr(y, x, rnd); }

double power(double x, int n, mpfr_rnd_t rnd) {
    big a(x, 53), y(64);
    mpfr_pow_si(y.get(), a.get(), n, rnd);
    return y.rounded(rnd);
}

range ref_pow(double lo, double hi, int n) {
    if (n == 0) return {1, 1};
    if (n > 0) {
        if (n % 2 != 0 || lo >= 0) return {power(lo, n, MPFR_RNDD), power(hi, n, MPFR_RNDU)};
        if (hi <= 0) return {power(hi, n, MPFR_RNDD), power(lo, n, MPFR_RNDU)};
        return {0, power(std::max(-lo, hi), n, MPFR_RNDU)};
    }
    // x^n = 1 / x^-n: decreasing in |x|, undefined at 0.
    if (lo > 0 || hi < 0) {
        const double a = power(lo, n, MPFR_RNDD), b = power(hi, n, MPFR_RNDD);
        const double c = power(lo, n, MPFR_RNDU), d = power(hi, n, MPFR_RNDU);
        return {std::min(a, b), std::max(c, d)};
    }
    if (lo == 0 && hi == 0) return empty_range(false);
    if (n % 2 == 0) {
        const double far = std::max(-lo, hi);
        return {power(far, n, MPFR_RNDD), inf, false};
    }
    if (lo == 0) return {power(hi, n, MPFR_RNDD), inf, false};
    if (hi == 0) return {-inf, power(lo, n, MPFR_RNDU), false};
    return {-inf, inf, false};
}

// ---- Checks ---------------------------------------------------------------------

struct tightness {
    std::int64_t worst = 0;
    void note(std::int64_t ulps) { worst = std::max(worst, ulps); }
};

// The enclosure holds the exact range, says `undefined` where the range does,
// and is empty exactly when the range is.
::testing::AssertionResult encloses(const rinterval& got, const range& want) {
    if (want.empty()) {
        if (!r_is_empty(got) || got.defined != want.defined)
            return ::testing::AssertionFailure() << "got " << show(got) << ", want empty"
                                                 << (want.defined ? "" : " undefined");
        return ::testing::AssertionSuccess();
    }
    if (r_is_empty(got) || got.lo > want.lo || got.hi < want.hi || got.defined != want.defined)
        return ::testing::AssertionFailure() << "got " << show(got) << ", want a superset of "
                                             << show(rinterval{want.lo, want.hi, want.defined});
    return ::testing::AssertionSuccess();
}

// Ulps between the enclosure and the exact range, for finite ranges.
std::int64_t excess_ulps(const rinterval& got, const range& want) {
    if (want.empty() || !std::isfinite(want.lo) || !std::isfinite(want.hi) || std::fabs(want.lo) == max_double ||
        std::fabs(want.hi) == max_double)
        return 0;
    return std::max(ulps_between(got.lo, want.lo), ulps_between(got.hi, want.hi));
}

// ---- Boxes --------------------------------------------------------------------

struct box_kind {
    const char* name;
    std::function<rinterval(std::mt19937_64&)> make;
};

double uniform(std::mt19937_64& g, double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }

double plus_ulps(double x, int k) {
    for (; k > 0; --k) x = std::nextafter(x, inf);
    for (; k < 0; ++k) x = std::nextafter(x, -inf);
    return x;
}

rinterval around(double c, double w) { return r_hull(c - w / 2, c + w / 2); }

double near_half_pi_multiple(std::mt19937_64& g) {
    const long k = std::uniform_int_distribution<long>(-2'000'000, 2'000'000)(g);
    const double c = static_cast<double>(k) * 1.5707963267948966;  // within a few ulps of k pi/2
    return plus_ulps(c, std::uniform_int_distribution<int>(-3, 3)(g));
}

const std::vector<box_kind>& box_kinds() {
    static const std::vector<box_kind> kinds = {
        {"wide", [](auto& g) { return around(uniform(g, -20, 20), uniform(g, 0, 20)); }},
        {"1e-6 wide", [](auto& g) { return around(uniform(g, -10, 10), 1e-6); }},
        {"1e-12 wide", [](auto& g) { return around(uniform(g, -10, 10), 1e-12); }},
        {"point", [](auto& g) { return r_point(uniform(g, -10, 10)); }},
        {"near 0",
         [](auto& g) {
             const double c = std::pow(10.0, uniform(g, -320, -1)) * (uniform(g, -1, 1) < 0 ? -1 : 1);
             return around(c, std::fabs(c) * (uniform(g, 0, 1) < 0.5 ? 0 : 1e-7));
         }},
        {"across 0",
         [](auto& g) { return r_hull(-std::pow(10.0, uniform(g, -300, 1)), std::pow(10.0, uniform(g, -300, 1))); }},
        {"near k pi/2",
         [](auto& g) {
             const double c = near_half_pi_multiple(g);
             return r_hull(c, plus_ulps(c, std::uniform_int_distribution<int>(0, 4)(g)));
         }},
        {"near k pi/2, 1e-9 wide",
         [](auto& g) {
             const double c = near_half_pi_multiple(g);
             return around(c, 1e-9 * (1 + std::fabs(c)));
         }},
        {"near 1e6", [](auto& g) { return around(1e6 + uniform(g, -10, 10), uniform(g, 0, 1) < 0.5 ? 0 : 1e-6); }},
        {"near 1e6, wide", [](auto& g) { return around(1e6 + uniform(g, -10, 10), uniform(g, 0, 8)); }},
        {"near 1e15",
         [](auto& g) {
             const double c = 1e15 * uniform(g, 0.999, 1.001);
             return r_hull(c, plus_ulps(c, std::uniform_int_distribution<int>(0, 8)(g)));
         }},
        {"near 1e300",
         [](auto& g) {
             const double c = 1e300 * uniform(g, 1, 10) * (uniform(g, -1, 1) < 0 ? -1 : 1);
             return r_hull(c, plus_ulps(c, std::uniform_int_distribution<int>(0, 1)(g)));
         }},
        {"half-unbounded",
         [](auto& g) {
             const double c = uniform(g, -30, 30);
             return uniform(g, 0, 1) < 0.5 ? r_hull(-inf, c) : r_hull(c, inf);
         }},
        {"entire", [](auto&) { return r_entire(); }},
    };
    return kinds;
}

struct unary_case {
    const char* name;
    std::function<rinterval(const rinterval&)> rigorous;
    std::function<range(double, double)> exact;
    std::int64_t tight_ulps;  // allowed excess over the exact range
};

const std::vector<unary_case>& unary_cases() {
    static const std::vector<unary_case> cases = {
        {"sqr", r_sqr, [](double a, double b) { return even(mpfr_square, a, b); }, 1},
        {"sqrt", r_sqrt, ref_sqrt, 1},
        // The proved error bounds (function_bounds.cpp) and the reductions'
        // outward rounding: a few ulps each; tan is sin / cos.
        {"exp", r_exp, [](double a, double b) { return monotone(mpfr_exp, a, b); }, 6},
        {"log", r_log, ref_log, 8},
        {"sin", r_sin, ref_sin, 10},
        {"cos", r_cos, ref_cos, 10},
        {"tan", r_tan, ref_tan, 18},
        {"atan", r_atan, [](double a, double b) { return monotone(mpfr_atan, a, b); }, 12},
        {"sinh", r_sinh, [](double a, double b) { return monotone(mpfr_sinh, a, b); }, 8},
        {"cosh", r_cosh, [](double a, double b) { return even(mpfr_cosh, a, b); }, 8},
    };
    return cases;
}

constexpr int boxes_per_kind = 150;

}  // namespace

// ---------------------------------------------------------------- construction

TEST(Rigorous, ConstructionAndQueries) {
    EXPECT_TRUE(r_is_empty(r_empty()));
    EXPECT_FALSE(r_is_empty(r_entire()));
    EXPECT_FALSE(r_is_empty(r_point(0)));
    const rinterval h = r_hull(3.0, -2.0);
    EXPECT_EQ(h.lo, -2.0);
    EXPECT_EQ(h.hi, 3.0);
    // A point at infinity is a real beyond every double, never an infinite
    // "point" that no real number lies in.
    EXPECT_EQ(r_point(inf).lo, max_double);
    EXPECT_EQ(r_point(-inf).hi, -max_double);
    const rinterval nan_point = r_point(std::nan(""));
    EXPECT_TRUE(r_is_empty(nan_point));
    EXPECT_FALSE(nan_point.defined);

    struct mid_case {
        rinterval x;
        double lo, hi;  // where the midpoint must lie
    };
    const mid_case mids[] = {
        {r_hull(1, 3), 2, 2},
        {r_hull(-max_double, max_double), -1, 1},
        {r_entire(), 0, 0},
        {r_hull(-inf, 5), -max_double, 5},
        {r_hull(5, inf), 5, max_double},
        {r_hull(4.9e-324, 9.9e-324), 4.9e-324, 9.9e-324},
        {r_point(7), 7, 7},
    };
    for (const auto& c : mids) {
        const double m = r_mid(c.x);
        EXPECT_TRUE(std::isfinite(m) && m >= c.lo && m <= c.hi && r_contains(c.x, m)) << show(c.x) << " mid " << m;
    }
    EXPECT_EQ(r_width_upper(r_hull(-1e-30, 1)), std::nextafter(1.0, 2.0));  // 1 + 1e-30 rounds up
    EXPECT_EQ(r_width_upper(r_hull(1, 3)), 2.0);
    EXPECT_EQ(r_width_upper(r_hull(-max_double, max_double)), inf);
    EXPECT_EQ(r_width_upper(r_hull(1, inf)), inf);

    EXPECT_TRUE(r_contains(r_hull(1, 2), 1));
    EXPECT_FALSE(r_contains(r_hull(1, 2), std::nan("")));
    EXPECT_FALSE(r_contains(r_empty(), 0));
    EXPECT_TRUE(r_contains(r_hull(1, inf), 1e308));

    struct subset_case {
        rinterval a, b;
        bool subset, interior;
    };
    const subset_case subsets[] = {
        {r_hull(1, 2), r_hull(0, 3), true, true},
        {r_hull(1, 2), r_hull(1, 3), true, false},
        {r_hull(1, 3), r_hull(1, 2), false, false},
        {r_hull(-inf, 2), r_hull(-inf, 3), true, true},  // no boundary at -inf
        {r_hull(-inf, 3), r_hull(-inf, 3), true, false},
        {r_entire(), r_entire(), true, true},
        {r_empty(), r_hull(1, 1), true, true},
        {r_point(1), r_empty(), false, false},
    };
    for (const auto& c : subsets) {
        EXPECT_EQ(r_subset(c.a, c.b), c.subset) << show(c.a) << " in " << show(c.b);
        EXPECT_EQ(r_interior_subset(c.a, c.b), c.interior) << show(c.a) << " in interior of " << show(c.b);
    }

    EXPECT_TRUE(r_is_empty(r_intersect(r_hull(1, 2), r_hull(3, 4))));
    const rinterval meet = r_intersect(r_hull(1, 3), rinterval{2, 4, false});
    EXPECT_EQ(meet.lo, 2);
    EXPECT_EQ(meet.hi, 3);
    EXPECT_FALSE(meet.defined);
    const rinterval joined = r_hull(r_empty(), r_hull(1, 2));
    EXPECT_EQ(joined.lo, 1);
    EXPECT_EQ(joined.hi, 2);
}

// A decimal literal is enclosed by the two doubles around it, a point when it is
// one; checked against MPFR's correctly rounded conversions.
TEST(Rigorous, DecimalLiteralsAgainstMpfr) {
    std::mt19937_64 g(11);
    std::vector<std::string> texts = {"0,1", "0.1", "1e-16", "1", "0,5", "2,5e15", "1e400", "1e-400", "4.9e-324",
                                      "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623159e308",
                                      "123456789012345678901234567890", "-0,7", "+3", "00000.000", "1,", ".5"};
    for (int i = 0; i < 400; ++i) {
        std::string t;
        const int digits = std::uniform_int_distribution<int>(1, 25)(g);
        for (int d = 0; d < digits; ++d) t += static_cast<char>('0' + g() % 10);
        if (g() % 2) t.insert(t.begin() + static_cast<std::ptrdiff_t>(g() % t.size()), g() % 2 ? ',' : '.');
        if (g() % 2) t.append("e").append(std::to_string(std::uniform_int_distribution<int>(-340, 320)(g)));
        texts.push_back(t);
    }
    for (const auto& text : texts) {
        std::string dotted = text;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        big exact_down(64), exact_up(64);
        mpfr_strtofr(exact_down.get(), dotted.c_str(), nullptr, 10, MPFR_RNDD);
        mpfr_strtofr(exact_up.get(), dotted.c_str(), nullptr, 10, MPFR_RNDU);
        const double lo = exact_down.rounded(MPFR_RNDD), hi = exact_up.rounded(MPFR_RNDU);
        const rinterval got = r_from_decimal(text);
        EXPECT_EQ(got.lo, lo == inf ? max_double : lo) << text;
        EXPECT_EQ(got.hi, hi == -inf ? -max_double : hi) << text;
        EXPECT_TRUE(got.defined);
    }
    // The exact double 0.5 is a point; 0.1 is not.
    EXPECT_EQ(r_from_decimal("0,5").lo, r_from_decimal("0,5").hi);
    EXPECT_LT(r_from_decimal("0,1").lo, r_from_decimal("0,1").hi);
}

TEST(Rigorous, DecimalLiteralErrorsNameTheText) {
    const char* bad[] = {"", "-", "e5", "1e", "1e+", "1,2,3", "1.5x", "0x10", " 1", "1 ", "inf", "nan", "1e5.5"};
    for (const char* text : bad) {
        try {
            r_from_decimal(text);
            ADD_FAILURE() << "accepted \"" << text << "\"";
        } catch (const std::invalid_argument& e) {
            const std::string quoted = std::string(1, '"').append(text).append(1, '"');
            EXPECT_NE(std::string(e.what()).find(quoted), std::string::npos) << e.what();
        }
    }
}

// ---------------------------------------------------------------- arithmetic

namespace {

using mpfr_binary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);

// x op y rounded in direction rnd; 0 times anything is 0 (the values are reals);
// NaN for inf / inf, which the caller skips.
double value2(mpfr_binary op, double x, double y, mpfr_rnd_t rnd) {
    if (op == mpfr_mul && (x == 0 || y == 0)) return 0;
    big a(x, 53), b(y, 53), r(64);
    op(r.get(), a.get(), b.get(), rnd);
    return r.rounded(rnd);
}

// The range of a op b over boxes is reached at their ends (the divisor
// excludes 0).
range ref_binary(mpfr_binary op, const rinterval& a, const rinterval& b) {
    range r{inf, -inf};
    for (double x : {a.lo, a.hi})
        for (double y : {b.lo, b.hi}) {
            const double lo = value2(op, x, y, MPFR_RNDD), hi = value2(op, x, y, MPFR_RNDU);
            if (std::isnan(lo)) continue;
            r.lo = std::min(r.lo, lo);
            r.hi = std::max(r.hi, hi);
        }
    return r;
}

// A divisor holding 0: the quotient is undefined there, and holds x / y for
// the ends and some inner points x of a and y != 0 of b.
void check_extended_quotient(const rinterval& a, const rinterval& b, std::mt19937_64& g) {
    const rinterval got = a / b;
    EXPECT_FALSE(got.defined) << show(a) << " / " << show(b);
    auto inside = [&](const rinterval& x) {
        std::vector<double> points = {x.lo, x.hi};
        if (std::isfinite(x.lo) && std::isfinite(x.hi))
            for (int i = 0; i < 3; ++i) points.push_back(x.lo + (x.hi - x.lo) * uniform(g, 0, 1));
        std::vector<double> finite_points;
        for (double p : points)
            if (std::isfinite(p) && p >= x.lo && p <= x.hi) finite_points.push_back(p);
        return finite_points;
    };
    for (double x : inside(a))
        for (double y : inside(b)) {
            if (y == 0) continue;
            const double lo = value2(mpfr_div, x, y, MPFR_RNDD), hi = value2(mpfr_div, x, y, MPFR_RNDU);
            EXPECT_TRUE(got.lo <= lo && hi <= got.hi) << show(a) << " / " << show(b) << " = " << show(got)
                                                      << " misses " << x << " / " << y;
        }
}

}  // namespace

// Sums, differences, products and quotients of random boxes: exact directed
// rounding (no excess at all) where the result is not tiny.
TEST(Rigorous, ArithmeticAgainstMpfr) {
    struct op_case {
        const char* name;
        rinterval (*rigorous)(const rinterval&, const rinterval&);
        mpfr_binary exact;
        bool sub;
    };
    const op_case ops[] = {
        {"+", [](const rinterval& a, const rinterval& b) { return a + b; }, mpfr_add, false},
        {"-", [](const rinterval& a, const rinterval& b) { return a - b; }, mpfr_sub, true},
        {"*", [](const rinterval& a, const rinterval& b) { return a * b; }, mpfr_mul, false},
        {"/", [](const rinterval& a, const rinterval& b) { return a / b; }, mpfr_div, false},
    };
    std::mt19937_64 g(1);
    const auto& kinds = box_kinds();
    for (const auto& op : ops) {
        std::int64_t worst = 0;
        for (const auto& ka : kinds)
            for (const auto& kb : kinds)
                for (int i = 0; i < 12; ++i) {
                    const rinterval a = ka.make(g), b = kb.make(g);
                    if (op.exact == mpfr_div && r_contains(b, 0)) {
                        check_extended_quotient(a, b, g);
                        continue;
                    }
                    // a - b ranges over [a.lo - b.hi, a.hi - b.lo].
                    const range want = op.sub ? range{value2(mpfr_sub, a.lo, b.hi, MPFR_RNDD),
                                                      value2(mpfr_sub, a.hi, b.lo, MPFR_RNDU)}
                                              : ref_binary(op.exact, a, b);
                    const rinterval got = op.rigorous(a, b);
                    ASSERT_TRUE(encloses(got, want)) << show(a) << " " << op.name << " " << show(b);
                    if (std::fabs(want.lo) > 0x1p-900 && std::fabs(want.hi) > 0x1p-900)
                        worst = std::max(worst, excess_ulps(got, want));
                }
        EXPECT_EQ(worst, 0) << op.name << ": directed rounding is exact away from the subnormal range";
    }
}

// The extended cases: unbounded operands, zero factors and divisors holding 0.
TEST(Rigorous, ArithmeticEdgeCases) {
    struct edge_case {
        const char* what;
        rinterval got;
        double lo, hi;
        bool defined;
    };
    const rinterval e = r_entire();
    const edge_case cases[] = {
        {"0 times the entire line", r_point(0) * e, 0, 0, true},
        {"[0, 1] * [1, inf]", r_hull(0, 1) * r_hull(1, inf), 0, inf, true},
        {"[-1, 0] * [0, inf]", r_hull(-1, 0) * r_hull(0, inf), -inf, 0, true},
        {"[1, inf] + [-inf, 1]", r_hull(1, inf) + r_hull(-inf, 1), -inf, inf, true},
        {"overflowing sum", r_point(max_double) + r_point(max_double), max_double, inf, true},
        {"overflowing product", r_point(-1e200) * r_point(1e200), -inf, -max_double, true},
        {"1 / [0, 0]", r_point(1) / r_point(0), inf, -inf, false},
        {"0 / [0, 0]", r_point(0) / r_point(0), inf, -inf, false},
        {"0 / [-1, 1]", r_point(0) / r_hull(-1, 1), 0, 0, false},
        {"[1, 2] / [0, 4]", r_hull(1, 2) / r_hull(0, 4), 0.25, inf, false},
        {"[1, 2] / [-4, 0]", r_hull(1, 2) / r_hull(-4, 0), -inf, -0.25, false},
        {"[-2, -1] / [0, 4]", r_hull(-2, -1) / r_hull(0, 4), -inf, -0.25, false},
        {"[-2, -1] / [-4, 0]", r_hull(-2, -1) / r_hull(-4, 0), 0.25, inf, false},
        {"[1, 2] / [-1, 1]", r_hull(1, 2) / r_hull(-1, 1), -inf, inf, false},
        {"[-1, 2] / [0, 1]", r_hull(-1, 2) / r_hull(0, 1), -inf, inf, false},
        {"[0, 2] / [0, 4]", r_hull(0, 2) / r_hull(0, 4), 0, inf, false},
        {"[0, 2] / [-4, 0]", r_hull(0, 2) / r_hull(-4, 0), -inf, 0, false},
        {"[-2, 0] / [0, 4]", r_hull(-2, 0) / r_hull(0, 4), -inf, 0, false},
        {"[-2, 0] / [-4, 0]", r_hull(-2, 0) / r_hull(-4, 0), 0, inf, false},
        {"[0, 2] / [-1, 4]", r_hull(0, 2) / r_hull(-1, 4), -inf, inf, false},
        {"[1, 2] / [1, inf]", r_hull(1, 2) / r_hull(1, inf), 0, 2, true},
        {"[1, inf] / [-inf, -1]", r_hull(1, inf) / r_hull(-inf, -1), -inf, 0, true},
        {"1 / 3", r_point(1) / r_point(3), 0.33333333333333331, 0.33333333333333337, true},
        {"subnormal product", r_point(1e-200) * r_point(1e-200), 0, 4.9406564584124654e-324, true},
        {"defined propagates", rinterval{1, 2, false} + r_point(1), 2, 3, false},
        {"empty propagates", r_empty() * r_hull(1, 2), inf, -inf, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.lo, c.lo) << c.what << ": " << show(c.got);
        EXPECT_EQ(c.got.hi, c.hi) << c.what << ": " << show(c.got);
        EXPECT_EQ(c.got.defined, c.defined) << c.what;
    }
}

// ---------------------------------------------------------------- functions

// Every elementary function over random boxes of every kind: the enclosure holds
// the exact range and stays within a few ulps of it (the extrema of sin and cos
// are exact, so wide boxes are no looser than narrow ones).
TEST(Rigorous, ElementaryFunctionsAgainstMpfr) {
    std::mt19937_64 g(7);
    for (const auto& f : unary_cases()) {
        std::int64_t worst = 0;
        for (const auto& kind : box_kinds())
            for (int i = 0; i < boxes_per_kind; ++i) {
                const rinterval x = kind.make(g);
                const range want = f.exact(x.lo, x.hi);
                const rinterval got = f.rigorous(x);
                ASSERT_TRUE(encloses(got, want)) << f.name << " over " << show(x) << " (" << kind.name << ")";
                worst = std::max(worst, excess_ulps(got, want));
            }
        EXPECT_LE(worst, f.tight_ulps) << f.name << " is looser than it should be";
        for (bool defined : {true, false}) {
            const rinterval nothing = f.rigorous(rinterval{inf, -inf, defined});
            EXPECT_TRUE(r_is_empty(nothing) && nothing.defined == defined) << f.name << " of empty: " << show(nothing);
        }
        RecordProperty(std::string(f.name) + "_worst_ulps", static_cast<int>(worst));
    }
}

TEST(Rigorous, IntegerPowersAgainstMpfr) {
    std::mt19937_64 g(3);
    const int exponents[] = {-13, -12, -7, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 8, 11, 12, 101, -100};
    for (int n : exponents) {
        std::int64_t worst = 0;
        for (const auto& kind : box_kinds())
            for (int i = 0; i < 20; ++i) {
                const rinterval x = kind.make(g);
                const range want = ref_pow(x.lo, x.hi, n);
                const rinterval got = r_pow(x, n);
                ASSERT_TRUE(encloses(got, want)) << "x^" << n << " over " << show(x) << " (" << kind.name << ")";
                worst = std::max(worst, excess_ulps(got, want));
            }
        // Square and multiply rounds each step outward, for a relative error of
        // about |n| ulps (2 |n| when x^-m is computed as (1/x)^m), which is up
        // to twice as many ulps of the result.
        EXPECT_LE(worst, (n < 0 ? 4 : 2) * std::abs(n) + 2) << "x^" << n;
    }
    struct pow_case {
        rinterval x;
        int n;
        double lo, hi;
        bool defined;
    };
    const pow_case cases[] = {
        {r_hull(-2, 3), 2, 0, 9, true},
        {r_hull(-2, 3), 3, -8, 27, true},
        {r_hull(-2, 3), -2, 1.0 / 9, inf, false},
        {r_hull(-2, 3), -1, -inf, inf, false},
        {r_hull(0, 2), -1, 0.5, inf, false},
        {r_point(0), -2, inf, -inf, false},
        {r_point(0), 0, 1, 1, true},
        {r_hull(-inf, -2), 3, -inf, -8, true},
        {r_hull(-inf, -2), -2, 0, 0.25, true},
        {r_point(0.5), std::numeric_limits<int>::min(), max_double, inf, true},
        {r_point(-1), std::numeric_limits<int>::max(), -1, -1, true},
    };
    for (const auto& c : cases) {
        const rinterval got = r_pow(c.x, c.n);
        EXPECT_EQ(got.lo, c.lo) << show(c.x) << "^" << c.n << " = " << show(got);
        EXPECT_EQ(got.hi, c.hi) << show(c.x) << "^" << c.n << " = " << show(got);
        EXPECT_EQ(got.defined, c.defined) << show(c.x) << "^" << c.n;
    }
    // 2^-2^31 underflows: a defined enclosure of the tiny positive value.
    const rinterval underflow = r_pow(r_point(2), std::numeric_limits<int>::min());
    EXPECT_TRUE(underflow.lo == 0 && underflow.hi > 0 && underflow.hi < 1e-300 && underflow.defined) << show(underflow);
}

// The points where the classic functions go wrong.
TEST(Rigorous, KnownHardPoints) {
    EXPECT_TRUE(r_contains(r_sin(r_hull(-1e-20, 1e-20)), 0));
    EXPECT_LE(r_sin(r_hull(-1e-20, 1e-20)).hi, 1.0000000000000005e-20);
    const rinterval c = r_cos(r_point(1.5707963267948966));
    EXPECT_TRUE(r_contains(c, 6.123233995736766e-17)) << show(c);
    EXPECT_LT(c.hi, 6.2e-17);
    for (double x : {1e15, 1e15 + 0.125, 999999999999999.875, 1e22, 1e300}) {
        EXPECT_TRUE(encloses(r_sin(r_point(x)), ref_sin(x, x))) << x;
        EXPECT_TRUE(encloses(r_cos(r_point(x)), ref_cos(x, x))) << x;
        EXPECT_LE(r_width_upper(r_sin(r_point(x))), 1e-15) << x;
    }
    // 1 + 1e-16 is not 1: the literal and the sum keep it.
    const rinterval sum = r_point(1) + r_from_decimal("1e-16") - r_point(1);
    EXPECT_GT(sum.hi, 0);
    EXPECT_TRUE(r_contains(sum, 0));  // the enclosure of 1e-16 + 1 rounds down to 1
    // No exponential cap: e^20.5 is about 8e8, e^800 overflows to an honest +inf.
    EXPECT_LT(r_exp(r_point(20.5)).hi, 1e9);
    const rinterval big_exp = r_exp(r_point(800));
    EXPECT_EQ(big_exp.lo, max_double);
    EXPECT_EQ(big_exp.hi, inf);
    // Around the overflow thresholds ln(DBL_MAX) and ln(2 DBL_MAX).
    for (double x : {709.78, 709.7827128933839, 709.782712893384, 709.7828, 710.475, 710.4758600739439, 710.4759}) {
        for (double s : {-1.0, 1.0}) {
            EXPECT_TRUE(encloses(r_exp(r_point(s * x)), monotone(mpfr_exp, s * x, s * x))) << "exp " << s * x;
            EXPECT_TRUE(encloses(r_sinh(r_point(s * x)), monotone(mpfr_sinh, s * x, s * x))) << "sinh " << s * x;
            EXPECT_TRUE(encloses(r_cosh(r_point(s * x)), even(mpfr_cosh, s * x, s * x))) << "cosh " << s * x;
        }
    }
}

// Domains and unbounded arguments.
TEST(Rigorous, FunctionEdgeCases) {
    struct edge_case {
        const char* what;
        rinterval got;
        double lo, hi;
        bool defined;
    };
    const rinterval e = r_entire();
    const edge_case cases[] = {
        {"sqrt [-1, 4]", r_sqrt(r_hull(-1, 4)), 0, 2, false},
        {"sqrt [-2, -1]", r_sqrt(r_hull(-2, -1)), inf, -inf, false},
        {"sqrt [0, 4] (principal root)", r_sqrt(r_hull(0, 4)), 0, 2, true},
        {"sqrt [4, inf]", r_sqrt(r_hull(4, inf)), 2, inf, true},
        {"ln [0, 1]: ln 0 is undefined", r_log(r_hull(0, 1)), -inf, 0, false},
        {"ln [-1, 0]", r_log(r_hull(-1, 0)), inf, -inf, false},
        {"ln [0, 0]", r_log(r_point(0)), inf, -inf, false},
        {"ln [1, inf]", r_log(r_hull(1, inf)), 0, inf, true},
        {"exp [-inf, 0]", r_exp(r_hull(-inf, 0)), 0, 1, true},
        {"exp entire", r_exp(e), 0, inf, true},
        {"sin entire", r_sin(e), -1, 1, true},
        {"cos [0, inf]", r_cos(r_hull(0, inf)), -1, 1, true},
        {"sin [1e17, 1e17 + 16]", r_sin(r_hull(1e17, 1e17 + 16)), -1, 1, true},
        {"tan [1, 2] holds pi/2", r_tan(r_hull(1, 2)), -inf, inf, false},
        {"tan [0, inf]", r_tan(r_hull(0, inf)), -inf, inf, false},
        {"tan [0, 0]", r_tan(r_point(0)), 0, 0, true},
        {"atan entire", r_atan(e), -0x1.921fb54442d19p0, 0x1.921fb54442d19p0, true},
        {"sinh entire", r_sinh(e), -inf, inf, true},
        {"cosh [-inf, 0]", r_cosh(r_hull(-inf, 0)), 1, inf, true},
        {"cosh [-1e3, 1e3]", r_cosh(r_hull(-1e3, 1e3)), 1, inf, true},
        {"sin of an undefined box", r_sin(rinterval{0, 0, false}), 0, 0, false},
        {"sqrt of an undefined box", r_sqrt(rinterval{4, 4, false}), 2, 2, false},
        {"cos [0, 0]", r_cos(r_point(0)), 1, 1, true},
        {"exp of empty", r_exp(r_empty()), inf, -inf, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.defined, c.defined) << c.what;
        EXPECT_EQ(c.got.lo, c.lo) << c.what << ": " << show(c.got);
        EXPECT_EQ(c.got.hi, c.hi) << c.what << ": " << show(c.got);
    }
}

// No operation may leave a division-by-zero, overflow or invalid flag that the
// classic fault guard would read, nor clear one that was already raised.
TEST(Rigorous, LeavesFaultFlagsAsFound) {
    const int faults = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
    const rinterval e = r_entire();
    const std::vector<std::function<rinterval()>> ops = {
        [&] { return r_point(1) / r_point(0); },
        [&] { return r_hull(1, 2) / r_hull(-1, 1); },
        [&] { return r_point(max_double) + r_point(max_double); },
        [&] { return r_point(1e300) * r_point(1e300); },
        [&] { return r_point(1e300) / r_point(1e-300); },
        [&] { return r_point(0) * e; },
        [&] { return e - e; },
        [&] { return r_exp(r_hull(700, 1000)); },
        [&] { return r_sinh(r_hull(-1000, 1000)); },
        [&] { return r_cosh(r_hull(709.5, 711)); },
        [&] { return r_log(r_hull(-1, 0)); },
        [&] { return r_log(r_hull(0, 1)); },
        [&] { return r_sqrt(r_hull(-1, 1)); },
        [&] { return r_sin(e); },
        [&] { return r_tan(r_hull(-max_double, max_double)); },
        [&] { return r_tan(r_hull(1, 2)); },
        [&] { return r_pow(r_point(1e300), 5); },
        [&] { return r_pow(r_point(0), -3); },
        [&] { return r_from_decimal("1e400"); },
        [&] { return rinterval{r_width_upper(r_hull(-max_double, max_double)), inf, true}; },
        [&] { return rinterval{r_mid(r_hull(-max_double, max_double)), inf, true}; },
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::feclearexcept(faults);
        volatile double sink = ops[i]().lo;
        (void)sink;
        EXPECT_EQ(std::fetestexcept(faults), 0) << "operation " << i << " raised a fault flag";
        std::feraiseexcept(faults);
        sink = ops[i]().hi;
        EXPECT_EQ(std::fetestexcept(faults), faults) << "operation " << i << " cleared a fault flag";
    }
    std::feclearexcept(faults);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

// ---------------------------------------------------------------- hard arguments, against Arb

namespace {

// Arb's enclosure of a function at a double, at a precision that leaves it
// tight even after reducing a huge argument.
struct arb_ball {
    arb_t b;
    arb_ball() { arb_init(b); }
    ~arb_ball() { arb_clear(b); }
    arb_ball(const arb_ball&) = delete;
    arb_ball& operator=(const arb_ball&) = delete;
};

slong arb_precision(double x) { return 256 + std::max(0, std::ilogb(x == 0 ? 1.0 : x)); }

// The rigorous enclosure holds Arb's whole ball.
::testing::AssertionResult holds_ball(const rinterval& got, const arb_t want) {
    if (!arb_is_finite(want)) return ::testing::AssertionFailure() << "Arb's ball is not finite";
    arf_t lo, hi;
    arf_init(lo);
    arf_init(hi);
    arb_get_lbound_arf(lo, want, 300);
    arb_get_ubound_arf(hi, want, 300);
    const bool ok = arf_cmp_d(lo, got.lo) >= 0 && arf_cmp_d(hi, got.hi) <= 0;
    const double wlo = arf_get_d(lo, ARF_RND_FLOOR), whi = arf_get_d(hi, ARF_RND_CEIL);
    arf_clear(lo);
    arf_clear(hi);
    if (ok) return ::testing::AssertionSuccess();
    std::ostringstream m;
    m.precision(17);
    m << "enclosure " << show(got) << " misses Arb's [" << wlo << ", " << whi << "]";
    return ::testing::AssertionFailure() << m.str();
}

using arb_function = std::function<void(arb_t, const arb_t, slong)>;

struct point_function {
    const char* name;
    std::function<rinterval(double)> rigorous;
    arb_function exact;
    std::function<bool(double)> domain;  // where the point is in the function's domain
};

const std::vector<point_function>& point_functions() {
    const auto any = [](double) { return true; };
    static const std::vector<point_function> functions = {
        {"sin", [](double x) { return r_sin(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_sin(r, x, p); }, any},
        {"cos", [](double x) { return r_cos(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_cos(r, x, p); }, any},
        {"tan", [](double x) { return r_tan(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_tan(r, x, p); }, any},
        {"exp", [](double x) { return r_exp(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_exp(r, x, p); }, any},
        {"log", [](double x) { return r_log(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_log(r, x, p); },
         [](double x) { return x > 0; }},
        {"atan", [](double x) { return r_atan(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_atan(r, x, p); }, any},
        {"sinh", [](double x) { return r_sinh(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_sinh(r, x, p); }, any},
        {"cosh", [](double x) { return r_cosh(r_point(x)); }, [](arb_t r, const arb_t x, slong p) { arb_cosh(r, x, p); }, any},
    };
    return functions;
}

// Arb's ball at growing precision, until it lies within the enclosure: a
// value such as cosh(2^-1022) = 1 + 2^-2045 needs more than 2000 bits for its
// ball to stay above 1, where the enclosure's lower bound lies.
void check_against_arb(const point_function& f, double x, const char* what) {
    if (!f.domain(x)) return;
    const rinterval got = f.rigorous(x);
    arb_ball a, want;
    arb_set_d(a.b, x);
    ::testing::AssertionResult held = ::testing::AssertionFailure();
    for (const slong extra : {0, 1024, 2304, 4352}) {
        f.exact(want.b, a.b, arb_precision(x) + extra);
        held = holds_ball(got, want.b);
        if (held) return;
    }
    EXPECT_TRUE(held) << f.name << "(" << std::hexfloat << x << ") " << what;
}

// The doubles q 2^s, 2^52 <= q < 2^53, nearest to a multiple of pi/2 (or of
// pi) for the exponent s: q 2^s / (pi/2) nearest to an integer, that is q
// among the continued fraction's denominators of beta = 2^s / (pi/2): the
// convergents' and semiconvergents' denominators and their multiples in
// [2^52, 2^53), the two best kept.
std::vector<double> nearest_to_multiples(int s, bool half_pi) {
    constexpr mpfr_prec_t bits = 1400;
    mpfr_t beta, f, t;
    mpfr_inits2(bits, beta, f, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(t, MPFR_RNDN);
    if (half_pi) mpfr_div_2ui(t, t, 1, MPFR_RNDN);
    mpfr_set_ui_2exp(beta, 1, s, MPFR_RNDN);
    mpfr_div(beta, beta, t, MPFR_RNDN);
    mpz_t a, k0, k1, k2, lo, hi, q;
    mpz_inits(a, k0, k1, k2, lo, hi, q, nullptr);
    mpz_set_ui(lo, 1);
    mpz_mul_2exp(lo, lo, 52);
    mpz_mul_2exp(hi, lo, 1);
    // Denominators k_{n-1} (k0) and k_n (k1): k_{-2} = 1, k_{-1} = 0.
    mpz_set_ui(k0, 1);
    mpz_set_ui(k1, 0);
    std::vector<std::pair<double, double>> found;  // (distance, x)
    const auto consider = [&](const mpz_t d) {
        if (mpz_cmp(d, lo) < 0 || mpz_cmp(d, hi) >= 0) return;
        mpfr_mul_z(t, beta, d, MPFR_RNDN);
        mpfr_frac(t, t, MPFR_RNDN);
        const double fr = mpfr_get_d(t, MPFR_RNDN);
        const double x = std::ldexp(mpz_get_d(d), s);
        found.emplace_back(std::min(std::fabs(fr), 1 - std::fabs(fr)), x);
    };
    mpfr_set(f, beta, MPFR_RNDN);
    for (int n = 0; n < 200 && mpz_cmp(k1, hi) < 0; ++n) {
        mpfr_floor(t, f);
        mpfr_get_z(a, t, MPFR_RNDN);
        mpfr_sub(f, f, t, MPFR_RNDN);
        // Semiconvergents k0 + j k1 and multiples j k1, the first and last few in range.
        for (int j = 1; j <= 3; ++j) {
            mpz_set(q, k0);
            mpz_addmul_ui(q, k1, static_cast<unsigned long>(j));
            if (mpz_cmp_ui(a, static_cast<unsigned long>(j)) >= 0) consider(q);
            if (mpz_sgn(k1) > 0) {
                mpz_cdiv_q(q, lo, k1);
                mpz_add_ui(q, q, static_cast<unsigned long>(j - 1));
                mpz_mul(q, q, k1);
                consider(q);
                mpz_fdiv_q(q, hi, k1);
                mpz_sub_ui(q, q, static_cast<unsigned long>(j));
                mpz_mul(q, q, k1);
                consider(q);
            }
        }
        if (mpz_sgn(a) > 0 && mpz_sgn(k1) > 0) {
            // The semiconvergents nearest the top of the range.
            mpz_sub(q, hi, k0);
            mpz_fdiv_q(q, q, k1);
            if (mpz_cmp(q, a) > 0) mpz_set(q, a);
            mpz_mul(q, q, k1);
            mpz_add(q, q, k0);
            if (mpz_cmp(q, hi) >= 0) mpz_sub(q, q, k1);
            consider(q);
        }
        mpz_set(k2, k0);
        mpz_addmul(k2, a, k1);
        mpz_set(k0, k1);
        mpz_set(k1, k2);
        consider(k1);
        if (mpfr_zero_p(f)) break;
        mpfr_ui_div(f, 1, f, MPFR_RNDN);
    }
    mpz_clears(a, k0, k1, k2, lo, hi, q, nullptr);
    mpfr_clears(beta, f, t, static_cast<mpfr_ptr>(nullptr));
    std::sort(found.begin(), found.end());
    std::vector<double> best;
    for (const auto& [d, x] : found)
        if (best.size() < 2 && (best.empty() || best.back() != x)) best.push_back(x);
    return best;
}

}  // namespace

// The arguments where argument reduction is hardest: the doubles nearest to
// multiples of pi/2 and of pi at every exponent (continued fractions), the two
// the issue named, and their neighbours; sin, cos and tan hold Arb's balls.
TEST(RigorousAgainstArb, NearMultiplesOfHalfPiAtEveryExponent) {
    std::vector<double> hard = {0x1.6ac5b262ca1ffp+849, 139755218526789.0};
    for (int s = -52; s <= 971; ++s)
        for (const bool half_pi : {true, false})
            for (const double x : nearest_to_multiples(s, half_pi)) hard.push_back(x);
    ASSERT_GT(hard.size(), 2000u);
    // The first one's cosine is about -4.7e-19: a hard case indeed.
    {
        arb_ball a, c;
        arb_set_d(a.b, hard[0]);
        arb_cos(c.b, a.b, arb_precision(hard[0]));
        EXPECT_LT(arf_cmpabs_d(arb_midref(c.b), 1e-18), 0);
    }
    for (const point_function& f : point_functions()) {
        if (std::string(f.name) != "sin" && std::string(f.name) != "cos" && std::string(f.name) != "tan") continue;
        for (const double x : hard)
            for (const double y : {x, -x, std::nextafter(x, inf), std::nextafter(x, 0.0)}) check_against_arb(f, y, "");
    }
}

// Near the ends of the fast ranges and of the doubles: exp, sinh and cosh near
// overflow and underflow, every function near 0 and on subnormals, log near 1
// and at the ends of the doubles, and random arguments at every exponent.
TEST(RigorousAgainstArb, EdgesAndEveryExponent) {
    std::vector<double> points;
    for (const double c : {709.782712893384, 710.4758600739439, 709.0, 700.0, -700.0, -708.3964185322641,
                           -744.4400719213812, -745.1332191019411, -745.1332191019412, 0x1p19, -0x1p19, 1.0, 0.5,
                           0.35, 0.79, 0.7853981633974483, 1.5707963267948966, 3.141592653589793, max_double}) {
        double x = c;
        for (int k = 0; k < 4; ++k) x = std::nextafter(x, -inf);
        for (int k = 0; k < 9; ++k, x = std::nextafter(x, inf)) {
            points.push_back(x);
            points.push_back(-x);
        }
    }
    for (int e = -1074; e <= 1023; ++e) {
        points.push_back(std::ldexp(1.0, e));
        points.push_back(std::nextafter(std::ldexp(1.0, e), inf));
        points.push_back(-std::ldexp(1.0, e));
        points.push_back(1 + std::ldexp(1.0, std::max(e, -52)) * (e % 2 ? 1 : -0.5));
    }
    std::mt19937_64 g(11);
    for (int e = -1074; e <= 1023; e += 1) {
        const double m = std::uniform_real_distribution<double>(1, 2)(g);
        points.push_back(std::ldexp(m, e) * (g() % 2 ? 1 : -1));
    }
    points.push_back(std::numeric_limits<double>::denorm_min());
    points.push_back(3 * std::numeric_limits<double>::denorm_min());
    points.push_back(std::numeric_limits<double>::min());
    for (const point_function& f : point_functions())
        for (const double x : points)
            if (std::isfinite(x)) check_against_arb(f, x, "");
}

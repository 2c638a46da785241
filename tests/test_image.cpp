// The image side: preimages of values and the image map, against exact
// preimages computed apart from the tool (closed forms at 600 bits):
// - the two-link arm (cos x + cos(x + y), sin x + sin(x + y)), whose values at
//   distance r <= 2 from the origin have the configurations (x, y) and
//   (x + y, -y): x = atan2(v) - y / 2 with cos y = r^2 / 2 - 1;
// - the cusp (x, y^3 + x y): x = v1 and y a real root of y^3 + v1 y - v2;
// - complex squaring and cubing: the square and cube roots of v1 + i v2;
// - the polynomial x^3 - x: the real roots of x^3 - x - v.
// Preimages are counted in the closed domain; a solution box must hold a true
// preimage, every true preimage must lie in a solution or an unresolved box,
// and a proved count must be the true count. A proved piece of the image map
// must hold only values with its count: sampled at its corners, its centre
// and at a random point.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image/image_map.h"
#include "image/map_function.h"
#include "image/preimages.h"
#include "tests/exact_real.h"

namespace quorvane {
namespace {

// An exact preimage.
struct point {
    big x, y;
};

// Exact preimages in the plane (or on the line) of the value (a, b), before
// the domain is looked at.
using preimages_of = std::function<std::vector<point>(double a, double b, const plain_box& domain)>;

big pi_value() {
    big p;
    mpfr_const_pi(p.v, MPFR_RNDN);
    return p;
}

// The arm's configurations. Along y = +-pi (r = 0) every x would do; the
// domains below keep |y| < pi.
std::vector<point> arm(double a, double b, const plain_box& domain) {
    big r2, t, c, y0, theta, two_pi = pi_value();
    mpfr_mul_ui(two_pi.v, two_pi.v, 2, MPFR_RNDN);
    mpfr_set_d(r2.v, a, MPFR_RNDN);
    mpfr_sqr(r2.v, r2.v, MPFR_RNDN);
    mpfr_set_d(t.v, b, MPFR_RNDN);
    mpfr_sqr(t.v, t.v, MPFR_RNDN);
    mpfr_add(r2.v, r2.v, t.v, MPFR_RNDN);   // exact: a^2 + b^2 of doubles fits in 600 bits
    mpfr_div_ui(c.v, r2.v, 2, MPFR_RNDN);
    mpfr_sub_ui(c.v, c.v, 1, MPFR_RNDN);    // cos y
    if (mpfr_cmp_ui(c.v, 1) > 0 || mpfr_zero_p(r2.v)) return {};
    mpfr_acos(y0.v, c.v, MPFR_RNDN);
    big bb(b), aa(a);
    mpfr_atan2(theta.v, bb.v, aa.v, MPFR_RNDN);
    std::vector<point> out;
    for (const int sign : {1, -1}) {
        if (sign == -1 && mpfr_zero_p(y0.v)) break;  // one configuration on the fold
        point p;
        mpfr_mul_si(p.y.v, y0.v, sign, MPFR_RNDN);
        mpfr_div_ui(t.v, p.y.v, 2, MPFR_RNDN);
        mpfr_sub(p.x.v, theta.v, t.v, MPFR_RNDN);
        // The x of the domain's period: x + 2 pi k from lo up.
        big lo(domain.lo[0]);
        while (mpfr_cmp(p.x.v, lo.v) < 0) mpfr_add(p.x.v, p.x.v, two_pi.v, MPFR_RNDN);
        mpfr_sub(t.v, p.x.v, two_pi.v, MPFR_RNDN);
        while (mpfr_cmp(t.v, lo.v) >= 0) {
            mpfr_set(p.x.v, t.v, MPFR_RNDN);
            mpfr_sub(t.v, p.x.v, two_pi.v, MPFR_RNDN);
        }
        out.push_back(p);
    }
    return out;
}

// Real roots of t^3 + p t + q = 0 in [lo, hi]: found by bisection on the
// pieces where the cubic is monotone (ends at +-sqrt(-p / 3)).
std::vector<big> cubic_roots(const big& p, const big& q, double lo, double hi) {
    const auto g = [&](const big& t) {
        big v;
        mpfr_pow_ui(v.v, t.v, 3, MPFR_RNDN);
        big pt;
        mpfr_mul(pt.v, p.v, t.v, MPFR_RNDN);
        mpfr_add(v.v, v.v, pt.v, MPFR_RNDN);
        mpfr_add(v.v, v.v, q.v, MPFR_RNDN);
        return v;
    };
    std::vector<big> breaks{big(lo)};
    if (mpfr_sgn(p.v) < 0) {
        big c;
        mpfr_neg(c.v, p.v, MPFR_RNDN);
        mpfr_div_ui(c.v, c.v, 3, MPFR_RNDN);
        mpfr_sqrt(c.v, c.v, MPFR_RNDN);
        big m;
        mpfr_neg(m.v, c.v, MPFR_RNDN);
        for (const big& e : {m, c})
            if (mpfr_cmp_d(e.v, lo) > 0 && mpfr_cmp_d(e.v, hi) < 0) breaks.push_back(e);
    }
    breaks.emplace_back(hi);
    std::vector<big> roots;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        big a = breaks[i], b = breaks[i + 1];
        big ga = g(a), gb = g(b);
        if (mpfr_sgn(ga.v) * mpfr_sgn(gb.v) > 0) continue;
        if (mpfr_zero_p(ga.v)) {
            // A root at a break is counted once, with the piece that starts there.
            if (i > 0) continue;
            roots.push_back(a);
            continue;
        }
        if (mpfr_zero_p(gb.v)) {
            roots.push_back(b);
            continue;
        }
        for (int step = 0; step < 160; ++step) {  // to 2^-160 of the piece: far below any box's width
            big m;
            mpfr_add(m.v, a.v, b.v, MPFR_RNDN);
            mpfr_div_ui(m.v, m.v, 2, MPFR_RNDN);
            const big gm = g(m);
            if (mpfr_sgn(gm.v) * mpfr_sgn(ga.v) > 0) {
                a = m;
                ga = gm;
            } else {
                b = m;
            }
        }
        roots.push_back(a);
    }
    return roots;
}

std::vector<point> cusp(double a, double b, const plain_box& domain) {
    big p(a), q(b);
    mpfr_neg(q.v, q.v, MPFR_RNDN);
    std::vector<point> out;
    for (const big& y : cubic_roots(p, q, domain.lo[1], domain.hi[1])) out.push_back({big(a), y});
    return out;
}

// The k-th roots of a + i b (not 0).
std::vector<point> complex_roots(double a, double b, int k) {
    if (a == 0 && b == 0) return {};
    big modulus, angle, t;
    big aa(a), bb(b);
    mpfr_hypot(modulus.v, aa.v, bb.v, MPFR_RNDN);
    mpfr_rootn_ui(modulus.v, modulus.v, static_cast<unsigned long>(k), MPFR_RNDN);
    mpfr_atan2(angle.v, bb.v, aa.v, MPFR_RNDN);
    std::vector<point> out;
    for (int j = 0; j < k; ++j) {
        big phi = pi_value();
        mpfr_mul_ui(phi.v, phi.v, static_cast<unsigned long>(2 * j), MPFR_RNDN);
        mpfr_add(phi.v, phi.v, angle.v, MPFR_RNDN);
        mpfr_div_ui(phi.v, phi.v, static_cast<unsigned long>(k), MPFR_RNDN);
        point p;
        mpfr_cos(t.v, phi.v, MPFR_RNDN);
        mpfr_mul(p.x.v, modulus.v, t.v, MPFR_RNDN);
        mpfr_sin(t.v, phi.v, MPFR_RNDN);
        mpfr_mul(p.y.v, modulus.v, t.v, MPFR_RNDN);
        out.push_back(p);
    }
    return out;
}

std::vector<point> polynomial(double v, double, const plain_box& domain) {
    big p(-1.0), q(v);
    mpfr_neg(q.v, q.v, MPFR_RNDN);
    std::vector<point> out;
    for (const big& x : cubic_roots(p, q, domain.lo[0], domain.hi[0])) out.push_back({x, big(0.0)});
    return out;
}

// Partly undefined maps. (sqrt(x) + y, x - y): with s = sqrt(x) >= 0, s^2 + s
// = a + b, one preimage when a + b >= 0 (x = s^2, y = x - b), none below.
std::vector<point> root_map(double a, double b, const plain_box&) {
    big sum(a), t(b);
    mpfr_add(sum.v, sum.v, t.v, MPFR_RNDN);  // exact at 600 bits
    if (mpfr_sgn(sum.v) < 0) return {};
    point p;
    big s;
    mpfr_mul_ui(s.v, sum.v, 4, MPFR_RNDN);
    mpfr_add_ui(s.v, s.v, 1, MPFR_RNDN);
    mpfr_sqrt(s.v, s.v, MPFR_RNDN);
    mpfr_sub_ui(s.v, s.v, 1, MPFR_RNDN);
    mpfr_div_ui(s.v, s.v, 2, MPFR_RNDN);
    mpfr_sqr(p.x.v, s.v, MPFR_RNDN);
    mpfr_sub(p.y.v, p.x.v, t.v, MPFR_RNDN);
    return {p};
}

// sqrt(x) (x - 1) = v: s = sqrt(x) >= 0 a root of s^3 - s - v.
std::vector<point> root_cubic(double v, double, const plain_box&) {
    big p(-1.0), q(v);
    mpfr_neg(q.v, q.v, MPFR_RNDN);
    std::vector<point> out;
    for (const big& s : cubic_roots(p, q, 0.0, 1.5)) {
        point x;
        mpfr_sqr(x.x.v, s.v, MPFR_RNDN);
        out.push_back(x);
    }
    return out;
}

bool in_box(const point& p, const plain_box& b, int n) {
    if (mpfr_cmp_d(p.x.v, b.lo[0]) < 0 || mpfr_cmp_d(p.x.v, b.hi[0]) > 0) return false;
    return n == 1 || (mpfr_cmp_d(p.y.v, b.lo[1]) >= 0 && mpfr_cmp_d(p.y.v, b.hi[1]) <= 0);
}

std::vector<point> in_domain(std::vector<point> all, const plain_box& domain, int n) {
    std::vector<point> kept;
    for (point& p : all)
        if (in_box(p, domain, n)) kept.push_back(std::move(p));
    return kept;
}

struct map_case {
    const char* name;
    const char* f1;
    const char* f2;  // null in one dimension
    plain_box domain;
    preimages_of truth;
    plain_box targets;  // where the values are drawn
};

map_function rigorous_map(const map_case& c) {
    std::vector<expression> table{expression(c.f1)};
    if (c.f2) table.emplace_back(c.f2);
    return map_function::rigorous(table, c.f2 ? 2 : 1);
}

const std::vector<map_case>& map_cases() {
    static const std::vector<map_case> cases = {
        {"arm", "cos(x)+cos(x+y)", "sin(x)+sin(x+y)", {{0, -3.14}, {3.14, 3.14}}, arm, {{-2.1, -2.1}, {2.1, 2.1}}},
        {"cusp", "x", "y^3+x*y", {{-1, -1.5}, {1, 1.5}}, cusp, {{-1.05, -2}, {1.05, 2}}},
        {"squaring", "x^2-y^2", "2*x*y", {{-1.1, -1.05}, {0.9, 0.95}},
         [](double a, double b, const plain_box&) { return complex_roots(a, b, 2); }, {{-1.3, -1.3}, {1.3, 1.3}}},
        {"cubing", "x^3-3*x*y^2", "3*x^2*y-y^3", {{-1.1, -1.05}, {0.9, 0.95}},
         [](double a, double b, const plain_box&) { return complex_roots(a, b, 3); }, {{-1.5, -1.5}, {1.5, 1.5}}},
        {"polynomial", "x*(x-1)*(x+1)", nullptr, {{-2, 0}, {2, 0}}, polynomial, {{-6.5, 0}, {6.5, 0}}},
    };
    return cases;
}

// Maps undefined on part of the domain (there the count changes across the
// image of where f stops being defined, as across the boundary's).
const std::vector<map_case>& partial_cases() {
    static const std::vector<map_case> cases = {
        {"root", "sqrt(x)+y", "x-y", {{-1, -1}, {1, 1}}, root_map, {{-2, -2}, {2, 2}}},
        {"root of a cubic", "sqrt(x)*(x-1)", nullptr, {{-1, 0}, {2, 0}}, root_cubic, {{-1, 0}, {2, 0}}},
    };
    return cases;
}

// Checks one answer against the exact preimages; returns the true count.
int check_answer(const map_case& c, double a, double b, const preimage_answer& answer) {
    const int n = c.f2 ? 2 : 1;
    const std::vector<point> truth = in_domain(c.truth(a, b, c.domain), c.domain, n);
    const std::string where = std::string(c.name) + " at (" + std::to_string(a) + ", " + std::to_string(b) + ")";
    for (const point& p : truth) {
        bool found = false;
        for (const plain_box& s : answer.solutions) found = found || in_box(p, s, n);
        for (const plain_box& u : answer.unresolved) found = found || in_box(p, u, n);
        EXPECT_TRUE(found) << where << ": a true preimage (" << mpfr_get_d(p.x.v, MPFR_RNDN) << ", "
                           << mpfr_get_d(p.y.v, MPFR_RNDN) << ") lies in no box";
    }
    for (const plain_box& s : answer.solutions) {
        int held = 0;
        for (const point& p : truth) held += in_box(p, s, n) ? 1 : 0;
        EXPECT_EQ(held, 1) << where << ": a solution box [" << s.lo[0] << ", " << s.hi[0] << "] x [" << s.lo[1] << ", "
                           << s.hi[1] << "] holds " << held << " true preimages";
    }
    if (answer.proved) {
        EXPECT_TRUE(answer.unresolved.empty()) << where;
        EXPECT_EQ(*answer.count(), static_cast<int>(truth.size())) << where;
    }
    return static_cast<int>(truth.size());
}

TEST(Preimages, RandomValuesHaveTheirExactPreimages) {
    std::mt19937 rng(21);
    for (const map_case& c : map_cases()) {
        const map_function f = rigorous_map(c);
        map_evaluator e(f);
        const int n = f.dimension();
        int proved = 0, queries = 0, with_two_or_more = 0;
        for (int k = 0; k < 300; ++k) {
            const double a = std::uniform_real_distribution<double>(c.targets.lo[0], c.targets.hi[0])(rng);
            const double b = n == 2 ? std::uniform_real_distribution<double>(c.targets.lo[1], c.targets.hi[1])(rng) : 0;
            const preimage_answer answer = find_preimages(e, c.domain, value_box_of(plain_box{{a, b}, {a, b}}, n));
            const int count = check_answer(c, a, b, answer);
            ++queries;
            proved += answer.proved ? 1 : 0;
            with_two_or_more += answer.proved && count >= 2 ? 1 : 0;
        }
        // Values on a fold or on the image of the boundary are rare in a
        // random draw: nearly every answer is proved.
        EXPECT_GT(proved, queries * 9 / 10) << c.name;
        EXPECT_GT(with_two_or_more, 0) << c.name;
    }
}

// Values next to the arm's fold circles (r = 2, where the two configurations
// meet at y = 0) and near the origin, at distances down to 1e-9: the count
// changes across them, and a value just inside still has two preimages.
TEST(Preimages, ArmValuesNearItsFoldCircles) {
    const map_case& c = map_cases()[0];
    const map_function f = rigorous_map(c);
    map_evaluator e(f);
    int proved_near = 0;
    for (const double gap : {1e-2, 1e-4, 1e-6, 1e-9}) {
        for (const double angle : {0.3, 1.2, 2.0, 2.9}) {
            for (const double r : {2 - gap, 2 + gap, 0.05 + gap, 1.0 + gap}) {
                const double a = r * std::cos(angle), b = r * std::sin(angle);
                const preimage_answer answer = find_preimages(e, c.domain, value_box_of(plain_box{{a, b}, {a, b}}, 2));
                check_answer(c, a, b, answer);
                proved_near += answer.proved && gap <= 1e-4 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(proved_near, 0);
}

// Values whose preimages lie close together: complex squaring and cubing
// near 0, the cusp near its point (0, 0) where its three preimages merge.
// Clusters there are close, and a proof box must keep apart from the others.
TEST(Preimages, ClosePreimagesAreCountedOnce) {
    struct near_value {
        std::size_t map;
        double a, b;
    };
    std::vector<near_value> values;
    for (const double r : {1e-1, 1e-2, 1e-3, 1e-5, 1e-8})
        for (const double angle : {0.1, 1.7, 2.9, 4.4}) {
            values.push_back({2, r * std::cos(angle), r * std::sin(angle)});
            values.push_back({3, r * std::cos(angle), r * std::sin(angle)});
            // The cusp's three-preimage region: v2^2 < -4 v1^3 / 27.
            values.push_back({1, -r, 0.3 * std::sqrt(4 * r * r * r / 27) * std::cos(angle)});
        }
    int proved = 0;
    for (const near_value& v : values) {
        const map_case& c = map_cases()[v.map];
        const map_function f = rigorous_map(c);
        map_evaluator e(f);
        const preimage_answer answer = find_preimages(e, c.domain, value_box_of(plain_box{{v.a, v.b}, {v.a, v.b}}, 2));
        check_answer(c, v.a, v.b, answer);
        proved += answer.proved ? 1 : 0;
    }
    EXPECT_GT(proved, static_cast<int>(values.size()) / 2);
}

// Two clusters A and B, the solution of f(x) = f(0.5) in B only, A just left
// of it. f = 1 - exp(-3 x) is concave, so Krawczyk's image of A reaches back
// into A and the proof box grows towards the solution: it must stop at B's
// hull, or A would claim B's solution as its own (a count of 2 for 1). The
// candidates are made by hand, wide bands keeping A, as coarse enclosures
// would.
TEST(Preimages, AProofBoxKeepsApartFromOtherClusters) {
    const map_function f = map_function::rigorous({expression("1-exp(-3*x)")}, 1);
    map_evaluator e(f);
    const plain_box domain{{0, 0}, {1, 0}};
    rinterval v[2];
    e.image({r_point(0.5), r_point(0.0)}, v);
    const value_box V{{v[0], r_point(0.0)}};
    const auto made = [](double lo, double hi) {
        image_detail::candidate c;
        c.b = plain_box{{lo, 0}, {hi, 0}};
        c.band[0] = r_entire();
        c.bands = 1;
        return c;
    };
    std::vector<image_detail::settled_cluster> settled;
    std::vector<plain_box> hulls;
    bool overflow = false;
    const std::vector<image_detail::candidate> pending = image_detail::decide_round(
        e, domain, V, {made(0.39, 0.495), made(0.497, 0.6)}, 1.0, 100, settled, hulls, overflow);
    ASSERT_LE(settled.size(), 1u);
    for (const image_detail::settled_cluster& c : settled) {
        EXPECT_LE(c.solution.lo[0], 0.5);
        EXPECT_GE(c.solution.hi[0], 0.5);
    }
}

// A value whose exact decimal is not a double is enclosed by the doubles
// around it; the count is proved for both. And a value whose preimage lies on
// the domain's boundary is counted when that is proved, else left unresolved.
TEST(Preimages, DecimalValuesAndBoundaries) {
    const map_case& poly = map_cases()[4];
    const map_function f = rigorous_map(poly);
    map_evaluator e(f);
    value_box v;
    v.v[0] = r_from_decimal("0.1");
    v.v[1] = r_point(0.0);
    const preimage_answer answer = find_preimages(e, poly.domain, v);
    ASSERT_TRUE(answer.proved);
    EXPECT_EQ(*answer.count(), 3);
    // x^3 - x = 6 at x = 2, the domain's upper bound: one solution, on the boundary.
    const preimage_answer edge = find_preimages(e, poly.domain, value_box_of(plain_box{{6, 0}, {6, 0}}, 1));
    EXPECT_FALSE(edge.proved && edge.count() != 1);
    for (const plain_box& s : edge.solutions) EXPECT_LE(s.hi[0], 2.0);
    // Beyond the image: nothing, proved.
    const preimage_answer none = find_preimages(e, poly.domain, value_box_of(plain_box{{6.5, 0}, {6.5, 0}}, 1));
    ASSERT_TRUE(none.proved);
    EXPECT_EQ(*none.count(), 0);
}

// The image map's proved pieces hold only values with their count; the
// pieces tile the region; the region holds the image; and the map has pieces
// of the counts the map is known to have.
TEST(ImageMap, ProvedPiecesHoldOnlyValuesWithTheirCount) {
    struct expectation {
        const char* name;
        double precision;
        std::vector<int> counts;  // counts that must occur
    };
    const expectation expected[] = {
        {"arm", 0.05, {0, 1, 2}}, {"cusp", 0.05, {0, 1, 3}}, {"squaring", 0.05, {0, 1, 2}},
        {"cubing", 0.05, {0, 1, 2, 3}}, {"polynomial", 0.01, {0, 1, 3}},
        {"root", 0.05, {0, 1}},          {"root of a cubic", 0.01, {0, 1, 2}},
    };
    std::mt19937 rng(7);
    for (const expectation& x : expected) {
        const map_case* found = nullptr;
        for (const auto* cases : {&map_cases(), &partial_cases()})
            for (const map_case& c : *cases)
                if (std::string(c.name) == x.name) found = &c;
        ASSERT_TRUE(found);
        const map_case& c = *found;
        const map_function f = rigorous_map(c);
        const int n = f.dimension();
        map_evaluator e(f);
        const image_hull h = hull_of_image(e, c.domain);
        ASSERT_TRUE(h.found && h.encloses) << c.name;
        // The hull holds the values at random points of the domain (where f
        // is defined).
        for (int k = 0; k < 200; ++k) {
            const double px = std::uniform_real_distribution<double>(c.domain.lo[0], c.domain.hi[0])(rng);
            const double py = n == 2 ? std::uniform_real_distribution<double>(c.domain.lo[1], c.domain.hi[1])(rng) : 0;
            rinterval value[2];
            e.image({r_point(px), r_point(py)}, value);
            if (!value[0].defined || (n == 2 && !value[1].defined)) continue;
            for (int i = 0; i < n; ++i) {
                EXPECT_LE(h.bounds.lo[i], value[i].lo) << c.name;
                EXPECT_GE(h.bounds.hi[i], value[i].hi) << c.name;
            }
        }
        const plain_box region = image_region(h, n);
        image_map_options options;
        options.precision = x.precision;
        options.threads = 2;
        const image_paving map = pave_image(f, c.domain, region, options);
        EXPECT_TRUE(map.proved && map.complete) << c.name;
        const image_measures m = measures_of(map);
        double sum = m.unknown;
        for (const auto& [count, measure] : m.by_count) sum += measure;
        EXPECT_NEAR(sum, m.region, 1e-9 * m.region) << c.name;
        EXPECT_LT(m.unknown, 0.25 * m.region) << c.name;
        for (const int want : x.counts) {
            bool occurs = false;
            for (const auto& [count, measure] : m.by_count) occurs = occurs || (count == want && measure > 0);
            EXPECT_TRUE(occurs) << c.name << ": no piece with " << want << " preimages";
        }
        std::map<std::pair<double, double>, std::size_t> counted;
        for (const image_piece& p : map.pieces) {
            if (p.preimages < 0) continue;
            const plain_box& v = p.values;
            std::vector<std::pair<double, double>> samples{{v.lo[0], v.lo[1]}, {v.hi[0], v.lo[1]}, {v.lo[0], v.hi[1]},
                                                           {v.hi[0], v.hi[1]},
                                                           {v.lo[0] * 0.5 + v.hi[0] * 0.5, v.lo[1] * 0.5 + v.hi[1] * 0.5}};
            samples.emplace_back(std::uniform_real_distribution<double>(v.lo[0], v.hi[0])(rng),
                                 n == 2 ? std::uniform_real_distribution<double>(v.lo[1], v.hi[1])(rng) : 0.0);
            for (const auto& [a, b] : samples) {
                // Neighbouring pieces share corners: each value's count is computed once.
                const auto known = counted.find({a, b});
                const std::size_t truth = known != counted.end()
                                              ? known->second
                                              : counted[{a, b}] = in_domain(c.truth(a, b, c.domain), c.domain, n).size();
                EXPECT_EQ(static_cast<int>(truth), p.preimages)
                    << c.name << ": piece [" << v.lo[0] << ", " << v.hi[0] << "] x [" << v.lo[1] << ", " << v.hi[1]
                    << "] claims " << p.preimages << "; the value (" << a << ", " << b << ") has " << truth;
            }
        }
    }
}

// The pieces do not depend on the number of threads, and the classic
// arithmetic gives a map of the same region, marked as not proved.
TEST(ImageMap, SamePiecesOnAnyNumberOfThreadsAndClassicIsNotProved) {
    const map_case& c = map_cases()[2];
    const map_function f = rigorous_map(c);
    map_evaluator e(f);
    const plain_box region = image_region(hull_of_image(e, c.domain), 2);
    image_map_options options;
    options.precision = 0.05;
    options.threads = 1;
    const image_paving one = pave_image(f, c.domain, region, options);
    options.threads = 3;
    const image_paving three = pave_image(f, c.domain, region, options);
    ASSERT_EQ(one.pieces.size(), three.pieces.size());
    for (std::size_t i = 0; i < one.pieces.size(); ++i) {
        EXPECT_EQ(one.pieces[i].preimages, three.pieces[i].preimages);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(one.pieces[i].values.lo[k], three.pieces[i].values.lo[k]);
            EXPECT_EQ(one.pieces[i].values.hi[k], three.pieces[i].values.hi[k]);
        }
    }
    std::vector<expression> table{expression("x^2-y^2"), expression("2*x*y"), expression("2*x"), expression("-2*y"),
                                  expression("2*y"), expression("2*x")};
    const image_paving classic = pave_image(map_function::classic(table, 2), c.domain, region, options);
    EXPECT_FALSE(classic.proved);
    EXPECT_TRUE(classic.complete);
    const image_measures m = measures_of(classic);
    double two = 0;
    for (const auto& [count, measure] : m.by_count)
        if (count == 2) two = measure;
    EXPECT_GT(two, 0.1 * m.region);
}

// The map reports the precision it reached: the one asked for, or the cells'
// side along an axis that the cap on cells per side stopped first (here a
// region 2,000 units wide: 2048 cells of about 0.98, where 0.05 was asked).
TEST(ImageMap, ReportsThePrecisionItReached) {
    const map_case& c = map_cases()[2];
    const map_function f = rigorous_map(c);
    map_evaluator e(f);
    const plain_box hull = image_region(hull_of_image(e, c.domain), 2);
    struct case_ {
        double x_lo, x_hi;  // the region's first side (the second is the image's)
        double reached;
    };
    const case_ cases[] = {{hull.lo[0], hull.hi[0], 0.05}, {-1000, 1000, 2000.0 / 2048}};
    for (const case_& k : cases) {
        plain_box region = hull;
        region.lo[0] = k.x_lo;
        region.hi[0] = k.x_hi;
        image_map_options options;
        options.precision = 0.05;
        const image_paving map = pave_image(f, c.domain, region, options);
        EXPECT_EQ(map.precision, k.reached) << k.x_lo;
        // Where the cap stopped the halving, no piece is narrower than that.
        if (k.reached > options.precision) {
            for (const image_piece& p : map.pieces)
                EXPECT_GE(p.values.hi[0] - p.values.lo[0], k.reached * (1 - 1e-9));
        }
    }
}

// A stop request ends the map with what was decided, marked incomplete.
TEST(ImageMap, StopKeepsWhatWasDecided) {
    const map_case& c = map_cases()[0];
    const map_function f = rigorous_map(c);
    image_map_options options;
    options.precision = 0.01;
    int polls = 0;
    options.stop_requested = [&polls] { return ++polls > 40; };
    const image_paving map = pave_image(f, c.domain, {{-2.2, -2.2}, {2.2, 2.2}}, options);
    EXPECT_FALSE(map.complete);
    const image_measures m = measures_of(map);
    EXPECT_GT(m.not_reached, 0);
}

}  // namespace
}  // namespace quorvane

// Bounds of the elementary functions at a point, proved for every argument,
// and the range of sin and cos over an interval: what the rigorous functions
// are built from.
//
// How each bound is proved. Let u = 2^-53. Every operation below runs in
// round-to-nearest, so fl(a op b) = (a op b)(1 + d) with |d| <= u, and
// |fl(a) - a| <= u |fl(a)| as well (no result here is subnormal unless said).
// Horner's rule for a polynomial of degree n with coefficients c_i rounded to
// doubles (each within u of its value) errs by at most gamma_{2n+1} times
// sum |c_i| |z|^i, with gamma_k = k u / (1 - k u) (Higham, Accuracy and
// Stability of Numerical Algorithms, 2nd ed., eq. (5.3); one more u for the
// coefficients). Each kernel's polynomial is q = c0 + z q2(z), whose last
// Horner step is q^ = fl(c0 + fl(z q2^)): applying that bound to the tail q2
// only (degree n - 1: gamma_{2n-1} times A2 = sum_{i>=1} |c_i| |z|^(i-1)),
//   |q^ - q| <= u |c0| + |z| gamma_{2n-1} A2 + |z| u |q2| + u |q^|,
// plus the effect of z's own rounding, |q'| u |z|. Each kernel below states
// its range, its truncation bound (the first omitted term of a series whose
// terms decrease, with Lagrange's bound where the signs do not alternate), the
// sums this needs, and the error bound e it returns, which exceeds the total
// by at least 2 % (so that the rounding of e itself, at most 2u relative, is
// covered).
//
// The reductions (x - k pi/2, x - k ln 2, x = 2^e m) are computed with the
// constants split into parts whose products by k are exact, the rest rounded
// outward (rounding.h): they give an interval that holds the reduced argument,
// whatever the cancellation. A kernel is then evaluated at the interval's
// midpoint and widened by its half width times a bound of the derivative.

#include "interval/rigorous/function_bounds.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "interval/rigorous/rounding.h"

namespace quorvane::rigorous_detail {

namespace {

constexpr double u = 0x1p-53;

// [v - e, v + e] rounded outward, e >= 0.
rinterval around(double v, double e) { return rinterval{add_down(v, -e), add_up(v, e), true}; }

// The midpoint of [lo, hi] (lo <= hi, both finite and within 2^1000) and an
// upper bound of the distance from it to either end.
void midpoint_and_radius(double lo, double hi, double& m, double& radius) {
    m = lo * 0.5 + hi * 0.5;
    if (m < lo) m = lo;
    if (m > hi) m = hi;
    radius = std::fmax(add_up(hi, -m), add_up(m, -lo));
}

// ---- MPFR, outside the fast ranges -------------------------------------------------

using mpfr_function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// f(x) rounded down (or up) to a double. MPFR rounds correctly to 53 bits in
// the direction asked, and the conversion to a double (which may overflow or
// be subnormal) rounds in the same direction again, so the bound stays on its
// side.
double mpfr_bound(mpfr_function f, double x, bool up) {
    const fp_faults_kept keep;
    const mpfr_rnd_t rnd = up ? MPFR_RNDU : MPFR_RNDD;
    mpfr_t a, r;
    mpfr_init2(a, 53);
    mpfr_init2(r, 53);
    mpfr_set_d(a, x, MPFR_RNDN);  // exact
    f(r, a, rnd);
    const double v = mpfr_get_d(r, rnd);
    mpfr_clear(a);
    mpfr_clear(r);
    return v;
}

sin_cos mpfr_sin_cos_at(double x) {
    const fp_faults_kept keep;
    mpfr_t a, s, c;
    mpfr_init2(a, 53);
    mpfr_init2(s, 53);
    mpfr_init2(c, 53);
    mpfr_set_d(a, x, MPFR_RNDN);
    sin_cos r;
    mpfr_sin_cos(s, c, a, MPFR_RNDD);
    r.s.lo = mpfr_get_d(s, MPFR_RNDD);
    r.c.lo = mpfr_get_d(c, MPFR_RNDD);
    mpfr_sin_cos(s, c, a, MPFR_RNDU);
    r.s.hi = mpfr_get_d(s, MPFR_RNDU);
    r.c.hi = mpfr_get_d(c, MPFR_RNDU);
    mpfr_clear(a);
    mpfr_clear(s);
    mpfr_clear(c);
    return r;
}

// ---- Odd series --------------------------------------------------------------------

// v + v^3 (c_0 + c_1 w + ... + c_{n-1} w^{n-1}), w = v^2, by Horner's rule: the
// kernels of sin, atan and sinh, whose analyses below give the error bound
// e = (|s| + k |v|) u. Below 2^-26 the series is v itself within |v|^3 / 3 <
// 2^-52 |v| (its |c_0| <= 1/3, later terms far smaller), and below 2^-1074
// for a subnormal v.
template <std::size_t n>
void odd_series(double v, const double (&c)[n], double k, double& s, double& e) {
    const double a = std::fabs(v);
    if (a < 0x1p-26) {
        s = v;
        e = a * 0x1p-52 + 0x1p-1074;
        return;
    }
    const double w = v * v;
    double q = c[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) q = c[i] + w * q;
    s = v + (v * w) * q;
    e = (std::fabs(s) + k * a) * u;
}

// ---- sin and cos ---------------------------------------------------------------------

// pi/2 = half_pi_1 + half_pi_2 + half_pi_3 + rest, rest in [rest_lo, rest_hi]:
// the first two have 33 significant bits, so their products by an integer k
// with |k| < 2^20 are exact.
constexpr double half_pi_1 = 0x1.921fb544p+0;
constexpr double half_pi_2 = 0x1.0b4611a6p-34;
constexpr double half_pi_3 = 0x1.3198a2e037073p-69;
constexpr double half_pi_rest_lo = 0x1.129024e088a67p-123;
constexpr double half_pi_rest_hi = 0x1.129024e088a68p-123;
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;  // only chooses k: any value would do
// Up to here, k = nearest(x 2/pi) has |k| < 2^19 and the reduced argument
// |x - k pi/2| <= pi/4 + |x| 2^-52 < 0.786.
constexpr double reduction_limit = 0x1p19;
// The kernels' range.
constexpr double kernel_limit = 0.79;

// Coefficients of sin r = r + r^3 (S0 + S1 z + ... + S7 z^7) + R, z = r^2:
// S_i = (-1)^(i+1) / (2i+3)!.
constexpr double sin_coefficients[8] = {-1.0 / 6,           1.0 / 120,           -1.0 / 5040,
                                        1.0 / 362880,       -1.0 / 39916800,     1.0 / 6227020800,
                                        -1.0 / 1307674368000, 1.0 / 355687428096000};

// sin v for |v| <= 0.79: value s and error bound e.
// Above 2^-26, z = w = v^2 <= 0.6241, |Q(z)| >= 0.161466, A2 <= 0.0084582,
// |q2| <= 0.0083334: Q errs by u/6 + 0.6241 (13.01u 0.0084582 + 0.0083334u)
// + u 0.16667 = 0.40722u, and z's rounding moves it by max|Q'| u z <= 0.00858
// * 0.6241u = 0.0054u: 2.5555u relative. v z and the product add 3u:
// t = v^3 Q errs by 5.556u relative, |t| <= v z / 6 <= 0.10402 |v|, so by
// 0.578u |v|. Truncation |v|^19 / 19! <= 1.2e-19 |v| < 0.0011u |v|. The last
// sum errs by u |s|. Total u |s| + 0.579u |v|; e = (|s| + 0.6 |v|) u.
void sin_kernel(double v, double& s, double& e) { odd_series(v, sin_coefficients, 0.6, s, e); }

// Coefficients of cos r = 1 + z (C0 + C1 z + ... + C7 z^7) + R: C_i = (-1)^(i+1) / (2i+2)!.
constexpr double cos_coefficients[8] = {-1.0 / 2,        1.0 / 24,           -1.0 / 720,          1.0 / 40320,
                                        -1.0 / 3628800,  1.0 / 479001600,    -1.0 / 87178291200,  1.0 / 20922789888000};

// cos v for |v| <= 0.79: value c and error bound e.
// Below 2^-27, 1 - v^2/2 > 1 - 2^-55. Else C0 = -1/2 is exact, A2 <=
// 0.0425433, |q2| <= 0.0416667, |q| <= 0.5: C errs by 0.6241 (13.01u
// 0.0425433 + 0.0416667u) + 0.5u = 0.87144u, and z's rounding moves it by
// max|C'| u z <= 0.04341 * 0.6241u = 0.0271u: 0.8985u. t = z C: |z^ q^ - z C|
// <= 0.6241 (0.8985u + 0.5u) = 0.8728u, its rounding u 0.3121: 1.185u.
// Truncation v^18 / 18! <= 2.25e-18 = 0.0202u. The last sum errs by u |c|.
// Total u |c| + 1.206u; e = (c + 1.25) u.
void cos_kernel(double v, double& c, double& e) {
    if (std::fabs(v) < 0x1p-27) {
        c = 1;
        e = 0x1p-54;
        return;
    }
    const double z = v * v;
    double q = cos_coefficients[7];
    for (int i = 6; i >= 0; --i) q = cos_coefficients[i] + z * q;
    c = 1 + z * q;
    e = (c + 1.25) * u;
}

// The integer nearest to v (ties to even), for |v| < 2^51: adding and
// removing 1.5 * 2^52 leaves no fraction bits in round-to-nearest.
double nearest_integer(double v) {
    constexpr double shift = 0x1.8p52;
    return (v + shift) - shift;
}

// 2^k for an integer -1022 <= k <= 1023, from its bits.
double power_of_two(int k) { return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52); }

// x = k pi/2 + r with |r - m| <= radius; quadrant = k mod 4. |x| <= reduction_limit.
struct reduced {
    double m, radius;
    int quadrant;
};

// With a1 = k half_pi_1 and a2 = k half_pi_2 exact, two exact sums (TwoSum)
// give x - a1 - a2 = s2 + c1 + c2, so r = s2 + (c1 + c2 - k half_pi_3) - k rest.
// With p3 = fl(k half_pi_3) (within u |p3|) and S = |c1| + |c2| + |p3|, the
// tail fl(fl(c1 + c2) - p3) errs by at most 2.01u S, and m = fl(s2 + tail) by
// u |m|; k rest is below |k| 2^-122. radius = (|m| + 3 S) 1.0625u + |k| 2^-121
// exceeds their sum whatever its own rounding.
reduced reduce_half_pi(double x) {
    const double k = nearest_integer(x * two_over_pi);
    const double a1 = k * half_pi_1, a2 = k * half_pi_2;  // exact: 33-bit constants, |k| < 2^20
    const double s1 = x - a1, c1 = sum_error(x, -a1, s1);
    const double s2 = s1 - a2, c2 = sum_error(s1, -a2, s2);
    const double p3 = k * half_pi_3;
    const double tail = (c1 + c2) - p3;
    const double m = s2 + tail;
    const double spread = std::fabs(c1) + std::fabs(c2) + std::fabs(p3);
    const double radius = (std::fabs(m) + 3 * spread) * 0x1.1p-53 + std::fabs(k) * 0x1p-121;
    const auto n = static_cast<std::int64_t>(k);
    return {m, radius, static_cast<int>(((n % 4) + 4) % 4)};
}

rinterval clamped(const rinterval& v) { return rinterval{clamp_lo(v.lo, -1.0), clamp_hi(v.hi, 1.0), true}; }

// ---- exp ------------------------------------------------------------------------------

// ln 2 = ln2_1 + ln2_2 + ln2_3 + rest, rest in [rest_lo, rest_hi]; the first two
// have 42 significant bits, so their products by an integer below 2^11 are exact.
constexpr double ln2_1 = 0x1.62e42fefa38p-1;
constexpr double ln2_2 = 0x1.ef35793c768p-45;
constexpr double ln2_3 = -0x1.9ff0342542fc3p-90;
constexpr double ln2_rest_lo = -0x1.79b31ace93a4fp-145;
constexpr double ln2_rest_hi = -0x1.79b31ace93a4ep-145;
constexpr double log2_e = 0x1.71547652b82fep+0;  // only chooses k
// Within it, k = nearest(x / ln 2) has |k| <= 1010 and exp(x) = 2^k exp(r) is
// a normal double times a power of 2 that keeps it normal.
constexpr double exp_fast_limit = 700;

// k ln 2 for an integer |k| < 2^11, as [lo, hi] (rounded at the size of k ln 2).
void times_ln2(double k, double& lo, double& hi) {
    lo = hi = k * ln2_1;  // exact
    lo = add_down(lo, mul_down(k, ln2_2));
    hi = add_up(hi, mul_up(k, ln2_2));
    lo = add_down(lo, mul_down(k, ln2_3));
    hi = add_up(hi, mul_up(k, ln2_3));
    lo = add_down(lo, k >= 0 ? mul_down(k, ln2_rest_lo) : mul_down(k, ln2_rest_hi));
    hi = add_up(hi, k >= 0 ? mul_up(k, ln2_rest_hi) : mul_up(k, ln2_rest_lo));
}

// exp r = 1 + r + r^2 (E0 + E1 r + ... + E11 r^11) + R: E_i = 1 / (i + 2)!.
constexpr double exp_coefficients[12] = {1.0 / 2,         1.0 / 6,           1.0 / 24,           1.0 / 120,
                                         1.0 / 720,       1.0 / 5040,        1.0 / 40320,        1.0 / 362880,
                                         1.0 / 3628800,   1.0 / 39916800,    1.0 / 479001600,    1.0 / 6227020800};

// exp v for |v| <= 0.35: value p and error bound e.
// E0 = 1/2 is exact, A2 <= 0.182334, |q2| <= 0.182334, |q| <= 0.563817,
// Q(v) >= 0.446433: Q errs by 0.35 (21.01u 0.182334 + 0.182334u) +
// 0.563817u = 1.9684u, 4.409u relative; v^2 and the product add 2u: t = v^2 Q
// errs by 6.409u relative, |t| <= 0.06907, so by 0.4427u. Truncation
// e^0.35 0.35^14 / 14! < 0.06u. v + t errs by u |v + t| <= 0.4191u, 1 + (v + t)
// by u |p|. Total u |p| + 0.922u; e = (p + 0.95) u. A subnormal v^2 errs by at
// most 2^-1074, far below.
void exp_kernel(double v, double& p, double& e) {
    double q = exp_coefficients[11];
    for (int i = 10; i >= 0; --i) q = exp_coefficients[i] + v * q;
    p = 1 + (v + (v * v) * q);
    e = (p + 0.95) * u;
}

double exp_bound(double x, bool up) {
    if (x == -inf) return 0.0;
    if (x == inf) return up ? inf : max_double;
    if (x == 0) return 1.0;
    if (!(std::fabs(x) <= exp_fast_limit)) return mpfr_bound(mpfr_exp, x, up);
    // r = x - k ln 2, the parts of k ln 2 taken off one by one, so that each
    // rounding is one of a number of r's size: |r| < 0.3466 + 2^-40.
    const double k = nearest_integer(x * log2_e);
    const double a1 = k * ln2_1;  // exact
    double lo = add_down(add_down(x, -a1), -mul_up(k, ln2_2));
    double hi = add_up(add_up(x, -a1), -mul_down(k, ln2_2));
    lo = add_down(lo, -mul_up(k, ln2_3));
    hi = add_up(hi, -mul_down(k, ln2_3));
    // k * rest: rest_lo <= rest <= rest_hi, both negative.
    lo = add_down(lo, -(k >= 0 ? mul_up(k, ln2_rest_hi) : mul_up(k, ln2_rest_lo)));
    hi = add_up(hi, -(k >= 0 ? mul_down(k, ln2_rest_lo) : mul_down(k, ln2_rest_hi)));
    double m, radius;
    midpoint_and_radius(lo, hi, m, radius);
    if (!(std::fabs(m) <= 0.35)) return mpfr_bound(mpfr_exp, x, up);  // never: |r| < 0.3466 + 2^-40
    double p, e;
    exp_kernel(m, p, e);
    // exp' = exp <= 1.42 over the range: the half width moves it by 1.42 radius.
    const double spread = add_up(e, mul_up(1.5, radius));
    const double bound = up ? add_up(p, spread) : add_down(p, -spread);
    return bound * power_of_two(static_cast<int>(k));  // exact: the result stays normal
}

// ---- ln -------------------------------------------------------------------------------

constexpr double sqrt_half = 0x1.6a09e667f3bcdp-1;

// 2 atanh s = 2s + 2 s^3 (A0 + A1 w + ... + A9 w^9) + R, w = s^2: A_i = 1 / (2i + 3).
constexpr double atanh_coefficients[10] = {1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11,
                                           1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21};

// 2 atanh s for |s| <= 0.1716: value l and error bound e.
// w <= 0.02945, A2 <= 0.204306, |q2| <= 0.204306, |q| <= 0.339352, R >= 1/3:
// R errs by u/3 + 0.02945 (17.01u 0.204306 + 0.204306u) + 0.339352u = 0.781u,
// w's rounding by 0.0062u: 2.362u relative; w, s w and the product add 3u:
// t = 2 s^3 R errs by 5.362u relative, |t| <= 0.009995 |2s|, so by
// 0.0536u |2s|. Truncation 2 |s|^23 / 23 / (1 - s^2) <= 0.0058u |2s|. The last
// sum errs by u |l|. Total u |l| + 0.0594u |2s|; e = (|l| + 0.13 |s|) u.
// (|s| >= 2^-55 when s != 0.)
void atanh2_kernel(double s, double& l, double& e) {
    const double w = s * s;
    double r = atanh_coefficients[9];
    for (int i = 8; i >= 0; --i) r = atanh_coefficients[i] + w * r;
    l = 2 * s + 2 * ((s * w) * r);
    e = (std::fabs(l) + 0.13 * std::fabs(s)) * u;
}

double log_bound(double x, bool up) {
    if (x == 1) return 0.0;
    // x = 2^ex m, m in [sqrt(1/2), sqrt(2)), exactly.
    int ex = 0;
    double m = std::frexp(x, &ex);
    if (m < sqrt_half) {
        m *= 2;
        --ex;
    }
    // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.17158; m - 1 is exact (Sterbenz).
    const double f = m - 1;
    const double g_lo = add_down(m, 1.0), g_hi = add_up(m, 1.0);
    const double s_lo = f >= 0 ? div_down(f, g_hi) : div_down(f, g_lo);
    const double s_hi = f >= 0 ? div_up(f, g_lo) : div_up(f, g_hi);
    double s, radius, l = 0, e = 0;
    midpoint_and_radius(s_lo, s_hi, s, radius);
    if (s != 0) atanh2_kernel(s, l, e);
    // (2 atanh)' = 2 / (1 - s^2) <= 2.061 over the range.
    const double spread = add_up(e, mul_up(2.1, radius));
    double k_lo, k_hi;
    times_ln2(static_cast<double>(ex), k_lo, k_hi);
    return up ? add_up(k_hi, add_up(l, spread)) : add_down(k_lo, add_down(l, -spread));
}

// ---- atan -----------------------------------------------------------------------------

// atan t = t + t^3 (B0 + B1 w + ... + B10 w^10) + R: B_i = (-1)^(i+1) / (2i + 3).
constexpr double atan_coefficients[11] = {-1.0 / 3,  1.0 / 5,  -1.0 / 7,  1.0 / 9,  -1.0 / 11, 1.0 / 13,
                                          -1.0 / 15, 1.0 / 17, -1.0 / 19, 1.0 / 21, -1.0 / 23};

// atan t for |t| <= 0.2: value a and error bound e.
// Above 2^-26, w <= 0.04, A2 <=
// 0.205898, |q2| <= 0.2, |q| <= 0.34154, |T| >= 0.3253: T errs by u/3 + 0.04
// (19.01u 0.205898 + 0.2u) + 0.34154u = 0.8394u, w's rounding by 0.0084u:
// 2.606u relative; w, t w and the product add 3u: t^3 T errs by 5.606u
// relative, |t^3 T| <= 0.01366 |t|, so by 0.0766u |t|. Truncation |t|^25 / 25
// < 0.006u |t|. The last sum errs by u |a|. Total u |a| + 0.0826u |t|;
// e = (|a| + 0.1 |t|) u.
void atan_kernel(double t, double& a, double& e) { odd_series(t, atan_coefficients, 0.1, a, e); }

// ---- sinh and cosh ----------------------------------------------------------------------

// sinh x = x + x^3 (H0 + H1 w + ... + H8 w^8) + R: H_i = 1 / (2i + 3)!.
constexpr double sinh_coefficients[9] = {1.0 / 6,         1.0 / 120,           1.0 / 5040,
                                         1.0 / 362880,    1.0 / 39916800,      1.0 / 6227020800,
                                         1.0 / 1307674368000, 1.0 / 355687428096000, 1.0 / 121645100408832000.0};

// sinh v for |v| <= 0.5: value s and error bound e.
// Above 2^-26, w <= 0.25,
// A2 = q2 <= 0.0083834, q <= 0.1688, H >= 1/6: H errs by u/6 + 0.25 (15.01u
// 0.0083834 + 0.0083834u) + 0.1688u = 0.369u, w's rounding by 0.0021u: 2.227u
// relative; w, v w and the product add 3u: t = v^3 H errs by 5.227u relative,
// |t| <= 0.0422 |v|, so by 0.2206u |v|. Truncation |v|^21 / 21! cosh(0.5) <
// 1e-25 |v|. The last sum errs by u |s|. Total u |s| + 0.221u |v|;
// e = (|s| + 0.25 |v|) u.
void sinh_kernel(double v, double& s, double& e) { odd_series(v, sinh_coefficients, 0.25, s, e); }

double sinh_bound(double x, bool up) {
    if (!finite(x) || x == 0) return x;
    if (!(std::fabs(x) <= exp_fast_limit)) return mpfr_bound(mpfr_sinh, x, up);
    if (std::fabs(x) <= 0.5) {
        double s, e;
        sinh_kernel(x, s, e);
        return up ? add_up(s, e) : add_down(s, -e);
    }
    // (e^x - e^-x) / 2, increasing in e^x and decreasing in e^-x; halving a
    // value of at least 1.04 is exact.
    return up ? add_up(exp_bound(x, true), -exp_bound(-x, false)) * 0.5
              : add_down(exp_bound(x, false), -exp_bound(-x, true)) * 0.5;
}

// x >= 0.
double cosh_bound(double x, bool up) {
    if (x == 0) return 1.0;
    if (x == inf) return up ? inf : max_double;
    if (!(x <= exp_fast_limit)) return mpfr_bound(mpfr_cosh, x, up);
    // (E + 1/E) / 2 with E = e^x >= 1, where it increases with E; a lower
    // bound of E below 1 is raised to 1.
    if (up) {
        const double big = exp_bound(x, true);
        return clamp_lo(add_up(big, div_up(1.0, big)) * 0.5, 1.0);
    }
    const double big = clamp_lo(exp_bound(x, false), 1.0);
    return clamp_lo(add_down(big, div_down(1.0, big)) * 0.5, 1.0);
}

}  // namespace

double exp_down(double x) { return exp_bound(x, false); }
double exp_up(double x) { return exp_bound(x, true); }
double log_down(double x) { return log_bound(x, false); }
double log_up(double x) { return log_bound(x, true); }
double sinh_down(double x) { return sinh_bound(x, false); }
double sinh_up(double x) { return sinh_bound(x, true); }
double cosh_down(double x) { return cosh_bound(x, false); }
double cosh_up(double x) { return cosh_bound(x, true); }

namespace {

sin_cos compute_sin_cos(double x) {
    if (!(std::fabs(x) <= reduction_limit)) return mpfr_sin_cos_at(x);
    const reduced r = reduce_half_pi(x);
    if (!(std::fabs(r.m) + r.radius <= kernel_limit)) return mpfr_sin_cos_at(x);
    // Within the radius of m, sin and cos move by at most the radius (|sin'|,
    // |cos'| <= 1).
    double s, es, c, ec;
    sin_kernel(r.m, s, es);
    cos_kernel(r.m, c, ec);
    const rinterval sr = around(s, add_up(es, r.radius)), cr = around(c, add_up(ec, r.radius));
    // x = k pi/2 + r.
    switch (r.quadrant) {
    case 0: return {clamped(sr), clamped(cr)};
    case 1: return {clamped(cr), clamped(-sr)};
    case 2: return {clamped(-sr), clamped(-cr)};
    default: return {clamped(-cr), clamped(sr)};
    }
}

}  // namespace

sin_cos sin_cos_at(double x) {
    if (x == 0) return {rinterval{0, 0, true}, rinterval{1, 1, true}};
    // The ends of an inner paving's boxes recur in many boxes (a cut point is
    // an end of every box on either side of it): a small cache per thread,
    // by the argument's bits, keeps what was computed for the last arguments.
    struct entry {
        std::uint64_t key = 0;  // the bits of x; 0 (x = +0) is never stored
        sin_cos value;
    };
    constexpr std::size_t size = 1024;
    thread_local entry cache[size];
    const auto key = std::bit_cast<std::uint64_t>(x);
    entry& slot = cache[(key ^ (key >> 29) ^ (key >> 41)) % size];
    if (slot.key != key) {
        slot.value = compute_sin_cos(x);
        slot.key = key;
    }
    return slot.value;
}

rinterval tan_at(double x) {
    if (x == 0) return rinterval{0, 0, true};
    const sin_cos at = sin_cos_at(x);
    rinterval t = at.s / at.c;
    t.defined = true;
    return t;
}

rinterval atan_at(double x) {
    if (x == 0) return rinterval{0, 0, true};
    if (x == inf) return rinterval{half_pi_down, half_pi_up, true};
    if (x == -inf) return rinterval{-half_pi_up, -half_pi_down, true};
    const double a = std::fabs(x);
    // v in [lo, hi], in [0, 1]: a itself, or 1/a, whose atan is pi/2 - atan a.
    const bool inverted = a > 1;
    double lo = inverted ? div_down(1.0, a) : a, hi = inverted ? div_up(1.0, a) : a;
    // atan v = 2 atan(v / (1 + sqrt(1 + v^2))), an increasing map: twice, to
    // |v| <= tan(pi/16) < 0.2 (not needed below 2^-26, where the kernel
    // takes v as it is and halving would lose subnormal bits).
    const int halvings = hi < 0x1p-26 ? 0 : 2;
    for (int i = 0; i < halvings; ++i) {
        lo = div_down(lo, add_up(1.0, sqrt_up(add_up(1.0, mul_up(lo, lo)))));
        hi = div_up(hi, add_down(1.0, sqrt_down(add_down(1.0, mul_down(hi, hi)))));
    }
    double m, radius, t, e;
    midpoint_and_radius(lo, hi, m, radius);
    atan_kernel(m, t, e);
    // |atan'| <= 1; times 4 is exact (the halved v is above 2^-28).
    const double spread = add_up(e, radius);
    const double times = halvings == 2 ? 4 : 1;
    double r_lo = add_down(t, -spread) * times, r_hi = add_up(t, spread) * times;
    if (inverted) {
        const double l = add_down(half_pi_down, -r_hi), h = add_up(half_pi_up, -r_lo);
        r_lo = l;
        r_hi = h;
    }
    if (x < 0) return rinterval{-r_hi, -r_lo, true};
    return rinterval{r_lo, r_hi, true};
}

// hi - lo < w for finite lo <= hi, without overflowing: a proper interval with
// a bound beyond 2^1020 is wider than any w used here.
bool narrower_than(double lo, double hi, double w) {
    if (lo == hi) return 0 < w;
    if (!(std::fabs(lo) < 0x1p1020 && std::fabs(hi) < 0x1p1020)) return false;
    return hi - lo < w;
}

// Cuts a finite [lo, hi] narrower than full_period into at most 3 pieces no
// wider than 3.01, so that each holds at most one zero of sin or of cos (their
// zeros are pi apart). Consecutive pieces share their ends, so together they
// cover [lo, hi] whatever the rounding. Returns the number of ends (pieces + 1).
int piece_ends(double lo, double hi, double ends[4]) {
    const double width = hi - lo;
    const int n = width <= 3.0 ? 1 : static_cast<int>(std::ceil(width / 3.0));
    ends[0] = lo;
    for (int i = 1; i < n; ++i) ends[i] = std::fmax(ends[i - 1], lo + width * (static_cast<double>(i) / n));
    ends[n] = hi;
    return n + 1;
}

namespace {

// f = sin or cos over a piece [a, b] no wider than 3.01: f has at most one
// extremum there, where its derivative (cos, or -sin) changes sign. An end
// where the enclosure of the derivative holds 0 lies next to an extremum, whose
// value is the sign of f there.
rinterval trig_piece(const sin_cos& at_a, const sin_cos& at_b, bool sine) {
    const rinterval fa = sine ? at_a.s : at_a.c, fb = sine ? at_b.s : at_b.c;
    const rinterval da = sine ? at_a.c : -at_a.s, db = sine ? at_b.c : -at_b.s;
    double lo = std::fmin(fa.lo, fb.lo), hi = std::fmax(fa.hi, fb.hi);
    auto include = [&](double v) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    };
    if (holds_zero(da)) include(sign_of(fa.lo + fa.hi));
    if (holds_zero(db)) include(sign_of(fb.lo + fb.hi));
    if (da.lo > 0 && db.hi < 0) include(1.0);
    if (da.hi < 0 && db.lo > 0) include(-1.0);
    return rinterval{clamp_lo(lo, -1.0), clamp_hi(hi, 1.0), true};
}

}  // namespace

rinterval trig(const rinterval& x, bool sine) {
    if (r_is_empty(x)) return x;
    if (!finite(x.lo) || !finite(x.hi) || !narrower_than(x.lo, x.hi, full_period)) return rinterval{-1, 1, x.defined};
    if (x.lo == x.hi) {
        const sin_cos at = sin_cos_at(x.lo);
        const rinterval f = sine ? at.s : at.c;
        return rinterval{clamp_lo(f.lo, -1.0), clamp_hi(f.hi, 1.0), x.defined};
    }
    double ends[4];
    const int count = piece_ends(x.lo, x.hi, ends);
    sin_cos previous = sin_cos_at(ends[0]);
    rinterval result = r_empty();
    for (int i = 1; i < count; ++i) {
        const sin_cos next = sin_cos_at(ends[i]);
        result = r_hull(result, trig_piece(previous, next, sine));
        previous = next;
    }
    result.defined = x.defined;
    return result;
}

}  // namespace quorvane::rigorous_detail

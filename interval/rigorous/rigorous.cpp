#include "interval/rigorous/rigorous.h"

#include <bit>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <string>

namespace quorvane {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double max_double = std::numeric_limits<double>::max();
constexpr int fault_flags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;

// Maximal errors of glibc's double functions as its libm-test-ulps tables
// document them for x86_64 (Debian 12 ships glibc 2.36): exp, log, sin, cos,
// sincos, tan and atan 1 ulp; sinh and cosh 2 ulps. An error of k ulps of the
// exact result may take up to 2k steps of the returned double when the two lie
// on either side of a power of 2 (the steps below it are half as large); one
// more step is kept as a margin. Measured here against MPFR over about half a
// million arguments each (large and tiny ones, near multiples of pi/2, near
// overflow): sin, cos, sincos, log and atan 0.52 ulp, tan 0.55, exp 1.0 (just
// above the subnormal range, 0.51 elsewhere), cosh 1.53, sinh 1.72. The tests
// check the enclosures against MPFR.
constexpr int ulps_basic = 3;       // exp, log, sin, cos, tan, atan
constexpr int ulps_hyperbolic = 5;  // sinh, cosh

// Below this magnitude a product, quotient or square root error term may fall
// under the subnormal range; there exactness is not tested and the result is
// always stepped outward.
constexpr double tiny = 0x1p-900;
// Products of operands below this magnitude cannot overflow.
constexpr double safe_factor = 0x1p500;
// Sums of operands below this magnitude cannot overflow.
constexpr double safe_term = 0x1p1020;

// pi/2 rounded down and up.
constexpr double half_pi_down = 0x1.921fb54442d18p0;
constexpr double half_pi_up = 0x1.921fb54442d19p0;

// Keeps the fault flags of the thread as they were when it was made.
class flag_keeper {
public:
    flag_keeper() { std::fegetexceptflag(&saved_, fault_flags); }
    ~flag_keeper() { std::fesetexceptflag(&saved_, fault_flags); }
    flag_keeper(const flag_keeper&) = delete;
    flag_keeper& operator=(const flag_keeper&) = delete;

private:
    std::fexcept_t saved_{};
};

// The neighbours of a double, by its bit pattern (no flags raised). next_up(+inf)
// and next_down(-inf) stay put; next_down(+inf) is DBL_MAX.
double next_up(double x) {
    if (x == inf) return x;
    if (x == 0) return std::numeric_limits<double>::denorm_min();
    auto bits = std::bit_cast<std::uint64_t>(x);
    bits = x > 0 ? bits + 1 : bits - 1;
    return std::bit_cast<double>(bits);
}

double next_down(double x) { return -next_up(-x); }

// k steps at once, on the doubles ordered as integers (-0 and +0 both map to
// 0), stopping at the infinities; x is not NaN.
constexpr std::int64_t infinity_order = 0x7ff0000000000000;

std::int64_t order_of(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits < 0 ? -(bits & 0x7fffffffffffffff) : bits;
}

double from_order(std::int64_t n) {
    return n < 0 ? -std::bit_cast<double>(-n) : std::bit_cast<double>(n);
}

double step_up(double x, int k) {
    const std::int64_t n = order_of(x);
    return n >= infinity_order - k ? inf : from_order(n + k);
}

double step_down(double x, int k) {
    const std::int64_t n = order_of(x);
    return n <= -infinity_order + k ? -inf : from_order(n - k);
}

bool finite(double x) { return std::fabs(x) <= max_double; }

// ---- Directed operations on doubles -------------------------------------------
// Each returns the exact result when it is a double, else its neighbour on the
// requested side. Operands are never NaN; the callers exclude inf - inf, 0 * inf,
// inf / inf and division by 0.

// x + y = s + e exactly (TwoSum), for finite x, y and finite s.
double sum_error(double x, double y, double s) {
    const double yv = s - x;
    const double xv = s - yv;
    return (x - xv) + (y - yv);
}

// Operands or a sum near overflow: rounded with the flags kept.
[[gnu::noinline, gnu::cold]] double add_down_large(double x, double y) {
    flag_keeper keep;
    const double s = x + y;
    if (finite(s)) return sum_error(x, y, s) < 0 ? next_down(s) : s;
    return finite(x) && finite(y) ? next_down(s) : s;  // overflow: +inf -> DBL_MAX
}

// The common case inline, the rare ones out of line: the certified tests spend
// most of their time in these two.
inline double add_down(double x, double y) {
    if (!(std::fabs(x) < safe_term && std::fabs(y) < safe_term)) [[unlikely]]
        return add_down_large(x, y);
    const double s = x + y;
    return sum_error(x, y, s) < 0 ? next_down(s) : s;
}

inline double add_up(double x, double y) { return -add_down(-x, -y); }

// x * y = p + e exactly (Dekker's product, as no fused multiply-add is assumed;
// the build's -ffp-contract=off keeps the compiler from fusing it). Valid for
// |x|, |y| < 2^995 and p = x * y rounded to nearest with |p| >= tiny.
double product_error(double x, double y, double p) {
    constexpr double splitter = 0x1p27 + 1;
    const double cx = splitter * x, cy = splitter * y;
    const double x_hi = cx - (cx - x), x_lo = x - x_hi;
    const double y_hi = cy - (cy - y), y_lo = y - y_hi;
    return ((x_hi * y_hi - p) + x_hi * y_lo + x_lo * y_hi) + x_lo * y_lo;
}

// A tiny result is stepped down, but not below 0 when the exact value is positive.
double tiny_down(double r, bool positive) {
    const double d = next_down(r);
    return positive && d < 0 ? 0.0 : d;
}

[[gnu::noinline, gnu::cold]] double mul_down_large(double x, double y) {
    flag_keeper keep;
    const double p = x * y;
    if (!finite(p)) return finite(x) && finite(y) ? next_down(p) : p;  // overflow: +inf -> DBL_MAX
    if (std::fabs(p) < tiny) return tiny_down(p, (x > 0) == (y > 0));
    return std::fma(x, y, -p) < 0 ? next_down(p) : p;
}

inline double mul_down(double x, double y) {
    if (x == 0 || y == 0) return 0.0;
    if (!(std::fabs(x) < safe_factor && std::fabs(y) < safe_factor)) [[unlikely]]
        return mul_down_large(x, y);
    const double p = x * y;
    if (std::fabs(p) < tiny) [[unlikely]]
        return tiny_down(p, (x > 0) == (y > 0));
    return std::fma(x, y, -p) < 0 ? next_down(p) : p;
}

inline double mul_up(double x, double y) { return -mul_down(-x, y); }

// Finite x != 0, finite y != 0; `fast` when 2^-400 < |y| < 2^500 and
// |x| < 2^500, so that q is below 2^900 and Dekker's product applies.
double rounded_quotient_down(double x, double y, bool fast) {
    const double q = x / y;
    if (!finite(q)) return next_down(q);
    if (std::fabs(q) < tiny) return tiny_down(q, (x > 0) == (y > 0));
    if (std::fabs(x) < tiny) {
        // Then |y| < 1; scaling both by 2^600 is exact and keeps the
        // remainder out of the subnormal range.
        x *= 0x1p600;
        y *= 0x1p600;
    }
    // x / y - q = r / y with r = x - q*y, whose sign is that of x - p - e for
    // q*y = p + e (x - p is exact, p being within a few ulps of x).
    double r;
    if (fast) {
        const double p = q * y;
        r = (x - p) - product_error(q, y, p);
    } else {
        r = std::fma(-q, y, x);
    }
    if (r == 0) return q;
    return (r < 0) == (y > 0) ? next_down(q) : q;
}

// y != 0.
double div_down(double x, double y) {
    if (x == 0) return 0.0;
    if (!finite(x) || !finite(y)) return x / y;  // exactly 0 or ±inf
    const double ay = std::fabs(y);
    if (!(std::fabs(x) < safe_factor && ay > 0x1p-400 && ay < safe_factor)) {
        flag_keeper keep;
        return rounded_quotient_down(x, y, false);
    }
    return rounded_quotient_down(x, y, true);
}

double div_up(double x, double y) { return -div_down(-x, y); }

// ---- Helpers on intervals -----------------------------------------------------

rinterval make(double lo, double hi, bool defined) { return rinterval{lo, hi, defined}; }

rinterval empty_with(bool defined) { return rinterval{inf, -inf, defined}; }

// [y - k ulps, y + k ulps] around a libm result y.
rinterval widen(double y, int k) { return rinterval{step_down(y, k), step_up(y, k), true}; }

double clamp_lo(double v, double lo) { return v < lo ? lo : v; }
double clamp_hi(double v, double hi) { return v > hi ? hi : v; }

double sign_of(double v) { return v < 0 ? -1.0 : 1.0; }

// Non-negative a to the power n >= 1, rounded down or up.
double pow_down(double a, unsigned long long n) {
    double result = 1.0, base = a;
    for (;;) {
        if (n & 1) result = mul_down(result, base);
        n >>= 1;
        if (n == 0) return result;
        base = mul_down(base, base);
    }
}

double pow_up(double a, unsigned long long n) {
    double result = 1.0, base = a;
    for (;;) {
        if (n & 1) result = mul_up(result, base);
        n >>= 1;
        if (n == 0) return result;
        base = mul_up(base, base);
    }
}

// Correctly rounded sqrt of a >= 0, rounded down or up.
// Above this, r * r below might overflow; sqrt(a) = 2^500 sqrt(a / 2^1000)
// exactly.
constexpr double sqrt_scale_above = 0x1p1000;

double sqrt_down(double a) {
    if (a > sqrt_scale_above && finite(a)) return sqrt_down(a * 0x1p-1000) * 0x1p500;
    const double r = std::sqrt(a);
    if (a == 0 || !finite(a)) return r;
    if (a < tiny) return next_down(r);
    return product_error(r, r, r * r) + (r * r - a) > 0 ? next_down(r) : r;
}

double sqrt_up(double a) {
    if (a > sqrt_scale_above && finite(a)) return sqrt_up(a * 0x1p-1000) * 0x1p500;
    const double r = std::sqrt(a);
    if (a == 0 || !finite(a)) return r;
    if (a < tiny) return next_up(r);
    return product_error(r, r, r * r) + (r * r - a) < 0 ? next_up(r) : r;
}

// exp of a finite argument above this may overflow.
constexpr double exp_overflow_risk = 709.0;
// Above ln(DBL_MAX) = 709.78271289338397, exp exceeds every double.
constexpr double exp_beyond_doubles = 709.7828;

double exp_down(double x) {
    if (x == -inf) return 0.0;
    if (x == 0) return 1.0;
    if (x > exp_beyond_doubles) return max_double;
    if (x > exp_overflow_risk) {
        flag_keeper keep;
        return step_down(std::exp(x), ulps_basic);
    }
    return clamp_lo(step_down(std::exp(x), ulps_basic), 0.0);
}

double exp_up(double x) {
    if (x == inf) return inf;
    if (x == 0) return 1.0;
    if (x > exp_overflow_risk) {
        flag_keeper keep;
        return step_up(std::exp(x), ulps_basic);
    }
    return step_up(std::exp(x), ulps_basic);
}

// x > 0.
double log_down(double x) {
    if (x == 1) return 0.0;
    return step_down(std::log(x), ulps_basic);
}

double log_up(double x) {
    if (x == 1) return 0.0;
    return step_up(std::log(x), ulps_basic);
}

// sinh and cosh of finite arguments beyond this may overflow.
constexpr double hyperbolic_overflow_risk = 709.0;
// Beyond ln(2 DBL_MAX) = 710.47586007394386, sinh and cosh exceed every double.
constexpr double hyperbolic_beyond_doubles = 710.4759;

double sinh_down(double x) {
    if (!finite(x) || x == 0) return x;
    if (x > hyperbolic_beyond_doubles) return max_double;
    if (x < -hyperbolic_beyond_doubles) return -inf;
    if (std::fabs(x) > hyperbolic_overflow_risk) {
        flag_keeper keep;
        return step_down(std::sinh(x), ulps_hyperbolic);
    }
    return step_down(std::sinh(x), ulps_hyperbolic);
}

double sinh_up(double x) { return -sinh_down(-x); }

// x >= 0.
double cosh_down(double x) {
    if (x == 0) return 1.0;
    if (x > hyperbolic_beyond_doubles) return max_double;
    if (x > hyperbolic_overflow_risk) {
        flag_keeper keep;
        return clamp_lo(step_down(std::cosh(x), ulps_hyperbolic), 1.0);
    }
    return clamp_lo(step_down(std::cosh(x), ulps_hyperbolic), 1.0);
}

double cosh_up(double x) {
    if (x == 0) return 1.0;
    if (x == inf) return inf;
    if (x > hyperbolic_overflow_risk) {
        flag_keeper keep;
        return step_up(std::cosh(x), ulps_hyperbolic);
    }
    return step_up(std::cosh(x), ulps_hyperbolic);
}

// Enclosures of sin x and cos x at one point (glibc's sincos shares sin's and
// cos's code and error bound).
struct sin_cos {
    rinterval s, c;
};

sin_cos sin_cos_at(double x) {
    if (x == 0) return {rinterval{0, 0, true}, rinterval{1, 1, true}};
    double s, c;
    ::sincos(x, &s, &c);
    return {widen(s, ulps_basic), widen(c, ulps_basic)};
}

bool holds_zero(const rinterval& x) { return x.lo <= 0 && 0 <= x.hi; }

// hi - lo < w for finite lo <= hi, without overflowing: a proper interval with
// a bound beyond 2^1020 is wider than any w used here.
bool narrower_than(double lo, double hi, double w) {
    if (lo == hi) return 0 < w;
    if (!(std::fabs(lo) < 0x1p1020 && std::fabs(hi) < 0x1p1020)) return false;
    return hi - lo < w;
}

// Widths at or above this hold a whole period of sin and cos.
constexpr double full_period = 6.3;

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

// The C locale, for strtod whatever the process locale is.
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

[[noreturn]] void bad_decimal(std::string_view text, const std::string& what) {
    throw std::invalid_argument("not a decimal number: \"" + std::string(text) + "\": " + what);
}

// strtod in the given rounding mode (glibc's strtod rounds correctly in the
// current mode).
double parse_rounded(const std::string& normalised, int mode) {
    const int saved_mode = std::fegetround();
    std::fesetround(mode);
    const double v = strtod_l(normalised.c_str(), nullptr, c_locale());
    std::fesetround(saved_mode);
    return v;
}

}  // namespace

// ---- Construction -------------------------------------------------------------

rinterval r_point(double v) { return r_hull(v, v); }

rinterval r_hull(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return empty_with(false);
    double lo = std::fmin(a, b), hi = std::fmax(a, b);
    if (lo == inf) lo = max_double;
    if (hi == -inf) hi = -max_double;
    return rinterval{lo, hi, true};
}

rinterval r_empty() { return rinterval{inf, -inf, true}; }
rinterval r_entire() { return rinterval{-inf, inf, true}; }
bool r_is_empty(const rinterval& x) { return x.lo > x.hi; }

rinterval r_from_decimal(std::string_view text) {
    std::string normalised;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normalised += text[i++];
    std::size_t digits = 0;
    bool separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            normalised += c;
            ++digits;
        } else if ((c == '.' || c == ',') && !separator) {
            normalised += '.';
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0) bad_decimal(text, text.empty() ? "it is empty" : "no digit before the exponent or at the start");
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            bad_decimal(text, "unexpected character '" + std::string(1, text[i]) + "' at position " + std::to_string(i + 1));
        normalised += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normalised += text[i++];
        std::size_t exponent_digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++exponent_digits) normalised += text[i];
        if (exponent_digits == 0) bad_decimal(text, "the exponent has no digits");
        if (i < text.size())
            bad_decimal(text, "unexpected character '" + std::string(1, text[i]) + "' at position " + std::to_string(i + 1));
    }

    const int saved_errno = errno;
    std::fexcept_t saved_flags;
    std::fegetexceptflag(&saved_flags, fault_flags);
    const double lo = parse_rounded(normalised, FE_DOWNWARD);
    const double hi = parse_rounded(normalised, FE_UPWARD);
    std::fesetexceptflag(&saved_flags, fault_flags);
    errno = saved_errno;
    // Beyond the doubles, strtod gives ±HUGE_VAL in every mode.
    return rinterval{lo == inf ? max_double : lo, hi == -inf ? -max_double : hi, true};
}

// ---- Arithmetic -------------------------------------------------------------------

rinterval operator+(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a) || r_is_empty(b)) return empty_with(defined);
    return make(add_down(a.lo, b.lo), add_up(a.hi, b.hi), defined);
}

rinterval operator-(const rinterval& a) { return rinterval{-a.hi, -a.lo, a.defined}; }

rinterval operator-(const rinterval& a, const rinterval& b) { return a + (-b); }

// Built twice, chosen once at load time: where the processor has fused
// multiply-adds, the exact error term of each product is one instruction
// instead of a call into libm (the same value either way: a fused
// multiply-add is exact by definition, and nothing else is contracted).
__attribute__((target_clones("fma", "default")))
rinterval operator*(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a) || r_is_empty(b)) return empty_with(defined);
    double lo, hi;
    if (a.lo >= 0) {
        if (b.lo >= 0) {
            lo = mul_down(a.lo, b.lo), hi = mul_up(a.hi, b.hi);
        } else if (b.hi <= 0) {
            lo = mul_down(a.hi, b.lo), hi = mul_up(a.lo, b.hi);
        } else {
            lo = mul_down(a.hi, b.lo), hi = mul_up(a.hi, b.hi);
        }
    } else if (a.hi <= 0) {
        if (b.lo >= 0) {
            lo = mul_down(a.lo, b.hi), hi = mul_up(a.hi, b.lo);
        } else if (b.hi <= 0) {
            lo = mul_down(a.hi, b.hi), hi = mul_up(a.lo, b.lo);
        } else {
            lo = mul_down(a.lo, b.hi), hi = mul_up(a.lo, b.lo);
        }
    } else {
        if (b.lo >= 0) {
            lo = mul_down(a.lo, b.hi), hi = mul_up(a.hi, b.hi);
        } else if (b.hi <= 0) {
            lo = mul_down(a.hi, b.lo), hi = mul_up(a.lo, b.lo);
        } else {
            lo = std::fmin(mul_down(a.lo, b.hi), mul_down(a.hi, b.lo));
            hi = std::fmax(mul_up(a.lo, b.lo), mul_up(a.hi, b.hi));
        }
    }
    return make(lo, hi, defined);
}

rinterval operator/(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a) || r_is_empty(b)) return empty_with(defined);
    if (b.lo > 0) {
        if (a.lo >= 0) return make(div_down(a.lo, b.hi), div_up(a.hi, b.lo), defined);
        if (a.hi <= 0) return make(div_down(a.lo, b.lo), div_up(a.hi, b.hi), defined);
        return make(div_down(a.lo, b.lo), div_up(a.hi, b.lo), defined);
    }
    if (b.hi < 0) {
        if (a.lo >= 0) return make(div_down(a.hi, b.hi), div_up(a.lo, b.lo), defined);
        if (a.hi <= 0) return make(div_down(a.hi, b.lo), div_up(a.lo, b.hi), defined);
        return make(div_down(a.hi, b.hi), div_up(a.lo, b.hi), defined);
    }
    // b holds 0: undefined there.
    if (b.lo == 0 && b.hi == 0) return empty_with(false);
    if (a.lo == 0 && a.hi == 0) return make(0, 0, false);
    if ((a.lo < 0 && a.hi > 0) || (b.lo < 0 && b.hi > 0)) return make(-inf, inf, false);
    // a on one side of 0 (touching it or not), b = [0, b.hi] or [b.lo, 0]: one
    // half-line.
    if (a.lo >= 0) {
        if (b.lo == 0) return make(div_down(a.lo, b.hi), inf, false);
        return make(-inf, div_up(a.lo, b.lo), false);
    }
    if (b.lo == 0) return make(-inf, div_up(a.hi, b.hi), false);
    return make(div_down(a.hi, b.lo), inf, false);
}

// ---- Elementary functions ---------------------------------------------------------

rinterval r_sqr(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.lo >= 0) return make(mul_down(x.lo, x.lo), mul_up(x.hi, x.hi), x.defined);
    if (x.hi <= 0) return make(mul_down(x.hi, x.hi), mul_up(x.lo, x.lo), x.defined);
    const double m = std::fmax(-x.lo, x.hi);
    return make(0, mul_up(m, m), x.defined);
}

namespace {

// x^m for m >= 1.
rinterval power(const rinterval& x, unsigned long long m) {
    if (m % 2 == 0) {
        double low, high;
        if (x.lo >= 0) {
            low = x.lo, high = x.hi;
        } else if (x.hi <= 0) {
            low = -x.hi, high = -x.lo;
        } else {
            low = 0, high = std::fmax(-x.lo, x.hi);
        }
        return make(pow_down(low, m), pow_up(high, m), x.defined);
    }
    const double lo = x.lo >= 0 ? pow_down(x.lo, m) : -pow_up(-x.lo, m);
    const double hi = x.hi >= 0 ? pow_up(x.hi, m) : -pow_down(-x.hi, m);
    return make(lo, hi, x.defined);
}

}  // namespace

rinterval r_pow(const rinterval& x, int n) {
    if (r_is_empty(x)) return x;
    if (n == 0) return make(1, 1, x.defined);
    if (n > 0) return power(x, static_cast<unsigned long long>(n));
    const auto m = static_cast<unsigned long long>(-static_cast<long long>(n));
    // 1 / x^m rounds once less than (1/x)^m, unless x^m comes near the
    // subnormal range, where its enclosure loses relative precision (or holds 0
    // while x does not, which would make a defined result undefined), or
    // overflows, which would make 1 / x^m lose what lies below 1 / DBL_MAX.
    const rinterval xm = power(x, m);
    const double xm_least = std::fmin(std::fabs(xm.lo), std::fabs(xm.hi));
    const double xm_most = std::fmax(std::fabs(xm.lo), std::fabs(xm.hi));
    if (r_contains(x, 0) || (xm_least >= tiny && xm_most <= 1 / tiny)) return make(1, 1, true) / xm;
    return power(make(1, 1, true) / x, m);
}

rinterval r_sqrt(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.hi < 0) return empty_with(false);
    if (x.lo < 0) return make(0, sqrt_up(x.hi), false);
    return make(clamp_lo(sqrt_down(x.lo), 0.0), sqrt_up(x.hi), x.defined);
}

rinterval r_exp(const rinterval& x) {
    if (r_is_empty(x)) return x;
    return make(exp_down(x.lo), exp_up(x.hi), x.defined);
}

rinterval r_log(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.hi <= 0) return empty_with(false);
    const double hi = x.hi == inf ? inf : log_up(x.hi);
    if (x.lo <= 0) return make(-inf, hi, false);
    return make(log_down(x.lo), hi, x.defined);
}

rinterval r_sin(const rinterval& x) { return trig(x, true); }

rinterval r_cos(const rinterval& x) { return trig(x, false); }

rinterval r_tan(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (!finite(x.lo) || !finite(x.hi) || !narrower_than(x.lo, x.hi, full_period)) return make(-inf, inf, false);
    // tan is increasing between its poles, the zeros of cos; a piece narrower
    // than pi holds a pole exactly when cos changes sign over it.
    double ends[4];
    const int count = piece_ends(x.lo, x.hi, ends);
    bool positive = false;
    for (int i = 0; i < count; ++i) {
        const rinterval c = sin_cos_at(ends[i]).c;
        if (holds_zero(c) || (i > 0 && (c.lo > 0) != positive)) return make(-inf, inf, false);
        positive = c.lo > 0;
    }
    auto tan_at = [](double v) { return v == 0 ? rinterval{0, 0, true} : widen(std::tan(v), ulps_basic); };
    return make(tan_at(x.lo).lo, tan_at(x.hi).hi, x.defined);
}

rinterval r_atan(const rinterval& x) {
    if (r_is_empty(x)) return x;
    auto atan_at = [](double v) { return v == 0 ? rinterval{0, 0, true} : widen(std::atan(v), ulps_basic); };
    return make(clamp_lo(atan_at(x.lo).lo, -half_pi_up), clamp_hi(atan_at(x.hi).hi, half_pi_up), x.defined);
}

rinterval r_sinh(const rinterval& x) {
    if (r_is_empty(x)) return x;
    return make(sinh_down(x.lo), sinh_up(x.hi), x.defined);
}

rinterval r_cosh(const rinterval& x) {
    if (r_is_empty(x)) return x;
    if (x.lo >= 0) return make(cosh_down(x.lo), cosh_up(x.hi), x.defined);
    if (x.hi <= 0) return make(cosh_down(-x.hi), cosh_up(-x.lo), x.defined);
    return make(1, cosh_up(std::fmax(-x.lo, x.hi)), x.defined);
}

// ---- Set operations and queries -------------------------------------------------------

rinterval r_intersect(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    const double lo = std::fmax(a.lo, b.lo), hi = std::fmin(a.hi, b.hi);
    if (lo > hi) return empty_with(defined);
    return make(lo, hi, defined);
}

rinterval r_hull(const rinterval& a, const rinterval& b) {
    const bool defined = a.defined && b.defined;
    if (r_is_empty(a)) return make(b.lo, b.hi, defined);
    if (r_is_empty(b)) return make(a.lo, a.hi, defined);
    return make(std::fmin(a.lo, b.lo), std::fmax(a.hi, b.hi), defined);
}

double r_mid(const rinterval& x) {
    if (r_is_empty(x)) return std::numeric_limits<double>::quiet_NaN();
    if (x.lo == -inf && x.hi == inf) return 0.0;
    if (x.lo == -inf) return -max_double;
    if (x.hi == inf) return max_double;
    // Halving first cannot overflow; the result lies in [lo, hi] because
    // rounding is monotone (the clamp guards subnormal halving).
    const double m = x.lo * 0.5 + x.hi * 0.5;
    return clamp_hi(clamp_lo(m, x.lo), x.hi);
}

double r_width_upper(const rinterval& x) {
    if (r_is_empty(x)) return 0.0;
    if (!finite(x.lo) || !finite(x.hi)) return inf;
    return add_up(x.hi, -x.lo);
}

bool r_contains(const rinterval& x, double v) {
    return std::islessequal(x.lo, v) && std::islessequal(v, x.hi);
}

bool r_interior_subset(const rinterval& a, const rinterval& b) {
    if (r_is_empty(a)) return true;
    if (r_is_empty(b)) return false;
    return (b.lo == -inf || b.lo < a.lo) && (b.hi == inf || a.hi < b.hi);
}

bool r_subset(const rinterval& a, const rinterval& b) {
    if (r_is_empty(a)) return true;
    if (r_is_empty(b)) return false;
    return b.lo <= a.lo && a.hi <= b.hi;
}

}  // namespace quorvane

#include "checker/arb_interval.h"

#include <flint/fmpz.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace quorvane::check {

namespace {

constexpr slong prec = working_precision;

// An arb ball that owns itself.
class ball {
public:
    ball() { arb_init(b_); }
    ~ball() { arb_clear(b_); }
    ball(const ball&) = delete;
    ball& operator=(const ball&) = delete;
    arb_ptr get() { return b_; }

private:
    arb_t b_;
};

// An fmpz integer that owns itself.
class integer {
public:
    integer() { fmpz_init(z_); }
    ~integer() { fmpz_clear(z_); }
    integer(const integer&) = delete;
    integer& operator=(const integer&) = delete;
    fmpz* get() { return z_; }

private:
    fmpz_t z_;
};

number pos_inf() {
    number n;
    arf_pos_inf(n.get());
    return n;
}

number neg_inf() {
    number n;
    arf_neg_inf(n.get());
    return n;
}

number zero() { return number(0.0); }

bool is_zero(const number& a) { return arf_is_zero(a.get()) != 0; }
int sign(const number& a) { return arf_sgn(a.get()); }

arf_rnd_t rounding(bool lower) {
    if (lower) return ARF_RND_FLOOR;
    return ARF_RND_CEIL;
}

// A NaN end (inf - inf, 0 * inf, inf / inf) never means a value: it becomes the
// widest bound on its side.
void no_nan(number& z, bool lower) {
    if (arf_is_nan(z.get())) {
        if (lower)
            arf_neg_inf(z.get());
        else
            arf_pos_inf(z.get());
    }
}

number add(const number& a, const number& b, bool lower) {
    number z;
    arf_add(z.get(), a.get(), b.get(), prec, rounding(lower));
    no_nan(z, lower);
    return z;
}

number sub(const number& a, const number& b, bool lower) {
    number z;
    arf_sub(z.get(), a.get(), b.get(), prec, rounding(lower));
    no_nan(z, lower);
    return z;
}

// 0 times anything is 0: the ends stand for reals.
number mul(const number& a, const number& b, bool lower) {
    if (is_zero(a) || is_zero(b)) return zero();
    number z;
    arf_mul(z.get(), a.get(), b.get(), prec, rounding(lower));
    no_nan(z, lower);
    return z;
}

// b != 0.
number div(const number& a, const number& b, bool lower) {
    if (is_zero(a)) return zero();
    number z;
    arf_div(z.get(), a.get(), b.get(), prec, rounding(lower));
    no_nan(z, lower);
    return z;
}

number neg(const number& a) {
    number z;
    arf_neg(z.get(), a.get());
    return z;
}

const number& min_of(const number& a, const number& b) { return b < a ? b : a; }
const number& max_of(const number& a, const number& b) { return a < b ? b : a; }

ival make(number lo, number hi, bool defined) {
    ival r;
    r.lo = std::move(lo);
    r.hi = std::move(hi);
    r.defined = defined;
    return r;
}

// The lower or upper bound of a ball.
number lower_of(const arb_t b) {
    number n;
    arb_get_lbound_arf(n.get(), b, prec);
    return n;
}

number upper_of(const arb_t b) {
    number n;
    arb_get_ubound_arf(n.get(), b, prec);
    return n;
}

// f at the point a (finite), as Arb's ball.
template <class F>
void at_point(const number& a, F&& f, arb_t out) {
    ball x;
    arb_set_arf(x.get(), a.get());
    f(out, x.get());
}

// Bits enough to reduce a by multiples of pi/2 with an error far below 1: the
// working precision plus the bits of a's integer part.
slong reduction_precision(const number& a) {
    const slong bits = arf_is_zero(a.get()) ? 0 : arf_abs_bound_lt_2exp_si(a.get());
    return prec + (bits > 0 ? bits : 0) + 16;
}

// 2 / pi to p bits, kept per thread at the largest precision asked for.
const arb_struct* two_over_pi(slong p) {
    thread_local ball value;
    thread_local slong bits = 0;
    if (bits < p) {
        arb_const_pi(value.get(), p + 16);
        arb_ui_div(value.get(), 2, value.get(), p + 16);
        bits = p;
    }
    return value.get();
}

// The integers k with a <= k pi / 2 <= b might hold, as [first, last]: every
// integer whose multiple of pi/2 lies in [a, b] is in it (a few more may be).
void quarter_turns(const number& a, const number& b, integer& first, integer& last) {
    const slong p = std::max(reduction_precision(a), reduction_precision(b));
    const arb_struct* scale = two_over_pi(p);
    ball t;
    arb_mul_arf(t.get(), scale, a.get(), p);
    number lo;
    arb_get_lbound_arf(lo.get(), t.get(), p);
    arf_get_fmpz(first.get(), lo.get(), ARF_RND_CEIL);
    arb_mul_arf(t.get(), scale, b.get(), p);
    number hi;
    arb_get_ubound_arf(hi.get(), t.get(), p);
    arf_get_fmpz(last.get(), hi.get(), ARF_RND_FLOOR);
}

// Beyond this width an interval holds a whole turn of sin and cos.
constexpr double turn = 6.5;

bool wider_than(const ival& x, double w) {
    const number d = sub(x.hi, x.lo, false);
    return !(d < number(w));
}

}  // namespace

// ---- Construction and queries ---------------------------------------------------------

ival make_ival(double a, double b) { return make(number(a), number(b), true); }
ival point(double v) { return make_ival(v, v); }
ival point(const number& v) { return make(v, v, true); }

ival empty_ival(bool defined) {
    ival r = make(pos_inf(), neg_inf(), defined);
    r.empty = true;
    return r;
}

ival entire(bool defined) { return make(neg_inf(), pos_inf(), defined); }

ival from_ball(const arb_t b) {
    if (!arb_is_finite(b)) return entire();
    return make(lower_of(b), upper_of(b), true);
}

bool from_decimal(const std::string& text, ival& out) {
    // The grammar of the scanner's literals: digits, an optional separator and
    // digits, an optional exponent.
    std::string t;
    std::size_t i = 0;
    const auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    if (!digit(i)) return false;
    while (digit(i)) t += text[i++];
    if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
        t += '.';
        ++i;
        while (digit(i)) t += text[i++];
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        t += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) t += text[i++];
        if (!digit(i)) return false;
        while (digit(i)) t += text[i++];
    }
    if (i != text.size()) return false;
    ball b;
    if (arb_set_str(b.get(), t.c_str(), prec) != 0) return false;
    out = from_ball(b.get());
    return true;
}

bool bounded(const ival& x) { return !x.empty && arf_is_finite(x.lo.get()) && arf_is_finite(x.hi.get()); }
bool usable(const ival& x) { return x.defined && bounded(x); }

bool subset(const ival& a, const ival& b) {
    if (a.empty) return true;
    if (b.empty) return false;
    return b.lo <= a.lo && a.hi <= b.hi;
}

bool disjoint(const ival& a, const ival& b) { return a.empty || b.empty || a.hi < b.lo || b.hi < a.lo; }
bool positive(const ival& x) { return !x.empty && sign(x.lo) > 0; }
bool negative(const ival& x) { return !x.empty && sign(x.hi) < 0; }

number magnitude(const ival& x) {
    number a, b;
    arf_abs(a.get(), x.lo.get());
    arf_abs(b.get(), x.hi.get());
    return max_of(a, b);
}

number midpoint(const ival& x) {
    number m = add(x.lo, x.hi, true);
    arf_mul_2exp_si(m.get(), m.get(), -1);
    // Rounding cannot take it out of [lo, hi], but keep it there plainly.
    if (m < x.lo) m = x.lo;
    if (x.hi < m) m = x.hi;
    return m;
}

number width(const ival& x) { return sub(x.hi, x.lo, false); }

void to_doubles(const ival& x, double& lo, double& hi) {
    if (x.empty) {
        lo = std::numeric_limits<double>::infinity();
        hi = -lo;
        return;
    }
    lo = arf_get_d(x.lo.get(), ARF_RND_FLOOR);
    hi = arf_get_d(x.hi.get(), ARF_RND_CEIL);
}

ival intersect(const ival& a, const ival& b) {
    const bool defined = a.defined && b.defined;
    if (a.empty || b.empty || disjoint(a, b)) return empty_ival(defined);
    return make(max_of(a.lo, b.lo), min_of(a.hi, b.hi), defined);
}

ival hull(const ival& a, const ival& b) {
    const bool defined = a.defined && b.defined;
    if (a.empty) {
        ival r = b;
        r.defined = defined;
        return r;
    }
    if (b.empty) {
        ival r = a;
        r.defined = defined;
        return r;
    }
    return make(min_of(a.lo, b.lo), max_of(a.hi, b.hi), defined);
}

// ---- Arithmetic -------------------------------------------------------------------------

ival operator+(const ival& a, const ival& b) {
    const bool defined = a.defined && b.defined;
    if (a.empty || b.empty) return empty_ival(defined);
    return make(add(a.lo, b.lo, true), add(a.hi, b.hi, false), defined);
}

ival operator-(const ival& a) {
    ival r = make(neg(a.hi), neg(a.lo), a.defined);
    r.empty = a.empty;
    if (a.empty) return empty_ival(a.defined);
    return r;
}

ival operator-(const ival& a, const ival& b) { return a + (-b); }

ival operator*(const ival& a, const ival& b) {
    const bool defined = a.defined && b.defined;
    if (a.empty || b.empty) return empty_ival(defined);
    // By the signs of the ends, as every interval library does: two products,
    // four only when both straddle 0.
    const int al = sign(a.lo), ah = sign(a.hi), bl = sign(b.lo), bh = sign(b.hi);
    if (al >= 0) {
        if (bl >= 0) return make(mul(a.lo, b.lo, true), mul(a.hi, b.hi, false), defined);
        if (bh <= 0) return make(mul(a.hi, b.lo, true), mul(a.lo, b.hi, false), defined);
        return make(mul(a.hi, b.lo, true), mul(a.hi, b.hi, false), defined);
    }
    if (ah <= 0) {
        if (bl >= 0) return make(mul(a.lo, b.hi, true), mul(a.hi, b.lo, false), defined);
        if (bh <= 0) return make(mul(a.hi, b.hi, true), mul(a.lo, b.lo, false), defined);
        return make(mul(a.lo, b.hi, true), mul(a.lo, b.lo, false), defined);
    }
    if (bl >= 0) return make(mul(a.lo, b.hi, true), mul(a.hi, b.hi, false), defined);
    if (bh <= 0) return make(mul(a.hi, b.lo, true), mul(a.lo, b.lo, false), defined);
    return make(min_of(mul(a.lo, b.hi, true), mul(a.hi, b.lo, true)),
                max_of(mul(a.lo, b.lo, false), mul(a.hi, b.hi, false)), defined);
}

ival operator/(const ival& a, const ival& b) {
    const bool defined = a.defined && b.defined;
    if (a.empty || b.empty) return empty_ival(defined);
    if (sign(b.lo) > 0 || sign(b.hi) < 0) {
        // b away from 0: the quotient is monotone in each argument.
        const number* ends_a[2] = {&a.lo, &a.hi};
        const number* ends_b[2] = {&b.lo, &b.hi};
        number lo = pos_inf(), hi = neg_inf();
        for (const number* x : ends_a)
            for (const number* y : ends_b) {
                if (arf_is_inf(y->get())) {
                    // x / ±inf tends to 0 (x finite, or the other end bounds it).
                    if (zero() < lo) lo = zero();
                    if (hi < zero()) hi = zero();
                    continue;
                }
                number d = div(*x, *y, true), u = div(*x, *y, false);
                if (d < lo) lo = std::move(d);
                if (hi < u) hi = std::move(u);
            }
        return make(std::move(lo), std::move(hi), defined);
    }
    // b holds 0: undefined there.
    if (is_zero(b.lo) && is_zero(b.hi)) return empty_ival(false);
    if (is_zero(a.lo) && is_zero(a.hi)) return make(zero(), zero(), false);
    if ((sign(a.lo) < 0 && sign(a.hi) > 0) || (sign(b.lo) < 0 && sign(b.hi) > 0)) return entire(false);
    // a on one side of 0, b = [0, b.hi] or [b.lo, 0]: one half-line.
    if (sign(a.lo) >= 0) {
        if (is_zero(b.lo)) return make(arf_is_inf(b.hi.get()) ? zero() : div(a.lo, b.hi, true), pos_inf(), false);
        return make(neg_inf(), arf_is_inf(b.lo.get()) ? zero() : div(a.lo, b.lo, false), false);
    }
    if (is_zero(b.lo)) return make(neg_inf(), arf_is_inf(b.hi.get()) ? zero() : div(a.hi, b.hi, false), false);
    return make(arf_is_inf(b.lo.get()) ? zero() : div(a.hi, b.lo, true), pos_inf(), false);
}

// ---- Functions ----------------------------------------------------------------------------

ival sqr(const ival& x) {
    if (x.empty) return x;
    if (sign(x.lo) >= 0) return make(mul(x.lo, x.lo, true), mul(x.hi, x.hi, false), x.defined);
    if (sign(x.hi) <= 0) return make(mul(x.hi, x.hi, true), mul(x.lo, x.lo, false), x.defined);
    const number m = magnitude(x);
    return make(zero(), mul(m, m, false), x.defined);
}

namespace {

// a^n for a >= 0 and n >= 1, rounded down or up (each product rounded the same
// way, all factors non-negative).
number power_of(const number& a, unsigned long n, bool lower) {
    number result(1.0), base = a;
    for (;;) {
        if (n & 1) result = mul(result, base, lower);
        n >>= 1;
        if (n == 0) return result;
        base = mul(base, base, lower);
    }
}

ival power(const ival& x, unsigned long n) {
    if (n % 2 == 0) {
        number low, high;
        if (sign(x.lo) >= 0) {
            low = x.lo, high = x.hi;
        } else if (sign(x.hi) <= 0) {
            low = neg(x.hi), high = neg(x.lo);
        } else {
            low = zero(), high = magnitude(x);
        }
        return make(power_of(low, n, true), power_of(high, n, false), x.defined);
    }
    number lo = sign(x.lo) >= 0 ? power_of(x.lo, n, true) : neg(power_of(neg(x.lo), n, false));
    number hi = sign(x.hi) >= 0 ? power_of(x.hi, n, false) : neg(power_of(neg(x.hi), n, true));
    return make(std::move(lo), std::move(hi), x.defined);
}

}  // namespace

ival pow_int(const ival& x, long n) {
    if (x.empty) return x;
    if (n == 0) return make(number(1.0), number(1.0), x.defined);
    if (n > 0) return power(x, static_cast<unsigned long>(n));
    return point(1.0) / power(x, static_cast<unsigned long>(-(n + 1)) + 1);
}

ival sqrt(const ival& x) {
    if (x.empty) return x;
    if (sign(x.hi) < 0) return empty_ival(false);
    const bool defined = x.defined && sign(x.lo) >= 0;
    number lo = zero(), hi;
    if (sign(x.lo) > 0) arf_sqrt(lo.get(), x.lo.get(), prec, ARF_RND_FLOOR);
    arf_sqrt(hi.get(), x.hi.get(), prec, ARF_RND_CEIL);
    return make(std::move(lo), std::move(hi), defined);
}

namespace {

// An increasing function over x through its values at the ends; `at_minus_inf`
// and `at_plus_inf` are its limits.
template <class F>
ival increasing(const ival& x, F&& f, const number& at_minus_inf, const number& at_plus_inf) {
    if (x.empty) return x;
    ball v;
    number lo, hi;
    if (arf_is_neg_inf(x.lo.get())) {
        lo = at_minus_inf;
    } else {
        at_point(x.lo, f, v.get());
        lo = arb_is_finite(v.get()) ? lower_of(v.get()) : at_minus_inf;
    }
    if (arf_is_pos_inf(x.hi.get())) {
        hi = at_plus_inf;
    } else {
        at_point(x.hi, f, v.get());
        hi = arb_is_finite(v.get()) ? upper_of(v.get()) : at_plus_inf;
    }
    return make(std::move(lo), std::move(hi), x.defined);
}

}  // namespace

ival exp(const ival& x) {
    ival r = increasing(x, [](arb_t out, const arb_t a) { arb_exp(out, a, prec); }, zero(), pos_inf());
    if (!r.empty && sign(r.lo) < 0) r.lo = zero();
    return r;
}

ival log(const ival& x) {
    if (x.empty) return x;
    if (sign(x.hi) <= 0) return empty_ival(false);
    const bool defined = x.defined && sign(x.lo) > 0;
    ival part = x;
    if (sign(x.lo) <= 0) part.lo = zero();
    ival r = increasing(part, [](arb_t out, const arb_t a) { arb_log(out, a, prec); }, neg_inf(), pos_inf());
    if (sign(x.lo) <= 0) r.lo = neg_inf();  // log(0+) = -inf
    r.defined = defined;
    return r;
}

ival atan(const ival& x) {
    ball pi;
    arb_const_pi(pi.get(), prec);
    arb_mul_2exp_si(pi.get(), pi.get(), -1);
    const number high = upper_of(pi.get());
    return increasing(x, [](arb_t out, const arb_t a) { arb_atan(out, a, prec); }, neg(high), high);
}

ival sinh(const ival& x) {
    return increasing(x, [](arb_t out, const arb_t a) { arb_sinh(out, a, prec); }, neg_inf(), pos_inf());
}

ival cosh(const ival& x) {
    if (x.empty) return x;
    const auto f = [](arb_t out, const arb_t a) { arb_cosh(out, a, prec); };
    if (sign(x.lo) >= 0) {
        ival r = increasing(x, f, pos_inf(), pos_inf());
        if (r.lo < number(1.0)) r.lo = number(1.0);
        return r;
    }
    // Even: the values over |x|.
    ival m;
    if (sign(x.hi) <= 0) {
        m = make(neg(x.hi), neg(x.lo), x.defined);
    } else {
        m = make(zero(), magnitude(x), x.defined);
    }
    ival r = increasing(m, f, pos_inf(), pos_inf());
    if (r.lo < number(1.0)) r.lo = number(1.0);
    return r;
}

namespace {

// sin and cos over x: the values at the ends, and +-1 where x holds (or
// might hold) a point where one of them turns: k pi / 2, k odd for sin
// (maximum where k mod 4 is 1), even for cos (maximum where k mod 4 is 0).
void trig(const ival& x, ival& s, ival& c) {
    if (x.empty) {
        s = c = x;
        return;
    }
    if (!bounded(x) || wider_than(x, turn)) {
        s = c = make(number(-1.0), number(1.0), x.defined);
        return;
    }
    ball bs, bc, a;
    number lo[2] = {pos_inf(), pos_inf()}, hi[2] = {neg_inf(), neg_inf()};
    for (const number* end : {&x.lo, &x.hi}) {
        arb_set_arf(a.get(), end->get());
        arb_sin_cos(bs.get(), bc.get(), a.get(), prec);
        for (int f = 0; f < 2; ++f) {
            arb_ptr v = f == 0 ? bs.get() : bc.get();
            number l = lower_of(v), u = upper_of(v);
            if (l < lo[f]) lo[f] = std::move(l);
            if (hi[f] < u) hi[f] = std::move(u);
        }
        if (x.lo == x.hi) break;
    }
    // A point is no turning point (pi is irrational; at 0, cos(0) = 1 is its value).
    if (!(x.lo == x.hi)) {
        integer first, last;
        quarter_turns(x.lo, x.hi, first, last);
        // [first, last] spans at most 6 integers for x narrower than `turn`;
        // should it span more, every turning point is taken.
        integer span;
        fmpz_sub(span.get(), last.get(), first.get());
        if (fmpz_cmp_ui(span.get(), 8) > 0) fmpz_add_ui(last.get(), first.get(), 3);
        for (; fmpz_cmp(first.get(), last.get()) <= 0; fmpz_add_ui(first.get(), first.get(), 1)) {
            const ulong k = fmpz_fdiv_ui(first.get(), 4);
            if (k == 1) hi[0] = number(1.0);
            if (k == 3) lo[0] = number(-1.0);
            if (k == 0) hi[1] = number(1.0);
            if (k == 2) lo[1] = number(-1.0);
        }
    }
    for (int f = 0; f < 2; ++f) {
        if (lo[f] < number(-1.0)) lo[f] = number(-1.0);
        if (number(1.0) < hi[f]) hi[f] = number(1.0);
    }
    s = make(std::move(lo[0]), std::move(hi[0]), x.defined);
    c = make(std::move(lo[1]), std::move(hi[1]), x.defined);
}

}  // namespace

void sin_cos(const ival& x, ival& s, ival& c) { trig(x, s, c); }

ival sin(const ival& x) {
    ival s, c;
    trig(x, s, c);
    return s;
}

ival cos(const ival& x) {
    ival s, c;
    trig(x, s, c);
    return c;
}

ival tan(const ival& x) {
    if (x.empty) return x;
    if (!bounded(x) || wider_than(x, turn)) return entire(false);
    // Poles at k pi / 2, k odd: tan is increasing between them.
    // A point is no pole (pi is irrational).
    if (!(x.lo == x.hi)) {
        integer first, last, span;
        quarter_turns(x.lo, x.hi, first, last);
        fmpz_sub(span.get(), last.get(), first.get());
        if (fmpz_cmp_ui(span.get(), 0) > 0) return entire(false);  // two quarter turns hold a pole
        if (fmpz_cmp(first.get(), last.get()) == 0 && fmpz_fdiv_ui(first.get(), 2) == 1) return entire(false);
    }
    ival r = increasing(x, [](arb_t out, const arb_t a) { arb_tan(out, a, prec); }, neg_inf(), pos_inf());
    return r;
}

}  // namespace quorvane::check

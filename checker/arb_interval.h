#pragma once
// The checker's arithmetic: closed intervals whose ends are Arb's arf numbers,
// rounded outward at a working precision of 128 bits, with the elementary
// functions taken from Arb's ball functions at the ends (or at the points
// where a function turns). Nothing here shares code or rounding with the
// run's rigorous type (interval/rigorous/) or uses the C library's functions.
//
// Ends rather than Arb's midpoint-radius balls for the arithmetic itself: a
// ball product overestimates the product of two wide intervals by the product
// of their radii, and the checker has to be at least as tight as the run on
// the boxes the run proved things on.
//
// Representation: lo <= hi, each end possibly infinite (lo = -inf: unbounded
// below); `empty` for no value. `defined` is false when the operation that made
// the interval is undefined on part of its arguments (sqrt or ln below 0, a
// division by an interval holding 0, a pole of tan): the interval then holds
// the values where it is defined. It propagates: a result is defined only when
// all its arguments were.

#include <arb.h>
#include <arf.h>

#include <string>

namespace quorvane::check {

/// Bits of every rounded operation.
inline constexpr slong working_precision = 128;

/// An arf number that owns itself.
class number {
public:
    number() { arf_init(v_); }
    explicit number(double d) {
        arf_init(v_);
        arf_set_d(v_, d);
    }
    number(const number& o) {
        arf_init(v_);
        arf_set(v_, o.v_);
    }
    number(number&& o) noexcept {
        arf_init(v_);
        arf_swap(v_, o.v_);
    }
    number& operator=(const number& o) {
        arf_set(v_, o.v_);
        return *this;
    }
    number& operator=(number&& o) noexcept {
        arf_swap(v_, o.v_);
        return *this;
    }
    ~number() { arf_clear(v_); }

    arf_ptr get() { return v_; }
    arf_srcptr get() const { return v_; }

private:
    arf_t v_;
};

inline bool operator<(const number& a, const number& b) { return arf_cmp(a.get(), b.get()) < 0; }
inline bool operator<=(const number& a, const number& b) { return arf_cmp(a.get(), b.get()) <= 0; }
inline bool operator==(const number& a, const number& b) { return arf_equal(a.get(), b.get()) != 0; }

struct ival {
    number lo, hi;
    bool empty = false;
    bool defined = true;
};

// ---- Construction and queries ---------------------------------------------------

/// [a, b] for doubles a <= b (infinite ends allowed).
ival make_ival(double a, double b);
ival point(double v);
ival point(const number& v);
ival empty_ival(bool defined = true);
ival entire(bool defined = true);
/// The ball's interval [mid - rad, mid + rad], rounded outward.
ival from_ball(const arb_t b);
/// The exact real of a decimal literal ("2.5", "1e-300", digits and an optional
/// "." or "," and exponent), enclosed. False when the text is not one.
bool from_decimal(const std::string& text, ival& out);

bool bounded(const ival& x);
/// Defined, not empty and bounded.
bool usable(const ival& x);
/// Every value of a lies in b (an empty a lies in every b).
bool subset(const ival& a, const ival& b);
/// The two share no value (one of them empty, or apart).
bool disjoint(const ival& a, const ival& b);
/// Some value lies strictly inside (a, b)'s ends: a.lo < v < ... used for signs.
bool positive(const ival& x);  ///< every value > 0
bool negative(const ival& x);  ///< every value < 0
/// max(|lo|, |hi|), rounded up; +inf when unbounded.
number magnitude(const ival& x);
/// A number inside a bounded, non-empty x, near its midpoint.
number midpoint(const ival& x);
/// hi - lo rounded up.
number width(const ival& x);
/// The smallest double interval that holds x (ends rounded outward).
void to_doubles(const ival& x, double& lo, double& hi);

ival intersect(const ival& a, const ival& b);
ival hull(const ival& a, const ival& b);

// ---- Arithmetic ---------------------------------------------------------------------

ival operator+(const ival& a, const ival& b);
ival operator-(const ival& a, const ival& b);
ival operator-(const ival& a);
ival operator*(const ival& a, const ival& b);
ival operator/(const ival& a, const ival& b);

// ---- Functions ----------------------------------------------------------------------

ival sqr(const ival& x);
/// x^n for an integer n (x^0 = 1; n < 0: 1 / x^-n).
ival pow_int(const ival& x, long n);
ival sqrt(const ival& x);
ival exp(const ival& x);
ival log(const ival& x);
ival sin(const ival& x);
ival cos(const ival& x);
/// sin and cos of x at once (their ends come from the same evaluations).
void sin_cos(const ival& x, ival& s, ival& c);
ival tan(const ival& x);
ival atan(const ival& x);
ival sinh(const ival& x);
ival cosh(const ival& x);

}  // namespace quorvane::check

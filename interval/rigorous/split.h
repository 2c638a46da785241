#pragma once
// Split enclosures: a set of reals held by one or two disjoint closed
// intervals of the rigorous type. Where rinterval can only say "the whole
// line" (tan over a pole, a division by an interval holding 0), a split
// enclosure keeps the two half-lines and the gap between them, so that values
// in the gap can still be shown not to be taken: a box of the domain around a
// pole holds no preimage of a bounded image that lies in the gap.
//
// Every operation encloses the exact real results of its operands (as the
// rinterval operation it lifts does for each pair of parts), merging the
// results into at most two parts: the widest gap between them is kept.
// `defined` is as for rinterval: false when an operation was undefined on
// part of its arguments; the parts then enclose the values where it is
// defined. Empty parts are dropped; no parts at all is the empty set.

#include "interval/rigorous/rigorous.h"

namespace quorvane {

struct rsplit {
    /// parts[0].hi < parts[1].lo when count == 2; parts[k].defined is unused.
    rinterval parts[2];
    int count = 0;
    bool defined = true;
};

/// The set x (no parts when x is empty); defined as x.
rsplit s_of(const rinterval& x);
/// The smallest interval that holds every part (empty without parts).
rinterval s_hull(const rsplit& a);
/// Some value of a lies in y.
bool s_meets(const rsplit& a, const rinterval& y);

rsplit operator+(const rsplit& a, const rsplit& b);
rsplit operator-(const rsplit& a, const rsplit& b);
rsplit operator-(const rsplit& a);
rsplit operator*(const rsplit& a, const rsplit& b);
/// A divisor part that holds 0 inside is cut there: each side gives a
/// half-line (as rinterval's division gives it), so 1 / [-1, 1] is
/// (-inf, -1] and [1, +inf).
rsplit operator/(const rsplit& a, const rsplit& b);

rsplit s_sqr(const rsplit& x);
/// x^n; for a negative n, a part holding 0 inside is cut at 0 first, so
/// x^-1 over [-1, 1] is (-inf, -1] and [1, +inf).
rsplit s_pow(const rsplit& x, int n);
rsplit s_sqrt(const rsplit& x);
rsplit s_exp(const rsplit& x);
rsplit s_log(const rsplit& x);
rsplit s_sin(const rsplit& x);
rsplit s_cos(const rsplit& x);
/// A part narrower than 3 that holds one pole p gives the two branches
/// [tan(lo), +inf) and (-inf, tan(hi)].
rsplit s_tan(const rsplit& x);
rsplit s_atan(const rsplit& x);
rsplit s_sinh(const rsplit& x);
rsplit s_cosh(const rsplit& x);

}  // namespace quorvane

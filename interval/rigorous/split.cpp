// Split enclosures: each operation applies the rinterval operation to every
// pair of parts and merges what comes out.

#include "interval/rigorous/split.h"

#include <utility>
#include <cmath>
#include <limits>

#include "interval/rigorous/function_bounds.h"

namespace quorvane {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Up to 8 intervals collected for one result, and whether all were defined.
struct collected {
    rinterval items[8];
    int count = 0;
    bool defined = true;

    void add(const rinterval& r) {
        defined = defined && r.defined;
        if (r_is_empty(r)) return;
        items[count++] = r;
    }
    void add(const rsplit& s) {
        defined = defined && s.defined;
        for (int k = 0; k < s.count; ++k) items[count++] = s.parts[k];
    }

    // The union, in at most two parts: the intervals in order, those that
    // meet merged, and then all but the widest gap closed.
    rsplit merged() {
        rsplit out;
        out.defined = defined;
        if (count == 0) return out;
        for (int i = 1; i < count; ++i)  // insertion sort by lower bound: at most 8 items
            for (int j = i; j > 0 && items[j].lo < items[j - 1].lo; --j) std::swap(items[j], items[j - 1]);
        rinterval runs[8];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            if (n > 0 && items[i].lo <= runs[n - 1].hi) {
                runs[n - 1].hi = std::fmax(runs[n - 1].hi, items[i].hi);
            } else {
                runs[n++] = items[i];
            }
        }
        if (n == 1) {
            out.parts[0] = runs[0];
            out.count = 1;
            return out;
        }
        int widest = 0;  // the gap after runs[widest]
        for (int i = 1; i + 1 < n; ++i)
            if (runs[i + 1].lo - runs[i].hi > runs[widest + 1].lo - runs[widest].hi) widest = i;
        // Runs are disjoint and in order: each side's last run ends it.
        out.parts[0] = rinterval{runs[0].lo, runs[widest].hi, true};
        out.parts[1] = rinterval{runs[widest + 1].lo, runs[n - 1].hi, true};
        out.count = 2;
        return out;
    }
};

template <class Op>
rsplit lift(const rsplit& a, Op op) {
    collected c;
    c.defined = a.defined;
    for (int i = 0; i < a.count; ++i) {
        rinterval x = a.parts[i];
        x.defined = a.defined;
        c.add(op(x));
    }
    return c.merged();
}

template <class Op>
rsplit lift(const rsplit& a, const rsplit& b, Op op) {
    collected c;
    c.defined = a.defined && b.defined;
    for (int i = 0; i < a.count; ++i)
        for (int j = 0; j < b.count; ++j) {
            rinterval x = a.parts[i], y = b.parts[j];
            x.defined = a.defined;
            y.defined = b.defined;
            c.add(op(x, y));
        }
    return c.merged();
}

// x / y with y holding 0 inside cut at 0: each side is a half-line or a point.
rsplit divide(const rinterval& x, const rinterval& y) {
    collected c;
    if (y.lo < 0 && y.hi > 0) {
        c.add(x / rinterval{y.lo, 0, y.defined});
        c.add(x / rinterval{0, y.hi, y.defined});
        c.defined = false;
    } else {
        c.add(x / y);
    }
    return c.merged();
}

// tan over x, a part: where rinterval's tangent finds a pole in a part
// narrower than 3 (so at most one pole p lies in it), the values are those of
// the two increasing branches, [tan(lo), +inf) on [lo, p) and (-inf, tan(hi)]
// on (p, hi]; with no pole in it they hold [tan(lo), tan(hi)].
rsplit tangent(const rinterval& x) {
    const rinterval whole = r_tan(x);
    if (whole.defined || r_is_empty(x) || !std::isfinite(x.lo) || !std::isfinite(x.hi) ||
        !rigorous_detail::narrower_than(x.lo, x.hi, 3.0))
        return s_of(whole);
    const rinterval at_lo = r_tan(r_point(x.lo)), at_hi = r_tan(r_point(x.hi));
    if (!at_lo.defined || !at_hi.defined || r_is_empty(at_lo) || r_is_empty(at_hi)) return s_of(whole);
    collected c;
    c.add(rinterval{at_lo.lo, inf, true});
    c.add(rinterval{-inf, at_hi.hi, true});
    c.defined = false;
    return c.merged();
}

}  // namespace

rsplit s_of(const rinterval& x) {
    rsplit s;
    s.defined = x.defined;
    if (!r_is_empty(x)) {
        s.parts[0] = x;
        s.parts[0].defined = true;
        s.count = 1;
    }
    return s;
}

rinterval s_hull(const rsplit& a) {
    if (a.count == 0) {
        rinterval e = r_empty();
        e.defined = a.defined;
        return e;
    }
    return rinterval{a.parts[0].lo, a.parts[a.count - 1].hi, a.defined};
}

bool s_meets(const rsplit& a, const rinterval& y) {
    if (r_is_empty(y)) return false;
    for (int k = 0; k < a.count; ++k)
        if (!(a.parts[k].hi < y.lo || y.hi < a.parts[k].lo)) return true;
    return false;
}

rsplit operator+(const rsplit& a, const rsplit& b) {
    return lift(a, b, [](const rinterval& x, const rinterval& y) { return x + y; });
}
rsplit operator-(const rsplit& a, const rsplit& b) {
    return lift(a, b, [](const rinterval& x, const rinterval& y) { return x - y; });
}
rsplit operator-(const rsplit& a) {
    return lift(a, [](const rinterval& x) { return -x; });
}
rsplit operator*(const rsplit& a, const rsplit& b) {
    return lift(a, b, [](const rinterval& x, const rinterval& y) { return x * y; });
}
rsplit operator/(const rsplit& a, const rsplit& b) { return lift(a, b, divide); }

rsplit s_sqr(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_sqr(v); }); }
// A negative power of a part holding 0 inside: the part cut at 0, each side
// a half-line (or, for an even power, both the same one).
rsplit s_pow(const rsplit& x, int n) {
    return lift(x, [n](const rinterval& v) {
        collected c;
        if (n < 0 && v.lo < 0 && v.hi > 0) {
            c.add(r_pow(rinterval{v.lo, 0, v.defined}, n));
            c.add(r_pow(rinterval{0, v.hi, v.defined}, n));
            c.defined = false;
        } else {
            c.add(r_pow(v, n));
        }
        return c.merged();
    });
}
rsplit s_sqrt(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_sqrt(v); }); }
rsplit s_exp(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_exp(v); }); }
rsplit s_log(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_log(v); }); }
rsplit s_sin(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_sin(v); }); }
rsplit s_cos(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_cos(v); }); }
rsplit s_tan(const rsplit& x) { return lift(x, tangent); }
rsplit s_atan(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_atan(v); }); }
rsplit s_sinh(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_sinh(v); }); }
rsplit s_cosh(const rsplit& x) { return lift(x, [](const rinterval& v) { return r_cosh(v); }); }

}  // namespace quorvane

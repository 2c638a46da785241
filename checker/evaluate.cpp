/*
 * Turns formulas in x and y into a flat list of ops and evaluates that list over intervals. Equal
 * subtrees, even across the two functions, become one op, and an op's operands stand before it, so
 * a single forward walk suffices. One evaluator carries values and, on request, first and second
 * derivatives, with its scratch memory in a space that the caller passes in and can reuse. The
 * other carries values alone, but lets each be up to two disjoint intervals, so that a pole need
 * not widen the result to the whole line. Exponents are reduced to integers while the list is
 * built, by running the first evaluator on part of it.
 */
#include "checker/evaluate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "expression/expression.h"

namespace quorvane::check {

namespace {

// The literal of a number token at `position` in text, by the scanner's
// grammar: digits, then "," and digits, then an exponent, each part only when
// complete.
std::string literal_at(const std::string& text, std::size_t position) {
    // False past the end of the text, so the loops below stop there without a test of their own.
    const auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    std::size_t end = position;
    while (digit(end)) ++end;
    // The comma belongs to the number only when a digit follows: "2,5" is taken whole, while "2,"
    // gives "2".
    if (end < text.size() && text[end] == ',' && digit(end + 1)) {
        ++end;
        while (digit(end)) ++end;
    }
    // The end moves past the "e" only once a digit is found after the optional sign: "2e-3" is
    // taken whole, "2e+" gives "2".
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t d = end + 1;
        if (d < text.size() && (text[d] == '+' || text[d] == '-')) ++d;
        if (digit(d)) {
            end = d;
            while (digit(end)) ++end;
        }
    }
    return text.substr(position, end - position);
}

// Built once, on first use, and shared by reference, so that clearing derivatives does not
// construct a new zero each time.
const ival& zero_ival() {
    static const ival z = point(0.0);
    return z;
}

// (a, b) of the second derivative h[k]: xx, xy, yy.
constexpr int first_of[3] = {0, 0, 1};
constexpr int second_of[3] = {0, 1, 1};

// The chain rule for r = f(g), given f(g.v), f'(g.v) and f''(g.v).
void chain(const jet& g, ival f, const ival& f1, const ival& f2, order o, int n, jet& r) {
    // r must be a different jet from g, and f1 and f2 must not refer into r: r.v and r.d are
    // written here before g.d, f1 and f2 are read for the second derivatives.
    r.v = std::move(f);
    if (o == order::value) return;
    for (int i = 0; i < n; ++i) r.d[i] = f1 * g.d[i];
    if (o == order::gradient) return;
    // One dimension has h[0] alone. Worked case: squaring g = x^2 at x = 3 has f1 = 18, f2 = 2,
    // g.d = 6 and g.h = 2, so h = 2 * 36 + 18 * 2 = 108, which is 12 * x^2 for x^4.
    for (int k = 0; k < (n == 2 ? 3 : 1); ++k)
        r.h[k] = f2 * (g.d[first_of[k]] * g.d[second_of[k]]) + f1 * g.h[k];
}

}  // namespace

// Takes at most two functions and throws std::invalid_argument when one does not parse or cannot
// be evaluated here. The second call of add finds the ops of the first, so common subtrees are
// evaluated once for both.
map_program::map_program(const std::vector<std::string>& texts, int dimension) : dimension_(dimension) {
    for (std::size_t i = 0; i < texts.size() && i < 2; ++i) {
        const expression e(texts[i]);
        if (!e.diagnostics.empty() || e.nodes.empty())
            throw std::invalid_argument("\"" + texts[i] + "\" does not parse" +
                                        (e.diagnostics.empty() ? std::string()
                                                               : ": " + describe(e.diagnostics[0], "the function")));
        roots_[i] = add(texts[i], e.nodes);
    }
}

// Appends the nodes of one function, sharing the ops already made for equal
// subtrees; returns the root's op.
int map_program::add(const std::string& text, const std::vector<Node>& nodes) {
    using key = std::tuple<char, int, int, int, long, std::string>;
    // Maps what an op computes to its index. It is seeded with the ops of the function added
    // earlier, which is how sharing reaches across functions. The constant's interval is not in
    // the key; its literal stands for it.
    std::map<key, int> made;
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const op& p = ops_[i];
        made.emplace(key{p.kind, p.left, p.right, p.variable, p.exponent, p.literal}, static_cast<int>(i));
    }
    // Op index of each node handled so far. Children must come before their parent in nodes,
    // because a parent looks its operands up here; an entry still at -1 would read as no operand.
    std::vector<int> op_of(nodes.size(), -1);
    evaluation_space space;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        op p;
        p.kind = node.kind;
        p.left = node.left >= 0 ? op_of[static_cast<std::size_t>(node.left)] : -1;
        p.right = node.right >= 0 ? op_of[static_cast<std::size_t>(node.right)] : -1;
        switch (node.kind) {
        case kind::Variable: {
            const std::string name = node.name;
            if (name != "x" && name != "y")
                throw std::invalid_argument("\"" + text + "\" names \"" + name + "\"; only x and y can be checked");
            p.variable = name == "x" ? 0 : 1;
            break;
        }
        case kind::Constant:
            // The number is built from the digits as they stand in the function's text, found
            // through the token's position.
            if (node.position >= 0) p.literal = literal_at(text, static_cast<std::size_t>(node.position));
            if (!from_decimal(p.literal, p.constant))
                throw std::invalid_argument("\"" + text + "\": a number cannot be read");
            // "2,50" and "2,5" are one number; the key only has to tell different ones apart.
            break;
        case kind::Power: {
            // The exponent: a constant subtree whose value is an integer.
            for (std::vector<int> work{node.right}; !work.empty();) {
                const Node& q = nodes[static_cast<std::size_t>(work.back())];
                work.pop_back();
                if (q.kind == kind::Variable)
                    throw std::invalid_argument("\"" + text + "\": an exponent depends on x or y");
                if (q.left >= 0) work.push_back(q.left);
                if (q.right >= 0) work.push_back(q.right);
            }
            // Evaluates the exponent with a copy of the program cut off after the exponent's op.
            // That is enough because operands come first. Ops in the copy that use x or y are
            // evaluated at 0, but the exponent was just shown not to depend on them. With
            // dimension 1 the second root is not read.
            map_program sub = *this;
            sub.ops_.resize(static_cast<std::size_t>(p.right) + 1);
            sub.roots_[0] = p.right;
            sub.roots_[1] = -1;
            sub.dimension_ = 1;
            const ival none[2] = {point(0.0), point(0.0)};
            jet v[2];
            sub.evaluate(none, order::value, v, space);
            // The enclosure must be a single point, an integer and at most 2147483647 in size. An
            // exponent of 1/3 has no exact binary value, so its lo and hi differ and it is
            // refused. The bound lets the value fit a long and convert to double exactly.
            if (!usable(v[0].v) || !(v[0].v.lo == v[0].v.hi) || !arf_is_int(v[0].v.lo.get()) ||
                arf_cmpabs_d(v[0].v.lo.get(), 2147483647.0) > 0)
                throw std::invalid_argument("\"" + text + "\": an exponent is not an integer constant");
            p.exponent = arf_get_si(v[0].v.lo.get(), ARF_RND_DOWN);
            break;
        }
        default:
            break;
        }
        // The index offered is the one the op would get if appended now. For x*x + x*x, the nodes
        // x, x, *, x, x, *, + map to ops 0, 0, 1, 0, 0, 1, 2: seven nodes, three ops.
        const auto [it, fresh] = made.emplace(key{p.kind, p.left, p.right, p.variable, p.exponent, p.literal},
                                              static_cast<int>(ops_.size()));
        if (fresh) ops_.push_back(std::move(p));
        op_of[i] = it->second;
    }
    // The last node is the root. Its op need not be the last in ops_: a second function equal to
    // the first adds nothing and gets the same root.
    return op_of.back();
}

// One forward pass, each op reading finished results of earlier ones. The program is not changed
// but space is, so concurrent calls need a space each. In out, the derivatives above the requested
// order are leftovers and must not be read.
void map_program::evaluate(const ival (&x)[2], order o, jet (&out)[2], evaluation_space& space) const {
    const int n = dimension_;
    std::vector<jet>& values = space.values;
    // Jets from an earlier call stay in place, so each case below has to write every field that
    // the requested order needs.
    values.resize(ops_.size());
    // These arrays only grow, so one space can serve programs of different sizes.
    if (space.trig_done.size() < ops_.size()) {
        space.trig_done.assign(ops_.size(), 0);
        space.sines.resize(ops_.size());
        space.cosines.resize(ops_.size());
    }
    // A new generation number makes all older sine and cosine stamps stale without clearing them.
    // When the counter wraps to 0 the stamps are cleared and counting restarts at 1, since an old
    // stamp could otherwise match again.
    if (++space.generation == 0) {
        std::fill(space.trig_done.begin(), space.trig_done.end(), 0);
        space.generation = 1;
    }
    // sin and cos of op k's value, computed once per evaluation.
    const auto trig_of = [&](int k) {
        // Cached under the operand's index, not that of the sine or cosine op, so sin(u) and
        // cos(u) share one computation.
        const auto i = static_cast<std::size_t>(k);
        if (space.trig_done[i] != space.generation) {
            sin_cos(values[i].v, space.sines[i], space.cosines[i]);
            space.trig_done[i] = space.generation;
        }
    };
    const ival& z = zero_ival();
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        const op& p = ops_[i];
        jet& r = values[i];
        const auto clear_derivatives = [&] {
            if (o == order::value) return;
            r.d[0] = z;
            r.d[1] = z;
            if (o == order::hessian) r.h[0] = r.h[1] = r.h[2] = z;
        };
        switch (p.kind) {
        case kind::Constant:
            r.v = p.constant;
            clear_derivatives();
            continue;
        case kind::Variable:
            clear_derivatives();
            // In one dimension y is the constant 0, with zero derivatives.
            if (p.variable == 1 && n == 1) {
                r.v = z;
                continue;
            }
            r.v = x[p.variable];
            // The derivative of a variable by itself; the one by the other variable stays at the
            // zero just set.
            if (o != order::value) r.d[p.variable] = point(1.0);
            continue;
        default:
            break;
        }
        // Refers to an earlier entry, so it is never r itself, and it stays valid because values
        // is not resized inside the loop.
        const jet& a = values[static_cast<std::size_t>(p.left)];
        switch (p.kind) {
        case kind::Add:
        case kind::Subtract: {
            const jet& b = values[static_cast<std::size_t>(p.right)];
            const bool add = p.kind == kind::Add;
            r.v = add ? a.v + b.v : a.v - b.v;
            if (o == order::value) break;
            for (int k = 0; k < n; ++k) r.d[k] = add ? a.d[k] + b.d[k] : a.d[k] - b.d[k];
            if (o == order::gradient) break;
            for (int k = 0; k < (n == 2 ? 3 : 1); ++k) r.h[k] = add ? a.h[k] + b.h[k] : a.h[k] - b.h[k];
            break;
        }
        case kind::Multiply: {
            const jet& b = values[static_cast<std::size_t>(p.right)];
            r.v = a.v * b.v;
            if (o == order::value) break;
            for (int k = 0; k < n; ++k) r.d[k] = a.d[k] * b.v + a.v * b.d[k];
            if (o == order::gradient) break;
            for (int k = 0; k < (n == 2 ? 3 : 1); ++k) {
                const int s = first_of[k], t = second_of[k];
                // For xx and yy, s equals t and the two middle products are the same, giving the
                // usual 2 a' b'. For xy they are the two different cross terms.
                r.h[k] = a.h[k] * b.v + a.d[s] * b.d[t] + a.d[t] * b.d[s] + a.v * b.h[k];
            }
            break;
        }
        case kind::Divide: {
            // w = a / b: w' = (a' - w b') / b, w'' = (a'' - w b'' - w'_s b'_t - w'_t b'_s) / b.
            const jet& b = values[static_cast<std::size_t>(p.right)];
            r.v = a.v / b.v;
            if (o == order::value) break;
            // The order matters: r.d is made from r.v, and r.h from both. For 1 / x at x = 2: w =
            // 0.5, w' = (0 - 0.5) / 2 = -0.25, w'' = (0 - 0 + 0.25 + 0.25) / 2 = 0.25.
            for (int k = 0; k < n; ++k) r.d[k] = (a.d[k] - r.v * b.d[k]) / b.v;
            if (o == order::gradient) break;
            for (int k = 0; k < (n == 2 ? 3 : 1); ++k) {
                const int s = first_of[k], t = second_of[k];
                r.h[k] = (a.h[k] - r.v * b.h[k] - r.d[s] * b.d[t] - r.d[t] * b.d[s]) / b.v;
            }
            break;
        }
        case kind::Power: {
            // The integer was fixed when the op was made; the exponent's own op is not read here.
            const long e = p.exponent;
            ival f = pow_int(a.v, e);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            const ival en = point(static_cast<double>(e));
            // The small exponents are treated apart so that no negative power of the base appears
            // in a term whose factor is 0. Such a power would spoil the result where the base
            // contains 0. For x^3 at 2, f1 = 3 * 4 = 12 and f2 = 6 * 2 = 12.
            const ival f1 = e == 0 ? z : en * pow_int(a.v, e - 1);
            const ival f2 = e == 0 || e == 1 ? z : (en * point(static_cast<double>(e - 1))) * pow_int(a.v, e - 2);
            chain(a, std::move(f), f1, f2, o, n, r);
            break;
        }
        case kind::Negate:
            r.v = -a.v;
            if (o == order::value) break;
            for (int k = 0; k < n; ++k) r.d[k] = -a.d[k];
            if (o == order::gradient) break;
            for (int k = 0; k < (n == 2 ? 3 : 1); ++k) r.h[k] = -a.h[k];
            break;
        case kind::Sin:
        case kind::Cos: {
            trig_of(p.left);
            const ival& s = space.sines[static_cast<std::size_t>(p.left)];
            const ival& c = space.cosines[static_cast<std::size_t>(p.left)];
            const bool sine = p.kind == kind::Sin;
            if (o == order::value) {
                r.v = sine ? s : c;
                break;
            }
            // The cached intervals are copied into the value, not moved, because another op on the
            // same operand may still need them.
            chain(a, sine ? s : c, sine ? c : -s, sine ? -s : -c, o, n, r);
            break;
        }
        case kind::Tan: {
            ival f = tan(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            // Both derivatives follow from f = tan(u), as 1 + f^2 and 2 f (1 + f^2). They are
            // computed before f is moved into chain, which leaves it unusable.
            const ival f1 = point(1.0) + sqr(f);
            const ival f2 = (point(2.0) * f) * f1;
            chain(a, std::move(f), f1, f2, o, n, r);
            break;
        }
        case kind::Arctan: {
            ival f = atan(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            // Here the derivatives come from the operand and not from f: 1 / (1 + u^2) and -2u /
            // (1 + u^2)^2.
            const ival f1 = point(1.0) / (point(1.0) + sqr(a.v));
            const ival f2 = -(point(2.0) * a.v) * sqr(f1);
            chain(a, std::move(f), f1, f2, o, n, r);
            break;
        }
        case kind::Exp: {
            ival f = exp(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            // A real copy is needed: f is moved from in the call, so passing f itself as the
            // derivative would hand over an emptied interval.
            const ival f1 = f;
            chain(a, std::move(f), f1, f1, o, n, r);
            break;
        }
        case kind::Ln: {
            ival f = log(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            const ival f1 = point(1.0) / a.v;
            const ival f2 = -sqr(f1);
            chain(a, std::move(f), f1, f2, o, n, r);
            break;
        }
        case kind::Sqrt: {
            ival f = sqrt(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            // The second derivative is written through the first, as -2 f1^3. At u = 4, f1 = 1/4
            // and f2 = -2/64 = -1/32.
            const ival f1 = point(1.0) / (point(2.0) * f);
            const ival f2 = -(point(2.0) * pow_int(f1, 3));
            chain(a, std::move(f), f1, f2, o, n, r);
            break;
        }
        case kind::Sinh: {
            ival f = sinh(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            // Copied before f is moved, since the second derivative of sinh is sinh again.
            const ival f2 = f;
            chain(a, std::move(f), cosh(a.v), f2, o, n, r);
            break;
        }
        case kind::Cosh: {
            ival f = cosh(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            const ival f2 = f;
            chain(a, std::move(f), sinh(a.v), f2, o, n, r);
            break;
        }
        case kind::Square: {
            ival f = sqr(a.v);
            if (o == order::value) {
                r.v = std::move(f);
                break;
            }
            chain(a, std::move(f), point(2.0) * a.v, point(2.0), o, n, r);
            break;
        }
        default:
            throw std::invalid_argument(std::string("unknown node kind '") + p.kind + "'");
        }
    }
    for (int i = 0; i < n; ++i) out[i] = values[static_cast<std::size_t>(roots_[i])];
}

// ---- Split enclosures ----------------------------------------------------------------

namespace {

// The union of up to 8 intervals in at most two parts.
struct gathered {
    // Eight is the exact need: two operands of two parts make four pairs, and an operation can
    // return two parts for each pair.
    ival items[8];
    int count = 0;
    bool defined = true;

    void add(const ival& r) {
        // The flag is taken over before an empty interval is dropped, so an undefined operation
        // still marks the result.
        defined = defined && r.defined;
        if (r.empty) return;
        items[count++] = r;
    }
    void add(const split_ival& s) {
        defined = defined && s.defined;
        for (int k = 0; k < s.count; ++k) items[count++] = s.parts[k];
    }
    split_ival merged() {
        split_ival out;
        out.defined = defined;
        // Insertion sort by lower end, which the sweep below relies on.
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && items[j].lo < items[j - 1].lo; --j) std::swap(items[j], items[j - 1]);
        ival runs[8];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            // Overlapping or touching intervals join into one run: [1, 2], [2, 3], [5, 6] become
            // [1, 3], [5, 6].
            if (n > 0 && items[i].lo <= runs[n - 1].hi) {
                if (runs[n - 1].hi < items[i].hi) runs[n - 1].hi = items[i].hi;
            } else {
                runs[n++] = items[i];
            }
        }
        if (n == 0) return out;
        if (n == 1) {
            out.parts[0] = runs[0];
            out.count = 1;
            return out;
        }
        // Keep the widest gap (any choice encloses the union).
        int widest = 0;
        number best;
        for (int i = 0; i + 1 < n; ++i) {
            number gap;
            // The rounding to 53 bits can affect only which gap is chosen, not the enclosure, as
            // the ends themselves are copied unrounded.
            arf_sub(gap.get(), runs[i + 1].lo.get(), runs[i].hi.get(), 53, ARF_RND_DOWN);
            if (i == 0 || best < gap) {
                best = gap;
                widest = i;
            }
        }
        // Everything up to the chosen gap becomes one part and everything after it the other. Runs
        // [0, 1], [2, 3], [7, 8] have gaps 1 and 4, so the parts are [0, 3] and [7, 8].
        out.parts[0] = runs[0];
        out.parts[0].hi = runs[widest].hi;
        out.parts[1] = runs[widest + 1];
        out.parts[1].hi = runs[n - 1].hi;
        out.count = 2;
        return out;
    }
};

// Goes through gathered so that an empty interval becomes a result without parts.
split_ival single(const ival& x) {
    gathered g;
    g.add(x);
    return g.merged();
}

// Applies op to each part and merges the results. op may return one interval or a split one; the
// overloads of add take either.
template <class Op>
split_ival lift(const split_ival& a, Op op) {
    gathered g;
    // Set before the loop, because an operand without parts never enters it and its flag would be
    // lost.
    g.defined = a.defined;
    for (int i = 0; i < a.count; ++i) {
        ival x = a.parts[i];
        // The flag that counts is the one of the whole split value, so it replaces whatever the
        // part carries.
        x.defined = a.defined;
        g.add(op(x));
    }
    return g.merged();
}

// Combines each part of a with each part of b. The operands are treated as independent, so the
// result encloses more than needed when both depend on the same variable.
template <class Op>
split_ival lift(const split_ival& a, const split_ival& b, Op op) {
    gathered g;
    g.defined = a.defined && b.defined;
    for (int i = 0; i < a.count; ++i)
        for (int j = 0; j < b.count; ++j) {
            ival x = a.parts[i], y = b.parts[j];
            x.defined = a.defined;
            y.defined = b.defined;
            g.add(op(x, y));
        }
    return g.merged();
}

// Strict on both sides: [0, 2] does not count, as there is nothing to cut off.
bool holds_zero_inside(const ival& x) { return !x.empty && arf_sgn(x.lo.get()) < 0 && arf_sgn(x.hi.get()) > 0; }

// x cut at 0 when 0 lies inside it, each side through f.
template <class F>
split_ival sides_of_zero(const ival& x, F&& f) {
    // Meant for functions with a pole at 0, hence defined is false after a cut. For 1 / v with v =
    // [-1, 2], the sides [-1, 0] and [0, 2] have the images (-inf, -1] and [0.5, +inf), which
    // leave the gap between -1 and 0.5 visible.
    if (!holds_zero_inside(x)) return single(f(x));
    ival below = x, above = x;
    below.hi = number(0.0);
    above.lo = number(0.0);
    gathered g;
    g.add(f(below));
    g.add(f(above));
    g.defined = false;
    return g.merged();
}

// tan over a part: where the interval tan finds a pole in a part narrower
// than 3 (so it holds at most one), the two increasing branches
// [tan(lo), +inf) and (-inf, tan(hi)]; they also hold [tan(lo), tan(hi)]
// should there be none.
split_ival split_tan(const ival& x) {
    const ival whole = tan(x);
    if (whole.defined || x.empty || !bounded(x) || !(width(x) < number(3.0))) return single(whole);
    // The branches need a finite tangent at both ends; if either is not usable, the plain
    // enclosure is kept.
    const ival at_lo = tan(point(x.lo)), at_hi = tan(point(x.hi));
    if (!usable(at_lo) || !usable(at_hi)) return single(whole);
    gathered g;
    // Each branch keeps one infinite end and takes the outer bound of its endpoint's enclosure.
    // For [1, 2], with the pole near 1.571, they are about [1.557, +inf) and (-inf, -2.185].
    ival up = entire(true), down = entire(true);
    up.lo = at_lo.lo;
    down.hi = at_hi.hi;
    g.add(up);
    g.add(down);
    g.defined = false;
    return g.merged();
}

}  // namespace

// Values of function i alone, without derivatives. It walks the whole shared list, including ops
// that only the other function uses, and keeps its results in a local vector, so it needs no space
// from the caller.
split_ival map_program::evaluate_split(const ival (&x)[2], int i) const {
    std::vector<split_ival> values(ops_.size());
    for (std::size_t k = 0; k < ops_.size(); ++k) {
        const op& p = ops_[k];
        split_ival& r = values[k];
        if (p.kind == kind::Constant) {
            r = single(p.constant);
            continue;
        }
        if (p.kind == kind::Variable) {
            r = single(p.variable == 1 && dimension_ == 1 ? point(0.0) : x[p.variable]);
            continue;
        }
        const split_ival& a = values[static_cast<std::size_t>(p.left)];
        // Null for operations with one operand; the cases that dereference it are the ones with
        // two.
        const split_ival* b = p.right >= 0 ? &values[static_cast<std::size_t>(p.right)] : nullptr;
        switch (p.kind) {
        case kind::Add: r = lift(a, *b, [](const ival& u, const ival& v) { return u + v; }); break;
        case kind::Subtract: r = lift(a, *b, [](const ival& u, const ival& v) { return u - v; }); break;
        case kind::Multiply: r = lift(a, *b, [](const ival& u, const ival& v) { return u * v; }); break;
        case kind::Divide:
            r = lift(a, *b, [](const ival& u, const ival& v) {
                // Only the divisor is cut at 0; a numerator that contains 0 causes no pole.
                return sides_of_zero(v, [&u](const ival& side) { return u / side; });
            });
            break;
        case kind::Power: {
            const long e = p.exponent;
            r = lift(a, [e](const ival& u) {
                // A power with a nonnegative exponent has no pole, so the base is cut at 0 just
                // for negative ones.
                if (e >= 0) return single(pow_int(u, e));
                return sides_of_zero(u, [e](const ival& side) { return pow_int(side, e); });
            });
            break;
        }
        case kind::Negate: r = lift(a, [](const ival& u) { return -u; }); break;
        case kind::Sin: r = lift(a, [](const ival& u) { return sin(u); }); break;
        case kind::Cos: r = lift(a, [](const ival& u) { return cos(u); }); break;
        case kind::Tan: r = lift(a, split_tan); break;
        case kind::Arctan: r = lift(a, [](const ival& u) { return atan(u); }); break;
        case kind::Exp: r = lift(a, [](const ival& u) { return exp(u); }); break;
        case kind::Ln: r = lift(a, [](const ival& u) { return log(u); }); break;
        case kind::Sqrt: r = lift(a, [](const ival& u) { return sqrt(u); }); break;
        case kind::Sinh: r = lift(a, [](const ival& u) { return sinh(u); }); break;
        case kind::Cosh: r = lift(a, [](const ival& u) { return cosh(u); }); break;
        case kind::Square: r = lift(a, [](const ival& u) { return sqr(u); }); break;
        default: throw std::invalid_argument(std::string("unknown node kind '") + p.kind + "'");
        }
    }
    return values[static_cast<std::size_t>(roots_[i])];
}

}  // namespace quorvane::check

/*
 * Evaluates f and its derivatives over boxes, with one of two arithmetics behind the same calls. A
 * factory builds a constant program from the expression table, and an evaluator keeps its own
 * working state for it. Values, Jacobians and second derivatives are read by index through
 * entry(), while split_image() works from the expressions of f. around() gathers the first-order
 * form of a box and regular() reads it, so around() has to run first.
 */
#include "image/map_function.h"

#include <cmath>

#include "degree/certified/certified_table.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

// Counts f and its first derivatives: 2 + 4 entries in two dimensions, 1 + 1 in one.
std::size_t entry_count(int dimension) { return dimension == 2 ? 6 : 2; }

std::vector<expression> first_entries(const std::vector<expression>& table, int dimension) {
    const std::size_t n = entry_count(dimension);
    return std::vector<expression>(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(std::min(n, table.size())));
}

// A classic enclosure read as a rigorous one: bounds at huge_bound stand for
// unbounded values, and a NaN bound or a fault for an undefined one.
rinterval from_classic(const interval& v, bool faulted) {
    // Tested before the fault flag, so an empty enclosure stays empty, with reversed bounds, even
    // when its evaluation faulted.
    if (v.empty) return {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), false};
    const double lo = lower(v), hi = upper(v);
    if (faulted || std::isnan(lo) || std::isnan(hi) || lo <= -huge_bound || hi >= huge_bound)
        return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), false};
    return {lo, hi, true};
}

}  // namespace

map_function map_function::rigorous(const std::vector<expression>& run_table, int dimension) {
    map_function f;
    f.dimension_ = dimension;
    const certified_table t = make_certified_table(run_table, dimension);
    // In two dimensions with the second derivatives (entries 6 to 11), which
    // show the Jacobian regular on boxes where its entries alone do not.
    std::vector<expression> entries = first_entries(t.entries, dimension);
    // Placed right after entries 0 to 5, the second derivatives keep their table indices, which
    // regular() relies on when it reads 6 + k. With a shorter table it has only the first
    // determinant test.
    if (dimension == 2 && t.entries.size() >= 12) {
        entries.insert(entries.end(), t.entries.begin() + 6, t.entries.begin() + 12);
        f.second_derivatives_ = true;
    }
    f.rigorous_ = std::make_shared<const rigorous_program>(entries);
    f.functions_ = std::make_shared<const std::vector<expression>>(t.entries.begin(), t.entries.begin() + dimension);
    return f;
}

map_function map_function::classic(const std::vector<expression>& run_table, int dimension) {
    map_function f;
    f.dimension_ = dimension;
    f.classic_ = std::make_shared<const enclosure_program>(first_entries(run_table, dimension));
    return f;
}

map_evaluator::map_evaluator(const map_function& f)
    : dimension_(f.dimension_), second_derivatives_(f.second_derivatives_), functions_(f.functions_) {
    if (f.rigorous_) rigorous_ = std::make_unique<rigorous_state>(*f.rigorous_);
    if (f.classic_) classic_ = std::make_unique<enclosure_state>(*f.classic_);
}

map_evaluator::~map_evaluator() = default;

rinterval map_evaluator::entry(std::size_t k, const rinterval (&x)[2]) {
    // In one dimension y is held at the point 0, so whatever x[1] contains has no effect.
    const rinterval y = dimension_ == 2 ? x[1] : r_point(0.0);
    if (rigorous_) return rigorous_->value(k, x[0], y);
    if (!classic_) return {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), false};
    const fp_faults_kept kept;
    const double args[4] = {x[0].lo, x[0].hi, y.lo, y.hi};
    bool same = true;
    // The state is restarted only when a bound changes, so that entries over one box can share
    // operations. A NaN in started_ equals nothing and forces a restart.
    for (int i = 0; i < 4; ++i) same = same && args[i] == started_[i];
    if (!same) {
        classic_->start(interval(x[0].lo, x[0].hi), interval(y.lo, y.hi));
        for (int i = 0; i < 4; ++i) started_[i] = args[i];
    }
    // Cleared after start(), so the flags read below come from evaluating this entry.
    clear_fp_faults();
    interval v = classic_->value(k);
    fp_barrier(v);
    const bool faulted = raised_fp_faults() != 0;
    // An operation that faulted is not computed again for the next entry that
    // shares it, so nothing more is read from these arguments.
    if (faulted) started_[0] = std::numeric_limits<double>::quiet_NaN();
    return from_classic(v, faulted);
}

void map_evaluator::image(const rinterval (&x)[2], rinterval (&v)[2]) {
    v[0] = entry(0, x);
    v[1] = dimension_ == 2 ? entry(1, x) : r_point(0.0);
}

void map_evaluator::jacobian(const rinterval (&x)[2], rinterval (&j)[4]) {
    if (dimension_ == 2) {
        for (std::size_t k = 0; k < 4; ++k) j[k] = entry(2 + k, x);
        return;
    }
    j[0] = entry(1, x);
    // Pads the matrix to [[f', 0], [0, 1]], whose determinant is f'.
    j[1] = j[2] = r_point(0.0);
    j[3] = r_point(1.0);
}

bool map_evaluator::split_image(const rinterval (&x)[2], rsplit (&v)[2]) {
    if (!functions_) return false;
    const rinterval y = dimension_ == 2 ? x[1] : r_point(0.0);
    const fp_faults_kept kept;
    v[0] = enclose_split((*functions_)[0], x[0], y);
    v[1] = dimension_ == 2 ? enclose_split((*functions_)[1], x[0], y) : s_of(r_point(0.0));
    return true;
}

bool map_evaluator::regular(const local_map& l) {
    const auto bounded = [](const rinterval& v) {
        return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi);
    };
    const auto away_from_zero = [&](const rinterval& v) { return bounded(v) && (v.lo > 0 || v.hi < 0); };
    if (!l.smooth) return false;
    const rinterval(&J)[4] = l.jacobian;
    if (dimension_ == 1) return away_from_zero(J[0]);
    if (away_from_zero(J[0] * J[3] - J[1] * J[2])) return true;
    if (!second_derivatives_) return false;
    // det J(x) lies in det J(m) + grad det(B) . (x - m) (mean value theorem),
    // grad det from J(B) and the second derivatives over B.
    rinterval H[6];
    for (std::size_t k = 0; k < 6; ++k) {
        H[k] = entry(6 + k, l.box);
        if (!bounded(H[k])) return false;
    }
    rinterval Jm[4];
    jacobian(l.mid, Jm);
    const rinterval ddx = H[0] * J[3] + J[0] * H[4] - H[1] * J[2] - J[1] * H[3];
    const rinterval ddy = H[1] * J[3] + J[0] * H[5] - H[2] * J[2] - J[1] * H[4];
    // For f = (x*x/2 + x*y, x + 2*y) on x in [1, 3], y = 0, the entries alone give [2, 6] - [1, 3]
    // = [-1, 5], which contains 0. Here the midpoint determinant is 2, ddx is 1 and the x offset
    // is [-1, 1], so the sum is about [1, 3] and the box is shown regular.
    return away_from_zero((Jm[0] * Jm[3] - Jm[1] * Jm[2]) + (ddx * l.offset[0] + ddy * l.offset[1]));
}

local_map map_evaluator::around(const rinterval (&x)[2]) {
    const auto bounded = [](const rinterval& v) {
        return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi);
    };
    const int n = dimension_;
    local_map m;
    m.box[0] = x[0];
    m.box[1] = x[1];
    image(x, m.image);
    for (int i = 0; i < 2; ++i) {
        m.mid[i] = i < n ? r_point(r_mid(x[i])) : r_point(0.0);
        // Subtracting the midpoint actually used keeps the form valid even if that midpoint was
        // rounded.
        m.offset[i] = i < n ? x[i] - m.mid[i] : r_point(0.0);
    }
    image(m.mid, m.at_mid);
    // The image over the box may be unbounded, but f at the midpoint must be finite because the
    // first-order form starts from it. This return leaves the Jacobian unset, so callers test
    // smooth before reading it.
    for (int i = 0; i < n; ++i)
        if (!m.image[i].defined || r_is_empty(m.image[i]) || !bounded(m.at_mid[i])) return m;
    jacobian(x, m.jacobian);
    for (int k = 0; k < n * n; ++k)
        if (!bounded(m.jacobian[k])) return m;
    m.smooth = true;
    return m;
}

}  // namespace quorvane

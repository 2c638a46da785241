/*
 * Turns solver data into what a front end shows of a run: a progress fraction, bounds for the
 * lower plot, a generator's seed and a record of painted boxes. The record's painting order
 * carries meaning: index_at searches it backwards so that later paint wins, replay runs forwards
 * to rebuild the same layers, and kind_of treats the first entry specially.
 */
#include "app/run_view.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"

namespace quorvane {

double piece_measure(const box& b, int dimension) {
    if (b.size() < 1) return 0;
    const double w = width(b[1]);
    return dimension == 2 && b.size() >= 2 ? w * width(b[2]) : w;
}

double run_progress(const progress_info& info, int dimension, double precision, double check_weight) {
    // The meaning of small_boxes changes with the phase: boxes found during the paving, boxes
    // already checked during the checks.
    const double found =
        static_cast<double>(info.checking_small_boxes ? info.small_boxes_found : info.small_boxes);
    const double checked = info.checking_small_boxes ? static_cast<double>(info.small_boxes) : 0.0;
    // Small boxes are counted in pieces_done too, so they are taken out here.
    const double tests = std::max(0.0, static_cast<double>(info.pieces_done) - found);
    const double typical_small =
        found > 0 && info.small_measure > 0 ? info.small_measure / found : std::pow(precision, dimension) / 2;
    const double queued = std::max(0.0, info.queued_measure);
    const double future_small = typical_small > 0 ? queued / typical_small : 0.0;
    const double done = tests + check_weight * checked;
    // With 100 tests, 20 small boxes found, none checked, 0.5 queued, a typical size of 0.005 and
    // weight 2, 100 future boxes cost 300 and the waiting checks 40, so progress is 100 / 440,
    // about 0.23.
    const double left = future_small * (1 + check_weight) + check_weight * std::max(0.0, found - checked);
    // The negated comparison also catches NaN, which a plain "<= 0" would let through.
    if (!(done + left > 0) || !std::isfinite(left)) return 0.0;
    return std::clamp(done / (done + left), 0.0, 1.0);
}

namespace {

// The range r widened by 5% on each side (by 1 when r is a point); empty when
// r is empty or reaches huge_bound.
std::optional<interval> padded(const interval& r) {
    if (r.empty || !std::isfinite(lower(r)) || !std::isfinite(upper(r))) return std::nullopt;
    if (lower(r) <= -huge_bound || upper(r) >= huge_bound) return std::nullopt;
    // [0, 2] becomes [-0.1, 2.1], and the point [3, 3] becomes [2, 4].
    const double margin = width(r) > 0 ? 0.05 * width(r) : 1.0;
    return interval(lower(r) - margin, upper(r) + margin);
}

}  // namespace

std::optional<box> image_bounds(const std::vector<expression>& table, int dimension, const box& domain,
                                const interval& y) {
    // Clearing first keeps a fault left by earlier arithmetic from being blamed on this
    // evaluation.
    clear_fp_faults();
    if (dimension == 2) {
        if (table.size() < 2 || domain.size() < 2 || !table[0].has_root() || !table[1].has_root())
            return std::nullopt;
        interval a = enclose(table[0], domain[1], domain[2]);
        interval b = enclose(table[1], domain[1], domain[2]);
        fp_barrier(a);
        fp_barrier(b);
        check_fp_faults();
        const auto pa = padded(a), pb = padded(b);
        if (!pa || !pb) return std::nullopt;
        return make_box(*pa, *pb);
    }
    if (table.empty() || domain.size() < 1 || !table[0].has_root()) return std::nullopt;
    interval a = enclose(table[0], domain[1], y);
    fp_barrier(a);
    check_fp_faults();
    const auto pa = padded(a);
    if (!pa) return std::nullopt;
    // Only the range of f is widened; the domain goes across as it is.
    return make_box(domain[1], *pa);
}

std::uint32_t generator_seed(const std::minstd_rand& generator) {
    // The engine's text form is its state, and seeding with the state resumes it.
    std::ostringstream text;
    text << generator;
    std::uint32_t state = 1;
    std::istringstream(text.str()) >> state;
    return state;
}

void paint_record::add(const box& b, rgb colour, int degree) {
    // Skipped boxes take no index. A one-dimensional piece needs its band as second component to
    // be recorded.
    if (b.empty || b.size() < 2) return;
    entries_.push_back({lower(b[1]), upper(b[1]), lower(b[2]), upper(b[2]), colour, degree});
}

std::optional<std::size_t> paint_record::index_at(double x, double y) const {
    // The test comes before the decrement, so the unsigned index ends at 0 and an empty record is
    // never read.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        const entry& e = entries_[i];
        if (e.x_lo <= x && x <= e.x_hi && e.y_lo <= y && y <= e.y_hi) return i;
    }
    return std::nullopt;
}

void paint_record::replay(plot_frame& frame) const {
    clear_fp_faults();
    for (const entry& e : entries_)
        draw_box(frame, make_box(interval(e.x_lo, e.x_hi), interval(e.y_lo, e.y_hi)), e.colour, e.colour,
                 fill_style::solid);
}

piece_kind kind_of(const paint_record& record, std::size_t index) {
    // at() throws std::out_of_range for an index past the end.
    const paint_record::entry& e = record.entries().at(index);
    const bool first = index == 0;
    if (e.degree > 0) return piece_kind::degree;
    if (e.colour == yellow) return piece_kind::checking;
    if (e.colour == black) return piece_kind::undecided;
    return first ? piece_kind::blank : piece_kind::enclosed;
}

}  // namespace quorvane

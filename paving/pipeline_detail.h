#pragma once
// Steps shared by the one- and two-dimensional pipelines (internal to the
// solver library).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "expression/expression.h"
#include "degree/classic/degree.h"
#include "threads/worker_pool.h"
#include "expression/eval/exponent_warnings.h"
#include "expression/number_text.h"
#include "paving/state.h"

namespace quorvane::detail {

/// A bound as a run reads it. Front ends refuse incomplete numbers before a
/// run; an infinite value would make the paving endless, so it stops the run
/// here with the field's name.
inline double read_domain_bound(const std::string& text, const char* field) {
    const double v = read_bound(text);
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(field) + ": \"" + text + "\" is too large (not a finite number)");
    return v;
}

/// Writes e's LaTeX document to dir/name; a failure (its message names the
/// file) is a warning, not an error.
inline void write_latex_file(const expression& e, const std::filesystem::path& dir, const char* name,
                             run_observer& observer) {
    const latex_status status = e.write_latex(dir / name);
    if (!status.ok) observer.warning(status.message);
}

/// Tells the observer how the run reads the exponents of e (exponent_warnings).
inline void warn_exponents(const expression& e, const std::string& field, run_observer& observer) {
    for (const std::string& w : exponent_warnings(e, field)) observer.warning(w);
}

/// A paving needs a positive precision to end.
inline void require_positive_precision(double precision) {
    if (!(precision > 0))
        throw std::invalid_argument("Precision: must be a positive finite number (it is " + format_number(precision) +
                                    ")");
}

/// Whether the cut of x into lower_part and upper_part (bisect_ratio) fell on
/// a bound of x's widest component, or nowhere: x is then as narrow as the
/// doubles there allow, and queueing its parts again would never end.
inline bool cut_failed(const box& x, const box& upper_part) {
    const int i = widest_component(x);
    const double c = lower(upper_part[i]);
    return !(lower(x[i]) < c && c < upper(x[i]));
}

/// A piece that cannot be cut: painted black (undecided), kept in
/// unsplittable_boxes instead of being queued again, and recorded as undecided.
/// `painted` is the piece as painted (in one dimension the strip over it).
inline void keep_unsplittable(solver_state& state, const box& piece, box painted, run_observer& observer) {
    paint(state, plot_id::upper, painted, black, observer);
    state.unsplittable_boxes.push_back(std::move(painted));
    state.result.add_undecided(piece);
}

/// Ends the run (as a stop does) once the pieces held at once, `queued` ones
/// plus the small and unsplittable boxes, exceed state.max_pieces.
inline void check_piece_budget(const solver_state& state, std::size_t queued, run_observer& observer) {
    const std::size_t held = queued + state.small_boxes.size() + state.unsplittable_boxes.size();
    if (held <= state.max_pieces) return;
    // About 100 bytes a piece: a box and its one or two intervals on the heap.
    const std::size_t megabytes = std::max<std::size_t>(1, state.max_pieces / 10'000);
    const std::string message = "the run stopped at its budget of " + std::to_string(state.max_pieces) +
                                " pieces held at once (about " + std::to_string(megabytes) + " MB; " +
                                std::to_string(queued) + " queued, " + std::to_string(state.small_boxes.size()) +
                                " small boxes); what was painted stays. To go on, allow more pieces, or take a "
                                "larger precision or a smaller domain";
    observer.warning(message);
    throw piece_budget_reached(state.max_pieces, message);
}

/// The last phase of a paving: checks every small box in order (the checks are
/// computed ahead on the pool), paints those whose degree is not enclosed yellow
/// and keeps them in black_boxes, paints the others white; then paints
/// black_boxes black. check(s) is the degree check of small box s.
template <class Check>
void check_small_boxes(solver_state& state, worker_pool& pool, progress_info& progress, run_observer& observer,
                       Check check) {
    progress.checking_small_boxes = true;
    const std::vector<box>& small = state.small_boxes;
    progress.small_boxes_found = small.size();
    progress.queued_measure = 0;
    // Computed ahead by the pool's helpers while this thread paints in order.
    test_stream<small_box_check> checks([&](const box& s) { return check(s); });
    for (const box& s : small) checks.add(s);
    pool.alongside([&] { checks.serve(); }, [&] {
        for (std::size_t j = 0; j < small.size(); ++j) {
            if (observer.stop_requested()) throw run_stopped();
            const box& s = small[j];
            const small_box_check c = checks.take();
            if (c.passed == -1 && c.clusters == -1) {
                paint(state, plot_id::upper, s, yellow, observer);
                state.black_boxes.push_back(s);
            } else {
                paint(state, plot_id::upper, s, white, observer);
            }
            state.result.add_checked_small_box(s, c);
            progress.width = max_width(s);
            progress.small_boxes = j + 1;
            observer.progress(progress);
        }
    }, [&] { checks.finish(); });
    for (const box& b : state.black_boxes) paint(state, plot_id::upper, b, black, observer);
    if (!state.unsplittable_boxes.empty()) {
        // Small boxes may have been painted over them.
        for (const box& b : state.unsplittable_boxes) paint(state, plot_id::upper, b, black, observer);
        observer.warning(std::to_string(state.unsplittable_boxes.size()) +
                         " pieces wider than the precision could not be cut further (the doubles there are too "
                         "sparse); they are painted black as undecided");
    }
}

}  // namespace quorvane::detail

#pragma once
// Steps shared by the one- and two-dimensional pipelines (internal to the
// solver library).

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "expression/expression.h"
#include "solver/degree.h"
#include "solver/parallel.h"
#include "solver/inputs.h"
#include "solver/state.h"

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

/// A paving needs a positive precision to end.
inline void require_positive_precision(double precision) {
    if (!(precision > 0))
        throw std::invalid_argument("Precision: must be a positive finite number (it is " + format_number(precision) +
                                    ")");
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
    for (std::size_t first = 0; first < small.size();) {
        const std::size_t n = batch_size(small.size() - first, pool.threads());
        auto checks = precompute<small_box_check>(n, pool, [&](std::size_t k) { return check(small[first + k]); });
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t j = first + k;
            if (observer.stop_requested()) throw run_stopped();
            const box& s = small[j];
            const small_box_check c = value_in_sequence(checks[k], [&] { return check(s); });
            if (c.passed == -1 && c.clusters == -1) {
                paint(state, plot_id::upper, s, yellow, observer);
                state.black_boxes.push_back(s);
            } else {
                paint(state, plot_id::upper, s, white, observer);
            }
            progress.width = max_width(s);
            progress.small_boxes = j + 1;
            observer.progress(progress);
        }
        first += n;
    }
    for (const box& b : state.black_boxes) paint(state, plot_id::upper, b, black, observer);
}

}  // namespace quorvane::detail

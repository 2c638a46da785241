/*
 * Takes a pair of functions of x and y from their typed bounds to a paved rectangle. prepare_2d
 * leaves six entries in the expression table, the two functions and then their four derivatives,
 * and pave_2d builds its degree tests from them. The paving cuts undecided pieces until they are
 * settled, cannot be cut, or have both sides within the precision; the last kind waits for a check
 * after the queue is empty. A degree of 0 is an answer here, and -1 marks an undecided piece.
 */
#include <deque>
#include <optional>
#include <utility>

#include "expression/derivative.h"
#include "interval/fp_guard.h"
#include "degree/certified/certified.h"
#include "degree/certified/certified_paving.h"
#include "degree/classic/degree.h"
#include "threads/worker_pool.h"
#include "degree/engine.h"
#include "paving/pipeline_detail.h"
#include "paving/pipeline.h"

namespace quorvane {

box prepare_2d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer) {
    clear_fp_faults();
    state.black_boxes.clear();
    state.expression_table.clear();

    settings.upper_x_min = detail::read_domain_bound(inputs.x_min, "x lower bound");
    settings.upper_x_max = detail::read_domain_bound(inputs.x_max, "x upper bound");
    settings.upper_y_min = detail::read_domain_bound(inputs.y_min, "y lower bound");
    settings.upper_y_max = detail::read_domain_bound(inputs.y_max, "y upper bound");
    const box domain = make_box(interval(settings.upper_x_min, settings.upper_x_max),
                                interval(settings.upper_y_min, settings.upper_y_max));
    // pave_2d starts the result again with its own domain and precision, so this call matters when
    // the preparation is cut short or the paving follows later.
    state.result.start(domain, settings.precision);

    // A component of width 0 faults here, at the first drawing.
    state.upper_plot.surface = targets.upper_canvas;
    state.upper_plot.x_range = domain[1];
    state.upper_plot.y_range = domain[2];
    paint(state, plot_id::upper, domain, white, observer);
    settings.plots_ready = 1;

    // The lower plot's bounds are fixed in two dimensions.
    settings.lower_x_min = -20;
    settings.lower_x_max = 20;
    settings.lower_y_min = -4;
    settings.lower_y_max = 40;
    // The captions are made from settings, so the four bounds above have to be set first.
    observer.lower_plot_bounds(lower_plot_captions_of(settings));

    state.lower_plot.surface = targets.lower_canvas;
    state.lower_plot.x_range = interval(settings.lower_x_min, settings.lower_x_max);
    state.lower_plot.y_range = interval(settings.lower_y_min, settings.lower_y_max);
    paint(state, plot_id::lower, make_box(state.lower_plot.x_range, state.lower_plot.y_range), white, observer);

    expression f1(inputs.f1);
    expression f2(inputs.f2);
    detail::warn_exponents(f1, "F1", observer);
    detail::warn_exponents(f2, "F2", observer);
    detail::write_latex_file(f1, targets.latex_dir, "f1.tex", observer);
    detail::write_latex_file(f2, targets.latex_dir, "f2.tex", observer);

    // Row by row: f1 by x and y, then f2 by x and y. The file names and the table follow this
    // order, so d[1], f1 by y, goes to df1-dx2.tex and becomes table entry 3, counting from 0.
    expression d[4] = {derivative(f1, 'x'), derivative(f1, 'y'), derivative(f2, 'x'), derivative(f2, 'y')};
    // A fixed number of passes, each working on what the one before left; it does not test whether
    // anything still changes.
    for (int pass = 0; pass < 3; ++pass)
        for (expression& e : d) e.simplify();
    static const char* const names[4] = {"df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"};
    for (int i = 0; i < 4; ++i) detail::write_latex_file(d[i], targets.latex_dir, names[i], observer);

    // The functions go in ahead of the derivatives. They are moved last because derivative() and
    // the LaTeX writing read them.
    state.expression_table.push_back(std::move(f1));
    state.expression_table.push_back(std::move(f2));
    for (expression& e : d) state.expression_table.push_back(std::move(e));
    return domain;
}

void pave_2d(solver_state& state, double precision, const box& domain, run_observer& observer, degree_method method) {
    clear_fp_faults();
    detail::require_positive_precision(precision);
    // Not const, because parts_width is set on it below, before the first test can run.
    std::optional<certified_table> certified =
        method == degree_method::certified ? std::optional(certified_table_for_run(state.expression_table, 2))
                                        : std::nullopt;
    // Proofs in parts pay on the pieces whose parts the paving would leave
    // below the precision.
    if (certified) certified->parts_width = 2 * precision;
    state.black_boxes.clear();
    state.small_boxes.clear();
    state.unsplittable_boxes.clear();
    state.result.start(domain, precision);
    const std::vector<expression>& table = state.expression_table;
    // Its thread count also sizes the pool of a certified paving, which takes its degrees from the
    // certified table instead.
    const auto tests = make_degree_engine(state.classic_engine, table, domain, state.worker_threads);
    worker_pool pool(tests->threads());
    const unsigned threads = pool.threads();
    std::vector<certified_cache> certified_caches(certified ? threads : 0);
    const auto degree_of = [&](const box& x, double w) {
        return certified ? certified_degree_2d(*certified, domain, x, w, &certified_caches[worker_pool::slot()])
                         : tests->degree(x, w);
    };

    progress_info progress;
    // Measured as area: a domain of 4 by 2 starts at 8, and settling a piece of 1 by 2 leaves 6.
    // Cutting a piece does not change it.
    progress.queued_measure = width(domain[1]) * width(domain[2]);
    // Adding at the back of a deque and removing its front keep references to the other pieces
    // valid, which a vector would not promise.
    std::deque<box> queue{domain};
    // Whatever the paving leaves unhandled is listed as not reached.
    const unreached_pieces_guard unreached(state.result, queue, state.small_boxes);
    box lower_part, upper_part;
    // The degree tests of the queued pieces, computed ahead by the pool's
    // helpers while this thread handles the pieces in queue order.
    test_stream<int> degrees([&](const box& x) {
        // The longer side decides. At a precision of 0.1, a piece of 0.05 by 0.3 is still tested,
        // while one of 0.05 by 0.1 is not and gets the placeholder -1.
        const double w = max_width(x);
        return w > precision ? degree_of(x, w) : -1;
    });
    // The first piece has to be announced like the later ones, or the first take() would have no
    // matching test.
    degrees.add(queue.front());
    const auto handle_queue = [&] {
        while (!queue.empty()) {
            // Thrown before take() and before any painting, so the current piece is still queued
            // when the guard lists what was not reached.
            if (observer.stop_requested()) throw run_stopped();
            detail::check_piece_budget(state, queue.size(), observer);
            // The piece stays at the front of the queue until it is handled.
            const box& x = queue.front();
            const double w = max_width(x);
            // Taken for every piece, in queue order (a piece at the precision
            // has no test).
            const int d = degrees.take();
            if (w > precision) {
                // Only -1 leads to a cut; 0 goes to the other branch and is recorded as a settled
                // degree.
                if (d == -1) {
                    bisect_ratio(x, next_split_ratio(state.generator), lower_part, upper_part);
                    // Compares x with upper_part, so it has to come before the moves below.
                    // Without it, a piece whose cut falls on its own bound would be queued again
                    // without end.
                    if (detail::cut_failed(x, upper_part)) {
                        // The piece is already two-dimensional, so it is both what is painted and
                        // what is recorded, with no strip.
                        detail::keep_unsplittable(state, x, x, observer);
                        progress.queued_measure -= width(x[1]) * width(x[2]);
                    } else {
                        // The two adds must follow the order of the two pushes, because results
                        // are taken by position and not by piece.
                        queue.push_back(std::move(lower_part));
                        degrees.add(queue.back());
                        queue.push_back(std::move(upper_part));
                        degrees.add(queue.back());
                    }
                } else {
                    // A degree of 0 (no part of the domain reaches this image) keeps
                    // the white of the blanking.
                    const int i = (d - 1) % 7;
                    // In C++ the remainder takes the sign of d - 1: a degree of 0 gives -1 and is
                    // not painted, 1 gives 0, 7 gives 6, and 8 comes round to 0 and is painted.
                    // The grey is chosen from d, not from i.
                    if (i >= 0 && i <= 6) paint(state, plot_id::upper, x, grey_for_degree(d), observer, d);
                    // Recorded even when nothing was painted, so the result also holds the pieces
                    // of degree 0.
                    state.result.add_degree(x, d);
                    progress.queued_measure -= width(x[1]) * width(x[2]);
                }
            } else {
                const double m = width(x[1]) * width(x[2]);
                progress.queued_measure -= m;
                progress.small_measure += m;
                // Copied, since pop_front destroys the piece.
                state.small_boxes.push_back(x);
            }
            queue.pop_front();
            ++progress.pieces_done;
            progress.queued = queue.size();
            progress.width = w;
            progress.small_boxes = state.small_boxes.size();
            progress.unsplittable = state.unsplittable_boxes.size();
            observer.progress(progress);
        }
    };
    // handle_queue fills small_boxes, so it has to finish before they are checked; a stop thrown
    // in it skips the check.
    pool.alongside([&] { degrees.serve(); }, handle_queue, [&] { degrees.finish(); });

    // Each small box is checked with its own width.
    detail::check_small_boxes(state, pool, progress, observer, [&](const box& s) {
        return certified ? certified_check_small_box_2d(*certified, domain, s, max_width(s),
                                                        &certified_caches[worker_pool::slot()])
                         : tests->check_small_box(s, max_width(s));
    });
}

void sivia_2d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
              run_observer& observer) {
    const box domain = prepare_2d(state, settings, inputs, targets, observer);
    pave_2d(state, settings.precision, domain, observer, settings.method);
}

}  // namespace quorvane

/*
 * Takes a function of one variable from its typed bounds to a paved domain, and starts a run of
 * either dimension. prepare_1d fills the plot frames, the settings' bounds and the expression
 * table; pave_1d reads that table, so it comes second, with the box prepare_1d returned. The
 * paving works through a queue: a nonzero degree settles a piece, a zero degree cuts it in two,
 * and a piece no wider than the precision is set aside for the final check. Degrees are computed
 * in a parallel stream that has to stay in step with the queue.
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

box prepare_1d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer) {
    clear_fp_faults();
    state.black_boxes.clear();
    state.expression_table.clear();

    // A refused bound throws here with result and the plots still as they were, but black_boxes
    // and expression_table are already empty.
    settings.upper_x_min = detail::read_domain_bound(inputs.x_min, "x lower bound");
    settings.upper_x_max = detail::read_domain_bound(inputs.x_max, "x upper bound");
    const box domain = make_box(interval(settings.upper_x_min, settings.upper_x_max));
    state.result.start(domain, settings.precision);
    const double p = settings.precision;
    // Gives one-dimensional pieces a height to be drawn with: a precision of 0.1 makes strips from
    // -0.1 to 0.1.
    const interval band(-p, p);

    // A domain (or band) of width 0 faults here, at the first drawing.
    state.upper_plot.surface = targets.upper_canvas;
    state.upper_plot.x_range = domain[1];
    state.upper_plot.y_range = band;
    paint(state, plot_id::upper, make_box(domain[1], band), white, observer);
    // Set only after the blanking, so a fault in that drawing leaves the flag as it was.
    settings.plots_ready = 1;

    settings.lower_x_min = settings.upper_x_min;
    settings.lower_x_max = settings.upper_x_max;
    settings.lower_y_min = -6;
    settings.lower_y_max = 6;
    observer.lower_plot_bounds(lower_plot_captions_of(settings));

    state.lower_plot.surface = targets.lower_canvas;
    state.lower_plot.x_range = interval(settings.lower_x_min, settings.lower_x_max);
    // Repeats the -6 and 6 put in settings above; the captions come from settings, so the two have
    // to change together.
    state.lower_plot.y_range = interval(-6.0, 6.0);
    paint(state, plot_id::lower, make_box(state.lower_plot.x_range, state.lower_plot.y_range), white, observer);

    expression f(inputs.f1);
    detail::warn_exponents(f, "F1", observer);
    detail::write_latex_file(f, targets.latex_dir, "f.tex", observer);
    expression g = derivative(f, 'x');
    g.simplify();
    detail::write_latex_file(g, targets.latex_dir, "df-dx.tex", observer);
    // Moved only now, because the derivative and the LaTeX files above still read f and g.
    state.expression_table.push_back(std::move(f));
    state.expression_table.push_back(std::move(g));
    return domain;
}

void pave_1d(solver_state& state, double precision, const box& domain, run_observer& observer, degree_method method) {
    clear_fp_faults();
    detail::require_positive_precision(precision);
    // Empty for the classic method; whether it holds a value later picks the test, both in
    // degree_of and in the small box check.
    const std::optional<certified_table> certified =
        method == degree_method::certified ? std::optional(certified_table_for_run(state.expression_table, 1))
                                        : std::nullopt;
    state.black_boxes.clear();
    state.small_boxes.clear();
    state.unsplittable_boxes.clear();
    state.result.start(domain, precision);
    const std::vector<expression>& table = state.expression_table;
    const interval band(-precision, precision);
    // Needed by a certified paving too, since its thread count sizes the pool.
    const auto tests = make_degree_engine(state.classic_engine, table, domain, state.worker_threads);
    worker_pool pool(tests->threads());
    const unsigned threads = pool.threads();
    // One cache for each pool thread, picked by slot(), so that tests running at the same time do
    // not share one. The size is fixed here because pointers to the elements are handed out.
    std::vector<certified_cache> certified_caches(certified ? threads : 0);
    const auto degree_of = [&](const box& x, double w) {
        return certified ? certified_degree_1d(*certified, domain, x, w, &certified_caches[worker_pool::slot()])
                         : tests->degree(x, w);
    };

    progress_info progress;
    // Total width still to be settled. A cut leaves it alone, as the parts add up to the piece: on
    // [0, 8] it starts at 8, and settling a piece of width 2 leaves 6.
    progress.queued_measure = width(domain[1]);
    std::deque<box> queue{domain};
    // Whatever the paving leaves unhandled is listed as not reached.
    const unreached_pieces_guard unreached(state.result, queue, state.small_boxes);
    box lower_part, upper_part;
    // The degree tests of the queued pieces, computed ahead by the pool's
    // helpers while this thread handles the pieces in queue order.
    test_stream<int> degrees([&](const box& x) {
        // A piece at the precision gets a placeholder 0, so that the stream still yields one
        // result per piece. The loop makes the same width test and so does not read that 0 as a
        // degree.
        const double w = max_width(x);
        return w > precision ? degree_of(x, w) : 0;
    });
    degrees.add(queue.front());
    const auto handle_queue = [&] {
        while (!queue.empty()) {
            // Both checks come before the piece is touched, so a throw leaves it in the queue for
            // the guard to list.
            if (observer.stop_requested()) throw run_stopped();
            detail::check_piece_budget(state, queue.size(), observer);
            // The piece stays at the front of the queue until it is handled.
            const box& x = queue.front();
            const double w = max_width(x);
            box strip = make_box(x[1], band);
            // Taken for every piece, in queue order (a piece at the precision
            // has no test).
            const int d = degrees.take();
            if (w > precision) {
                // Here 0 means undecided and leads to a cut; negative degrees settle a piece just
                // as positive ones do.
                if (d != 0) {
                    paint(state, plot_id::upper, strip, grey_for_degree(d), observer, d);
                    state.result.add_degree(x, d);
                    progress.queued_measure -= w;
                } else {
                    // The ratio is drawn on this thread in queue order, so the helpers' timing
                    // does not decide which piece gets which ratio.
                    bisect_ratio(x, next_split_ratio(state.generator), lower_part, upper_part);
                    // Has to run before upper_part is moved into the queue, since it reads the cut
                    // from that part's lower bound.
                    if (detail::cut_failed(x, upper_part)) {
                        detail::keep_unsplittable(state, x, std::move(strip), observer);
                        progress.queued_measure -= w;
                    } else {
                        // Parts join at the back, so pieces queued earlier are handled first. Each
                        // push is followed by its add, in the same order, or take() would return
                        // another piece's degree.
                        queue.push_back(std::move(lower_part));
                        degrees.add(queue.back());
                        queue.push_back(std::move(upper_part));
                        degrees.add(queue.back());
                    }
                }
            } else {
                // What is kept is the strip, not the piece: at a precision of 0.1, a piece 0.08
                // wide becomes a box of 0.08 by 0.2. The progress measures still count 0.08.
                state.small_boxes.push_back(std::move(strip));
                progress.queued_measure -= w;
                progress.small_measure += w;
            }
            // Ends the life of x, so the lines below use the copied width w.
            queue.pop_front();
            ++progress.pieces_done;
            progress.queued = queue.size();
            progress.width = w;
            progress.small_boxes = state.small_boxes.size();
            progress.unsplittable = state.unsplittable_boxes.size();
            observer.progress(progress);
        }
    };
    pool.alongside([&] { degrees.serve(); }, handle_queue, [&] { degrees.finish(); });

    // The width passed is the small box's widest component: the band, 2p.
    detail::check_small_boxes(state, pool, progress, observer, [&](const box& s) {
        return certified ? certified_check_small_box_1d(*certified, domain, s, max_width(s),
                                                        &certified_caches[worker_pool::slot()])
                         : tests->check_small_box(s, max_width(s));
    });
}

// The precision serves both halves: it sets the height of the frame in prepare_1d and of the
// strips in pave_1d. A caller of the separate halves has to pass the same value for the strips to
// fit the frame.
void sivia_1d(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
              run_observer& observer) {
    const box domain = prepare_1d(state, settings, inputs, targets, observer);
    pave_1d(state, settings.precision, domain, observer, settings.method);
}

void start_run(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer) {
    state.black_boxes.clear();
    state.expression_table.clear();
    clear_fp_faults();
    if (settings.dimension == 1)
        sivia_1d(state, settings, inputs, targets, observer);
    else if (settings.dimension == 2)
        sivia_2d(state, settings, inputs, targets, observer);
}

}  // namespace quorvane

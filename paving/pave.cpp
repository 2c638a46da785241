#include "paving/pave.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "degree/certified/certificate.h"
#include "expression/number_text.h"
#include "interval/fp_guard.h"
#include "threads/worker_pool.h"

namespace quorvane {

namespace {

// A piece waiting in the queue, with the notes its parent's test left for it.
struct queued_piece {
    box b;
    shared_piece_notes parent;
};

// Length (one component) or area (two) of a piece, for the progress reports.
// The area of a piece of a domain wider than about 1e154 on both sides
// overflows, and the raised flag faults the run at its next check: where the
// loop computes it matters.
double measure(const box& x) { return x.size() == 1 ? width(x[1]) : width(x[1]) * width(x[2]); }

// Whether the cut of x into lower_part and upper_part (bisect_ratio) fell on
// a bound of x's widest component, or nowhere: x is then as narrow as the
// doubles there allow, and queueing its parts again would never end.
bool cut_failed(const box& x, const box& upper_part) {
    const int i = widest_component(x);
    const double c = lower(upper_part[i]);
    return !(lower(x[i]) < c && c < upper(x[i]));
}

// A piece that cannot be cut: painted black (undecided), kept in
// unsplittable_boxes instead of being queued again, and recorded as undecided.
// `shown` is the piece as painted (in one dimension the strip over it).
void keep_unsplittable(solver_state& state, const box& piece, box shown, run_observer& observer) {
    paint(state, plot_id::upper, shown, black, observer);
    state.unsplittable_boxes.push_back(std::move(shown));
    state.result.add_undecided(piece);
}

// Ends the run (as a stop does) once the pieces held at once, `queued` ones
// plus the small and unsplittable boxes, exceed state.max_pieces.
void check_piece_budget(const solver_state& state, std::size_t queued, run_observer& observer) {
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

// Lists, when the paving ends (normally, by a stop or by a fault), whatever it
// left unhandled as not reached: the pieces still queued (the piece in hand
// stays at the front of the queue until it is handled) and the small boxes not
// yet checked. Declared after the queue, so that it is destroyed first.
class unreached_pieces {
public:
    unreached_pieces(paving_result& result, const std::deque<queued_piece>& queue, const std::vector<box>& small)
        : result_(result), queue_(queue), small_(small) {}
    ~unreached_pieces() {
        // Runs while an exception unwinds the paving: it must not throw. Running
        // out of memory here leaves the list short, which the summary then
        // shows as a total below the domain's.
        try {
            for (const queued_piece& q : queue_) result_.add_not_reached(q.b);
            for (std::size_t j = result_.small_boxes_checked(); j < small_.size(); ++j)
                result_.add_not_reached(small_[j]);
        } catch (...) {
        }
    }
    unreached_pieces(const unreached_pieces&) = delete;
    unreached_pieces& operator=(const unreached_pieces&) = delete;

private:
    paving_result& result_;
    const std::deque<queued_piece>& queue_;
    const std::vector<box>& small_;
};

// The last phase: checks every small box in order (the checks are computed
// ahead on the pool), paints those whose degree is not enclosed yellow and
// keeps them in black_boxes, paints the others white; then paints black_boxes
// black. small_notes[j], where there is one, holds the notes for small box j.
void check_small_boxes(solver_state& state, worker_pool& pool, progress_info& progress, run_observer& observer,
                       degree_engine& engine, const std::vector<shared_piece_notes>& small_notes) {
    progress.checking_small_boxes = true;
    const std::vector<box>& small = state.small_boxes;
    progress.small_boxes_found = small.size();
    progress.queued_measure = 0;
    // Computed ahead by the pool's helpers while this thread paints in order.
    // The width passed is the small box's widest component: in one dimension
    // the band, 2 * precision.
    test_stream<small_box_check> checks([&](const box& s) {
        const auto j = static_cast<std::size_t>(&s - small.data());
        return engine.check_small_box(s, max_width(s), j < small_notes.size() ? small_notes[j].get() : nullptr);
    });
    for (const box& s : small) checks.add(s);
    pool.alongside([&] { checks.serve(); }, [&] {
        for (std::size_t j = 0; j < small.size(); ++j) {
            if (observer.stop_requested()) throw run_stopped();
            const box& s = small[j];
            const small_box_check c = checks.take();
            if (!c.enclosed()) {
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

}  // namespace

void check_precision(double precision) {
    if (!(precision > 0))
        throw std::invalid_argument("Precision: must be a positive finite number (it is " + format_number(precision) +
                                    ")");
}

void pave(solver_state& state, double precision, const box& domain, degree_engine& engine, run_observer& observer) {
    clear_fp_faults();
    check_precision(precision);
    state.black_boxes.clear();
    state.small_boxes.clear();
    state.unsplittable_boxes.clear();
    state.certificates.clear();
    state.result.start(domain, precision);
    const interval band(-precision, precision);
    // What is painted and kept for a piece: in one dimension its strip across
    // the band.
    const auto shown = [&](const box& x) { return domain.size() == 1 ? make_box(x[1], band) : x; };
    const auto paint_degree = [&](const box& x, int d) {
        if (domain.size() == 1)
            paint(state, plot_id::upper, make_box(x[1], band), grey_for_degree(d), observer, d);
        else
            paint(state, plot_id::upper, x, grey_for_degree(d), observer, d);
    };
    worker_pool pool(engine.threads());

    progress_info progress;
    progress.queued_measure = measure(domain);
    std::deque<queued_piece> queue{{domain, nullptr}};
    std::vector<shared_piece_notes> small_notes;  // by small box, up to the last one that has notes
    const unreached_pieces unreached(state.result, queue, state.small_boxes);
    box lower_part, upper_part;
    // The degree tests of the queued pieces, computed ahead by the pool's
    // helpers while this thread handles the pieces in queue order.
    test_stream<piece_degree, queued_piece> degrees([&](const queued_piece& q) {
        const double w = max_width(q.b);
        return w > precision ? engine.degree(q.b, w, q.parent.get()) : piece_degree{};
    });
    degrees.add(queue.front());
    const auto handle_queue = [&] {
        while (!queue.empty()) {
            if (observer.stop_requested()) throw run_stopped();
            check_piece_budget(state, queue.size(), observer);
            // The piece stays at the front of the queue until it is handled.
            const queued_piece& q = queue.front();
            const box& x = q.b;
            const double w = max_width(x);
            // Taken for every piece, in queue order (a piece at the precision
            // has no test).
            piece_degree d = degrees.take();
            if (w > precision) {
                if (d.degree != piece_degree::undecided) {
                    // A degree of 0 (no part of the domain reaches this image)
                    // keeps the white of the blanking.
                    if (d.degree >= 1) {
                        paint_degree(x, d.degree);
                        if (d.claim) state.certificates.append(*d.claim);
                    }
                    state.result.add_degree(x, d.degree);
                    progress.queued_measure -= measure(x);
                } else {
                    bisect_ratio(x, next_split_ratio(state.generator), lower_part, upper_part);
                    if (cut_failed(x, upper_part)) {
                        keep_unsplittable(state, x, shown(x), observer);
                        progress.queued_measure -= measure(x);
                    } else {
                        queue.push_back({std::move(lower_part), d.notes});
                        degrees.add(queue.back());
                        queue.push_back({std::move(upper_part), std::move(d.notes)});
                        degrees.add(queue.back());
                    }
                }
            } else {
                const double m = measure(x);
                progress.queued_measure -= m;
                progress.small_measure += m;
                state.small_boxes.push_back(shown(x));
                if (q.parent) {
                    small_notes.resize(state.small_boxes.size());
                    small_notes.back() = q.parent;
                }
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
    pool.alongside([&] { degrees.serve(); }, handle_queue, [&] { degrees.finish(); });

    check_small_boxes(state, pool, progress, observer, engine, small_notes);
}

}  // namespace quorvane

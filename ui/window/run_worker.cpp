/*
 * Runs one paving and turns its callbacks into Qt signals. pave makes an observer for the run and
 * hands it to pave_run, which reports through it and learns from it when to stop. The observer
 * keeps the latest counts, which serve the throttled reports, the piece limit and the last report
 * alike. However the paving ends, the result becomes an outcome and a message, sent after that
 * last report.
 */
#include "ui/window/run_worker.h"

#include <exception>

#include "interval/fp_guard.h"
#include "app/run_view.h"
#include "paving/run.h"
#include "ui/widgets/plot_widget.h"

namespace quorvane {

// Forwards what the pipeline reports to the window as queued signals. Progress is
// reported for every piece; passing each one on would flood the window's event
// queue, so at most one report per interval goes out.
class RunWorker::observer : public run_observer {
public:
    observer(RunWorker& worker, int dimension, double precision)
        : worker_(worker), dimension_(dimension), precision_(precision) {}

    void lower_plot_bounds(const lower_plot_captions& captions) override { emit worker_.lowerPlotBoundsSet(captions); }
    void painted(plot_id which, const box& b, const pixel_rect&, rgb colour, int degree) override {
        // A plot id other than upper goes to the lower plot; a null plot is skipped.
        PlotWidget* plot = which == plot_id::upper ? worker_.upper_ : worker_.lower_;
        if (plot) plot->record(b, colour, degree);
    }
    void warning(const std::string& text) override { emit worker_.warned(QString::fromStdString(text)); }
    void progress(const progress_info& info) override {
        // Stored before the throttle can return, so the stop test and the last report see counts
        // that were never sent.
        last_ = info;
        const auto now = std::chrono::steady_clock::now();
        // The first report goes out at once; with calls at 0, 40, 90 and 120 ms, those at 0 and
        // 120 are sent.
        if (sent_once_ && now - last_sent_ < interval_) return;
        send();
        last_sent_ = now;
    }
    bool stop_requested() override {
        // With a limit of 1000, 999 pieces done go on and 1000 stop.
        return worker_.stop_requested_.load() || last_.pieces_done >= worker_.stop_after_.load();
    }

    void send() {
        sent_once_ = true;
        run_progress_report r;
        r.fraction = run_progress(last_, dimension_, precision_);
        r.pieces_done = last_.pieces_done;
        r.queued = last_.queued;
        r.small_boxes = last_.small_boxes;
        r.small_boxes_to_check = last_.small_boxes_found;
        r.checking = last_.checking_small_boxes;
        emit worker_.progressed(r);
    }

private:
    RunWorker& worker_;
    int dimension_;
    double precision_;
    progress_info last_;
    bool sent_once_ = false;
    std::chrono::steady_clock::time_point last_sent_{};
    static constexpr std::chrono::milliseconds interval_{100};
};

RunWorker::RunWorker(solver_state& state, PlotWidget* upper, PlotWidget* lower)
    : state_(state), upper_(upper), lower_(lower) {
    // Queued connections copy their arguments, which needs these types registered with Qt.
    qRegisterMetaType<run_progress_report>();
    qRegisterMetaType<lower_plot_captions>();
}

void RunWorker::pave(int dimension, double precision, const box& domain, degree_method method) {
    observer reporter(*this, dimension, precision);
    run_outcome outcome = run_outcome::completed;
    QString message;
    // The fault flags are per thread: this thread's must start clean.
    clear_fp_faults();
    // The first matching handler wins, so the specific types come before std::exception, which
    // would otherwise take those derived from it.
    try {
        pave_run(state_, precision, domain, reporter, method);
    } catch (const piece_budget_reached& budget) {
        outcome = run_outcome::budget_reached;
        message = QString::fromStdString(budget.message());
    } catch (const run_stopped&) {
        outcome = run_outcome::stopped;
    } catch (const floating_point_fault& fault) {
        outcome = run_outcome::fault;
        message = QString::fromUtf8(fault.what());
    } catch (const std::exception& e) {
        outcome = run_outcome::error;
        message = QString::fromUtf8(e.what());
    } catch (...) {
        outcome = run_outcome::error;
        message = QStringLiteral("unknown error");
    }
    // Calls send directly, past the throttle, so the final counts arrive before finished.
    reporter.send();
    emit finished(static_cast<int>(outcome), message);
}

}  // namespace quorvane

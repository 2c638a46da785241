#pragma once
// The paving half of a run, on a thread of its own so that the window stays
// responsive. The window prepares a run on its own thread, then asks the worker
// to pave; the worker reports by queued signals and honours a stop flag between
// pieces.

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <limits>

#include "interval/box.h"
#include "paving/state.h"

namespace quorvane {

class PlotWidget;

/// budget_reached: the paving held as many pieces as its budget allows (the
/// message says so); stopped: a stop request.
enum class run_outcome { completed, stopped, fault, error, budget_reached };

/// Where a run stands, as the window shows it.
struct run_progress_report {
    double fraction = 0;  ///< of the work, estimated (run_progress)
    qulonglong pieces_done = 0;
    qulonglong queued = 0;
    qulonglong small_boxes = 0;  ///< found, or checked in the last phase
    qulonglong small_boxes_to_check = 0;
    bool checking = false;
};

class RunWorker : public QObject {
    Q_OBJECT
public:
    /// The worker paves on `state`, which nothing else may change while it runs,
    /// and tells the two plots what it paints on them (for their record).
    RunWorker(solver_state& state, PlotWidget* upper, PlotWidget* lower);

    /// Asks a paving in progress to end at the next piece; safe from any thread.
    void requestStop() { stop_requested_ = true; }
    /// Forgets an earlier stop request; call before asking for a new paving.
    void clearStopRequest() { stop_requested_ = false; }
    /// Stops the next pavings once that many pieces are done (for tests and
    /// demonstrations); the default never stops.
    void setStopAfter(qulonglong pieces) { stop_after_ = pieces; }

    /// Paves `domain` (one component for dimension 1, two for dimension 2) with
    /// the given precision and degree tests; emits finished() at the end
    /// whatever happens, after a last progressed() with the counts reached.
    void pave(int dimension, double precision, const box& domain, degree_method method = degree_method::classic);

signals:
    void progressed(const quorvane::run_progress_report& report);
    /// The lower plot's bounds were set (the captions that show them).
    void lowerPlotBoundsSet(const quorvane::lower_plot_captions& captions);
    void warned(const QString& text);
    /// outcome is a run_outcome; message names the fault or the error, or is
    /// the solver's message for a budget stop.
    void finished(int outcome, const QString& message);

private:
    class observer;

    solver_state& state_;
    PlotWidget* upper_;
    PlotWidget* lower_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<qulonglong> stop_after_{std::numeric_limits<qulonglong>::max()};
};

}  // namespace quorvane

Q_DECLARE_METATYPE(quorvane::run_progress_report)
Q_DECLARE_METATYPE(quorvane::lower_plot_captions)

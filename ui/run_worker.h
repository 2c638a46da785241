#pragma once
// The paving half of a run, on a thread of its own so that the window stays
// responsive. The window prepares a run on its own thread, then asks the worker
// to pave; the worker reports by queued signals and honours a stop flag between
// pieces.

#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>

#include "interval/box.h"
#include "solver/state.h"

namespace quorvane {

enum class run_outcome { completed, stopped, fault, error };

class RunWorker : public QObject {
    Q_OBJECT
public:
    /// The worker paves on `state`, which nothing else may change while it runs.
    explicit RunWorker(solver_state& state);

    /// Asks a paving in progress to end at the next piece; safe from any thread.
    void requestStop() { stop_requested_ = true; }
    /// Forgets an earlier stop request; call before asking for a new paving.
    void clearStopRequest() { stop_requested_ = false; }

    /// Paves `domain` (one component for dimension 1, two for dimension 2) with
    /// the given precision; emits finished() at the end whatever happens.
    void pave(int dimension, double precision, const box& domain);

signals:
    void progressed(qulonglong pieces_done, qulonglong queued, double width, qulonglong small_boxes,
                    bool checking_small_boxes);
    void captioned(int label, const QString& text);
    void warned(const QString& text);
    /// outcome is a run_outcome; message names the fault or the error.
    void finished(int outcome, const QString& message);

private:
    class observer;

    solver_state& state_;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace quorvane

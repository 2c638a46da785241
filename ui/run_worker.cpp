#include "ui/run_worker.h"

#include <exception>

#include "interval/fp_guard.h"
#include "solver/sivia.h"

namespace quorvane {

// Forwards what the pipeline reports to the window as queued signals. progressBar is
// reported for every piece; passing each one on would flood the window's event
// queue, so at most one report per interval goes out.
class RunWorker::observer : public run_observer {
public:
    explicit observer(RunWorker& worker) : worker_(worker) {}

    void caption(int label, const std::string& text) override {
        emit worker_.captioned(label, QString::fromStdString(text));
    }
    void warning(const std::string& text) override { emit worker_.warned(QString::fromStdString(text)); }
    void progress(const progress_info& info) override {
        last_ = info;
        const auto now = std::chrono::steady_clock::now();
        if (sent_once_ && now - last_sent_ < interval_) return;
        send();
        last_sent_ = now;
    }
    bool stop_requested() override { return worker_.stop_requested_.load(); }

    void send() {
        sent_once_ = true;
        emit worker_.progressed(last_.pieces_done, last_.queued, last_.width, last_.small_boxes,
                                last_.checking_small_boxes);
    }

private:
    RunWorker& worker_;
    progress_info last_;
    bool sent_once_ = false;
    std::chrono::steady_clock::time_point last_sent_{};
    static constexpr std::chrono::milliseconds interval_{50};
};

RunWorker::RunWorker(solver_state& state) : state_(state) {}

void RunWorker::pave(int dimension, double precision, const box& domain) {
    observer reporter(*this);
    run_outcome outcome = run_outcome::completed;
    QString message;
    // The fault flags are per thread: this thread's must start clean.
    clear_fp_faults();
    try {
        if (dimension == 2)
            pave_2d(state_, precision, domain, reporter);
        else
            pave_1d(state_, precision, domain, reporter);
        reporter.send();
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
    emit finished(static_cast<int>(outcome), message);
}

}  // namespace quorvane

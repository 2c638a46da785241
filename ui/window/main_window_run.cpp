// Starting a run: the inputs checked and the run prepared on the window
// thread, the paving handed to the worker; its progress and its end reported.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "app/inputs.h"
#include "app/run_certificates.h"
#include "app/run_view.h"
#include "interval/fp_guard.h"
#include "paving/run.h"
#include "ui/widgets/messages.h"
#include "ui/widgets/number_text.h"
#include "ui/widgets/plot_panel.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"
#include "ui/window/window_text.h"

using namespace quorvane;

// Reports the preparation of a run, which happens on the window thread: what
// is painted goes into the plots' records, the lower plot's bounds to their
// captions, warnings into a list the window shows once the paving starts.
class WindowObserver : public run_observer {
public:
    // The two plot pointers are kept, not owned. The bounds callback is moved in, so the observer
    // holds its own copy for as long as it lives, which is the length of onRunClicked.
    WindowObserver(PlotWidget* upper, PlotWidget* lower, std::function<void(const lower_plot_captions&)> show_bounds)
        : upper_(upper), lower_(lower), show_bounds_(std::move(show_bounds)) {}
    void lower_plot_bounds(const lower_plot_captions& captions) override { show_bounds_(captions); }
    // The pixel rectangle is left unused: the record takes the box in plot coordinates with its
    // colour and degree, so it does not depend on the size the plot had when it was painted.
    void painted(plot_id which, const box& b, const pixel_rect&, rgb colour, int degree) override {
        (which == plot_id::upper ? upper_ : lower_)->record(b, colour, degree);
    }
    // Only collected here. onRunClicked passes the list to showWarning after it has emptied
    // run_warnings_ and the status line, since a warning shown earlier would be wiped by those two
    // steps.
    void warning(const std::string& text) override { warnings.push_back(QString::fromStdString(text)); }
    QStringList warnings;

private:
    PlotWidget* upper_;
    PlotWidget* lower_;
    std::function<void(const lower_plot_captions&)> show_bounds_;
};

// Everything that can refuse the run comes first, so a bad input or seed returns with the plots
// and the last result untouched. From clearPreimages() on, the old result is given up. A failure
// after that goes through abandon, while success ends with the paving queued and onFinished
// closing the run.
void MainWindow::onRunClicked() {
    // No second run at once, and none once the window has closed its worker.
    if (running_ || !worker_thread_.isRunning()) return;
    const run_inputs inputs = readInputs();
    if (const auto error = check_run_inputs(settings_, inputs)) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the run cannot start"),
                     QString::fromStdString(error->message));
        return;
    }
    std::optional<quint32> fixed_seed;
    if (sameSeedCheck->isChecked()) {
        bool ok = false;
        // Parsed as 64 bits and then compared with the 32-bit limit, so that too large a seed is
        // refused and not wrapped: 4294967296 would become 0 in the cast below. Empty text or a
        // sign such as "-1" leaves ok false.
        const qulonglong seed = seedEdit->text().trimmed().toULongLong(&ok);
        if (!ok || seed > std::numeric_limits<quint32>::max()) {
            show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the run cannot start"),
                         QStringLiteral("Seed: \"%1\" is not a whole number from 0 to 4294967295.")
                             .arg(seedEdit->text()));
            return;
        }
        fixed_seed = static_cast<quint32>(seed);
    }

    clearPreimages();
    // What the plots show now stays in the history; the run gets a view of its own.
    openViewForRun();

    // The plots are painted at their present size, and keep it until the run ends.
    upperPlot->clearRecord();
    lowerPlot->clearRecord();
    upperPlot->setFrozen(true);
    lowerPlot->setFrozen(true);

    state_.black_boxes.clear();
    state_.expression_table.clear();
    // The last run's result no longer matches the state from here on.
    shown_ = shown_run{};
    // Stays disabled until onFinished decides again. savePlot and saveResult test this action's
    // state as well as the result, so an abandoned preparation leaves them nothing to save.
    saveResultAction->setEnabled(false);
    saveCertificatesAction->setEnabled(false);
    clearReadout();
    // Lives on this stack frame and serves only the preparation and fitLowerPlot. It must not be
    // handed to the worker, whose paving starts after this method may have returned.
    WindowObserver observer(upperPlot, lowerPlot,
                            [this](const lower_plot_captions& captions) { showLowerPlotBounds(captions); });
    const run_targets targets{upperPlot, lowerPlot, "."};
    box domain;
    // Floating-point flags stay raised until they are cleared, so one left by earlier work on this
    // thread could be reported as a fault of this run.
    clear_fp_faults();
    // Ends a run that fails before setRunning(true). onFinished will not be called for it, so the
    // plots are unfrozen and the status, legend, shares and navigation brought up to date here.
    // running_ is still false and needs no undoing.
    auto abandon = [this](const QString& title, const QString& text) {
        upperPlot->setFrozen(false);
        lowerPlot->setFrozen(false);
        shown_.status = text;
        showStatus(text);
        updateLegend();
        showShares();
        updateNavigation();
        show_message(this, QMessageBox::Critical, title, text);
    };
    try {
        domain = prepare_run(state_, settings_, inputs, targets, observer);
    } catch (const floating_point_fault& fault) {
        abandon(QStringLiteral("Quorvane: floating-point fault"),
                QStringLiteral("The run was abandoned while it was being prepared: floating-point fault (%1).")
                    .arg(QString::fromUtf8(fault.what())));
        return;
    } catch (const std::exception& e) {
        abandon(QStringLiteral("Quorvane: the run failed"),
                QStringLiteral("The run could not be prepared: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // Cleared only once the preparation has succeeded, and before the observer's warnings are
    // shown, because showWarning appends to this list and onFinished repeats it in the closing
    // status.
    run_warnings_.clear();
    showStatus(QString());
    // Must come before the loop over the warnings, since a failed fit adds one of its own, and
    // before showAxes(), which reads the lower plot's ranges.
    if (fitLowerPlotAction->isChecked()) fitLowerPlot(domain, observer);
    for (const QString& text : observer.warnings) showWarning(text);

    // Seeding comes before generator_seed is read, so shown_.seed is the seed the paving starts
    // from in both cases. fixed_seed stays empty when the user did not ask for one, and runContext
    // passes on that optional, not shown_.seed.
    if (fixed_seed) state_.generator.seed(*fixed_seed);
    shown_.seed = generator_seed(state_.generator);
    shown_.fixed_seed = fixed_seed;
    shown_.dimension = settings_.dimension;
    shown_.f1 = f1Edit->text();
    shown_.f2 = f2Edit->text();
    shown_.method = settings_.method;
    // A certified run records the certificate of each claim it makes when asked.
    state_.record_certificates =
        settings_.method == degree_method::certified && recordCertificatesAction->isChecked();
    // Built now, while settings_ and the inputs are those of this run. The status and any fault
    // are filled in by onFinished, when they are known.
    if (state_.record_certificates)
        run_header_ = certificate_header_of(settings_, inputs, shown_.seed, std::nullopt, false);
    updateStaleHint();
    showAxes();
    shown_.run_info = QStringLiteral("Run: %1, precision %2, seed %3, %4 method")
                          .arg(dimension_text(settings_.dimension), number_text(settings_.precision))
                          .arg(shown_.seed)
                          .arg(method_text(shown_.method));
    runInfoLabel->setText(shown_.run_info);
    shown_.title = window_caption() + QStringLiteral(" \u2014 ") + functionTitle();
    setWindowTitle(shown_.title);
    shareLabel->clear();
    setRunning(true);
    updateLegend();
    run_clock_.start();
    // Done before the paving is queued. A stop request left from the last run would otherwise end
    // this one early, and clearing it any later could erase a stop clicked for this run.
    worker_->clearStopRequest();
    // The worker gets copies. settings_ belongs to the window and keeps changing during a run, for
    // instance with the mouse position, so the queued call must not read it.
    const int dimension = settings_.dimension;
    const double precision = settings_.precision;
    const degree_method method = settings_.method;
    // Queued, so this returns at once and the window stays responsive. The call needs the worker
    // thread's event loop, which is why the method gives up at the top when that thread is not
    // running.
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, dimension, precision, domain, method] { worker->pave(dimension, precision, domain, method); },
        Qt::QueuedConnection);
}

// Tries to replace the lower plot's usual bounds by an enclosure of f over the domain. Failing is
// not an error for the run: a fault or an unbounded enclosure becomes a warning, and the bounds,
// captions and record are left as they were.
void MainWindow::fitLowerPlot(const box& domain, WindowObserver& observer) {
    std::optional<box> bounds;
    QString why;
    try {
        // The two ends may have been entered in either order, and an interval needs the smaller
        // first: 3 and -2 give [-2, 3].
        const interval y(std::min(settings_.upper_y_min, settings_.upper_y_max),
                         std::max(settings_.upper_y_min, settings_.upper_y_max));
        bounds = image_bounds(state_.expression_table, settings_.dimension, domain, y);
        if (!bounds) why = QStringLiteral("the enclosure of f over the domain is not bounded");
    } catch (const floating_point_fault& fault) {
        why = QStringLiteral("floating-point fault (%1) while enclosing f").arg(QString::fromUtf8(fault.what()));
    }
    // Runs after success and failure alike, so that flags raised while enclosing f are not taken
    // for a fault of a later step.
    clear_fp_faults();
    if (!bounds) {
        observer.warnings << QStringLiteral("Fit lower plot: %1; the lower plot keeps its usual bounds").arg(why);
        return;
    }
    // The bounds are kept in two places that must agree: settings_, from which the captions are
    // made, and the ranges in state_.lower_plot, which showAxes reads.
    settings_.lower_x_min = quorvane::lower((*bounds)[1]);
    settings_.lower_x_max = quorvane::upper((*bounds)[1]);
    settings_.lower_y_min = quorvane::lower((*bounds)[2]);
    settings_.lower_y_max = quorvane::upper((*bounds)[2]);
    observer.lower_plot_bounds(lower_plot_captions_of(settings_));
    state_.lower_plot.x_range = (*bounds)[1];
    state_.lower_plot.y_range = (*bounds)[2];
    // What was recorded so far belongs to the old bounds. It is dropped and the new box painted
    // white, so the plot starts blank over the fitted ranges.
    lowerPlot->clearRecord();
    paint(state_, plot_id::lower, *bounds, white, observer);
}

// Relies on shown_.dimension, so it must follow the lines of onRunClicked that set it. In one
// dimension the upper plot gets no y range, and the lower one is labelled as a graph of f(x)
// against x. In two dimensions the lower axes are the components f1 and f2.
void MainWindow::showAxes() {
    const bool two = shown_.dimension == 2;
    upperPanel->setRanges(state_.upper_plot.x_range,
                          two ? std::optional<interval>(state_.upper_plot.y_range) : std::nullopt);
    upperPanel->setAxisNames(QStringLiteral("x"), two ? QStringLiteral("y") : QString());
    lowerPanel->setRanges(state_.lower_plot.x_range, state_.lower_plot.y_range);
    lowerPanel->setAxisNames(two ? QStringLiteral("f1") : QStringLiteral("x"),
                             two ? QStringLiteral("f2") : QStringLiteral("f(x)"));
}

// Run and Stop are enabled in opposition, so only one of them can be used at a time. The bar and
// label are reset on a start only; at the end onFinished clears the label itself.
void MainWindow::setRunning(bool running) {
    running_ = running;
    runButton->setEnabled(!running);
    runAction->setEnabled(!running);
    stopAction->setEnabled(running);
    stopButton->setEnabled(running);
    progressBar->setVisible(running);
    updateNavigation();
    if (running) {
        progressBar->setValue(0);
        progressLabel->setText(QStringLiteral("Paving..."));
    }
}

void MainWindow::onProgress(const run_progress_report& report) {
    // Stored before the running check, since onFinished takes its counts for a stopped run from
    // the last report, even one that came too late to be displayed.
    shown_.last_report = report;
    if (!running_) return;
    if (!report.checking)
        progressLabel->setText(QStringLiteral("Paving: %1 pieces done, %2 queued, %3 small boxes")
                                   .arg(count_text(report.pieces_done), count_text(report.queued),
                                        count_text(report.small_boxes)));
    else
        progressLabel->setText(QStringLiteral("Checking small boxes: %1 of %2")
                                   .arg(count_text(report.small_boxes), count_text(report.small_boxes_to_check)));
    updateLegend();
    // An estimate: it may dip a little; the bar does not go back.
    progressBar->setValue(std::max(progressBar->value(), static_cast<int>(report.fraction * 1000)));
}

// Settles what is left of a run, however it ended. The flags in shown_ are set first, because the
// save actions, the certificate header and the later updates are derived from them.
void MainWindow::onFinished(int outcome, const QString& message) {
    setRunning(false);
    upperPlot->setFrozen(false);
    lowerPlot->setFrozen(false);
    // elapsed() is in milliseconds: 12345 is shown as 12.3 s. An invalid clock was never started
    // and counts as 0.
    const double seconds = run_clock_.isValid() ? run_clock_.elapsed() / 1000.0 : 0.0;
    const QString time = QStringLiteral("%1 s").arg(QLocale().toString(seconds, 'f', 1));
    progressLabel->clear();
    // A budget stop has its own message: it is not repeated among the warnings.
    if (static_cast<run_outcome>(outcome) == run_outcome::budget_reached) run_warnings_.removeAll(message);
    // Carries its own leading ". ", so it can be appended to a status text as it stands, and is
    // empty when there is nothing to warn of.
    const QString warnings = run_warnings_.isEmpty()
                                 ? QString()
                                 : QStringLiteral(". Warning: ") + run_warnings_.join(QStringLiteral("; "));
    // Pieces that bisection could not cut are painted black like undecided ones.
    const std::size_t unsplittable = state_.unsplittable_boxes.size();
    // Ends in ", " because the time usually follows: "3 unsplittable pieces (painted black), 12.3
    // s". The budget message puts it last and chops those two characters off.
    const QString unsplittable_text =
        unsplittable == 0 ? QString()
                          : QStringLiteral("%1 unsplittable %2 (painted black), ")
                                .arg(count_text(unsplittable),
                                     unsplittable == 1 ? QStringLiteral("piece") : QStringLiteral("pieces"));
    const run_progress_report& r = shown_.last_report;
    const auto ended = static_cast<run_outcome>(outcome);
    // Reaching the budget counts as stopped, so the result context and the certificate header
    // describe both as incomplete runs.
    shown_.stopped = ended == run_outcome::stopped || ended == run_outcome::budget_reached;
    if (ended == run_outcome::fault) shown_.fault = message.toStdString();
    // A run that failed may not have started its result.
    shown_.saveable = ended != run_outcome::error && state_.result.started();
    saveResultAction->setEnabled(shown_.saveable);
    shown_.recorded = state_.record_certificates;
    if (shown_.saveable && state_.record_certificates) {
        auto claims = std::make_shared<shown_run::claims>();
        claims->header = run_header_;
        // A fault takes precedence over a stop, and "complete" is what remains when neither is
        // set.
        claims->header.status = shown_.fault ? "fault" : shown_.stopped ? "stopped" : "complete";
        if (shown_.fault) claims->header.fault = *shown_.fault;
        // The log is moved out and an empty one left in state_, so the claims belong to the shown
        // run and a later run cannot add to them.
        claims->log = std::exchange(state_.certificates, {});
        shown_.certificates = std::move(claims);
    }
    saveCertificatesAction->setEnabled(shown_.certificates != nullptr);
    switch (ended) {
    case run_outcome::completed:
        // The readout depends on this flag: white under the mouse reads "degree 0" only after a
        // completed run, and "not reached" after one that ended early.
        shown_.completed = true;
        showStatus(QStringLiteral("Run finished: %1 small boxes, %2 black, %3%4")
                                 .arg(count_text(state_.small_boxes.size()), count_text(state_.black_boxes.size()),
                                      unsplittable_text, time) +
                             warnings);
        break;
    case run_outcome::budget_reached:
        showStatus(QStringLiteral("Budget reached after %1: %2").arg(time, message) +
                             (unsplittable_text.isEmpty() ? QString()
                                                          : QStringLiteral("; ") + unsplittable_text.chopped(2)) +
                             warnings);
        break;
    case run_outcome::stopped: {
        // What was really done: pieces taken off the queue, those painted by
        // their degree, small boxes found and, in the last phase, checked.
        QString done = QStringLiteral("Run stopped after %1 pieces: %2 painted by degree, %3 small boxes found")
                           .arg(count_text(r.pieces_done), count_text(upperPlot->degreePieces()),
                                count_text(state_.small_boxes.size()));
        if (r.checking) done += QStringLiteral(", %1 of them checked").arg(count_text(r.small_boxes));
        showStatus(done + QStringLiteral(", ") + unsplittable_text + time + warnings);
        break;
    }
    case run_outcome::fault:
        showStatus(QStringLiteral("Run abandoned: floating-point fault (%1)").arg(message));
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: floating-point fault"),
                     QStringLiteral("The run was abandoned: floating-point fault (%1). What was painted "
                                    "stays.")
                         .arg(message));
        break;
    case run_outcome::error:
        showStatus(QStringLiteral("Run failed: %1").arg(message));
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: the run failed"),
                     QStringLiteral("The run failed: %1").arg(message));
        break;
    }
    // Appended to the text the switch has just shown, so it must come after it, and before the
    // status is copied into shown_.
    if (const QString hint = certifiedHint(); !hint.isEmpty())
        showStatus(statusLabel->text() + QStringLiteral(". ") + hint);
    shown_.status = statusLabel->text();
    markUnreached();
    updateLegend();
    showShares();
    updateSeedField();
    // The image side of a completed run, on the worker's thread.
    if (ended == run_outcome::completed) startImageMap();
    emit runFinished();
    // A zoom asked for during the run starts now.
    if (run_after_stop_) {
        run_after_stop_ = false;
        // Queued, so the next run starts only after this method has returned. The flag is cleared
        // first, so one request gives one restart.
        QMetaObject::invokeMethod(this, &MainWindow::onRunClicked, Qt::QueuedConnection);
    }
}

void MainWindow::showWarning(const QString& text) {
    run_warnings_ << text;
    showStatus(QStringLiteral("Warning: ") + run_warnings_.join(QStringLiteral("; ")));
}

// Acts on the first thing that applies: the run, then the image map, then the preimages drawn.
// Stopping only makes a request, and running_ stays true until onFinished. Clearing
// run_after_stop_ also cancels a restart that was waiting for the run to end.
void MainWindow::onStopClicked() {
    run_after_stop_ = false;
    if (running_) {
        worker_->requestStop();
        progressLabel->setText(QStringLiteral("Stopping..."));
    } else if (imaging_) {
        // What the image map decided so far is drawn when it ends.
        if (image_stop_) image_stop_->store(true);
        progressLabel->setText(QStringLiteral("Stopping the image map..."));
    } else {
        clearPreimages();
    }
}

void MainWindow::showLowerPlotBounds(const quorvane::lower_plot_captions& captions) {
    shown_.lower_captions = {with_locale_separator(captions.x_min), with_locale_separator(captions.x_max),
                             with_locale_separator(captions.y_min), with_locale_separator(captions.y_max)};
    QLabel* labels[] = {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel};
    for (int i = 0; i < 4; ++i) labels[i]->setText(shown_.lower_captions[i]);
    // Kept apart from lower_captions, so the captions set by the run are still known if the
    // current ones change later.
    shown_.run_lower_captions = shown_.lower_captions;
}

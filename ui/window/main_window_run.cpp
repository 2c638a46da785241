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

#include "app/inputs.h"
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
    WindowObserver(PlotWidget* upper, PlotWidget* lower, std::function<void(const lower_plot_captions&)> show_bounds)
        : upper_(upper), lower_(lower), show_bounds_(std::move(show_bounds)) {}
    void lower_plot_bounds(const lower_plot_captions& captions) override { show_bounds_(captions); }
    void painted(plot_id which, const box& b, const pixel_rect&, rgb colour, int degree) override {
        (which == plot_id::upper ? upper_ : lower_)->record(b, colour, degree);
    }
    void warning(const std::string& text) override { warnings.push_back(QString::fromStdString(text)); }
    QStringList warnings;

private:
    PlotWidget* upper_;
    PlotWidget* lower_;
    std::function<void(const lower_plot_captions&)> show_bounds_;
};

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
        const qulonglong seed = seedEdit->text().trimmed().toULongLong(&ok);
        if (!ok || seed > std::numeric_limits<quint32>::max()) {
            show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the run cannot start"),
                         QStringLiteral("Seed: \"%1\" is not a whole number from 0 to 4294967295.")
                             .arg(seedEdit->text()));
            return;
        }
        fixed_seed = static_cast<quint32>(seed);
    }

    // The plots are painted at their present size, and keep it until the run ends.
    upperPlot->clearRecord();
    lowerPlot->clearRecord();
    upperPlot->setFrozen(true);
    lowerPlot->setFrozen(true);

    state_.black_boxes.clear();
    state_.expression_table.clear();
    // The last run's result no longer matches the state from here on.
    saveResultAction->setEnabled(false);
    WindowObserver observer(upperPlot, lowerPlot,
                            [this](const lower_plot_captions& captions) { showLowerPlotBounds(captions); });
    const run_targets targets{upperPlot, lowerPlot, "."};
    box domain;
    clear_fp_faults();
    auto abandon = [this](const QString& title, const QString& text) {
        upperPlot->setFrozen(false);
        lowerPlot->setFrozen(false);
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
    run_warnings_.clear();
    statusLabel->clear();
    if (fitLowerPlotAction->isChecked()) fitLowerPlot(domain, observer);
    for (const QString& text : observer.warnings) showWarning(text);

    if (fixed_seed) state_.generator.seed(*fixed_seed);
    run_seed_ = generator_seed(state_.generator);
    run_fixed_seed_ = fixed_seed;
    run_stopped_ = false;
    run_fault_.reset();
    lower_markers_ = false;
    run_dimension_ = settings_.dimension;
    run_f1_ = f1Edit->text();
    run_f2_ = f2Edit->text();
    last_run_completed_ = false;
    last_report_ = run_progress_report{};
    updateStaleHint();
    showAxes();
    run_degree_method_ = settings_.method;
    runInfoLabel->setText(QStringLiteral("Run: %1, precision %2, seed %3, %4 method")
                              .arg(dimension_text(settings_.dimension), number_text(settings_.precision))
                              .arg(run_seed_)
                              .arg(method_text(run_degree_method_)));
    readoutValueLabel->clear();

    setWindowTitle(window_caption() + QStringLiteral(" \u2014 ") + functionTitle());
    setRunning(true);
    run_clock_.start();
    worker_->clearStopRequest();
    const int dimension = settings_.dimension;
    const double precision = settings_.precision;
    const degree_method method = settings_.method;
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, dimension, precision, domain, method] { worker->pave(dimension, precision, domain, method); },
        Qt::QueuedConnection);
}

void MainWindow::fitLowerPlot(const box& domain, WindowObserver& observer) {
    std::optional<box> bounds;
    QString why;
    try {
        const interval y(std::min(settings_.upper_y_min, settings_.upper_y_max),
                         std::max(settings_.upper_y_min, settings_.upper_y_max));
        bounds = image_bounds(state_.expression_table, settings_.dimension, domain, y);
        if (!bounds) why = QStringLiteral("the enclosure of f over the domain is not bounded");
    } catch (const floating_point_fault& fault) {
        why = QStringLiteral("floating-point fault (%1) while enclosing f").arg(QString::fromUtf8(fault.what()));
    }
    clear_fp_faults();
    if (!bounds) {
        observer.warnings << QStringLiteral("Fit lower plot: %1; the lower plot keeps its usual bounds").arg(why);
        return;
    }
    settings_.lower_x_min = quorvane::lower((*bounds)[1]);
    settings_.lower_x_max = quorvane::upper((*bounds)[1]);
    settings_.lower_y_min = quorvane::lower((*bounds)[2]);
    settings_.lower_y_max = quorvane::upper((*bounds)[2]);
    observer.lower_plot_bounds(lower_plot_captions_of(settings_));
    state_.lower_plot.x_range = (*bounds)[1];
    state_.lower_plot.y_range = (*bounds)[2];
    lowerPlot->clearRecord();
    paint(state_, plot_id::lower, *bounds, white, observer);
}

void MainWindow::showAxes() {
    const bool two = run_dimension_ == 2;
    upperPanel->setRanges(state_.upper_plot.x_range,
                          two ? std::optional<interval>(state_.upper_plot.y_range) : std::nullopt);
    upperPanel->setAxisNames(QStringLiteral("x"), two ? QStringLiteral("y") : QString());
    lowerPanel->setRanges(state_.lower_plot.x_range, state_.lower_plot.y_range);
    lowerPanel->setAxisNames(two ? QStringLiteral("f1") : QStringLiteral("x"),
                             two ? QStringLiteral("f2") : QStringLiteral("f(x)"));
}

void MainWindow::setRunning(bool running) {
    running_ = running;
    runButton->setEnabled(!running);
    runAction->setEnabled(!running);
    stopAction->setEnabled(running);
    stopButton->setEnabled(running);
    progressBar->setVisible(running);
    if (running) {
        progressBar->setValue(0);
        progressLabel->setText(QStringLiteral("Paving..."));
    }
}

void MainWindow::onProgress(const run_progress_report& report) {
    last_report_ = report;
    if (!running_) return;
    if (!report.checking)
        progressLabel->setText(QStringLiteral("Paving: %1 pieces done, %2 queued, %3 small boxes")
                                   .arg(report.pieces_done)
                                   .arg(report.queued)
                                   .arg(report.small_boxes));
    else
        progressLabel->setText(QStringLiteral("Checking small boxes: %1 of %2")
                                   .arg(report.small_boxes)
                                   .arg(report.small_boxes_to_check));
    // An estimate: it may dip a little; the bar does not go back.
    progressBar->setValue(std::max(progressBar->value(), static_cast<int>(report.fraction * 1000)));
}

void MainWindow::onFinished(int outcome, const QString& message) {
    setRunning(false);
    upperPlot->setFrozen(false);
    lowerPlot->setFrozen(false);
    const double seconds = run_clock_.isValid() ? run_clock_.elapsed() / 1000.0 : 0.0;
    const QString time = QStringLiteral("%1 s").arg(QLocale().toString(seconds, 'f', 1));
    progressLabel->clear();
    // A budget stop has its own message: it is not repeated among the warnings.
    if (static_cast<run_outcome>(outcome) == run_outcome::budget_reached) run_warnings_.removeAll(message);
    const QString warnings = run_warnings_.isEmpty()
                                 ? QString()
                                 : QStringLiteral(". Warning: ") + run_warnings_.join(QStringLiteral("; "));
    // Pieces that bisection could not cut are painted black like undecided ones.
    const std::size_t unsplittable = state_.unsplittable_boxes.size();
    const QString unsplittable_text =
        unsplittable == 0 ? QString()
                          : QStringLiteral("%1 unsplittable %2 (painted black), ")
                                .arg(count_text(unsplittable),
                                     unsplittable == 1 ? QStringLiteral("piece") : QStringLiteral("pieces"));
    const run_progress_report& r = last_report_;
    const auto ended = static_cast<run_outcome>(outcome);
    run_stopped_ = ended == run_outcome::stopped || ended == run_outcome::budget_reached;
    if (ended == run_outcome::fault) run_fault_ = message.toStdString();
    // A run that failed may not have started its result.
    saveResultAction->setEnabled(ended != run_outcome::error && state_.result.started());
    switch (ended) {
    case run_outcome::completed:
        last_run_completed_ = true;
        statusLabel->setText(QStringLiteral("Run finished: %1 small boxes, %2 black, %3%4")
                                 .arg(state_.small_boxes.size())
                                 .arg(state_.black_boxes.size())
                                 .arg(unsplittable_text, time) +
                             warnings);
        break;
    case run_outcome::budget_reached:
        statusLabel->setText(QStringLiteral("Budget reached after %1: %2").arg(time, message) +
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
        statusLabel->setText(done + QStringLiteral(", ") + unsplittable_text + time + warnings);
        break;
    }
    case run_outcome::fault:
        statusLabel->setText(QStringLiteral("Run abandoned: floating-point fault (%1)").arg(message));
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: floating-point fault"),
                     QStringLiteral("The run was abandoned: floating-point fault (%1). What was painted "
                                    "stays.")
                         .arg(message));
        break;
    case run_outcome::error:
        statusLabel->setText(QStringLiteral("Run failed: %1").arg(message));
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: the run failed"),
                     QStringLiteral("The run failed: %1").arg(message));
        break;
    }
    updateSeedField();
    emit runFinished();
}

void MainWindow::showWarning(const QString& text) {
    run_warnings_ << text;
    statusLabel->setText(QStringLiteral("Warning: ") + run_warnings_.join(QStringLiteral("; ")));
}

void MainWindow::onStopClicked() {
    if (running_) {
        worker_->requestStop();
        progressLabel->setText(QStringLiteral("Stopping..."));
    }
}

void MainWindow::showLowerPlotBounds(const quorvane::lower_plot_captions& captions) {
    lowerXMinLabel->setText(with_locale_separator(captions.x_min));
    lowerXMaxLabel->setText(with_locale_separator(captions.x_max));
    lowerYMinLabel->setText(with_locale_separator(captions.y_min));
    lowerYMaxLabel->setText(with_locale_separator(captions.y_max));
}

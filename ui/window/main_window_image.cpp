// The image side in the window: the image map of a completed run, computed on
// the worker's thread and drawn on the lower plot; a click on the lower plot
// marks every preimage of the value there on the upper plot.

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

#include "interval/fp_guard.h"
#include "ui/widgets/plot_panel.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"

using namespace quorvane;

namespace {

// The preimages' crosses on the upper plot and the value's on the lower one.
constexpr rgb preimage_colour{220, 0, 0};

// Six significant digits: a bound of the fitted lower plot, a value clicked.
QString short_number(double v) { return QLocale().toString(v, 'g', 6); }

}  // namespace

// startImageMap, drawImageMap and onLowerPlotClicked all ask here first and give up on nullopt.
// The method comes from shown_, not from settings_, which the Method menu may have changed since
// that run.
std::optional<run_map> MainWindow::shownMap() const {
    if (shown_.dimension == 0 || !state_.result.started()) return std::nullopt;
    return map_of_run(state_, shown_.method);
}

// Ends an earlier computation first, even when there turns out to be no map to compute.
void MainWindow::startImageMap() {
    stopImageMap();
    const std::optional<run_map> map = shownMap();
    if (!map) return;
    // Each computation gets a flag of its own. The earlier one keeps its flag, already set to
    // true, so starting anew cannot revive it.
    image_stop_ = std::make_shared<std::atomic<bool>>(false);
    // If the last computation was number 4, stopImageMap has made it 5 and this one is 6. A late
    // result bearing 4 then no longer matches.
    const quint64 generation = ++image_generation_;
    imaging_ = true;
    stopButton->setEnabled(true);
    stopAction->setEnabled(true);
    progressLabel->setText(QStringLiteral("Image map..."));
    // Copied here so that the worker's lambda reads no settings the user may be changing
    // meanwhile.
    const double precision = settings_.precision;
    const unsigned threads = state_.worker_threads;
    // On the worker's thread, after the paving; the window joins that thread
    // before it goes, so `this` outlives the call.
    QMetaObject::invokeMethod(
        worker_,
        [this, map = *map, precision, threads, stop = image_stop_, generation] {
            auto result = std::make_shared<const image_paving>(
                compute_image_map(map, precision, threads, [stop] { return stop->load(); }));
            // Posted back to the window's thread, as widgets may be touched only there. It is
            // posted after a stop too; the generation tells the receiver to drop it.
            QMetaObject::invokeMethod(
                this, [this, generation, result] { imageMapComputed(generation, result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Does not wait for the worker: the flag asks it to end, and the raised generation makes whatever
// it still posts stale.
void MainWindow::stopImageMap() {
    if (image_stop_) image_stop_->store(true);
    image_stop_.reset();
    ++image_generation_;
    // With no image map under way, the progress label and the Stop controls may belong to a paving
    // run, so they are left alone.
    if (!imaging_) return;
    imaging_ = false;
    progressLabel->clear();
    stopButton->setEnabled(running_);
    stopAction->setEnabled(running_);
}

void MainWindow::imageMapComputed(quint64 generation, std::shared_ptr<const image_paving> map) {
    if (generation != image_generation_ || !imaging_) return;
    imaging_ = false;
    image_stop_.reset();
    progressLabel->clear();
    stopButton->setEnabled(running_);
    stopAction->setEnabled(running_);
    // A result of dimension 0 holds nothing to show: the earlier image and status stay, but
    // imageMapFinished is still emitted.
    if (map->dimension != 0) {
        shown_.image = std::move(map);
        drawImageMap();
        updateLegend();
        const image_measures m = measures_of(*shown_.image);
        // With 1 unknown out of a region of 8 this gives 12.5. An empty region gives 0.0 instead
        // of a division by zero.
        QString unknown = QLocale().toString(m.region > 0 ? 100 * m.unknown / m.region : 0.0, 'f', 1);
        // Appended to shown_.status, not just displayed, so that clearPreimages can bring the
        // whole line back.
        shown_.status += QStringLiteral(". Image map: %1, %2% of it unknown at the precision")
                             .arg(shown_.image->proved ? QStringLiteral("every count proved")
                                                       : QStringLiteral("classic arithmetic, counts not proved"),
                                  unknown);
        if (!shown_.image->complete) shown_.status += QStringLiteral(" (stopped)");
        showStatus(shown_.status);
    }
    emit imageMapFinished();
}

void MainWindow::drawImageMap() {
    const std::optional<run_map> map = shownMap();
    if (!shown_.image || !map || !state_.lower_plot.surface) return;
    // Left empty, the frame is chosen by plan_image_drawing.
    std::optional<plain_box> frame;
    if (usualLowerBoundsAction->isChecked())
        frame = plain_box{{settings_.lower_x_min, settings_.lower_y_min}, {settings_.lower_x_max, settings_.lower_y_max}};
    const image_drawing d = plan_image_drawing(*map, *shown_.image, lowerPlot->client_width(),
                                               lowerPlot->client_height(), frame);
    // Set before the boxes are drawn, as draw_box works on this plot. onLowerPlotClicked later
    // turns pixels into values with the same ranges.
    state_.lower_plot.x_range = interval(d.frame.lo[0], d.frame.hi[0]);
    state_.lower_plot.y_range = interval(d.frame.lo[1], d.frame.hi[1]);
    lowerPlot->clearRecord();
    clear_fp_faults();
    try {
        for (const auto& [b, colour] : d.boxes) {
            draw_box(state_.lower_plot, b, colour, colour, fill_style::solid);
            lowerPlot->record(b, colour);
        }
    } catch (const floating_point_fault& fault) {
        // The boxes after the fault stay undrawn, but the captions and axes below are still
        // brought in line with the new ranges.
        clear_fp_faults();
        showStatus(QStringLiteral("Image map: floating-point fault (%1) while drawing it").arg(QString::fromUtf8(fault.what())));
    }
    shown_.lower_markers = false;
    QLabel* captions[] = {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel};
    if (frame && shown_.run_lower_captions.size() == 4) {
        shown_.lower_captions = shown_.run_lower_captions;
    } else {
        // The captions in six digits: the fitted bounds are no round numbers.
        const double bounds[4] = {d.frame.lo[0], d.frame.hi[0], d.frame.lo[1], d.frame.hi[1]};
        shown_.lower_captions.clear();
        for (double b : bounds) shown_.lower_captions << short_number(b);
    }
    // Both branches leave exactly four captions, in the order of the labels: x min, x max, y min,
    // y max.
    for (int i = 0; i < 4; ++i) captions[i]->setText(shown_.lower_captions[i]);
    showAxes();
    lowerPlot->setCrosses({}, preimage_colour);
}

// Resets ranges, captions and axes only; no box is drawn here. Without four saved captions the
// labels keep their text.
void MainWindow::restoreRunLowerBounds() {
    state_.lower_plot.x_range = interval(settings_.lower_x_min, settings_.lower_x_max);
    state_.lower_plot.y_range = interval(settings_.lower_y_min, settings_.lower_y_max);
    if (shown_.run_lower_captions.size() == 4) {
        shown_.lower_captions = shown_.run_lower_captions;
        QLabel* captions[] = {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel};
        for (int i = 0; i < 4; ++i) captions[i]->setText(shown_.lower_captions[i]);
    }
    showAxes();
}

void MainWindow::onLowerPlotClicked(int x, int y) {
    const std::optional<run_map> map = running_ ? std::nullopt : shownMap();
    const int w = lowerPlot->client_width(), h = lowerPlot->client_height();
    if (!map || w <= 0 || h <= 0) return;
    // The world point at the centre of the pixel clicked.
    const interval& fx = state_.lower_plot.x_range;
    const interval& fy = state_.lower_plot.y_range;
    // The half addresses the pixel's centre: over 0 to 10 on 100 pixels, pixel 0 stands for 0.05.
    const double wx = quorvane::lower(fx) + (x + 0.5) * quorvane::width(fx) / w;
    // Pixel rows count downwards, so the height is taken from the upper bound: over 0 to 10 on 100
    // pixels, row 0 stands for 9.95.
    const double wy = quorvane::upper(fy) - (y + 0.5) * quorvane::width(fy) / h;
    const bool two = map->dimension == 2;
    // In one dimension a value is a height on the lower plot.
    const double v[2] = {two ? wx : wy, two ? wy : 0.0};
    const preimages_of_value p = preimages_at(*map, v);

    std::vector<PlotWidget::cross_mark> crosses;
    const interval band = state_.upper_plot.y_range;
    const auto mark = [&](const plain_box& b) {
        PlotWidget::cross_mark c;
        // Halved before adding, so that the sum cannot overflow: two bounds of 1e308 give 1e308,
        // where their plain sum would be infinite.
        c.x = b.lo[0] * 0.5 + b.hi[0] * 0.5;
        // In one dimension a box has no height of its own, so its cross sits halfway up the plot
        // and its extent spans the whole band.
        c.y = two ? b.lo[1] * 0.5 + b.hi[1] * 0.5 : quorvane::lower(band) * 0.5 + quorvane::upper(band) * 0.5;
        c.extent = make_box(interval(b.lo[0], b.hi[0]), two ? interval(b.lo[1], b.hi[1]) : band);
        crosses.push_back(c);
    };
    for (const plain_box& s : p.answer.solutions) mark(s);
    // Unresolved boxes get the same crosses as the solutions.
    for (const plain_box& u : p.answer.unresolved) mark(u);
    upperPlot->setCrosses(std::move(crosses), preimage_colour);
    PlotWidget::cross_mark at;
    at.x = wx;
    at.y = wy;
    lowerPlot->setCrosses({at}, preimage_colour);

    const QString text = QString::fromStdString(p.text);
    readoutXLabel->setText(two ? QStringLiteral("v = (%1, %2)").arg(short_number(v[0]), short_number(v[1]))
                               : QStringLiteral("v = %1").arg(short_number(v[0])));
    readoutYLabel->clear();
    readoutValueLabel->setText(text);
    readoutValueLabel->setToolTip(text);
    readoutPieceLabel->clear();
    showStatus(text);
}

// Reached by a click on the upper plot and by Escape. The readout keeps the last value clicked.
void MainWindow::clearPreimages() {
    upperPlot->setCrosses({}, preimage_colour);
    lowerPlot->setCrosses({}, preimage_colour);
    showStatus(shown_.status);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Escape is also the shortcut of Stop. It arrives here only while that action is disabled, and
    // then clears the crosses.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !running_ && !imaging_) {
        clearPreimages();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

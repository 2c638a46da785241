// The mouse readout of the upper plot, "clear", and the note that the plots
// show an earlier function.

#include <QLabel>
#include <QLineEdit>

#include "app/readout.h"
#include "app/run_view.h"
#include "interval/fp_guard.h"
#include "ui/widgets/number_text.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"

using namespace quorvane;

void MainWindow::onClearClicked() {
    if (!state_.lower_plot.surface) return;
    clear_fp_faults();
    try {
        // Without its image map the lower plot goes back to the bounds the run set.
        if (shown_.image) restoreRunLowerBounds();
        clear_plot(state_.lower_plot);
        // The blank is what a repaint at another size starts from.
        lowerPlot->clearRecord();
        lowerPlot->record(make_box(state_.lower_plot.x_range, state_.lower_plot.y_range), white);
        shown_.lower_markers = false;
        // The image map goes with what was drawn; a click still finds preimages.
        shown_.image.reset();
        lowerPlot->setCrosses({}, rgb{});
        updateLegend();
    } catch (const floating_point_fault& fault) {
        showStatus(QStringLiteral("clear: floating-point fault (%1)").arg(QString::fromUtf8(fault.what())));
    }
}

namespace {

// What the readout says of the piece under the mouse.
QString piece_text(const PlotWidget::piece& piece, bool running, bool completed) {
    switch (piece.kind) {
    case piece_kind::degree:
        return QStringLiteral("degree %1").arg(piece.degree);
    case piece_kind::enclosed:
        return QStringLiteral("small piece, degree enclosed");
    case piece_kind::checking:
        // Yellow: checked and undecided, painted black once all are checked.
        return running ? QStringLiteral("small piece, being checked")
                       : QStringLiteral("small piece, degree not enclosed (not yet painted black)");
    case piece_kind::undecided:
        return QStringLiteral("small piece, degree not enclosed");
    case piece_kind::blank:
        break;
    }
    // The white the plot was blanked with: not reached, or degree 0 once the run has completed.
    if (running) return QStringLiteral("not reached yet");
    return completed ? QStringLiteral("degree 0") : QStringLiteral("not reached (the run ended early)");
}

}  // namespace

void MainWindow::onUpperPlotMouseMoved(Qt::KeyboardModifiers, int x, int y) {
    QString value;
    try {
        const readout_result result =
            mouse_readout(settings_, state_.expression_table, x, y, upperPlot->client_width(), upperPlot->client_height());
        if (result.marker) {
            draw_box(state_.lower_plot, *result.marker, blue, blue, fill_style::solid);
            lowerPlot->record(*result.marker, blue);
            shown_.lower_markers = true;
        }
        if (result.value1 && result.value2)
            value = QStringLiteral("f(x, y) = (%1, %2)").arg(number_text(*result.value1), number_text(*result.value2));
        else if (result.value1)
            value = QStringLiteral("f(x) = %1").arg(number_text(*result.value1));
    } catch (const floating_point_fault& fault) {
        // No value, and no marker: f is not defined at the point (ln(x) for
        // x < 0, 1/x at 0), or too large for a double.
        const QString what = QString::fromUtf8(fault.what());
        value = what == QStringLiteral("overflow") ? QStringLiteral("f too large here (overflow)")
                                                   : QStringLiteral("f undefined here (%1)").arg(what);
        // In one dimension the mouse's y is no coordinate of the domain.
        const QString point = settings_.dimension == 2 ? QStringLiteral("x = %1, y = %2").arg(number_text(settings_.mouse_x), number_text(settings_.mouse_y))
                                                      : QStringLiteral("x = %1").arg(number_text(settings_.mouse_x));
        showStatus(QStringLiteral("Readout: floating-point fault (%1) at %2").arg(what, point));
    }
    readoutXLabel->setText(QStringLiteral("x = ") + number_text(settings_.mouse_x));
    readoutYLabel->setText(QStringLiteral("y = ") + number_text(settings_.mouse_y));
    // In one dimension the upper plot has no y of its own.
    readoutYLabel->setVisible(settings_.dimension == 2);
    readoutValueLabel->setText(value);
    readoutValueLabel->setToolTip(value);
    QString piece;
    if (shown_.dimension != 0) {
        if (const auto p = upperPlot->pieceAt(settings_.mouse_x, shown_.dimension == 2 ? settings_.mouse_y : 0.0))
            piece = piece_text(*p, running_, shown_.completed);
    }
    readoutPieceLabel->setText(piece);
}

void MainWindow::clearReadout() {
    for (QLabel* label : {readoutXLabel, readoutYLabel, readoutValueLabel, readoutPieceLabel}) label->clear();
    readoutValueLabel->setToolTip(QString());
}

void MainWindow::updateStaleHint() {
    const bool stale = shown_.dimension != 0 &&
                       (f1Edit->text() != shown_.f1 || (shown_.dimension == 2 && f2Edit->text() != shown_.f2));
    if (stale)
        staleHintLabel->setText(
            QStringLiteral("The function was edited: this plot and the readout still show the last run's. "
                           "Press SIVIA to update them."));
    staleHintLabel->setVisible(stale);
}

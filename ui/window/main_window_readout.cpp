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
        clear_plot(state_.lower_plot);
        // The blank is what a repaint at another size starts from.
        lowerPlot->clearRecord();
        lowerPlot->record(make_box(state_.lower_plot.x_range, state_.lower_plot.y_range), white);
        lower_markers_ = false;
    } catch (const floating_point_fault& fault) {
        statusLabel->setText(QStringLiteral("clear: floating-point fault (%1)").arg(QString::fromUtf8(fault.what())));
    }
}

void MainWindow::onUpperPlotMouseMoved(Qt::KeyboardModifiers, int x, int y) {
    auto show_coordinates = [this] {
        readoutXLabel->setText(QStringLiteral("x = ") + number_text(settings_.mouse_x));
        readoutYLabel->setText(QStringLiteral("y = ") + number_text(settings_.mouse_y));
        // In one dimension the upper plot has no y of its own.
        readoutYLabel->setVisible(settings_.dimension == 2);
    };
    try {
        const readout_result result =
            mouse_readout(settings_, state_.expression_table, x, y, upperPlot->client_width(), upperPlot->client_height());
        show_coordinates();
        if (result.marker) {
            draw_box(state_.lower_plot, *result.marker, blue, blue, fill_style::solid);
            lowerPlot->record(*result.marker, blue);
            lower_markers_ = true;
        }
        QString value;
        if (result.value1 && result.value2)
            value = QStringLiteral("f(x, y) = (%1, %2)").arg(number_text(*result.value1), number_text(*result.value2));
        else if (result.value1)
            value = QStringLiteral("f(x) = %1").arg(number_text(*result.value1));
        if (run_dimension_ != 0) {
            const auto piece = upperPlot->pieceAt(settings_.mouse_x, run_dimension_ == 2 ? settings_.mouse_y : 0.0);
            QString degree;
            if (piece) {
                switch (piece->kind) {
                case piece_kind::degree:
                    degree = QStringLiteral("degree %1").arg(piece->degree);
                    break;
                case piece_kind::enclosed:
                    degree = QStringLiteral("small piece, degree enclosed");
                    break;
                case piece_kind::checking:
                    degree = QStringLiteral("small piece, being checked");
                    break;
                case piece_kind::undecided:
                    degree = QStringLiteral("small piece, degree not enclosed");
                    break;
                case piece_kind::blank:
                    degree = last_run_completed_ ? QStringLiteral("degree 0") : QStringLiteral("not reached yet");
                    break;
                }
            }
            if (!degree.isEmpty()) value = value.isEmpty() ? degree : value + QStringLiteral(",  ") + degree;
        }
        readoutValueLabel->setText(value);
    } catch (const floating_point_fault& fault) {
        show_coordinates();
        readoutValueLabel->clear();
        statusLabel->setText(QStringLiteral("Readout: floating-point fault (%1) at x = %2, y = %3")
                                 .arg(QString::fromUtf8(fault.what()), number_text(settings_.mouse_x),
                                      number_text(settings_.mouse_y)));
    }
}

void MainWindow::updateStaleHint() {
    const bool stale = run_dimension_ != 0 &&
                       (f1Edit->text() != run_f1_ || (run_dimension_ == 2 && f2Edit->text() != run_f2_));
    if (stale)
        staleHintLabel->setText(
            QStringLiteral("The function was edited: this plot and the readout still show the last run's. "
                           "Press SIVIA to update them."));
    staleHintLabel->setVisible(stale);
}

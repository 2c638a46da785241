// Saving the plots (figures or bare canvases) and the result of the last run.

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <filesystem>

#include "app/run_figures.h"
#include "ui/widgets/messages.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"
#include "ui/window/window_text.h"

using namespace quorvane;

// Gathers what the savers need to know of the shown run beyond state_. The image is a borrowed
// pointer into shown_, so the context has to be used before shown_.image is reset or replaced; the
// callers build it and use it within one call.
result_context MainWindow::runContext() const {
    result_context context;
    context.seed = shown_.fixed_seed;
    context.method = method_text(shown_.method).toStdString();
    context.stopped = shown_.stopped;
    context.fault = shown_.fault;
    // The image map on the lower plot: in its figure and in the result file.
    context.image = shown_.image.get();
    return context;
}

// Returns an empty string on success and otherwise the reason, which openSaveDialog shows after
// the file name. Bare plots are saved before the checks below, so they are available during a run
// and after a failed one.
QString MainWindow::savePlot(bool upper, const QString& file_name) const {
    PlotWidget* plot = upper ? upperPlot : lowerPlot;
    if (saveBarePlotsAction->isChecked()) return plot->save(file_name);
    // The figure reads the run's result, which a run in progress is changing.
    if (running_)
        return QStringLiteral("a figure is saved once the run has ended (with File \u2192 Save bare plots "
                              "checked, the plot is saved as it stands)");
    // As for the result: a run that failed, or one being prepared, leaves nothing to frame.
    if (!state_.result.started() || !saveResultAction->isEnabled())
        return QStringLiteral("there is no finished run to make a figure of (with File \u2192 Save bare plots "
                              "checked, the plot is saved as it stands)");
    const result_context context = runContext();
    // Only the lower figure is told of the markers, the blue boxes that moving the mouse over the
    // upper plot leaves on the lower one.
    const figure_info figure =
        upper ? upper_plot_figure(state_, context) : lower_plot_figure(state_, context, shown_.lower_markers);
    return plot->saveFigure(file_name, figure);
}

// Follows savePlot's convention of an empty string for success. state_ is being changed while a
// run is in progress, so that check comes before state_.result is looked at.
QString MainWindow::saveResult(const QString& file_name) const {
    if (running_) return QStringLiteral("a run is in progress: its result is saved once it has ended");
    if (!state_.result.started() || !saveResultAction->isEnabled())
        return QStringLiteral("no run has ended yet: there is no result to save");
    std::string error;
    if (!write_result_file(state_, runContext(), std::filesystem::path(file_name.toStdString()), error))
        return QString::fromStdString(error);
    return {};
}

// When there are no claims, the reasons are tried from the most specific: a classic run, then a
// certified run that did not record, then no usable run at all. The first two need
// shown_.saveable, so a failed run gets the last message.
QString MainWindow::saveCertificates(const QString& file_name) const {
    if (running_) return QStringLiteral("a run is in progress: its certificates are saved once it has ended");
    if (!shown_.certificates) {
        if (shown_.saveable && shown_.method == degree_method::classic)
            return QStringLiteral("the last run used the classic method, which proves nothing and so has no "
                                  "certificates; run it with Method \u2192 Certified");
        if (shown_.saveable && !shown_.recorded)
            return QStringLiteral("the last run did not record its certificates; check Method \u2192 Record "
                                  "certificates and run it again");
        return QStringLiteral("no certified run has ended yet: there are no certificates to save");
    }
    // Taken from shown_, not from state_, whose log onFinished emptied when it moved the claims
    // here.
    const shown_run::claims& c = *shown_.certificates;
    std::string error;
    if (!write_certificate_file(c.header, c.log.claims(), c.log.body(),
                                std::filesystem::path(file_name.toStdString()), error))
        return QString::fromStdString(error);
    return {};
}

void MainWindow::saveCertificatesDialog() {
    openSaveDialog(QStringLiteral("Save certificates"), QStringLiteral("saveCertificatesDialog"),
                   QStringLiteral("Certificates, one JSON line each (*.jsonl);;All files (*)"),
                   QStringLiteral("certificates.jsonl"), QStringLiteral("the certificates were not saved"),
                   [this](const QString& file_name) { return saveCertificates(file_name); });
}

void MainWindow::saveResultDialog() {
    openSaveDialog(QStringLiteral("Save result"), QStringLiteral("saveResultDialog"),
                   QStringLiteral("CSV table (*.csv);;JSON document (*.json)"), QStringLiteral("result.csv"),
                   QStringLiteral("the result was not saved"),
                   [this](const QString& file_name) { return saveResult(file_name); });
}

void MainWindow::savePlotDialog(bool upper) {
    openSaveDialog(upper ? QStringLiteral("Save upper plot") : QStringLiteral("Save lower plot"),
                   QStringLiteral("savePlotDialog"), QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"),
                   upper ? QStringLiteral("upper.png") : QStringLiteral("lower.png"),
                   QStringLiteral("the plot was not saved"),
                   [this, upper](const QString& file_name) { return savePlot(upper, file_name); });
}

// Shared by the three save dialogs, which differ in their texts, their filters and the save
// function. That function runs when a file is chosen, not when the dialog opens. A run may have
// started or ended in between, so the savers check the state themselves.
void MainWindow::openSaveDialog(const QString& title, const QString& name, const QString& filters,
                                const QString& file, const QString& failure,
                                const std::function<QString(const QString&)>& save) {
    // Not the platform's dialog: this one opens without blocking the window
    // (a run keeps painting) and starts in the folder saved to last.
    auto* dialog = new QFileDialog(this, title, last_folder_, filters);
    dialog->setObjectName(name);
    // Each call makes a new dialog, which deletes itself once closed; without this they would pile
    // up as children of the window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->selectFile(file);
    // failure and save are captured by value, because the references passed in may be gone when
    // the user picks a file. file_name is a copy too, as an extension may be added to it.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, failure, save](QString file_name) {
        if (file_name.isEmpty()) return;
        // A name without an extension takes that of the filter chosen ("*.svg" -> ".svg").
        if (QFileInfo(file_name).suffix().isEmpty()) {
            const QString filter = dialog->selectedNameFilter();
            const qsizetype star = filter.indexOf(QStringLiteral("*."));
            // For "PNG image (*.png)", mid(star + 1) gives ".png)" and chopped(1) drops the
            // bracket, so "plot" becomes "plot.png". "All files (*)" contains no "*.", and the
            // name is left alone.
            if (star >= 0) file_name += filter.mid(star + 1).chopped(1);
        }
        // Remembered before saving, so the next dialog opens in this folder even if the save
        // fails.
        last_folder_ = QFileInfo(file_name).absolutePath();
        const QString error = save(file_name);
        if (error.isEmpty())
            showStatus(QStringLiteral("Saved %1").arg(file_name));
        else
            show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: ") + failure,
                         QStringLiteral("%1: %2").arg(file_name, error));
    });
    // Returns at once; the rest happens in the fileSelected handler.
    dialog->open();
}

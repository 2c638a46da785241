#include "ui/main_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QStatusBar>
#include <algorithm>
#include <cmath>

#include "interval/fp_guard.h"
#include "solver/inputs.h"
#include "solver/readout.h"
#include "ui/precision_dialog.h"
#include "ui/fonts.h"
#include "ui/messages.h"
#include "ui/number_text.h"

using namespace quorvane;

namespace {

const QString window_caption = QStringLiteral("Quorvane");

QLabel* make_label(QWidget* parent, const char* name, const QString& text, int x, int y, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* make_edit(QWidget* parent, const char* name, int x, int y, int w, int h, const QFont& font) {
    auto* edit = new QLineEdit(QString::fromLatin1(name), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(font);
    edit->setGeometry(x, y, w, h);
    return edit;
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, y, w, h);
    return button;
}

// A caption computed by the core uses "."; the window shows the locale's separator.
QString localised(const std::string& text) {
    QString shown = QString::fromStdString(text);
    const QString separator = QLocale().decimalPoint();
    if (separator != QStringLiteral(".")) shown.replace(QLatin1Char('.'), separator);
    return shown;
}

// Reports the preparation of a run, which happens on the window thread.
class window_observer : public run_observer {
public:
    explicit window_observer(MainWindow& form) : form_(form) {}
    void caption(int label, const std::string& text) override {
        QLabel* labels[] = {form_.lowerXMinLabel, form_.lowerXMaxLabel, form_.lowerYMinLabel, form_.lowerYMaxLabel};
        if (label < 4 || label > 7) return;
        labels[label - 4]->setText(localised(text));
        labels[label - 4]->adjustSize();
    }
    void warning(const std::string& text) override { warnings.push_back(QString::fromStdString(text)); }
    QStringList warnings;

private:
    MainWindow& form_;
};

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(window_caption);
    buildControls();
    buildMenus();
    buildStatusBar();

    worker_ = new RunWorker(state);
    worker_->moveToThread(&worker_thread_);
    connect(worker_, &RunWorker::progressed, this, &MainWindow::onProgress);
    connect(worker_, &RunWorker::captioned, this, &MainWindow::setCaption);
    connect(worker_, &RunWorker::warned, this, &MainWindow::showWarning);
    connect(worker_, &RunWorker::finished, this, &MainWindow::onFinished);
    worker_thread_.setObjectName(QStringLiteral("quorvane paving"));
    worker_thread_.start();

    f1Edit->setText(QStringLiteral("x*cos(x)"));
    f2Edit->setText(QStringLiteral("0"));
    xMinEdit->setText(number_text(-3));
    xMaxEdit->setText(number_text(3));
    yMinEdit->setText(QStringLiteral("0"));
    yMaxEdit->setText(QStringLiteral("0"));

}

MainWindow::~MainWindow() {
    stopAndJoin();
    delete worker_;
}

void MainWindow::buildControls() {
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("ClientArea"));
    clientArea->setFixedSize(1194, 757);
    clientArea->setFont(ms_sans_serif(11));
    QPalette background = clientArea->palette();
    background.setColor(QPalette::Window, background.color(QPalette::Highlight));
    clientArea->setPalette(background);
    clientArea->setAutoFillBackground(true);
    setCentralWidget(clientArea);

    QWidget* area = clientArea;
    const QFont f16 = ms_sans_serif(16);
    const QFont f19 = ms_sans_serif(19);
    const QFont f11 = ms_sans_serif(11);
    const QFont bold16 = ms_sans_serif(16, true);

    inputGroup = new QGroupBox(area);
    inputGroup->setObjectName(QStringLiteral("GroupBox1"));
    inputGroup->setGeometry(0, 0, 809, 113);

    upperPlot = new PlotWidget(area);
    upperPlot->setObjectName(QStringLiteral("PaintBox1"));
    upperPlot->place(QRect(0, 112, 1145, 313));
    lowerPlot = new PlotWidget(area);
    lowerPlot->setObjectName(QStringLiteral("PaintBox2"));
    lowerPlot->place(QRect(0, 432, 1145, 249));

    f1Caption = make_label(area, "Label8", QStringLiteral("F1 :"), 64, 32, f16);
    f2Caption = make_label(area, "Label9", QStringLiteral("F2 :"), 64, 64, f16);
    f1Edit = make_edit(area, "Edit1", 104, 24, 233, 32, f19);
    f2Edit = make_edit(area, "Edit2", 104, 64, 233, 32, f19);
    xBoundsCaption = make_label(area, "Label14", QStringLiteral("Bound for [x]"), 520, 24, f16);
    xMinEdit = make_edit(area, "Edit3", 616, 24, 81, 21, f11);
    xMaxEdit = make_edit(area, "Edit4", 728, 24, 65, 21, f11);
    yBoundsCaption = make_label(area, "Label15", QStringLiteral("Bound for [y]"), 512, 64, f16);
    yMinEdit = make_edit(area, "Edit5", 616, 64, 81, 21, f11);
    yMaxEdit = make_edit(area, "Edit6", 728, 64, 65, 21, f11);
    runButton = make_button(area, "Button2", QStringLiteral("SIVIA"), 384, 40, 75, 25);
    clearButton = make_button(area, "Button1", QStringLiteral("clear"), 384, 64, 75, 25);

    readoutXLabel = make_label(area, "Label1", QStringLiteral("Label1"), 832, 96, f16);
    readoutXLabel->resize(185, 17);
    readoutYLabel = make_label(area, "Label2", QStringLiteral("Label2"), 1016, 96, f16);
    readoutYLabel->resize(169, 17);
    lowerXMinLabel = make_label(area, "Label4", QStringLiteral("Label4"), 8, 672, f11);
    lowerXMaxLabel = make_label(area, "Label5", QStringLiteral("Label5"), 1128, 680, f11);
    lowerYMinLabel = make_label(area, "Label6", QStringLiteral("Label6"), 1136, 656, f11);
    lowerYMaxLabel = make_label(area, "Label7", QStringLiteral("Label7"), 1136, 416, f11);

    struct legend {
        QLabel** label;
        const char* name;
        const char* text;
        int x, y;
        QColor colour;
    };
    const legend legends[] = {
        {&legendLightGreyLabel, "Label3", "-From light grey", 816, 0, QColor(192, 192, 192)},
        {&legendDarkGreyLabel, "Label11", "to dark grey", 952, 0, QColor(128, 128, 128)},
        {&legendGreyMeaningLabel, "Label13", "the injectivity function increases", 840, 16, QColor(128, 128, 128)},
        {&legendBlackLabel, "Label10", "-In Black, the injectivity function could not ", 816, 40, QColor(0, 0, 0)},
        {&legendBlackMoreLabel, "Label12", "be enclose (undeterminate domain)", 840, 56, QColor(0, 0, 0)},
        {&legendWhiteLabel, "Label16", "-In White, the injectivity function is encosed", 816, 80, QColor(255, 255, 255)},
    };
    for (const legend& l : legends) {
        QLabel* label = make_label(area, l.name, QString::fromLatin1(l.text), l.x, l.y, bold16);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, l.colour);
        label->setPalette(p);
        *l.label = label;
    }

    // The bound labels lie on the lower plot's edges: keep them above it.
    for (QLabel* label : {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel}) label->raise();

    setTabOrder(f1Edit, f2Edit);
    setTabOrder(f2Edit, runButton);
    setTabOrder(runButton, clearButton);
    setTabOrder(clearButton, xMinEdit);
    setTabOrder(xMinEdit, xMaxEdit);
    setTabOrder(xMaxEdit, yMinEdit);
    setTabOrder(yMinEdit, yMaxEdit);

    connect(runButton, &QPushButton::clicked, this, &MainWindow::onRunClicked);
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::onClearClicked);
    connect(upperPlot, &PlotWidget::mouseMoved, this, &MainWindow::onUpperPlotMouseMoved);
}

void MainWindow::buildMenus() {
    mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("MainMenu1"));

    fileMenu = mainMenu->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("File1"));
    runAction = fileMenu->addAction(QStringLiteral("Run SIVIA"), this, &MainWindow::onRunClicked);
    runAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    stopAction = fileMenu->addAction(QStringLiteral("Stop"), this, &MainWindow::onStopClicked);
    stopAction->setShortcut(QKeySequence(Qt::Key_Escape));
    stopAction->setEnabled(false);
    fileMenu->addSeparator();
    saveUpperAction = fileMenu->addAction(QStringLiteral("Save upper plot..."), this, [this] { savePlotDialog(true); });
    saveLowerAction = fileMenu->addAction(QStringLiteral("Save lower plot..."), this, [this] { savePlotDialog(false); });
    fileMenu->addSeparator();
    quitAction = fileMenu->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (QAction* a : {runAction, stopAction, saveUpperAction, saveLowerAction, quitAction}) addAction(a);

    precisionAction = mainMenu->addAction(QStringLiteral("Precision"), this, &MainWindow::onPrecisionTriggered);
    precisionAction->setObjectName(QStringLiteral("Precision1"));
    dimensionAction = mainMenu->addAction(QStringLiteral("Dimension"), this, &MainWindow::onDimensionTriggered);
    dimensionAction->setObjectName(QStringLiteral("Dimension1"));
    examplesMenu = mainMenu->addMenu(QStringLiteral("Examples"));
    examplesMenu->setObjectName(QStringLiteral("Examples1"));

    const auto& examples = worked_examples();
    struct item {
        QAction** action;
        const char* name;
        void (MainWindow::*handler)();
    };
    const item items[] = {
        {&mfunctionAction, "Mfunction1", &MainWindow::onMfunctionExample},
        {&ribbonAction, "Ribbonfunction1", &MainWindow::onRibbonExample},
        {&testAction, "test1", &MainWindow::onTestExample},
        {&polynomeAction, "Polynome1", &MainWindow::onPolynomeExample},
        {&robotAction, "Robot1", &MainWindow::onRobotExample},
    };
    for (std::size_t i = 0; i < std::size(items); ++i) {
        QAction* action = examplesMenu->addAction(QString::fromStdString(examples.at(i).caption), this, items[i].handler);
        action->setObjectName(QString::fromLatin1(items[i].name));
        *items[i].action = action;
    }
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    progressLabel = new QLabel(bar);
    progressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    progressBar = new QProgressBar(bar);
    progressBar->setObjectName(QStringLiteral("Progress"));
    progressBar->setRange(0, 1000);
    progressBar->setFixedWidth(200);
    progressBar->setTextVisible(false);
    stopButton = new QPushButton(QStringLiteral("Stop"), bar);
    stopButton->setObjectName(QStringLiteral("StopButton"));
    stopButton->setToolTip(QStringLiteral("Stop the run (Esc)"));
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::onStopClicked);
    bar->addPermanentWidget(progressLabel);
    bar->addPermanentWidget(progressBar);
    bar->addPermanentWidget(stopButton);
    progressBar->hide();
    stopButton->setEnabled(false);
    // Messages live in a label of their own: a temporary status-bar message
    // would be wiped by the empty status tip of the next menu item hovered.
    statusLabel = new QLabel(QStringLiteral("Ready"), bar);
    statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    bar->addWidget(statusLabel, 1);
}

run_inputs MainWindow::readInputs() const {
    run_inputs inputs;
    inputs.edit1 = f1Edit->text().toStdString();
    inputs.edit2 = f2Edit->text().toStdString();
    inputs.edit3 = number_field_text(xMinEdit->text());
    inputs.edit4 = number_field_text(xMaxEdit->text());
    inputs.edit5 = number_field_text(yMinEdit->text());
    inputs.edit6 = number_field_text(yMaxEdit->text());
    return inputs;
}

QString MainWindow::functionTitle() const {
    if (settings.dimension == 2) return f1Edit->text() + QStringLiteral(" ; ") + f2Edit->text();
    return f1Edit->text();
}

void MainWindow::onRunClicked() {
    // No second run at once, and none once the window has closed its worker.
    if (running_ || !worker_thread_.isRunning()) return;
    const run_inputs inputs = readInputs();
    if (const auto error = check_run_inputs(settings, inputs)) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the run cannot start"),
                     QString::fromStdString(error->message));
        return;
    }

    state.black_boxes.clear();
    state.expression_table.clear();
    window_observer observer(*this);
    const run_targets targets{upperPlot, lowerPlot, "."};
    box domain;
    clear_fp_faults();
    try {
        domain = settings.dimension == 2 ? prepare_2d(state, settings, inputs, targets, observer)
                                         : prepare_1d(state, settings, inputs, targets, observer);
    } catch (const floating_point_fault& fault) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: floating-point fault"),
                     QStringLiteral("The run was abandoned while it was being prepared: floating-point fault "
                                    "(%1).")
                         .arg(QString::fromUtf8(fault.what())));
        return;
    } catch (const std::exception& e) {
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: the run failed"),
                     QStringLiteral("The run could not be prepared: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    run_warnings_.clear();
    statusLabel->clear();
    for (const QString& text : observer.warnings) showWarning(text);

    setWindowTitle(window_caption + QStringLiteral(" \u2014 ") + functionTitle());
    run_domain_width_ = max_width(domain);
    run_precision_ = settings.precision;
    small_boxes_found_ = 0;
    setRunning(true);
    run_clock_.start();
    worker_->clearStopRequest();
    const int dimension = settings.dimension;
    const double precision = settings.precision;
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, dimension, precision, domain] { worker->pave(dimension, precision, domain); },
        Qt::QueuedConnection);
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

void MainWindow::onProgress(qulonglong pieces_done, qulonglong queued, double width, qulonglong small_boxes,
                         bool checking) {
    if (!running_) return;
    double fraction;
    if (!checking) {
        small_boxes_found_ = small_boxes;
        // A first-in first-out queue handles pieces roughly from the widest down,
        // so the width reached, on a log scale, tells how far the paving is.
        const double span = std::log(run_domain_width_ / run_precision_);
        fraction = span > 0 && width > 0 ? 0.9 * std::clamp(std::log(run_domain_width_ / width) / span, 0.0, 1.0)
                                         : 0.0;
        progressLabel->setText(QStringLiteral("Paving: %1 pieces done, %2 queued, %3 small boxes")
                                   .arg(pieces_done)
                                   .arg(queued)
                                   .arg(small_boxes));
    } else {
        fraction = 0.9 + (small_boxes_found_ ? 0.1 * std::min(1.0, double(small_boxes) / small_boxes_found_) : 0.1);
        progressLabel->setText(
            QStringLiteral("Checking small boxes: %1 of %2").arg(small_boxes).arg(small_boxes_found_));
    }
    progressBar->setValue(static_cast<int>(fraction * 1000));
}

void MainWindow::onFinished(int outcome, const QString& message) {
    setRunning(false);
    const double seconds = run_clock_.isValid() ? run_clock_.elapsed() / 1000.0 : 0.0;
    const QString summary = QStringLiteral("%1 small boxes, %2 black, %3 s")
                                .arg(state.small_boxes.size())
                                .arg(state.black_boxes.size())
                                .arg(QLocale().toString(seconds, 'f', 1));
    progressLabel->clear();
    const QString warnings = run_warnings_.isEmpty()
                                 ? QString()
                                 : QStringLiteral(". Warning: ") + run_warnings_.join(QStringLiteral("; "));
    switch (static_cast<run_outcome>(outcome)) {
    case run_outcome::completed:
        statusLabel->setText(QStringLiteral("Run finished: ") + summary + warnings);
        break;
    case run_outcome::stopped:
        statusLabel->setText(QStringLiteral("Run stopped: ") + summary + warnings);
        break;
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

void MainWindow::stopAndJoin() {
    if (!worker_thread_.isRunning()) return;
    if (worker_) worker_->requestStop();
    worker_thread_.quit();
    worker_thread_.wait();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    stopAndJoin();
    QMainWindow::closeEvent(event);
}

void MainWindow::onClearClicked() {
    if (!state.lower_plot.paint_box) return;
    clear_fp_faults();
    try {
        clear_plot(state.lower_plot);
    } catch (const floating_point_fault& fault) {
        statusLabel->setText(QStringLiteral("clear: floating-point fault (%1)").arg(QString::fromUtf8(fault.what())));
    }
}

void MainWindow::onUpperPlotMouseMoved(Qt::KeyboardModifiers, int X, int Y) {
    auto show_coordinates = [this] {
        readoutXLabel->setText(QStringLiteral("x = ") + number_text(settings.mouse_x));
        readoutYLabel->setText(QStringLiteral("y = ") + number_text(settings.mouse_y));
    };
    try {
        const readout_result result = mouse_readout(settings, state.expression_table, X, Y,
                                                    upperPlot->client_width(), upperPlot->client_height());
        show_coordinates();
        if (result.marker) draw_box(state.lower_plot, *result.marker, blue, blue, fill_style::solid);
    } catch (const floating_point_fault& fault) {
        show_coordinates();
        statusLabel->setText(QStringLiteral("Readout: floating-point fault (%1) at x = %2, y = %3")
                                     .arg(QString::fromUtf8(fault.what()), number_text(settings.mouse_x),
                                          number_text(settings.mouse_y)));
    }
}

void MainWindow::onPrecisionTriggered() {
    auto* dialog = new PrecisionDialog(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    latestDialog_ = dialog;
    dialog->openAs(PrecisionDialog::Form::Precision);
}

void MainWindow::onDimensionTriggered() {
    auto* dialog = new PrecisionDialog(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    latestDialog_ = dialog;
    dialog->openAs(PrecisionDialog::Form::Dimension);
}

void MainWindow::applyExample(int index, bool bounds_y_as_numbers) {
    run_inputs inputs;
    quorvane::apply_example(worked_examples().at(static_cast<std::size_t>(index)), settings, inputs);
    // Bounds given as numbers are shown through the number-to-text conversion,
    // with the locale's separator; the others are set as the texts they are.
    auto as_number = [](const std::string& text) {
        const auto v = parse_number(text);
        return v ? number_text(*v) : QString::fromStdString(text);
    };
    f1Edit->setText(QString::fromStdString(inputs.edit1));
    f2Edit->setText(QString::fromStdString(inputs.edit2));
    xMinEdit->setText(as_number(inputs.edit3));
    xMaxEdit->setText(as_number(inputs.edit4));
    yMinEdit->setText(bounds_y_as_numbers ? as_number(inputs.edit5) : QString::fromStdString(inputs.edit5));
    yMaxEdit->setText(bounds_y_as_numbers ? as_number(inputs.edit6) : QString::fromStdString(inputs.edit6));
}

void MainWindow::onMfunctionExample() { applyExample(0, false); }
void MainWindow::onRibbonExample() { applyExample(1, false); }
void MainWindow::onTestExample() { applyExample(2, false); }
void MainWindow::onPolynomeExample() { applyExample(3, false); }
void MainWindow::onRobotExample() { applyExample(4, true); }

void MainWindow::setCaption(int label, const QString& text) {
    QLabel* labels[] = {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel};
    if (label < 4 || label > 7) return;
    labels[label - 4]->setText(localised(text.toStdString()));
    labels[label - 4]->adjustSize();
}

QString MainWindow::savePlot(bool upper, const QString& file_name) const {
    return (upper ? upperPlot : lowerPlot)->save(file_name);
}

void MainWindow::savePlotDialog(bool upper) {
    QString selected;
    QString file_name = QFileDialog::getSaveFileName(
        this, upper ? QStringLiteral("Save upper plot") : QStringLiteral("Save lower plot"),
        upper ? QStringLiteral("upper.png") : QStringLiteral("lower.png"),
        QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"), &selected);
    if (file_name.isEmpty()) return;
    if (QFileInfo(file_name).suffix().isEmpty())
        file_name += selected.contains(QStringLiteral("svg")) ? QStringLiteral(".svg") : QStringLiteral(".png");
    const QString error = savePlot(upper, file_name);
    if (error.isEmpty())
        statusLabel->setText(QStringLiteral("Saved %1").arg(file_name));
    else
        show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the plot was not saved"),
                     QStringLiteral("%1: %2").arg(file_name, error));
}

PrecisionDialog* MainWindow::latestDialog() const { return latestDialog_; }

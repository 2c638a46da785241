/*
 * Builds the main window and drives a run from the input fields to the two plots and the saved
 * files. onRunClicked checks the fields, prepares the run on the window thread and queues the
 * paving on a worker thread; the worker's signals bring progress, warnings and the end of the run
 * back to slots here. `settings` holds what the next run will use, while the run_ members keep
 * what the shown run used, so the readout, the stale hint and saved files stay right after an
 * edit. The worker thread is stopped and joined before the window goes away.
 */
#include "ui/main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "app/run_figures.h"
#include "interval/fp_guard.h"
#include "app/inputs.h"
#include "app/readout.h"
#include "app/run_view.h"
#include "ui/fonts.h"
#include "ui/messages.h"
#include "ui/number_text.h"
#include "ui/precision_dialog.h"

#ifndef QUORVANE_VERSION
// Has to be a string literal, because the About box pastes it into QStringLiteral.
#define QUORVANE_VERSION "unknown"
#endif

using namespace quorvane;

namespace {

const QString window_caption = QStringLiteral("Quorvane");

QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    return label;
}

QLineEdit* make_edit(QWidget* parent, const char* name, int min_width, const QFont& font) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(font);
    edit->setMinimumWidth(min_width);
    return edit;
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(75, 25);
    return button;
}

// A caption computed by the core uses "."; the window shows the locale's separator.
QString localised(const std::string& text) {
    QString shown = QString::fromStdString(text);
    const QString separator = QLocale().decimalPoint();
    // Replaces each "." in the text, so this suits a caption with plain numbers: with a decimal
    // comma, "0.5" is shown as "0,5".
    if (separator != QStringLiteral(".")) shown.replace(QLatin1Char('.'), separator);
    return shown;
}

QString dimension_text(int dimension) {
    // Any value other than 2 is shown as the one-dimensional case.
    return dimension == 2 ? QStringLiteral("R\u00b2 \u2192 R\u00b2") : QStringLiteral("R \u2192 R");
}

// A count with the locale's digit grouping.
QString count_text(qulonglong n) { return QLocale().toString(n); }

QString method_text(degree_method method) {
    // These words appear in the window and, through runContext, in the context handed to saved
    // results and figures, so a change here reaches the files too.
    return method == degree_method::certified ? QStringLiteral("certified") : QStringLiteral("classic");
}

}  // namespace

// Reports the preparation of a run, which happens on the window thread.
class WindowObserver : public run_observer {
public:
    // Used by onRunClicked and fitLowerPlot, both on the window thread, which is why it may call
    // into the window and its plots directly instead of through signals.
    explicit WindowObserver(MainWindow& window) : window_(window) {}
    void lower_plot_bounds(const lower_plot_captions& captions) override {
        window_.showLowerPlotBounds(captions);
    }
    // Records the box in plot coordinates and ignores the pixel rectangle, since pixels would be
    // of no use once the plot has another size.
    void painted(plot_id which, const box& b, const pixel_rect&, rgb colour, int degree) override {
        (which == plot_id::upper ? window_.upperPlot : window_.lowerPlot)->record(b, colour, degree);
    }
    // Warnings are collected, not shown at once: onRunClicked empties the window's warning list
    // after the preparation, and then passes these on to showWarning.
    void warning(const std::string& text) override { warnings.push_back(QString::fromStdString(text)); }
    QStringList warnings;

private:
    MainWindow& window_;
};

// The order of the steps matters. buildControls creates the plots that the worker is given and the
// labels that the later calls write to, and the fields are filled after it because their
// textChanged signals already reach updateStaleHint.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(window_caption);
    last_folder_ = QDir::currentPath();
    buildControls();
    buildMenus();
    buildStatusBar();

    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread. The destructor therefore has to delete it.
    worker_ = new RunWorker(state, upperPlot, lowerPlot);
    worker_->moveToThread(&worker_thread_);
    // With the default connection type, a signal emitted on the worker thread is queued to the
    // thread of this window, so these slots may touch widgets.
    connect(worker_, &RunWorker::progressed, this, &MainWindow::onProgress);
    connect(worker_, &RunWorker::lowerPlotBoundsSet, this, &MainWindow::showLowerPlotBounds);
    connect(worker_, &RunWorker::warned, this, &MainWindow::showWarning);
    connect(worker_, &RunWorker::finished, this, &MainWindow::onFinished);
    worker_thread_.setObjectName(QStringLiteral("quorvane paving"));
    // The thread idles in its event loop until onRunClicked queues a call on the worker. One
    // thread serves the runs of this window one after another.
    worker_thread_.start();

    f1Edit->setText(QStringLiteral("x*cos(x)"));
    f2Edit->setText(QStringLiteral("0"));
    xMinEdit->setText(number_text(-3));
    xMaxEdit->setText(number_text(3));
    yMinEdit->setText(QStringLiteral("0"));
    yMaxEdit->setText(QStringLiteral("0"));
    // These two calls bring the settings line and the seed field in step with the initial state;
    // no signal has done it yet.
    onSettingsChanged();
    updateSeedField();

    // Room for plots as wide as the command line's default canvases (1145
    // pixels) where the screen allows it, never larger than the screen.
    QSize initial(1194, 800);
    // Without a primary screen the window keeps 1194 by 800. With 1024 by 768 available it becomes
    // 1008 by 720, unless the minimum size hint asks for more, since expandedTo is applied last.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableSize();
        initial = initial.boundedTo(available - QSize(16, 48)).expandedTo(minimumSizeHint());
    }
    resize(initial);
}

// The thread must have ended before the worker is deleted, as pave may still be running on it. If
// closeEvent has already joined the thread, stopAndJoin returns at once.
MainWindow::~MainWindow() {
    stopAndJoin();
    delete worker_;
}

// Creates the central area from top to bottom: inputs beside legend and readout, the upper plot, a
// line with the lower plot's bounds, the lower plot. Widgets are given a parent on creation, so Qt
// deletes them with it. The signals are connected at the end, when the widgets their slots write
// to exist.
void MainWindow::buildControls() {
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("ClientArea"));
    clientArea->setFont(ms_sans_serif(11));
    QPalette background = clientArea->palette();
    background.setColor(QPalette::Window, background.color(QPalette::Highlight));
    clientArea->setPalette(background);
    // The palette colour set above is painted behind the child widgets because of this flag. The
    // white labels further down rely on that darker background.
    clientArea->setAutoFillBackground(true);
    setCentralWidget(clientArea);

    QWidget* area = clientArea;
    const QFont f16 = ms_sans_serif(16);
    const QFont f19 = ms_sans_serif(19);
    const QFont f11 = ms_sans_serif(11);
    const QFont f13 = ms_sans_serif(13);
    const QFont bold16 = ms_sans_serif(16, true);

    // The inputs.
    inputGroup = new QGroupBox(area);
    inputGroup->setObjectName(QStringLiteral("GroupBox1"));
    f1Caption = make_label(inputGroup, "Label8", QStringLiteral("F1 :"), f16);
    f2Caption = make_label(inputGroup, "Label9", QStringLiteral("F2 :"), f16);
    f1Edit = make_edit(inputGroup, "Edit1", 180, f19);
    f2Edit = make_edit(inputGroup, "Edit2", 180, f19);
    xBoundsCaption = make_label(inputGroup, "Label14", QStringLiteral("Bound for [x]"), f16);
    xMinEdit = make_edit(inputGroup, "Edit3", 70, f11);
    xMaxEdit = make_edit(inputGroup, "Edit4", 70, f11);
    yBoundsCaption = make_label(inputGroup, "Label15", QStringLiteral("Bound for [y]"), f16);
    yMinEdit = make_edit(inputGroup, "Edit5", 70, f11);
    yMaxEdit = make_edit(inputGroup, "Edit6", 70, f11);
    runButton = make_button(inputGroup, "Button2", QStringLiteral("SIVIA"));
    runButton->setToolTip(QStringLiteral("Run (Ctrl+R)"));
    clearButton = make_button(inputGroup, "Button1", QStringLiteral("clear"));
    clearButton->setToolTip(QStringLiteral("Blank the lower plot"));
    settingsLabel = make_label(inputGroup, "settingsLabel", QString(), f13);
    sameSeedCheck = new QCheckBox(QStringLiteral("Same seed every run:"), inputGroup);
    sameSeedCheck->setObjectName(QStringLiteral("sameSeedCheck"));
    sameSeedCheck->setFont(f13);
    sameSeedCheck->setToolTip(QStringLiteral(
        "Off: each run continues the split-ratio generator where the last one left it.\n"
        "On: every run starts from the seed typed here, so it paints the same paving again."));
    seedEdit = make_edit(inputGroup, "seedEdit", 90, f13);
    seedEdit->setToolTip(sameSeedCheck->toolTip());

    auto* inputs = new QGridLayout(inputGroup);
    inputs->setContentsMargins(8, 6, 8, 6);
    inputs->setHorizontalSpacing(8);
    inputs->setVerticalSpacing(6);
    inputs->addWidget(f1Caption, 0, 0);
    inputs->addWidget(f1Edit, 0, 1);
    inputs->addWidget(runButton, 0, 2);
    inputs->addWidget(xBoundsCaption, 0, 3);
    inputs->addWidget(xMinEdit, 0, 4);
    inputs->addWidget(xMaxEdit, 0, 5);
    inputs->addWidget(f2Caption, 1, 0);
    inputs->addWidget(f2Edit, 1, 1);
    inputs->addWidget(clearButton, 1, 2);
    inputs->addWidget(yBoundsCaption, 1, 3);
    inputs->addWidget(yMinEdit, 1, 4);
    inputs->addWidget(yMaxEdit, 1, 5);
    auto* settings_row = new QHBoxLayout;
    settings_row->addWidget(settingsLabel);
    settings_row->addStretch(1);
    settings_row->addWidget(sameSeedCheck);
    settings_row->addWidget(seedEdit);
    // The settings line spans the six columns used by the two rows above it.
    inputs->addLayout(settings_row, 2, 0, 1, 6);
    // Column 1 holds the two function fields, so they take the extra width when the window grows.
    inputs->setColumnStretch(1, 1);

    // The legend and the mouse readout.
    struct legend {
        // Address of the member that receives the label, so that one loop can create the labels
        // and also fill the legend members. The layout code below uses those members and has to
        // come after the loop.
        QLabel** label;
        const char* name;
        const char* text;
        QColor colour;
    };
    const legend legends[] = {
        {&legendLightGreyLabel, "Label3", "-From light grey", QColor(192, 192, 192)},
        {&legendDarkGreyLabel, "Label11", "to dark grey", QColor(128, 128, 128)},
        {&legendGreyMeaningLabel, "Label13", "the injectivity function increases", QColor(128, 128, 128)},
        {&legendBlackLabel, "Label10", "-In Black, the injectivity function could not ", QColor(0, 0, 0)},
        {&legendBlackMoreLabel, "Label12", "be enclose (undeterminate domain)", QColor(0, 0, 0)},
        {&legendWhiteLabel, "Label16", "-In White, the injectivity function is encosed", QColor(255, 255, 255)},
    };
    // The text colour is set through the palette, so that each line is written in the shade it
    // explains.
    for (const legend& l : legends) {
        QLabel* label = make_label(area, l.name, QString::fromLatin1(l.text), bold16);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, l.colour);
        label->setPalette(p);
        *l.label = label;
    }
    readoutXLabel = make_label(area, "Label1", QString(), f16);
    readoutYLabel = make_label(area, "Label2", QString(), f16);
    readoutValueLabel = make_label(area, "readoutValueLabel", QString(), f16);
    for (QLabel* label : {readoutXLabel, readoutYLabel, readoutValueLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
        // Keeps room for the coordinates while the labels are still empty; onUpperPlotMouseMoved
        // fills them.
        label->setMinimumWidth(150);
    }
    // Two values with 15 digits and a degree may not fit on one line of a narrow window.
    readoutValueLabel->setWordWrap(true);
    readoutValueLabel->setToolTip(QStringLiteral("f at the point under the mouse, and the degree of the piece there"));

    auto* legend_box = new QVBoxLayout;
    legend_box->setSpacing(0);
    auto* first_line = new QHBoxLayout;
    first_line->setSpacing(8);
    first_line->addWidget(legendLightGreyLabel);
    first_line->addWidget(legendDarkGreyLabel);
    first_line->addStretch(1);
    legend_box->addLayout(first_line);
    for (QLabel* label : {legendGreyMeaningLabel, legendBlackLabel, legendBlackMoreLabel, legendWhiteLabel})
        legend_box->addWidget(label);
    // Indented because it continues the legend line above it, as does legendBlackMoreLabel.
    legendGreyMeaningLabel->setIndent(24);
    legendBlackMoreLabel->setIndent(24);
    legend_box->addSpacing(4);
    auto* readout_line = new QHBoxLayout;
    readout_line->setSpacing(16);
    readout_line->addWidget(readoutXLabel);
    readout_line->addWidget(readoutYLabel);
    readout_line->addStretch(1);
    legend_box->addLayout(readout_line);
    legend_box->addWidget(readoutValueLabel);
    legend_box->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    // The stretch factors share the width 3 to 2 between the inputs and the legend.
    top->addWidget(inputGroup, 3);
    top->addLayout(legend_box, 2);

    // The plots.
    upperPanel = new PlotPanel(area);
    upperPanel->setObjectName(QStringLiteral("upperPanel"));
    upperPlot = upperPanel->plot();
    upperPlot->setObjectName(QStringLiteral("PaintBox1"));
    // The widget gets the address of the frame inside `state`, the same frame whose ranges
    // showAxes reads. `state` has to be updated in place for both to agree.
    upperPlot->setFrame(&state.upper_plot);
    lowerPanel = new PlotPanel(area);
    lowerPanel->setObjectName(QStringLiteral("lowerPanel"));
    lowerPlot = lowerPanel->plot();
    lowerPlot->setObjectName(QStringLiteral("PaintBox2"));
    lowerPlot->setFrame(&state.lower_plot);

    // The lower plot's bounds, and the hint that it shows an earlier function.
    auto caption = [&](const QString& text) {
        // Makes the fixed words between the bounds. They get an empty object name, as no other
        // code looks them up.
        QLabel* label = make_label(area, "", text, f13);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
        return label;
    };
    // Empty until showLowerPlotBounds fills them, either during the preparation of a run or on a
    // signal from the worker.
    lowerXMinLabel = make_label(area, "Label4", QString(), f13);
    lowerXMaxLabel = make_label(area, "Label5", QString(), f13);
    lowerYMinLabel = make_label(area, "Label6", QString(), f13);
    lowerYMaxLabel = make_label(area, "Label7", QString(), f13);
    for (QLabel* label : {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
    }
    staleHintLabel = make_label(area, "staleHintLabel", QString(), f13);
    staleHintLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3b0; color: black; padding: 1px 6px; border-radius: 3px; }"));
    staleHintLabel->hide();
    auto* lower_line = new QHBoxLayout;
    lower_line->setSpacing(4);
    lower_line->addWidget(caption(QStringLiteral("Lower plot (image of f):  x from")));
    lower_line->addWidget(lowerXMinLabel);
    lower_line->addWidget(caption(QStringLiteral("to")));
    lower_line->addWidget(lowerXMaxLabel);
    lower_line->addWidget(caption(QStringLiteral(";  y from")));
    lower_line->addWidget(lowerYMinLabel);
    lower_line->addWidget(caption(QStringLiteral("to")));
    lower_line->addWidget(lowerYMaxLabel);
    lower_line->addSpacing(16);
    lower_line->addWidget(staleHintLabel);
    lower_line->addStretch(1);

    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(4);
    column->addLayout(top);
    // The factors 313 and 249 divide the height between the two plots, about 56 to 44 percent, as
    // far as their size limits allow.
    column->addWidget(upperPanel, 313);
    column->addLayout(lower_line);
    column->addWidget(lowerPanel, 249);

    // Each call starts from the widget where the one before ended, so together they form a single
    // chain from f1Edit to seedEdit. A new field has to be inserted by splitting a link.
    setTabOrder(f1Edit, f2Edit);
    setTabOrder(f2Edit, runButton);
    setTabOrder(runButton, clearButton);
    setTabOrder(clearButton, xMinEdit);
    setTabOrder(xMinEdit, xMaxEdit);
    setTabOrder(xMaxEdit, yMinEdit);
    setTabOrder(yMinEdit, yMaxEdit);
    setTabOrder(yMaxEdit, sameSeedCheck);
    setTabOrder(sameSeedCheck, seedEdit);

    connect(runButton, &QPushButton::clicked, this, &MainWindow::onRunClicked);
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::onClearClicked);
    connect(upperPlot, &PlotWidget::mouseMoved, this, &MainWindow::onUpperPlotMouseMoved);
    // textChanged also fires when the program sets the text, so loading an example updates the
    // hint just as typing does.
    connect(f1Edit, &QLineEdit::textChanged, this, &MainWindow::updateStaleHint);
    connect(f2Edit, &QLineEdit::textChanged, this, &MainWindow::updateStaleHint);
    connect(sameSeedCheck, &QCheckBox::toggled, this, &MainWindow::updateSeedField);
}

// Creates the menus and their actions. It reads `settings.method` for the initial check mark and
// connects actions to the same slots that the buttons use, so a menu entry and its button behave
// alike.
void MainWindow::buildMenus() {
    mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("MainMenu1"));

    fileMenu = mainMenu->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("File1"));
    runAction = fileMenu->addAction(QStringLiteral("Run SIVIA"), this, &MainWindow::onRunClicked);
    runAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    stopAction = fileMenu->addAction(QStringLiteral("Stop"), this, &MainWindow::onStopClicked);
    stopAction->setShortcut(QKeySequence(Qt::Key_Escape));
    // Starts disabled; setRunning switches it together with the Stop button.
    stopAction->setEnabled(false);
    fileMenu->addSeparator();
    // The flag passed on tells savePlotDialog which plot is meant: true for the upper one, false
    // for the lower one.
    saveUpperAction = fileMenu->addAction(QStringLiteral("Save upper plot..."), this, [this] { savePlotDialog(true); });
    saveLowerAction = fileMenu->addAction(QStringLiteral("Save lower plot..."), this, [this] { savePlotDialog(false); });
    saveUpperAction->setObjectName(QStringLiteral("SaveUpper1"));
    saveLowerAction->setObjectName(QStringLiteral("SaveLower1"));
    saveBarePlotsAction = fileMenu->addAction(QStringLiteral("Save bare plots"));
    saveBarePlotsAction->setObjectName(QStringLiteral("saveBarePlotsAction"));
    // The check mark is the setting itself: savePlot reads it at the moment of saving, so no slot
    // is needed.
    saveBarePlotsAction->setCheckable(true);
    saveBarePlotsAction->setStatusTip(
        QStringLiteral("Save the plots as the canvas alone, without axes, legend or the run's settings"));
    saveResultAction = fileMenu->addAction(QStringLiteral("Save result..."), this, &MainWindow::saveResultDialog);
    saveResultAction->setObjectName(QStringLiteral("saveResultAction"));
    saveResultAction->setStatusTip(
        QStringLiteral("Save each final piece of the last run with its class and degree, as CSV or JSON"));
    saveResultAction->setEnabled(false);  // until a run has ended
    fileMenu->addSeparator();
    quitAction = fileMenu->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Adding the actions to the window as well means that their shortcuts do not depend on the
    // File menu alone.
    for (QAction* a : {runAction, stopAction, saveUpperAction, saveLowerAction, quitAction}) addAction(a);

    precisionAction = mainMenu->addAction(QStringLiteral("Precision"), this, &MainWindow::onPrecisionTriggered);
    precisionAction->setObjectName(QStringLiteral("Precision1"));
    dimensionAction = mainMenu->addAction(QStringLiteral("Dimension"), this, &MainWindow::onDimensionTriggered);
    dimensionAction->setObjectName(QStringLiteral("Dimension1"));
    examplesMenu = mainMenu->addMenu(QStringLiteral("Examples"));
    examplesMenu->setObjectName(QStringLiteral("Examples1"));

    const auto& examples = worked_examples();
    // The two tables and the list of worked examples are matched by position, so a change of order
    // in one needs the same change in the others. The examples are read with at(), which throws if
    // fewer than five exist.
    QAction** actions[] = {&mfunctionAction, &ribbonAction, &testAction, &polynomeAction, &robotAction};
    const char* names[] = {"Mfunction1", "Ribbonfunction1", "test1", "Polynome1", "Robot1"};
    for (int i = 0; i < 5; ++i) {
        // The index is captured by value, because the loop variable is gone by the time the action
        // is triggered.
        QAction* action = examplesMenu->addAction(QString::fromStdString(examples.at(std::size_t(i)).caption), this,
                                                  [this, i] { applyExample(i); });
        action->setObjectName(QString::fromLatin1(names[i]));
        *actions[i] = action;
    }

    methodMenu = mainMenu->addMenu(QStringLiteral("&Method"));
    methodMenu->setObjectName(QStringLiteral("methodMenu"));
    auto* methods = new QActionGroup(this);
    // Exclusive, so checking one method unchecks the other.
    methods->setExclusive(true);
    classicMethodAction = methodMenu->addAction(QStringLiteral("Classic"));
    classicMethodAction->setObjectName(QStringLiteral("classicMethodAction"));
    classicMethodAction->setStatusTip(QStringLiteral("Degree tests in round-to-nearest interval arithmetic"));
    certifiedMethodAction = methodMenu->addAction(QStringLiteral("Certified"));
    certifiedMethodAction->setObjectName(QStringLiteral("certifiedMethodAction"));
    certifiedMethodAction->setStatusTip(
        QStringLiteral("Outward-rounded arithmetic and Newton proofs: every degree painted is proved"));
    for (QAction* a : {classicMethodAction, certifiedMethodAction}) {
        a->setCheckable(true);
        methods->addAction(a);
    }
    // The initial check marks are set before the connection below is made, so that they do not run
    // its handler.
    classicMethodAction->setChecked(settings.method == degree_method::classic);
    certifiedMethodAction->setChecked(settings.method == degree_method::certified);
    // One connection covers both directions: choosing Classic unchecks Certified, which emits
    // toggled(false) here. A run in progress is not affected, because onRunClicked handed it a
    // copy of the method.
    connect(certifiedMethodAction, &QAction::toggled, this, [this](bool certified) {
        settings.method = certified ? degree_method::certified : degree_method::classic;
        onSettingsChanged();
    });

    viewMenu = mainMenu->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    fitLowerPlotAction = viewMenu->addAction(QStringLiteral("Fit lower plot to the image of f"));
    fitLowerPlotAction->setObjectName(QStringLiteral("fitLowerPlotAction"));
    // Read by onRunClicked when a run starts, so checking it has no effect on the plots already
    // shown.
    fitLowerPlotAction->setCheckable(true);
    fitLowerPlotAction->setStatusTip(
        QStringLiteral("From the next run, the lower plot's bounds enclose f over the domain"));

    helpMenu = mainMenu->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    aboutAction = helpMenu->addAction(QStringLiteral("About Quorvane"), this, &MainWindow::onAboutTriggered);
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
}

// Run facts, progress and the Stop button are permanent widgets on the right; the message label
// takes the remaining width.
void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    runInfoLabel = new QLabel(bar);
    runInfoLabel->setObjectName(QStringLiteral("runInfoLabel"));
    runInfoLabel->setToolTip(QStringLiteral("The settings of the run the plots show"));
    progressLabel = new QLabel(bar);
    progressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    progressBar = new QProgressBar(bar);
    progressBar->setObjectName(QStringLiteral("Progress"));
    // Progress is counted in thousandths, as onProgress multiplies the fraction by 1000: 0.256
    // becomes 256.
    progressBar->setRange(0, 1000);
    progressBar->setFixedWidth(200);
    progressBar->setTextVisible(false);
    stopButton = new QPushButton(QStringLiteral("Stop"), bar);
    stopButton->setObjectName(QStringLiteral("StopButton"));
    stopButton->setToolTip(QStringLiteral("Stop the run (Esc)"));
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::onStopClicked);
    bar->addPermanentWidget(runInfoLabel);
    bar->addPermanentWidget(progressLabel);
    bar->addPermanentWidget(progressBar);
    bar->addPermanentWidget(stopButton);
    // Between runs the bar is hidden while the Stop button stays visible but disabled. setRunning
    // switches both.
    progressBar->hide();
    stopButton->setEnabled(false);
    // Messages live in a label of their own: a temporary status-bar message
    // would be wiped by the empty status tip of the next menu item hovered.
    statusLabel = new QLabel(QStringLiteral("Ready"), bar);
    statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    bar->addWidget(statusLabel, 1);
}

// Gathers the fields without judging them; check_run_inputs does that in onRunClicked. The
// functions go in as typed, while the bounds first pass through number_field_text.
run_inputs MainWindow::readInputs() const {
    run_inputs inputs;
    inputs.f1 = f1Edit->text().toStdString();
    inputs.f2 = f2Edit->text().toStdString();
    inputs.x_min = number_field_text(xMinEdit->text());
    inputs.x_max = number_field_text(xMaxEdit->text());
    inputs.y_min = number_field_text(yMinEdit->text());
    inputs.y_max = number_field_text(yMaxEdit->text());
    return inputs;
}

// Reads the current fields and settings, not the run_ copies. In two dimensions the texts are
// joined, as in "x*cos(x) ; 0"; otherwise F2 is left out.
QString MainWindow::functionTitle() const {
    if (settings.dimension == 2) return f1Edit->text() + QStringLiteral(" ; ") + f2Edit->text();
    return f1Edit->text();
}

// Works in four stages: check the input, clear the old run, prepare the new one on this thread,
// and queue the paving on the worker. A refusal in the first stage returns before the plots or
// `state` are touched, so the previous run stays on screen and can still be saved.
void MainWindow::onRunClicked() {
    // No second run at once, and none once the window has closed its worker.
    if (running_ || !worker_thread_.isRunning()) return;
    const run_inputs inputs = readInputs();
    if (const auto error = check_run_inputs(settings, inputs)) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the run cannot start"),
                     QString::fromStdString(error->message));
        return;
    }
    // Stays empty when the box is unchecked, which lets the generator continue from where it
    // stands and is later stored as run_fixed_seed_.
    std::optional<quint32> fixed_seed;
    if (sameSeedCheck->isChecked()) {
        bool ok = false;
        const qulonglong seed = seedEdit->text().trimmed().toULongLong(&ok);
        // The text is read as 64 bits and then compared with the 32-bit limit, so 4294967296 is
        // refused instead of wrapping to 0. Empty text or a minus sign makes the conversion itself
        // fail.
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
    // Both records are emptied before prepare_run, because what it paints arrives through
    // WindowObserver::painted and has to stay in the new record.
    lowerPlot->clearRecord();
    // From here on, each way out has to unfreeze the plots: `abandon` does it if the preparation
    // fails, onFinished does it after a run.
    upperPlot->setFrozen(true);
    lowerPlot->setFrozen(true);

    // What the last run left in these tables must not mix with the new run: onFinished counts the
    // black boxes, and the readout evaluates the expression table.
    state.black_boxes.clear();
    state.expression_table.clear();
    // The last run's result no longer matches the state from here on.
    saveResultAction->setEnabled(false);
    WindowObserver observer(*this);
    const run_targets targets{upperPlot, lowerPlot, "."};
    // Declared outside the try block, because fitLowerPlot and the worker need it after the
    // preparation.
    box domain;
    // Drops floating-point faults left by earlier work, so that they are not taken for faults of
    // this preparation.
    clear_fp_faults();
    // Undoes the freeze when the preparation fails. Nothing else has to be reset, as
    // setRunning(true) has not been called yet, and saving the result stays disabled.
    auto abandon = [this](const QString& title, const QString& text) {
        upperPlot->setFrozen(false);
        lowerPlot->setFrozen(false);
        show_message(this, QMessageBox::Critical, title, text);
    };
    try {
        domain = prepare_run(state, settings, inputs, targets, observer);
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
    // Emptied after the preparation and before the observer's warnings are shown, so the list
    // holds the warnings of this run alone.
    run_warnings_.clear();
    statusLabel->clear();
    // Needs the domain and the expression table from prepare_run, and must come before the next
    // loop because it may add a warning of its own.
    if (fitLowerPlotAction->isChecked()) fitLowerPlot(domain, observer);
    for (const QString& text : observer.warnings) showWarning(text);

    // A fixed seed is set after the preparation and directly before the paving, so the paving
    // starts from it whatever the generator did before.
    if (fixed_seed) state.generator.seed(*fixed_seed);
    // Read before the worker draws any number, so this is the seed the run starts from, also when
    // the generator simply runs on.
    run_seed_ = generator_seed(state.generator);
    run_fixed_seed_ = fixed_seed;
    // From here to run_degree_method_ the facts of this run are copied or reset. The fields and
    // settings may be edited while it runs, so the hint, the readout and saved files look at these
    // copies.
    run_stopped_ = false;
    run_fault_.reset();
    lower_markers_ = false;
    // A nonzero value also marks that a run exists: the stale hint and the degree in the readout
    // depend on it.
    run_dimension_ = settings.dimension;
    run_f1_ = f1Edit->text();
    run_f2_ = f2Edit->text();
    last_run_completed_ = false;
    last_report_ = run_progress_report{};
    // The copies of the function texts now equal the fields, so this hides the hint.
    updateStaleHint();
    // Comes after fitLowerPlot, which may have replaced the lower plot's ranges.
    showAxes();
    run_degree_method_ = settings.method;
    runInfoLabel->setText(QStringLiteral("Run: %1, precision %2, seed %3, %4 method")
                              .arg(dimension_text(settings.dimension), number_text(settings.precision))
                              .arg(run_seed_)
                              .arg(method_text(run_degree_method_)));
    readoutValueLabel->clear();

    setWindowTitle(window_caption + QStringLiteral(" \u2014 ") + functionTitle());
    setRunning(true);
    run_clock_.start();
    // A stop request left from an earlier run would otherwise still stand when this one begins.
    worker_->clearStopRequest();
    // Copied into locals so that the lambda below captures values. The worker thread then does not
    // read `settings`, which this thread may change during the run.
    const int dimension = settings.dimension;
    const double precision = settings.precision;
    const degree_method method = settings.method;
    // Queued on the worker, so pave runs on the worker's thread and this function returns at once.
    // The run reports back through the signals connected in the constructor and ends in
    // onFinished.
    QMetaObject::invokeMethod(
        worker_,
        [worker = worker_, dimension, precision, domain, method] { worker->pave(dimension, precision, domain, method); },
        Qt::QueuedConnection);
}

// Replaces the lower plot's usual bounds by an enclosure of f over the domain. If none can be
// found, the bounds stay as they are, the reason is added to the observer's warnings and the run
// goes on.
void MainWindow::fitLowerPlot(const box& domain, WindowObserver& observer) {
    std::optional<box> bounds;
    QString why;
    try {
        // The interval is given its smaller end first, whichever way round the settings hold the
        // two: 3 and -3 become [-3, 3].
        const interval y(std::min(settings.upper_y_min, settings.upper_y_max),
                         std::max(settings.upper_y_min, settings.upper_y_max));
        bounds = image_bounds(state.expression_table, settings.dimension, domain, y);
        if (!bounds) why = QStringLiteral("the enclosure of f over the domain is not bounded");
    } catch (const floating_point_fault& fault) {
        why = QStringLiteral("floating-point fault (%1) while enclosing f").arg(QString::fromUtf8(fault.what()));
    }
    // Runs on success and on failure alike, so that a fault raised while enclosing f is not blamed
    // on the paving that follows.
    clear_fp_faults();
    if (!bounds) {
        observer.warnings << QStringLiteral("Fit lower plot: %1; the lower plot keeps its usual bounds").arg(why);
        return;
    }
    // Component 1 of the box is the horizontal range and component 2 the vertical one. The
    // settings, the captions and the ranges in `state` are changed together, because labels, axes
    // and painting each read a different one of them.
    settings.lower_x_min = quorvane::lower((*bounds)[1]);
    settings.lower_x_max = quorvane::upper((*bounds)[1]);
    settings.lower_y_min = quorvane::lower((*bounds)[2]);
    settings.lower_y_max = quorvane::upper((*bounds)[2]);
    observer.lower_plot_bounds(lower_plot_captions_of(settings));
    state.lower_plot.x_range = (*bounds)[1];
    state.lower_plot.y_range = (*bounds)[2];
    // The record still holds what was painted for the old bounds. It is emptied, and the new area
    // is then painted white through the observer, which records it as the first entry.
    lowerPlot->clearRecord();
    paint(state, plot_id::lower, *bounds, white, observer);
}

// Uses the dimension of the shown run, not the one chosen for the next. In two dimensions the
// upper plot is x against y and the lower one f1 against f2; in one, the upper plot has just an x
// range and the lower one shows f(x) against x.
void MainWindow::showAxes() {
    const bool two = run_dimension_ == 2;
    upperPanel->setRanges(state.upper_plot.x_range,
                          two ? std::optional<interval>(state.upper_plot.y_range) : std::nullopt);
    upperPanel->setAxisNames(QStringLiteral("x"), two ? QStringLiteral("y") : QString());
    lowerPanel->setRanges(state.lower_plot.x_range, state.lower_plot.y_range);
    lowerPanel->setAxisNames(two ? QStringLiteral("f1") : QStringLiteral("x"),
                             two ? QStringLiteral("f2") : QStringLiteral("f(x)"));
}

// Keeps the flag and the controls that depend on it in step; onRunClicked, onProgress and the save
// functions test the flag. The progress text is set here at the start, but clearing it is left to
// onFinished.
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
    // Stored before the test below, because onFinished takes the number of pieces done from the
    // last report. The bar value is the fraction in thousandths: 0.25 gives 250.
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

// Ends a run however it went: releases the controls and plots, settles what may be saved, and
// writes one status line for the outcome. The outcome arrives as an int and is cast back to
// run_outcome.
void MainWindow::onFinished(int outcome, const QString& message) {
    setRunning(false);
    upperPlot->setFrozen(false);
    lowerPlot->setFrozen(false);
    // The clock was started in onRunClicked, so the time covers the paving and not the
    // preparation. If it was not started, 0 is shown.
    const double seconds = run_clock_.isValid() ? run_clock_.elapsed() / 1000.0 : 0.0;
    const QString time = QStringLiteral("%1 s").arg(QLocale().toString(seconds, 'f', 1));
    progressLabel->clear();
    // A budget stop has its own message: it is not repeated among the warnings.
    if (static_cast<run_outcome>(outcome) == run_outcome::budget_reached) run_warnings_.removeAll(message);
    const QString warnings = run_warnings_.isEmpty()
                                 ? QString()
                                 : QStringLiteral(". Warning: ") + run_warnings_.join(QStringLiteral("; "));
    // Pieces that bisection could not cut are painted black like undecided ones.
    const std::size_t unsplittable = state.unsplittable_boxes.size();
    // Ends with a comma and a space so that more text can follow: for 3 pieces it is "3
    // unsplittable pieces (painted black), ". The budget message puts it last and chops those two
    // characters off.
    const QString unsplittable_text =
        unsplittable == 0 ? QString()
                          : QStringLiteral("%1 unsplittable %2 (painted black), ")
                                .arg(count_text(unsplittable),
                                     unsplittable == 1 ? QStringLiteral("piece") : QStringLiteral("pieces"));
    const run_progress_report& r = last_report_;
    const auto ended = static_cast<run_outcome>(outcome);
    // Both a user's stop and a reached budget count as stopped in the context of saved files.
    run_stopped_ = ended == run_outcome::stopped || ended == run_outcome::budget_reached;
    // Kept for runContext, so that a result saved after a fault carries its text. onRunClicked
    // resets it for the next run.
    if (ended == run_outcome::fault) run_fault_ = message.toStdString();
    // A run that failed may not have started its result.
    saveResultAction->setEnabled(ended != run_outcome::error && state.result.started());
    switch (ended) {
    case run_outcome::completed:
        // Lets the readout call a blank piece "degree 0". After any other ending, blank may also
        // mean that the paving did not get there.
        last_run_completed_ = true;
        statusLabel->setText(QStringLiteral("Run finished: %1 small boxes, %2 black, %3%4")
                                 .arg(state.small_boxes.size())
                                 .arg(state.black_boxes.size())
                                 .arg(unsplittable_text, time) +
                             warnings);
        break;
    case run_outcome::budget_reached:
        // `message` comes from the worker and was removed from the warnings above, so it appears
        // once in this line.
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
                                count_text(state.small_boxes.size()));
        // During the check phase, small_boxes in the report counts the boxes checked so far, as in
        // onProgress, whereas the number found comes from `state`.
        if (r.checking) done += QStringLiteral(", %1 of them checked").arg(count_text(r.small_boxes));
        statusLabel->setText(done + QStringLiteral(", ") + unsplittable_text + time + warnings);
        break;
    }
    case run_outcome::fault:
        statusLabel->setText(QStringLiteral("Run abandoned: floating-point fault (%1)").arg(message));
        // A fault is reported in the status line and also in a message box. The result may still
        // be saved afterwards if it had been started, unlike after an error.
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
    // The run has moved the generator on, so without a fixed seed the field has to show the new
    // starting point.
    updateSeedField();
    // Emitted last, so that a receiver finds the controls, the status line and the run's facts
    // already updated.
    emit runFinished();
}

void MainWindow::showWarning(const QString& text) {
    // Warnings add up over a run. They come from the preparation and from the worker, and
    // onFinished repeats the joined list in most of its status lines.
    run_warnings_ << text;
    statusLabel->setText(QStringLiteral("Warning: ") + run_warnings_.join(QStringLiteral("; ")));
}

// This just asks for a stop. The window stays in its running state until the worker's finished
// signal reaches onFinished.
void MainWindow::onStopClicked() {
    if (running_) {
        // Called directly from the window thread: a queued call would wait until pave had
        // returned. requestStop therefore has to be callable while the worker is busy.
        worker_->requestStop();
        progressLabel->setText(QStringLiteral("Stopping..."));
    }
}

// The order matters: the stop request makes pave return early, quit then ends the thread's event
// loop, and wait blocks until the thread is gone. Without the request, the wait would last for the
// rest of the paving. A second call finds the thread ended and does nothing.
void MainWindow::stopAndJoin() {
    if (!worker_thread_.isRunning()) return;
    if (worker_) worker_->requestStop();
    worker_thread_.quit();
    worker_thread_.wait();
}

// Joins the thread before the window closes. It is not started again, so onRunClicked refuses
// further runs from then on.
void MainWindow::closeEvent(QCloseEvent* event) {
    stopAndJoin();
    QMainWindow::closeEvent(event);
}

void MainWindow::onClearClicked() {
    // Without a surface there is nothing to blank, so the button has no effect.
    if (!state.lower_plot.surface) return;
    clear_fp_faults();
    try {
        clear_plot(state.lower_plot);
        // The blank is what a repaint at another size starts from.
        lowerPlot->clearRecord();
        lowerPlot->record(make_box(state.lower_plot.x_range, state.lower_plot.y_range), white);
        // The markers went with the old picture, so a figure of the lower plot must no longer be
        // told that it contains them.
        lower_markers_ = false;
    } catch (const floating_point_fault& fault) {
        statusLabel->setText(QStringLiteral("clear: floating-point fault (%1)").arg(QString::fromUtf8(fault.what())));
    }
}

// Shows the point under the mouse, the value of f there and the degree of the piece that holds it,
// and may mark the image of the point in the lower plot. A floating-point fault while evaluating f
// costs the value and the degree, but the coordinates are still shown.
void MainWindow::onUpperPlotMouseMoved(Qt::KeyboardModifiers, int x, int y) {
    // Shared by the normal path and the fault handler. It reads the point from `settings`, so it
    // is called after mouse_readout has worked on them.
    auto show_coordinates = [this] {
        readoutXLabel->setText(QStringLiteral("x = ") + number_text(settings.mouse_x));
        readoutYLabel->setText(QStringLiteral("y = ") + number_text(settings.mouse_y));
        // In one dimension the upper plot has no y of its own.
        readoutYLabel->setVisible(settings.dimension == 2);
    };
    try {
        const readout_result result =
            mouse_readout(settings, state.expression_table, x, y, upperPlot->client_width(), upperPlot->client_height());
        show_coordinates();
        // The marker is both drawn on the surface and recorded, so that it is still there after a
        // repaint from the record. The flag tells lower_plot_figure that markers are present.
        if (result.marker) {
            draw_box(state.lower_plot, *result.marker, blue, blue, fill_style::solid);
            lowerPlot->record(*result.marker, blue);
            lower_markers_ = true;
        }
        // Two values mean a function of the plane, one value a function of x. With neither, the
        // line consists of the degree alone, or stays empty.
        QString value;
        if (result.value1 && result.value2)
            value = QStringLiteral("f(x, y) = (%1, %2)").arg(number_text(*result.value1), number_text(*result.value2));
        else if (result.value1)
            value = QStringLiteral("f(x) = %1").arg(number_text(*result.value1));
        if (run_dimension_ != 0) {
            // In one dimension the pieces are looked up at 0.0 on the second axis, since mouse_y
            // has no meaning there.
            const auto piece = upperPlot->pieceAt(settings.mouse_x, run_dimension_ == 2 ? settings.mouse_y : 0.0);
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
                    // Blank covers two cases: after a completed run it stands for degree 0, while
                    // during a run or after an early end it may be an area the paving has not
                    // reached.
                    degree = last_run_completed_ ? QStringLiteral("degree 0") : QStringLiteral("not reached yet");
                    break;
                }
            }
            // Joins the two parts when both exist, for example "f(x) = 0.5,  degree 1"; otherwise
            // the degree stands alone.
            if (!degree.isEmpty()) value = value.isEmpty() ? degree : value + QStringLiteral(",  ") + degree;
        }
        readoutValueLabel->setText(value);
    } catch (const floating_point_fault& fault) {
        show_coordinates();
        // The old value belongs to another point and would mislead beside the new coordinates.
        readoutValueLabel->clear();
        statusLabel->setText(QStringLiteral("Readout: floating-point fault (%1) at x = %2, y = %3")
                                 .arg(QString::fromUtf8(fault.what()), number_text(settings.mouse_x),
                                      number_text(settings.mouse_y)));
    }
}

void MainWindow::updateStaleHint() {
    // Before the first run there is nothing that could be out of date. F2 counts only if the shown
    // run was two-dimensional, so editing it after a one-dimensional run leaves the hint hidden.
    // Typing the old text back hides the hint again.
    const bool stale = run_dimension_ != 0 &&
                       (f1Edit->text() != run_f1_ || (run_dimension_ == 2 && f2Edit->text() != run_f2_));
    if (stale)
        staleHintLabel->setText(
            QStringLiteral("The function was edited: this plot and the readout still show the last run's. "
                           "Press SIVIA to update them."));
    staleHintLabel->setVisible(stale);
}

void MainWindow::updateSeedField() {
    const bool fixed = sameSeedCheck->isChecked();
    // Checking the box keeps the number already in the field, which is where the generator stands,
    // so the next run starts there and later ones repeat it. Unchecking it replaces the typed
    // number with the generator's own.
    seedEdit->setReadOnly(!fixed);
    seedEdit->setEnabled(fixed);
    // When the generator runs on, the field shows where the next run starts.
    if (!fixed) seedEdit->setText(QString::number(generator_seed(state.generator)));
}

// Describes the next run, while runInfoLabel in the status bar describes the one on screen. It has
// to be called after a change to the dimension, the method or the precision, as no signal watches
// `settings`.
void MainWindow::onSettingsChanged() {
    settingsLabel->setText(QStringLiteral("Next run: %1, %2 method, precision %3")
                               .arg(dimension_text(settings.dimension), method_text(settings.method),
                                    number_text(settings.precision)));
}

void MainWindow::onPrecisionTriggered() {
    // A new dialog is made for each request and deletes itself on closing; latestDialog_ remembers
    // the newest one. onDimensionTriggered does the same with the other form.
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

// Loads an example into the settings and the fields but does not start a run. The index is a
// position in worked_examples(), and at() throws if it is out of range.
void MainWindow::applyExample(int index) {
    const worked_example& example = worked_examples().at(static_cast<std::size_t>(index));
    run_inputs inputs;
    // Fills the settings and a fresh run_inputs. The field updates below take their texts from the
    // latter.
    quorvane::apply_example(example, settings, inputs);
    // Every example runs at its own precision: those without one of their own
    // at the precision the program starts with.
    if (!example.precision) settings.precision = run_settings{}.precision;
    // Bounds given as numbers are shown through the number-to-text conversion,
    // with the locale's separator; the others are set as the texts they are.
    // Only the robot's y bounds are numbers.
    const bool bounds_y_as_numbers = example.cli_name == "robot";
    // A bound that does not parse as a number, such as an expression, is shown unchanged. "-3.5"
    // is shown as "-3,5" where the locale uses a decimal comma.
    auto as_number = [](const std::string& text) {
        const auto v = parse_number(text);
        return v ? number_text(*v) : QString::fromStdString(text);
    };
    f1Edit->setText(QString::fromStdString(inputs.f1));
    f2Edit->setText(QString::fromStdString(inputs.f2));
    xMinEdit->setText(as_number(inputs.x_min));
    xMaxEdit->setText(as_number(inputs.x_max));
    yMinEdit->setText(bounds_y_as_numbers ? as_number(inputs.y_min) : QString::fromStdString(inputs.y_min));
    yMaxEdit->setText(bounds_y_as_numbers ? as_number(inputs.y_max) : QString::fromStdString(inputs.y_max));
    // The settings were changed directly above, so the settings line has to be refreshed by hand.
    onSettingsChanged();
    statusLabel->setText(QStringLiteral("Example \"%1\": dimension %2 (%3), precision %4. Press SIVIA to run it.")
                             .arg(QString::fromStdString(example.caption))
                             .arg(settings.dimension)
                             .arg(dimension_text(settings.dimension), number_text(settings.precision)));
}

// Puts the program version and the version string reported by the Qt library into a rich-text
// message.
void MainWindow::onAboutTriggered() {
    QMessageBox* box = show_message(
        this, QMessageBox::Information, QStringLiteral("About Quorvane"),
        QStringLiteral("<p><b>Quorvane %1</b></p>"
                       "<p>Studies whether a real function is injective over a box: it paves the domain by "
                       "bisection and paints each piece by its injectivity degree, certified by interval "
                       "Newton tests.</p><p>Built with Qt %2.</p>")
            .arg(QStringLiteral(QUORVANE_VERSION), QString::fromLatin1(qVersion())));
    box->setObjectName(QStringLiteral("aboutBox"));
}

// Reached directly through WindowObserver on the window thread and by a queued signal from the
// worker. The captions come with "." as separator and are converted here.
void MainWindow::showLowerPlotBounds(const quorvane::lower_plot_captions& captions) {
    lowerXMinLabel->setText(localised(captions.x_min));
    lowerXMaxLabel->setText(localised(captions.x_max));
    lowerYMinLabel->setText(localised(captions.y_min));
    lowerYMaxLabel->setText(localised(captions.y_max));
}

// Collects what the saved files say about the run. It uses the run_ copies, so choosing another
// method or seed after the run does not change how that run is described.
result_context MainWindow::runContext() const {
    result_context context;
    context.seed = run_fixed_seed_;
    context.method = method_text(run_degree_method_).toStdString();
    context.stopped = run_stopped_;
    context.fault = run_fault_;
    return context;
}

// Returns an empty string on success and otherwise the reason, which savePlotDialog shows. A bare
// plot is saved without looking at the run, so that also works while one is in progress; a figure
// needs a run that has ended.
QString MainWindow::savePlot(bool upper, const QString& file_name) const {
    PlotWidget* plot = upper ? upperPlot : lowerPlot;
    if (saveBarePlotsAction->isChecked()) return plot->save(file_name);
    // The figure reads the run's result, which a run in progress is changing.
    if (running_)
        return QStringLiteral("a figure is saved once the run has ended (with File \u2192 Save bare plots "
                              "checked, the plot is saved as it stands)");
    // As for the result: a run that failed, or one being prepared, leaves nothing to frame.
    if (!state.result.started() || !saveResultAction->isEnabled())
        return QStringLiteral("there is no finished run to make a figure of (with File \u2192 Save bare plots "
                              "checked, the plot is saved as it stands)");
    // `lower_markers_` is passed for the lower plot alone, since mouse markers are drawn there and
    // not in the upper one.
    const result_context context = runContext();
    const figure_info figure =
        upper ? upper_plot_figure(state, context) : lower_plot_figure(state, context, lower_markers_);
    return plot->saveFigure(file_name, figure);
}

// Returns an empty string on success and otherwise the reason, like savePlot. The running test
// comes first because the worker is still changing the result.
QString MainWindow::saveResult(const QString& file_name) const {
    if (running_) return QStringLiteral("a run is in progress: its result is saved once it has ended");
    // The action's enabled state doubles as the record of a usable result: onRunClicked disables
    // it and onFinished enables it again, except after an error. `started()` alone could still
    // refer to an earlier run.
    if (!state.result.started() || !saveResultAction->isEnabled())
        return QStringLiteral("no run has ended yet: there is no result to save");
    std::string error;
    if (!write_result_file(state, runContext(), std::filesystem::path(file_name.toStdString()), error))
        return QString::fromStdString(error);
    return {};
}

// Opens the dialog and returns at once; the saving happens in the handler of fileSelected. The
// dialog deletes itself when closed, so cancelling needs no code.
void MainWindow::saveResultDialog() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Save result"), last_folder_,
                                   QStringLiteral("CSV table (*.csv);;JSON document (*.json)"));
    dialog->setObjectName(QStringLiteral("saveResultDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->selectFile(QStringLiteral("result.csv"));
    // The name is taken by value because a suffix may be added to it. With `this` as context, the
    // connection ends with the window.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](QString file_name) {
        if (file_name.isEmpty()) return;
        // A name without a suffix gets one from the chosen filter: "run1" becomes "run1.json"
        // under the JSON filter and "run1.csv" otherwise. A suffix that was typed is kept,
        // whichever filter is selected.
        if (QFileInfo(file_name).suffix().isEmpty())
            file_name += dialog->selectedNameFilter().contains(QStringLiteral("json")) ? QStringLiteral(".json")
                                                                                       : QStringLiteral(".csv");
        // Remembered even if the save below fails, and shared with savePlotDialog, so the next
        // dialog of either kind opens in this folder.
        last_folder_ = QFileInfo(file_name).absolutePath();
        const QString error = saveResult(file_name);
        if (error.isEmpty())
            statusLabel->setText(QStringLiteral("Saved %1").arg(file_name));
        else
            show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the result was not saved"),
                         QStringLiteral("%1: %2").arg(file_name, error));
    });
    dialog->open();
}

void MainWindow::savePlotDialog(bool upper) {
    // Not the platform's dialog: this one opens without blocking the window
    // (a run keeps painting) and starts in the folder saved to last.
    auto* dialog = new QFileDialog(this, upper ? QStringLiteral("Save upper plot") : QStringLiteral("Save lower plot"),
                                   last_folder_, QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
    dialog->setObjectName(QStringLiteral("savePlotDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->selectFile(upper ? QStringLiteral("upper.png") : QStringLiteral("lower.png"));
    // The plot is fixed when the dialog opens, but its content is taken when a file is chosen, so
    // a bare plot saved during a run shows the state at that moment.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog, upper](QString file_name) {
        if (file_name.isEmpty()) return;
        // Same rule as for results: "plot1" becomes "plot1.svg" under the SVG filter and
        // "plot1.png" otherwise.
        if (QFileInfo(file_name).suffix().isEmpty())
            file_name += dialog->selectedNameFilter().contains(QStringLiteral("svg")) ? QStringLiteral(".svg")
                                                                                      : QStringLiteral(".png");
        last_folder_ = QFileInfo(file_name).absolutePath();
        // The checks in savePlot run after the choice of a file, so a refusal, for instance
        // because a run is still going, appears as a message box and not as a disabled menu entry.
        const QString error = savePlot(upper, file_name);
        if (error.isEmpty())
            statusLabel->setText(QStringLiteral("Saved %1").arg(file_name));
        else
            show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the plot was not saved"),
                         QStringLiteral("%1: %2").arg(file_name, error));
    });
    dialog->open();
}

PrecisionDialog* MainWindow::latestDialog() const { return latestDialog_; }

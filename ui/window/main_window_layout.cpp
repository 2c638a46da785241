// The window's widgets, menus and status bar, and how they connect.

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/examples.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/legend_widget.h"
#include "ui/widgets/plot_panel.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"

using namespace quorvane;

namespace {

// The parent owns the label and deletes it. A font set on the label itself wins over the one it
// would inherit from the client area.
QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    return label;
}

// A line whose text may be cut (with "…") where it is too long for its place.
QLabel* make_elided_label(QWidget* parent, const char* name, const QFont& font) {
    // Handed out as a plain QLabel, so that callers can keep it in the same members and loops as
    // the other labels. It starts without text.
    auto* label = new ElidedLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    return label;
}

// Only a lower limit is set on the width, so the layout may still widen the field, as it does for
// the two formulas.
QLineEdit* make_edit(QWidget* parent, const char* name, int min_width, const QFont& font) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(font);
    edit->setMinimumWidth(min_width);
    return edit;
}

// Takes no font: the button uses the one inherited from its parent. A long text can still make it
// larger than the minimum.
QPushButton* make_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumSize(75, 25);
    return button;
}

}  // namespace

// Must run before buildMenus, which hangs the navigation actions on upperPlot. The signals are
// connected at the very end, so that nothing done to the widgets while they are set up calls a
// slot.
void MainWindow::buildControls() {
    clientArea = new QWidget(this);
    clientArea->setObjectName(QStringLiteral("ClientArea"));
    clientArea->setFont(ms_sans_serif(11));
    // palette() hands out a read-only reference, so the colour is changed in a copy and the copy
    // set back. The background becomes the platform's highlight colour, which is why many of the
    // labels below get white text.
    QPalette background = clientArea->palette();
    background.setColor(QPalette::Window, background.color(QPalette::Highlight));
    clientArea->setPalette(background);
    // A plain child widget does not paint its palette's background unless told to; without this
    // the colour set above would not show.
    clientArea->setAutoFillBackground(true);
    // The window takes ownership of the central widget, and through it of every control built
    // below.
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
    settingsLabel = make_elided_label(inputGroup, "settingsLabel", f13);
    // Its text grows with a zoom's note: it must not widen the window.
    settingsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The Ignored policy discards the width the text asks for, so this minimum is what keeps the
    // label from being squeezed away.
    settingsLabel->setMinimumWidth(200);
    sameSeedCheck = new QCheckBox(QStringLiteral("Same seed every run:"), inputGroup);
    sameSeedCheck->setObjectName(QStringLiteral("sameSeedCheck"));
    sameSeedCheck->setFont(f13);
    sameSeedCheck->setToolTip(QStringLiteral(
        "Off: each run continues the split-ratio generator where the last one left it.\n"
        "On: every run starts from the seed typed here, so it paints the same paving again."));
    seedEdit = make_edit(inputGroup, "seedEdit", 90, f13);
    // Copied once: a later change of the check box's tooltip would not reach the field.
    seedEdit->setToolTip(sameSeedCheck->toolTip());

    // A layout constructed on a widget installs itself there. The six columns hold caption,
    // formula, button, bounds caption, minimum and maximum; F1 shares its row with the bounds of
    // x, and F2 with those of y.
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
    // The stretch gives the label all the width that the check box and the seed field leave over.
    settings_row->addWidget(settingsLabel, 1);
    settings_row->addWidget(sameSeedCheck);
    settings_row->addWidget(seedEdit);
    // Spans all six columns as a row of its own, so that the long settings text does not set the
    // width of any column above it.
    inputs->addLayout(settings_row, 2, 0, 1, 6);
    // Extra width goes to the formulas, while the buttons and bounds keep their size.
    inputs->setColumnStretch(1, 1);

    // The caption block of the form, and the mouse readout.
    struct caption_line {
        // The address of a member of the window, so that the loop below can create the label and
        // store it in one go. A new line of the form needs a row in the table, a member for its
        // label and a place in the layout further down.
        QLabel** label;
        const char* name;
        const char* text;
        QColor colour;
    };
    // Each line is written in the colour it speaks of, so text and colour of a row change
    // together. The texts go through fromLatin1 and so must hold nothing outside Latin-1.
    const caption_line caption_lines[] = {
        {&legendLightGreyLabel, "Label3", "-From light grey", QColor(192, 192, 192)},
        {&legendDarkGreyLabel, "Label11", "to dark grey", QColor(128, 128, 128)},
        {&legendGreyMeaningLabel, "Label13", "the injectivity function increases", QColor(128, 128, 128)},
        {&legendBlackLabel, "Label10", "-In Black, the injectivity function could not ", QColor(0, 0, 0)},
        {&legendBlackMoreLabel, "Label12", "be enclose (undeterminate domain)", QColor(0, 0, 0)},
        {&legendWhiteLabel, "Label16", "-In White, the injectivity function is encosed", QColor(255, 255, 255)},
    };
    for (const caption_line& l : caption_lines) {
        QLabel* label = make_label(area, l.name, QString::fromLatin1(l.text), bold16);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, l.colour);
        label->setPalette(p);
        *l.label = label;
    }
    // The readout: three lines of a fixed height, so that hovering never moves
    // the plots; a line too long for its place is cut, and whole in its tooltip.
    readoutBox = new QWidget(area);
    readoutBox->setObjectName(QStringLiteral("readoutBox"));
    // A parent of its own keeps the readout one block, which is placed in the legend column and
    // fixed in height as a whole.
    readoutXLabel = make_elided_label(readoutBox, "Label1", f16);
    readoutYLabel = make_elided_label(readoutBox, "Label2", f16);
    readoutValueLabel = make_elided_label(readoutBox, "readoutValueLabel", f16);
    readoutPieceLabel = make_elided_label(readoutBox, "readoutPieceLabel", f16);
    // Lines of the readout: the point, f there, the piece there.
    constexpr int readout_lines = 3;
    // Measured from the font, so that it follows the platform's metrics: a font 19 pixels high
    // gives lines of 21 and a box of 63.
    const int readout_line = QFontMetrics(f16).height() + 2;
    // Four labels for three lines, since x and y share the first one.
    for (QLabel* label : {readoutXLabel, readoutYLabel, readoutValueLabel, readoutPieceLabel}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
        label->setFixedHeight(readout_line);
        // Ignored across, so that a long value never asks for a wider window; Fixed in height, so
        // that no text changes the line.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        label->setMinimumWidth(80);
    }
    readoutPieceLabel->setToolTip(QStringLiteral("The class and the degree of the piece under the mouse"));
    auto* readout_layout = new QVBoxLayout(readoutBox);
    readout_layout->setContentsMargins(0, 0, 0, 0);
    readout_layout->setSpacing(0);
    auto* readout_point = new QHBoxLayout;
    readout_point->setSpacing(16);
    // Equal stretches split the line in halves, so the place of y does not shift with the length
    // of x.
    readout_point->addWidget(readoutXLabel, 1);
    readout_point->addWidget(readoutYLabel, 1);
    readout_layout->addLayout(readout_point);
    readout_layout->addWidget(readoutValueLabel);
    readout_layout->addWidget(readoutPieceLabel);
    // The product is right only while the layout's margins and spacing are zero. Another line in
    // the box needs readout_lines raised as well, or the lines would be squeezed together.
    readoutBox->setFixedHeight(readout_lines * readout_line);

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
    // Set in by 24 pixels, as this line and the fourth one continue the sentence begun above them.
    legendGreyMeaningLabel->setIndent(24);
    legendBlackMoreLabel->setIndent(24);
    legend_box->addSpacing(4);
    legend_box->addWidget(readoutBox);
    // Takes up the spare height, so that the lines stay together at the top when the input group
    // is the taller side.
    legend_box->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    // Spare width is shared 3 to 2 between the inputs and the legend column: of 1000 pixels, 600
    // and 400, as far as the minimum widths allow.
    top->addWidget(inputGroup, 3);
    top->addLayout(legend_box, 2);

    // The plots.
    upperPanel = new PlotPanel(area);
    upperPanel->setObjectName(QStringLiteral("upperPanel"));
    // The panel makes and holds its plot widget. The window keeps a pointer to each: the panel for
    // the layout, the plot for drawing and for its signals.
    upperPlot = upperPanel->plot();
    upperPlot->setObjectName(QStringLiteral("PaintBox1"));
    // Passes the address of the frame in state_, not a copy. The lower plot gets its own in the
    // same way, and drawImageMap later changes the ranges there without calling setFrame again.
    upperPlot->setFrame(&state_.upper_plot);
    lowerPanel = new PlotPanel(area);
    lowerPanel->setObjectName(QStringLiteral("lowerPanel"));
    lowerPlot = lowerPanel->plot();
    lowerPlot->setObjectName(QStringLiteral("PaintBox2"));
    lowerPlot->setFrame(&state_.lower_plot);

    // The lower plot's bounds, and the hint that it shows an earlier function.
    auto caption = [&](const QString& text) {
        QLabel* label = make_label(area, "", text, f13);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(p);
        return label;
    };
    // The four bounds start empty; drawImageMap and restoreRunLowerBounds fill them in the order x
    // min, x max, y min, y max.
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
    // A style sheet gives the hint its own background and black text, unlike the white captions it
    // shares the line with.
    staleHintLabel->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3b0; color: black; padding: 1px 6px; border-radius: 3px; }"));
    staleHintLabel->hide();
    // A line of fixed height: the note coming and going does not move the plots.
    auto* lower_line_box = new QWidget(area);
    // The 6 pixels beyond the font's height leave room for the hint's padding, one pixel above and
    // one below the text.
    lower_line_box->setFixedHeight(QFontMetrics(f13).height() + 6);
    auto* lower_line = new QHBoxLayout(lower_line_box);
    lower_line->setContentsMargins(0, 0, 0, 0);
    lower_line->setSpacing(4);
    // The captions and bounds are added in reading order, to make one sentence: x from one bound
    // to another; y from one bound to another.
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
    // Keeps the sentence packed to the left instead of spreading its words over the whole width.
    lower_line->addStretch(1);

    // The legend of both plots, beside them.
    legend = new LegendWidget(area);
    legend->setObjectName(QStringLiteral("legendWidget"));
    legend->setNote(QStringLiteral("On the upper plot: drag a rectangle to run on it; Shift+drag or middle drag to "
                                   "move the domain; Ctrl+wheel to zoom; right click for Back (Alt+\u2190), "
                                   "Forward (Alt+\u2192) and Home."));

    auto* plots = new QVBoxLayout;
    plots->setSpacing(4);
    // The numbers are stretch factors, not pixels: of 1124 pixels to share, the upper plot gets
    // 626 and the lower one 498. The line between them has a fixed height and takes no share.
    plots->addWidget(upperPanel, 313);
    plots->addWidget(lower_line_box);
    plots->addWidget(lowerPanel, 249);
    auto* plots_and_legend = new QHBoxLayout;
    plots_and_legend->setSpacing(4);
    // The plots take all the spare width; the legend, added without a stretch, keeps to what it
    // asks for.
    plots_and_legend->addLayout(plots, 1);
    plots_and_legend->addWidget(legend);

    // Installed on the client area itself, so the layouts added to it belong to that widget as
    // well.
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(4);
    column->addLayout(top);
    column->addLayout(plots_and_legend, 1);

    // Each call puts its second widget right after its first, so the calls must run along the
    // chain. The order goes down the formulas and the buttons first, then through the bounds of x
    // and y to the seed, and not row by row as the grid would suggest.
    setTabOrder(f1Edit, f2Edit);
    setTabOrder(f2Edit, runButton);
    setTabOrder(runButton, clearButton);
    setTabOrder(clearButton, xMinEdit);
    setTabOrder(xMinEdit, xMaxEdit);
    setTabOrder(xMaxEdit, yMinEdit);
    setTabOrder(yMinEdit, yMaxEdit);
    setTabOrder(yMaxEdit, sameSeedCheck);
    setTabOrder(sameSeedCheck, seedEdit);

    // Connected only now, when all the controls exist.
    connect(runButton, &QPushButton::clicked, this, &MainWindow::onRunClicked);
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::onClearClicked);
    connect(upperPlot, &PlotWidget::mouseMoved, this, &MainWindow::onUpperPlotMouseMoved);
    connect(upperPlot, &PlotWidget::areaChosen, this, &MainWindow::zoomTo);
    connect(upperPlot, &PlotWidget::dragged, this, &MainWindow::panBy);
    connect(upperPlot, &PlotWidget::wheelZoomed, this, &MainWindow::onWheelZoomed);
    // A click on the upper plot takes away the crosses that a click on the lower plot has put
    // there.
    connect(upperPlot, &PlotWidget::clicked, this, &MainWindow::clearPreimages);
    connect(lowerPlot, &PlotWidget::clicked, this, &MainWindow::onLowerPlotClicked);
    // textChanged also fires when the program sets the text, not just when the user types, so a
    // formula filled in by code updates the hint too.
    connect(f1Edit, &QLineEdit::textChanged, this, &MainWindow::updateStaleHint);
    connect(f2Edit, &QLineEdit::textChanged, this, &MainWindow::updateStaleHint);
    // toggled fires only on a change, so this connection alone does not bring the seed field into
    // line at the start.
    connect(sameSeedCheck, &QCheckBox::toggled, this, &MainWindow::updateSeedField);
}

// Needs upperPlot from buildControls. Within the method the order counts too: actions are created
// disabled or checked to match settings_ before the slots that react to them are connected.
void MainWindow::buildMenus() {
    mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("MainMenu1"));

    fileMenu = mainMenu->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("File1"));
    runAction = fileMenu->addAction(QStringLiteral("Run SIVIA"), this, &MainWindow::onRunClicked);
    runAction->setObjectName(QStringLiteral("runAction"));
    runAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    stopAction = fileMenu->addAction(QStringLiteral("Stop"), this, &MainWindow::onStopClicked);
    stopAction->setObjectName(QStringLiteral("stopAction"));
    // The window's keyPressEvent handles the same key: while this action is disabled, Escape is
    // not taken as a shortcut and goes on to the window.
    stopAction->setShortcut(QKeySequence(Qt::Key_Escape));
    // Nothing can be stopped yet. startImageMap enables this action together with the status bar's
    // button; the two are kept in step.
    stopAction->setEnabled(false);
    fileMenu->addSeparator();
    // One dialog serves both plots: true stands for the upper one, false for the lower one.
    saveUpperAction = fileMenu->addAction(QStringLiteral("Save upper plot..."), this, [this] { savePlotDialog(true); });
    saveLowerAction = fileMenu->addAction(QStringLiteral("Save lower plot..."), this, [this] { savePlotDialog(false); });
    saveUpperAction->setObjectName(QStringLiteral("SaveUpper1"));
    saveLowerAction->setObjectName(QStringLiteral("SaveLower1"));
    // Has no slot here: the action only holds the choice, which can be read from its check mark
    // when a plot is saved.
    saveBarePlotsAction = fileMenu->addAction(QStringLiteral("Save bare plots"));
    saveBarePlotsAction->setObjectName(QStringLiteral("saveBarePlotsAction"));
    saveBarePlotsAction->setCheckable(true);
    saveBarePlotsAction->setStatusTip(
        QStringLiteral("Save the plots as the canvas alone, without axes, legend or the run's settings"));
    saveResultAction = fileMenu->addAction(QStringLiteral("Save result..."), this, &MainWindow::saveResultDialog);
    saveResultAction->setObjectName(QStringLiteral("saveResultAction"));
    saveResultAction->setStatusTip(
        QStringLiteral("Save each final piece of the last run with its class and degree, as CSV or JSON"));
    saveResultAction->setEnabled(false);  // until a run has ended
    saveCertificatesAction =
        fileMenu->addAction(QStringLiteral("Save certificates..."), this, &MainWindow::saveCertificatesDialog);
    saveCertificatesAction->setObjectName(QStringLiteral("saveCertificatesAction"));
    saveCertificatesAction->setStatusTip(
        QStringLiteral("Save the proof of every claim of the last certified run, one JSON line each, for "
                       "quorvane-cli check (recorded when Method \u2192 Record certificates is checked; a classic "
                       "run proves nothing, so has none)"));
    saveCertificatesAction->setEnabled(false);  // until a certified run has ended
    fileMenu->addSeparator();
    quitAction = fileMenu->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    quitAction->setObjectName(QStringLiteral("quitAction"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A shortcut works through the widgets its action belongs to. Added to the window itself,
    // Ctrl+R, Escape and Ctrl+Q do not depend on the menu bar being shown.
    for (QAction* a : {runAction, stopAction, saveUpperAction, saveLowerAction, quitAction}) addAction(a);

    // Precision and Dimension sit directly on the menu bar, so a click on them acts at once
    // instead of opening a menu.
    precisionAction = mainMenu->addAction(QStringLiteral("Precision"), this, &MainWindow::onPrecisionTriggered);
    precisionAction->setObjectName(QStringLiteral("Precision1"));
    dimensionAction = mainMenu->addAction(QStringLiteral("Dimension"), this, &MainWindow::onDimensionTriggered);
    dimensionAction->setObjectName(QStringLiteral("Dimension1"));
    examplesMenu = mainMenu->addMenu(QStringLiteral("Examples"));
    examplesMenu->setObjectName(QStringLiteral("Examples1"));

    const auto& examples = worked_examples();
    // Matched to the examples by position: names[0] goes to the first example, names[4] to the
    // fifth. Reordering one list means reordering the other.
    const char* names[] = {"Mfunction1", "Ribbonfunction1", "test1", "Polynome1", "Robot1"};
    // at() throws if there are fewer than five examples, and a sixth would not appear until this
    // count and the names grow with it.
    for (int i = 0; i < 5; ++i) {
        QAction* action = examplesMenu->addAction(QString::fromStdString(examples.at(std::size_t(i)).caption), this,
                                                  [this, i] { applyExample(i); });
        action->setObjectName(QString::fromLatin1(names[i]));
    }

    methodMenu = mainMenu->addMenu(QStringLiteral("&Method"));
    methodMenu->setObjectName(QStringLiteral("methodMenu"));
    auto* methods = new QActionGroup(this);
    // Checking one method unchecks the other, so exactly one is chosen once the start state is set
    // below.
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
    // Checked before the slot below is connected: the slot uses recordCertificatesAction, which
    // does not exist yet at this point.
    classicMethodAction->setChecked(settings_.method == degree_method::classic);
    certifiedMethodAction->setChecked(settings_.method == degree_method::certified);
    // Listening to one of the two actions is enough. Choosing Classic makes the group uncheck
    // Certified, which fires this with false.
    connect(certifiedMethodAction, &QAction::toggled, this, [this](bool certified) {
        settings_.method = certified ? degree_method::certified : degree_method::classic;
        // Only greyed out for classic runs: its check mark is kept and counts again when Certified
        // is chosen.
        recordCertificatesAction->setEnabled(certified);
        onSettingsChanged();
    });
    methodMenu->addSeparator();
    // Off by default: recording costs a certified run about a third more time,
    // which only those who save the certificates should pay.
    recordCertificatesAction = methodMenu->addAction(QStringLiteral("Record certificates"));
    recordCertificatesAction->setObjectName(QStringLiteral("recordCertificatesAction"));
    recordCertificatesAction->setCheckable(true);
    // Set by hand here, as the slot above has not run for the method the window starts with.
    recordCertificatesAction->setEnabled(settings_.method == degree_method::certified);
    recordCertificatesAction->setStatusTip(
        QStringLiteral("Certified runs record the certificate of each claim, for File \u2192 Save certificates "
                       "(about a third more time)"));

    viewMenu = mainMenu->addMenu(QStringLiteral("&View"));
    viewMenu->setObjectName(QStringLiteral("viewMenu"));
    // Nothing is connected to it here, as the choice matters from the next run on and leaves the
    // plot shown as it is.
    fitLowerPlotAction = viewMenu->addAction(QStringLiteral("Fit lower plot to the image of f"));
    fitLowerPlotAction->setObjectName(QStringLiteral("fitLowerPlotAction"));
    fitLowerPlotAction->setCheckable(true);
    fitLowerPlotAction->setStatusTip(
        QStringLiteral("From the next run, the lower plot's bounds enclose f over the domain"));
    usualLowerBoundsAction = viewMenu->addAction(QStringLiteral("Image map in the lower plot's usual bounds"));
    usualLowerBoundsAction->setObjectName(QStringLiteral("usualLowerBoundsAction"));
    usualLowerBoundsAction->setCheckable(true);
    usualLowerBoundsAction->setStatusTip(
        QStringLiteral("Draw the image map within the bounds the run set (fixed, or fitted to the enclosure of f), "
                       "rather than fitted to the image with equal scales"));
    // Redraws the image already computed, in the other bounds and without a new computation.
    // Before there is an image map, drawImageMap returns at once.
    connect(usualLowerBoundsAction, &QAction::toggled, this, [this] { drawImageMap(); });
    viewMenu->addSeparator();
    struct navigation {
        // Points to the window's member for the action, which the loop below fills in.
        QAction** action;
        const char* name;
        const char* text;
        QKeySequence keys;
        QStyle::StandardPixmap icon;
        // A pointer to a method of MainWindow, so that one loop can connect every row to its own
        // slot.
        void (MainWindow::*slot)();
        const char* tip;
    };
    // The order of the rows is the order in the View menu and on the tool bar.
    const navigation navigations[] = {
        {&backAction, "backAction", "Back", QKeySequence(Qt::ALT | Qt::Key_Left), QStyle::SP_ArrowBack,
         &MainWindow::goBack, "The domain shown before, with its run (no new run)"},
        {&forwardAction, "forwardAction", "Forward", QKeySequence(Qt::ALT | Qt::Key_Right), QStyle::SP_ArrowForward,
         &MainWindow::goForward, "The domain shown after, with its run (no new run)"},
        {&homeAction, "homeAction", "Home", QKeySequence(Qt::ALT | Qt::Key_Home), QStyle::SP_DirHomeIcon,
         &MainWindow::goHome, "The domain typed or set by the example, with its run (no new run)"},
        {&zoomOutAction, "zoomOutAction", "Zoom out", QKeySequence(Qt::CTRL | Qt::Key_Minus), QStyle::SP_ArrowUp,
         &MainWindow::zoomOut, "Run on a domain twice as wide and high around the one shown"},
    };
    navigationBar = addToolBar(QStringLiteral("Navigation"));
    navigationBar->setObjectName(QStringLiteral("navigationBar"));
    navigationBar->setMovable(false);
    navigationBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (const navigation& n : navigations) {
        QAction* action = viewMenu->addAction(style()->standardIcon(n.icon), QString::fromLatin1(n.text), this, n.slot);
        action->setObjectName(QString::fromLatin1(n.name));
        action->setShortcut(n.keys);
        // NativeText spells the keys as the platform does, so the tooltip ends in something like
        // (Alt+Left). The status tip goes without them.
        action->setToolTip(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(n.tip),
                                                          n.keys.toString(QKeySequence::NativeText)));
        action->setStatusTip(QString::fromLatin1(n.tip));
        // Disabled at first, as no run has been shown yet to go back to or zoom out from.
        action->setEnabled(false);
        // The same action object serves the menu, the tool bar and the context menu, so enabling
        // it once changes all three.
        navigationBar->addAction(action);
        *n.action = action;
    }
    // The same on the upper plot's right click.
    upperPlot->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Has to follow the loop, which is what sets these four pointers.
    upperPlot->addActions({backAction, forwardAction, homeAction, zoomOutAction});

    helpMenu = mainMenu->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    aboutAction = helpMenu->addAction(QStringLiteral("About Quorvane"), this, &MainWindow::onAboutTriggered);
    aboutAction->setObjectName(QStringLiteral("aboutAction"));
}

// Creates the labels and the button that stopImageMap and imageMapComputed use without a null
// check, so it must have run before either is called.
void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    runInfoLabel = new QLabel(bar);
    runInfoLabel->setObjectName(QStringLiteral("runInfoLabel"));
    runInfoLabel->setToolTip(QStringLiteral("The settings of the run the plots show"));
    progressLabel = new QLabel(bar);
    progressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    progressBar = new QProgressBar(bar);
    progressBar->setObjectName(QStringLiteral("Progress"));
    // Counts in thousandths, so that the bar moves in finer steps than whole percents: a half is
    // 500, and 42.5% is 425.
    progressBar->setRange(0, 1000);
    progressBar->setFixedWidth(200);
    progressBar->setTextVisible(false);
    stopButton = new QPushButton(QStringLiteral("Stop"), bar);
    stopButton->setObjectName(QStringLiteral("StopButton"));
    stopButton->setToolTip(QStringLiteral("Stop the run (Esc)"));
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::onStopClicked);
    // Permanent widgets stand on the right, in the order they are added, and stay visible while a
    // temporary message is shown.
    bar->addPermanentWidget(runInfoLabel);
    bar->addPermanentWidget(progressLabel);
    bar->addPermanentWidget(progressBar);
    bar->addPermanentWidget(stopButton);
    // Hidden until there is progress to show; the Stop button stays in view and is only disabled.
    progressBar->hide();
    stopButton->setEnabled(false);
    // Messages live in a label of their own: a temporary status-bar message
    // would be wiped by the empty status tip of the next menu item hovered.
    shareLabel = new QLabel(bar);
    shareLabel->setObjectName(QStringLiteral("shareLabel"));
    shareLabel->setToolTip(QStringLiteral("The share of the domain painted grey: pieces with a degree"));
    // Index 0 puts the share to the left of the permanent widgets added before it, though it is
    // created after them.
    bar->insertPermanentWidget(0, shareLabel);
    statusLabel = new ElidedLabel(bar);
    statusLabel->setText(QStringLiteral("Ready"));
    statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // A long message is cut (and whole in the tooltip), never widening the window.
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the Ignored policy the text asks for no width, so this keeps a readable piece of the
    // message in a narrow window.
    statusLabel->setMinimumWidth(120);
    // Added as a normal widget, on the left and with all the spare width. The status tip of a
    // hovered menu item covers it for a while, and the message is there again afterwards.
    bar->addWidget(statusLabel, 1);
}

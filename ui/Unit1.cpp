/*
 * Builds the main window and drives a run from the input fields to the final status message.
 * Button2Click reads and checks the inputs, prepares the plots on the window thread, then queues
 * the paving on a worker object that lives in its own thread. The worker answers through signals,
 * which arrive back on the window thread and update the labels, the progress bar and the status
 * text. The running_ flag ties this together: it is set before the paving is queued and cleared
 * when the worker reports its end, so runs cannot overlap. The thread starts in the constructor
 * and is joined on close or destruction, after which no further run can start.
 */
#include "ui/Unit1.h"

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
#include "ui/Unit2.h"
#include "ui/fonts.h"
#include "ui/messages.h"
#include "ui/number_text.h"

TForm1* Form1 = nullptr;

using namespace quorvane;

namespace {

const QString window_caption = QStringLiteral("Quorvane");

// The label is sized once, to its first text and font. Code that changes the text later must call
// adjustSize again or give the label a fixed size, or longer text is cut off.
QLabel* make_label(QWidget* parent, const char* name, const QString& text, int x, int y, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The edit first shows its own object name as text; the constructor replaces this with real
// starting values once all controls exist.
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
    // Each "." in the text is replaced, so "-3.5" becomes "-3,5" under a comma locale. The caption
    // must therefore hold no full stop that isn't a decimal point.
    if (separator != QStringLiteral(".")) shown.replace(QLatin1Char('.'), separator);
    return shown;
}

// Reports the preparation of a run, which happens on the window thread.
class window_observer : public run_observer {
public:
    // Keeps only a reference to the form, so the observer must not outlive it; Button2Click holds
    // it on the stack for the length of one preparation.
    explicit window_observer(TForm1& form) : form_(form) {}
    void caption(int label, const std::string& text) override {
        QLabel* labels[] = {form_.Label4, form_.Label5, form_.Label6, form_.Label7};
        // Label numbers 4 to 7 map to array slots 0 to 3, so 5 picks slot 1, Label5. Other numbers
        // are ignored, and the test must come before the array is indexed.
        if (label < 4 || label > 7) return;
        labels[label - 4]->setText(localised(text));
        labels[label - 4]->adjustSize();
    }
    // Warnings are collected, not shown at once, because Button2Click empties the warning list
    // after a successful preparation and only then passes these on to show_warning.
    void warning(const std::string& text) override { warnings.push_back(QString::fromStdString(text)); }
    QStringList warnings;

private:
    TForm1& form_;
};

}  // namespace

// The controls must be built before the worker is connected and before the starting texts are set,
// since the slots and setText calls use the widget pointers.
TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(window_caption);
    build_controls();
    build_menus();
    build_status_bar();

    // The worker gets no parent because Qt refuses to move an object that has one to another
    // thread; the destructor deletes it instead. Once moved, signals it emits from its thread are
    // queued to this window, so the slots below run on the window thread and may touch widgets.
    worker_ = new run_worker(state);
    worker_->moveToThread(&worker_thread_);
    connect(worker_, &run_worker::progressed, this, &TForm1::on_progress);
    connect(worker_, &run_worker::captioned, this, &TForm1::set_caption);
    connect(worker_, &run_worker::warned, this, &TForm1::show_warning);
    connect(worker_, &run_worker::finished, this, &TForm1::on_finished);
    worker_thread_.setObjectName(QStringLiteral("quorvane paving"));
    worker_thread_.start();

    // The window opens with a ready example, x*cos(x) for x from -3 to 3. number_text writes the
    // bounds the same way the readout writes numbers.
    Edit1->setText(QStringLiteral("x*cos(x)"));
    Edit2->setText(QStringLiteral("0"));
    Edit3->setText(number_text(-3));
    Edit4->setText(number_text(3));
    Edit5->setText(QStringLiteral("0"));
    Edit6->setText(QStringLiteral("0"));

    // Only the first window registers itself, and the destructor clears the pointer only if it
    // still refers to the window being destroyed.
    if (!Form1) Form1 = this;
}

// The thread is joined before the worker is deleted, so no code of the worker is running when it
// goes. Joining also matters for worker_thread_ itself, as Qt aborts when a QThread is destroyed
// while running.
TForm1::~TForm1() {
    stop_and_join();
    delete worker_;
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::build_controls() {
    ClientArea = new QWidget(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    // The size is fixed because the child controls are placed at absolute coordinates, with no
    // layout to move them when the window is resized.
    ClientArea->setFixedSize(1194, 757);
    ClientArea->setFont(ms_sans_serif(11));
    QPalette background = ClientArea->palette();
    // The Window role takes over the Highlight colour, and autoFillBackground below makes the
    // widget paint it.
    background.setColor(QPalette::Window, background.color(QPalette::Highlight));
    ClientArea->setPalette(background);
    ClientArea->setAutoFillBackground(true);
    setCentralWidget(ClientArea);

    QWidget* area = ClientArea;
    const QFont f16 = ms_sans_serif(16);
    const QFont f19 = ms_sans_serif(19);
    const QFont f11 = ms_sans_serif(11);
    const QFont bold16 = ms_sans_serif(16, true);

    GroupBox1 = new QGroupBox(area);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 809, 113);

    PaintBox1 = new paint_box(area);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->place(QRect(0, 112, 1145, 313));
    PaintBox2 = new paint_box(area);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    PaintBox2->place(QRect(0, 432, 1145, 249));

    Label8 = make_label(area, "Label8", QStringLiteral("F1 :"), 64, 32, f16);
    Label9 = make_label(area, "Label9", QStringLiteral("F2 :"), 64, 64, f16);
    Edit1 = make_edit(area, "Edit1", 104, 24, 233, 32, f19);
    Edit2 = make_edit(area, "Edit2", 104, 64, 233, 32, f19);
    Label14 = make_label(area, "Label14", QStringLiteral("Bound for [x]"), 520, 24, f16);
    Edit3 = make_edit(area, "Edit3", 616, 24, 81, 21, f11);
    Edit4 = make_edit(area, "Edit4", 728, 24, 65, 21, f11);
    Label15 = make_label(area, "Label15", QStringLiteral("Bound for [y]"), 512, 64, f16);
    Edit5 = make_edit(area, "Edit5", 616, 64, 81, 21, f11);
    Edit6 = make_edit(area, "Edit6", 728, 64, 65, 21, f11);
    Button2 = make_button(area, "Button2", QStringLiteral("SIVIA"), 384, 40, 75, 25);
    Button1 = make_button(area, "Button1", QStringLiteral("clear"), 384, 64, 75, 25);

    Label1 = make_label(area, "Label1", QStringLiteral("Label1"), 832, 96, f16);
    // Overrides the size make_label took from the placeholder text. PaintBox1MouseMove changes the
    // text of Label1 and Label2 without calling adjustSize, so the room for the coordinates is set
    // here.
    Label1->resize(185, 17);
    Label2 = make_label(area, "Label2", QStringLiteral("Label2"), 1016, 96, f16);
    Label2->resize(169, 17);
    Label4 = make_label(area, "Label4", QStringLiteral("Label4"), 8, 672, f11);
    Label5 = make_label(area, "Label5", QStringLiteral("Label5"), 1128, 680, f11);
    Label6 = make_label(area, "Label6", QStringLiteral("Label6"), 1136, 656, f11);
    Label7 = make_label(area, "Label7", QStringLiteral("Label7"), 1136, 416, f11);

    // Each row holds the address of a label member, so the loop below can create the label and
    // store it in that member in one pass. A member missing from the table would stay
    // uninitialised.
    struct legend {
        QLabel** label;
        const char* name;
        const char* text;
        int x, y;
        QColor colour;
    };
    const legend legends[] = {
        {&Label3, "Label3", "-From light grey", 816, 0, QColor(192, 192, 192)},
        {&Label11, "Label11", "to dark grey", 952, 0, QColor(128, 128, 128)},
        {&Label13, "Label13", "the injectivity function increases", 840, 16, QColor(128, 128, 128)},
        {&Label10, "Label10", "-In Black, the injectivity function could not ", 816, 40, QColor(0, 0, 0)},
        {&Label12, "Label12", "be enclose (undeterminate domain)", 840, 56, QColor(0, 0, 0)},
        {&Label16, "Label16", "-In White, the injectivity function is encosed", 816, 80, QColor(255, 255, 255)},
    };
    for (const legend& l : legends) {
        QLabel* label = make_label(area, l.name, QString::fromLatin1(l.text), l.x, l.y, bold16);
        // The palette is copied, changed and set again, so that each legend line is drawn in the
        // shade it explains.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, l.colour);
        label->setPalette(p);
        *l.label = label;
    }

    // The bound labels lie on the lower plot's edges: keep them above it.
    for (QLabel* label : {Label4, Label5, Label6, Label7}) label->raise();

    // Each call puts its second widget right after its first, so the calls must run in chain
    // order. Tab goes from the two functions to the two buttons, and only then to the bounds.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button2);
    setTabOrder(Button2, Button1);
    setTabOrder(Button1, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, Edit6);

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    // Only the upper plot reports mouse moves; the lower one receives the marker drawn in
    // response.
    connect(PaintBox1, &paint_box::mouse_moved, this, &TForm1::PaintBox1MouseMove);
}

void TForm1::build_menus() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Run1 = File1->addAction(QStringLiteral("Run SIVIA"), this, &TForm1::Button2Click);
    Run1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    Stop1 = File1->addAction(QStringLiteral("Stop"), this, &TForm1::StopClick);
    Stop1->setShortcut(QKeySequence(Qt::Key_Escape));
    // Starts disabled, as no run is active yet; from then on set_running switches it together with
    // StopButton.
    Stop1->setEnabled(false);
    File1->addSeparator();
    SaveUpper1 = File1->addAction(QStringLiteral("Save upper plot..."), this, [this] { save_plot_dialog(true); });
    SaveLower1 = File1->addAction(QStringLiteral("Save lower plot..."), this, [this] { save_plot_dialog(false); });
    File1->addSeparator();
    Quit1 = File1->addAction(QStringLiteral("Quit"), this, &QWidget::close);
    Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The actions are also attached to the window itself, so their shortcuts don't depend on the
    // menu bar being visible.
    for (QAction* a : {Run1, Stop1, SaveUpper1, SaveLower1, Quit1}) addAction(a);

    // This action and Dimension1 sit directly on the menu bar, so one click triggers them without
    // opening a menu.
    Precision1 = MainMenu1->addAction(QStringLiteral("Precision"), this, &TForm1::Precision1Click);
    Precision1->setObjectName(QStringLiteral("Precision1"));
    Dimension1 = MainMenu1->addAction(QStringLiteral("Dimension"), this, &TForm1::Dimension1Click);
    Dimension1->setObjectName(QStringLiteral("Dimension1"));
    Examples1 = MainMenu1->addMenu(QStringLiteral("Examples"));
    Examples1->setObjectName(QStringLiteral("Examples1"));

    const auto& examples = worked_examples();
    // The row position is also the index into worked_examples(), which supplies the caption, while
    // each handler passes its own fixed index to apply_example. Rows, examples and handler indices
    // must stay in the same order, or a caption would load another example.
    struct item {
        QAction** action;
        const char* name;
        void (TForm1::*handler)();
    };
    const item items[] = {
        {&Mfunction1, "Mfunction1", &TForm1::Mfunction1Click},
        {&Ribbonfunction1, "Ribbonfunction1", &TForm1::Ribbonfunction1Click},
        {&test1, "test1", &TForm1::test1Click},
        {&Polynome1, "Polynome1", &TForm1::Polynome1Click},
        {&Robot1, "Robot1", &TForm1::Robot1Click},
    };
    for (std::size_t i = 0; i < std::size(items); ++i) {
        QAction* action = Examples1->addAction(QString::fromStdString(examples.at(i).caption), this, items[i].handler);
        action->setObjectName(QString::fromLatin1(items[i].name));
        *items[i].action = action;
    }
}

void TForm1::build_status_bar() {
    QStatusBar* bar = statusBar();
    ProgressLabel = new QLabel(bar);
    ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    Progress = new QProgressBar(bar);
    Progress->setObjectName(QStringLiteral("Progress"));
    // The bar counts in thousandths: on_progress multiplies a fraction from 0 to 1 by 1000.
    Progress->setRange(0, 1000);
    Progress->setFixedWidth(200);
    Progress->setTextVisible(false);
    StopButton = new QPushButton(QStringLiteral("Stop"), bar);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setToolTip(QStringLiteral("Stop the run (Esc)"));
    connect(StopButton, &QPushButton::clicked, this, &TForm1::StopClick);
    bar->addPermanentWidget(ProgressLabel);
    bar->addPermanentWidget(Progress);
    bar->addPermanentWidget(StopButton);
    Progress->hide();
    StopButton->setEnabled(false);
    // Messages live in a label of their own: a temporary status-bar message
    // would be wiped by the empty status tip of the next menu item hovered.
    StatusLabel = new QLabel(QStringLiteral("Ready"), bar);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // The stretch factor gives this label the width left over by the permanent widgets on the
    // right.
    bar->addWidget(StatusLabel, 1);
}

// The two function texts are taken as typed, while the four bounds pass through number_field_text.
// The result is a snapshot, so edits made after a run has started don't affect it.
run_inputs TForm1::read_inputs() const {
    run_inputs inputs;
    inputs.edit1 = Edit1->text().toStdString();
    inputs.edit2 = Edit2->text().toStdString();
    inputs.edit3 = number_field_text(Edit3->text());
    inputs.edit4 = number_field_text(Edit4->text());
    inputs.edit5 = number_field_text(Edit5->text());
    inputs.edit6 = number_field_text(Edit6->text());
    return inputs;
}

QString TForm1::function_title() const {
    if (settings.dimension == 2) return Edit1->text() + QStringLiteral(" ; ") + Edit2->text();
    return Edit1->text();
}

// A run passes through checking, preparation and queuing, and each of the first two can end it
// early. Until set_running(true) is reached, an early return leaves the buttons enabled and the
// title unchanged, and run_finished is not emitted.
void TForm1::Button2Click() {
    // No second run at once, and none once the window has closed its worker.
    if (running_ || !worker_thread_.isRunning()) return;
    const run_inputs inputs = read_inputs();
    // A returned error means the inputs were refused. This comes before the lists are cleared, so
    // a refused run leaves the previous results in place.
    if (const auto error = check_run_inputs(settings, inputs)) {
        show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the run cannot start"),
                     QString::fromStdString(error->message));
        return;
    }

    // The lists of the last run are emptied here, while running_ is still false and no paving is
    // under way. A preparation that fails below therefore leaves them without the old entries.
    state.black_boxes.clear();
    state.expression_table.clear();
    window_observer observer(*this);
    const run_targets targets{PaintBox1, PaintBox2, "."};
    box domain;
    clear_fp_faults();
    try {
        // Dimension 2 selects the two-dimensional preparation; any other value takes the
        // one-dimensional one. Both return the domain that the worker will pave.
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
    // Old warnings go first, then those gathered during preparation are added through
    // show_warning. That way on_finished can repeat them along with the ones the worker sends.
    run_warnings_.clear();
    StatusLabel->clear();
    for (const QString& text : observer.warnings) show_warning(text);

    setWindowTitle(window_caption + QStringLiteral(" \u2014 ") + function_title());
    // Domain width and precision are kept as the two ends of the progress scale, so that changing
    // the precision during the run doesn't shift the bar.
    run_domain_width_ = max_width(domain);
    run_precision_ = settings.precision;
    small_boxes_found_ = 0;
    set_running(true);
    run_clock_.start();
    // A stop request may be left from the last run, for instance when Stop was clicked just as it
    // ended. It must be cleared before the paving is queued, or the new run could meet it.
    worker_->clear_stop_request();
    // Dimension, precision and domain are copied into the lambda, so the worker thread doesn't
    // read settings, which the window may change meanwhile.
    const int dimension = settings.dimension;
    const double precision = settings.precision;
    // The queued call runs in the thread the worker lives in and returns here at once. A direct
    // call would pave on the window thread and freeze the window.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, dimension, precision, domain] { worker->pave(dimension, precision, domain); },
        Qt::QueuedConnection);
}

// The one place where running_ changes, so the flag and the controls that start or stop a run stay
// in step. The progress text is set only at the start; on_finished clears it.
void TForm1::set_running(bool running) {
    running_ = running;
    Button2->setEnabled(!running);
    Run1->setEnabled(!running);
    Stop1->setEnabled(running);
    StopButton->setEnabled(running);
    Progress->setVisible(running);
    if (running) {
        Progress->setValue(0);
        ProgressLabel->setText(QStringLiteral("Paving..."));
    }
}

void TForm1::on_progress(qulonglong pieces_done, qulonglong queued, double width, qulonglong small_boxes,
                         bool checking) {
    // Reports that arrive when no run is active are dropped, so they can't overwrite the final
    // state.
    if (!running_) return;
    double fraction;
    if (!checking) {
        // The last count seen while paving becomes the total for the checking phase, whose reports
        // count the boxes checked instead.
        small_boxes_found_ = small_boxes;
        // A first-in first-out queue handles pieces roughly from the widest down,
        // so the width reached, on a log scale, tells how far the paving is.
        const double span = std::log(run_domain_width_ / run_precision_);
        // Paving fills the first nine tenths of the bar. With a domain width of 6, a precision of
        // 0.06 and a width reached of 0.6, the ratio is log(10) / log(100) = 0.5, so the fraction
        // is 0.45 and the bar stands near 450. A precision no smaller than the domain, or a width
        // of zero, gives 0 instead of a bad division or logarithm.
        fraction = span > 0 && width > 0 ? 0.9 * std::clamp(std::log(run_domain_width_ / width) / span, 0.0, 1.0)
                                         : 0.0;
        ProgressLabel->setText(QStringLiteral("Paving: %1 pieces done, %2 queued, %3 small boxes")
                                   .arg(pieces_done)
                                   .arg(queued)
                                   .arg(small_boxes));
    } else {
        // Checking fills the last tenth: 50 of 200 boxes give 0.9 + 0.1 * 0.25 = 0.925. With no
        // box found the bar goes straight to full, which avoids dividing by zero, and min keeps it
        // in range if more boxes are checked than the last paving report counted.
        fraction = 0.9 + (small_boxes_found_ ? 0.1 * std::min(1.0, double(small_boxes) / small_boxes_found_) : 0.1);
        ProgressLabel->setText(
            QStringLiteral("Checking small boxes: %1 of %2").arg(small_boxes).arg(small_boxes_found_));
    }
    Progress->setValue(static_cast<int>(fraction * 1000));
}

// The controls are released first and run_finished is emitted last, after the status text is set
// and any message has been shown, so a listener finds the window ready for another run.
void TForm1::on_finished(int outcome, const QString& message) {
    set_running(false);
    // The clock counts milliseconds, so 2500 becomes 2.5 s; a clock that was never started gives
    // 0.
    const double seconds = run_clock_.isValid() ? run_clock_.elapsed() / 1000.0 : 0.0;
    const QString summary = QStringLiteral("%1 small boxes, %2 black, %3 s")
                                .arg(state.small_boxes.size())
                                .arg(state.black_boxes.size())
                                .arg(QLocale().toString(seconds, 'f', 1));
    ProgressLabel->clear();
    const QString warnings = run_warnings_.isEmpty()
                                 ? QString()
                                 : QStringLiteral(". Warning: ") + run_warnings_.join(QStringLiteral("; "));
    // The outcome travels through the signal as a plain int and is turned back into the enum here.
    // Completed and stopped runs show the summary and the warnings; a fault or error replaces both
    // with its message.
    switch (static_cast<run_outcome>(outcome)) {
    case run_outcome::completed:
        StatusLabel->setText(QStringLiteral("Run finished: ") + summary + warnings);
        break;
    case run_outcome::stopped:
        StatusLabel->setText(QStringLiteral("Run stopped: ") + summary + warnings);
        break;
    case run_outcome::fault:
        StatusLabel->setText(QStringLiteral("Run abandoned: floating-point fault (%1)").arg(message));
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: floating-point fault"),
                     QStringLiteral("The run was abandoned: floating-point fault (%1). What was painted "
                                    "stays.")
                         .arg(message));
        break;
    case run_outcome::error:
        StatusLabel->setText(QStringLiteral("Run failed: %1").arg(message));
        show_message(this, QMessageBox::Critical, QStringLiteral("Quorvane: the run failed"),
                     QStringLiteral("The run failed: %1").arg(message));
        break;
    }
    emit run_finished();
}

// Warnings add up over a run and are shown joined, so a later one doesn't hide an earlier one.
// Called directly for preparation warnings and through the worker's signal for paving ones.
void TForm1::show_warning(const QString& text) {
    run_warnings_ << text;
    StatusLabel->setText(QStringLiteral("Warning: ") + run_warnings_.join(QStringLiteral("; ")));
}

// This only asks the worker to stop. The run still counts as active, and the start controls stay
// disabled, until on_finished arrives.
void TForm1::StopClick() {
    if (running_) {
        worker_->request_stop();
        ProgressLabel->setText(QStringLiteral("Stopping..."));
    }
}

// The order matters: quit() takes effect only when the thread is back in its event loop, so the
// paving must first be asked to end, or wait() would block for the rest of the run. A second call
// finds the thread stopped and returns, which lets both closeEvent and the destructor call it.
void TForm1::stop_and_join() {
    if (!worker_thread_.isRunning()) return;
    if (worker_) worker_->request_stop();
    worker_thread_.quit();
    worker_thread_.wait();
}

// The thread is not started again after closing, and Button2Click tests for that before it does
// anything.
void TForm1::closeEvent(QCloseEvent* event) {
    stop_and_join();
    QMainWindow::closeEvent(event);
}

void TForm1::Button1Click() {
    // Without a paint box attached to the lower plot there is nothing to clear. Only the lower
    // plot is affected; the upper one and the result lists stay.
    if (!state.lower_plot.paint_box) return;
    clear_fp_faults();
    try {
        clear_plot(state.lower_plot);
    } catch (const floating_point_fault& fault) {
        StatusLabel->setText(QStringLiteral("clear: floating-point fault (%1)").arg(QString::fromUtf8(fault.what())));
    }
}

void TForm1::PaintBox1MouseMove(Qt::KeyboardModifiers, int X, int Y) {
    // The coordinates are read from settings, not from the result, so the fault branch can show
    // them too when mouse_readout has returned nothing.
    auto show_coordinates = [this] {
        Label1->setText(QStringLiteral("x = ") + number_text(settings.mouse_x));
        Label2->setText(QStringLiteral("y = ") + number_text(settings.mouse_y));
    };
    try {
        const readout_result result = mouse_readout(settings, state.expression_table, X, Y,
                                                    PaintBox1->client_width(), PaintBox1->client_height());
        show_coordinates();
        // The mouse moves over the upper plot, but the marker is drawn in the lower one, and only
        // when the readout yields one.
        if (result.marker) draw_box(state.lower_plot, *result.marker, blue, blue, fill_style::solid);
    } catch (const floating_point_fault& fault) {
        show_coordinates();
        StatusLabel->setText(QStringLiteral("Readout: floating-point fault (%1) at x = %2, y = %3")
                                     .arg(QString::fromUtf8(fault.what()), number_text(settings.mouse_x),
                                          number_text(settings.mouse_y)));
    }
}

// Each click creates a new dialog, which Qt deletes when it closes. Dimension1Click does the same
// with the other form kind.
void TForm1::Precision1Click() {
    auto* dialog = new TForm2(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Form2 = dialog;
    dialog->open_as(TForm2::form_kind::precision);
}

void TForm1::Dimension1Click() {
    auto* dialog = new TForm2(*this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Form2 = dialog;
    dialog->open_as(TForm2::form_kind::dimension);
}

// The example writes its settings directly into this window's settings, while its texts go through
// a local run_inputs into the edits. No run is started, and at() throws if the index has no
// example.
void TForm1::apply_example(int index, bool bounds_y_as_numbers) {
    run_inputs inputs;
    quorvane::apply_example(worked_examples().at(static_cast<std::size_t>(index)), settings, inputs);
    // Bounds given as numbers are shown through the number-to-text conversion,
    // with the locale's separator; the others are set as the texts they are.
    auto as_number = [](const std::string& text) {
        // Text that doesn't parse as a number is shown unchanged, so a bound is never lost in the
        // conversion.
        const auto v = parse_number(text);
        return v ? number_text(*v) : QString::fromStdString(text);
    };
    Edit1->setText(QString::fromStdString(inputs.edit1));
    Edit2->setText(QString::fromStdString(inputs.edit2));
    Edit3->setText(as_number(inputs.edit3));
    Edit4->setText(as_number(inputs.edit4));
    Edit5->setText(bounds_y_as_numbers ? as_number(inputs.edit5) : QString::fromStdString(inputs.edit5));
    Edit6->setText(bounds_y_as_numbers ? as_number(inputs.edit6) : QString::fromStdString(inputs.edit6));
}

// The numbers are positions in worked_examples(), in the same order as the menu rows in
// build_menus. Only the last example has its y bounds converted as numbers.
void TForm1::Mfunction1Click() { apply_example(0, false); }
void TForm1::Ribbonfunction1Click() { apply_example(1, false); }
void TForm1::test1Click() { apply_example(2, false); }
void TForm1::Polynome1Click() { apply_example(3, false); }
void TForm1::Robot1Click() { apply_example(4, true); }

// Does for the worker's captions what window_observer::caption does during preparation, with the
// same mapping of 4 to 7 onto the labels. A change to one belongs in the other.
void TForm1::set_caption(int label, const QString& text) {
    QLabel* labels[] = {Label4, Label5, Label6, Label7};
    if (label < 4 || label > 7) return;
    labels[label - 4]->setText(localised(text.toStdString()));
    labels[label - 4]->adjustSize();
}

// Shows no dialog or message, so it can be called without user interaction; save_plot_dialog adds
// the file choice and the reporting.
QString TForm1::save_plot(bool upper, const QString& file_name) const {
    return (upper ? PaintBox1 : PaintBox2)->save(file_name);
}

void TForm1::save_plot_dialog(bool upper) {
    QString selected;
    QString file_name = QFileDialog::getSaveFileName(
        this, upper ? QStringLiteral("Save upper plot") : QStringLiteral("Save lower plot"),
        upper ? QStringLiteral("upper.png") : QStringLiteral("lower.png"),
        QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"), &selected);
    if (file_name.isEmpty()) return;
    // A name typed without a suffix gets one from the chosen filter: "plot" becomes "plot.svg"
    // with the SVG filter and "plot.png" otherwise. A name that already has a suffix is kept,
    // whatever the filter.
    if (QFileInfo(file_name).suffix().isEmpty())
        file_name += selected.contains(QStringLiteral("svg")) ? QStringLiteral(".svg") : QStringLiteral(".png");
    const QString error = save_plot(upper, file_name);
    if (error.isEmpty())
        StatusLabel->setText(QStringLiteral("Saved %1").arg(file_name));
    else
        show_message(this, QMessageBox::Warning, QStringLiteral("Quorvane: the plot was not saved"),
                     QStringLiteral("%1: %2").arg(file_name, error));
}

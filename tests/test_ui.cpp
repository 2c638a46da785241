// The main window, the dialog and the plot widgets, driven offscreen.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QLocale>
#include <QWheelEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <thread>

#include "checker/check.h"
#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"
#include "render/plot_frame.h"
#include "app/readout.h"
#include "app/run_view.h"
#include "paving/run.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/legend_widget.h"
#include "ui/widgets/number_text.h"
#include "ui/widgets/plot_panel.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"
#include "ui/window/precision_dialog.h"

using namespace quorvane;

namespace {

// Upper limit for one wait on a run or its image map, in milliseconds. The tests that need a run
// to last use precision 1e-9 and stop it themselves, so reaching this limit means that an expected
// signal did not arrive.
constexpr int run_timeout_ms = 60000;

// qRgb sets the alpha to 255, so black here is 0xff000000 and differs from a fully transparent
// pixel, 0x00000000. Counting black therefore never counts pixels that nobody has painted.
QRgb opaque(int r, int g, int b) { return qRgb(r, g, b); }

// Number of pixels of the picture that are exactly `colour`.
qsizetype count_pixels(const QImage& picture, QRgb colour) {
    // The comparison covers all four channels, alpha included, and allows no tolerance: a blended
    // or smoothed pixel next to a line is not counted as the line's colour.
    qsizetype n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == colour) ++n;
    return n;
}

// True also for a picture without pixels, since 0 equals 0 x 0. It proves something only where the
// plot is known to have a size, which init arranges by waiting for the window to be exposed.
bool all_pixels(const QImage& picture, QRgb colour) {
    // The width is widened to qsizetype before the multiplication, so the product has the same
    // type as the count and is not computed in int.
    return count_pixels(picture, colour) == qsizetype(picture.width()) * picture.height();
}

// Nothing painted: the picture is still fully transparent.
bool untouched(const QImage& picture) {
    // Only the alpha is looked at. A plot that was cleared is opaque white and so counts as
    // touched; the state before any painting is the one this recognises.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) != 0) return false;
    return true;
}

// The controls of a precision dialog.
QLineEdit* precision_edit(QWidget* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("Edit1")); }
// The search starts at the dialog because the main window has children with the same object names:
// its x readout is a "Label1" too. A missing child gives null, which the callers do not check
// before use.
QLabel* precision_label(QWidget* dialog) { return dialog->findChild<QLabel*>(QStringLiteral("Label1")); }
// Precision and dimension are two forms of one dialog class. Both hold the edit, the label and
// this group, and the form decides which are shown, so finding a control says nothing about its
// visibility.
RadioGroup* dimension_choice(QWidget* dialog) { return dialog->findChild<RadioGroup*>(QStringLiteral("RadioGroup1")); }
// "Button1" inside the dialog is OK, while "Button1" in the window is the clear button that
// clearButton finds. Passing the window here could therefore return the wrong button.
QPushButton* ok_button(QWidget* dialog) { return dialog->findChild<QPushButton*>(QStringLiteral("Button1")); }

// findChildren goes down through the whole tree, so a search from the window also finds a box
// owned by one of its dialogs. The last match is returned, or null when there is none, and tests
// use both answers: a box was raised, or none was.
QMessageBox* find_message(QWidget* parent) {
    const auto boxes = parent->findChildren<QMessageBox*>();
    return boxes.isEmpty() ? nullptr : boxes.last();
}

// Closes the boxes below the parent and then delivers the deletions that closing may have posted.
// A posted deletion waits for an event loop otherwise, and a box still waiting would remain a
// child that the next find_message could return.
void close_messages(QWidget* parent) {
    for (auto* box : parent->findChildren<QMessageBox*>()) box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// Each private slot is one test that Qt Test calls on its own. initTestCase makes a temporary
// directory current once; init then builds a new MainWindow before each test or data row and
// cleanup destroys it, so settings and history do not carry over, whereas files in the directory
// do. Tests fill the input fields, start a run that a worker computes, wait for the window's
// signals, and then compare labels, settings and plot pixels. Slots ending in _data supply the
// rows of the slot named before that ending.
class test_ui : public QObject {
    Q_OBJECT

    QTemporaryDir work_dir_;
    // Owned here and replaced by init for each row. It is declared after work_dir_, so it is
    // destroyed first, while the directory it writes to still exists.
    std::unique_ptr<MainWindow> form_;

    // Starts a run and waits for the worker to finish it, and the image map
    // that a completed run has drawn after it.
    bool run_to_end() {
        // Both spies are connected before the click. A signal emitted before its spy exists would
        // go unrecorded, and the waits below would then run into their time limit.
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        QSignalSpy mapped(form_.get(), &MainWindow::imageMapFinished);
        form_->onRunClicked();
        // A refused input leaves the window not running, so the result is false at once instead of
        // after a minute of waiting.
        if (!form_->isRunning()) return false;
        // wait reports only a signal that arrives while it waits; the count accepts one that was
        // already recorded. True means that the run ended, not that it succeeded: runs abandoned
        // on a fault or stopped early also emit runFinished, and their tests read the status text
        // to tell.
        if (!(finished.wait(run_timeout_ms) || finished.count() > 0)) return false;
        // No map in progress means nothing to wait for. Otherwise the count is read first, so a
        // map that finished together with the run costs no wait. Tests that look at the lower plot
        // depend on this second wait.
        return !form_->isMappingImage() || mapped.count() > 0 || mapped.wait(run_timeout_ms);
    }

    // A widget or action of the window by its object name (not one of a dialog
    // the window owns, which may carry the same name); the test fails without it.
    template <class T>
    T* part(const char* name) const {
        // Object names repeat between the window and its dialogs: "Edit1" is F1 here and the
        // precision field in a dialog. The first match outside any dialog is returned, whatever
        // order the children are found in.
        for (T* found : form_->findChildren<T*>(QString::fromLatin1(name))) {
            bool in_dialog = false;
            // Walks up from the candidate to the window and notes whether a QDialog lies in
            // between. The walk stops before the window itself, so only ancestors strictly below
            // it can rule a candidate out.
            for (const QObject* p = found->parent(); p && p != form_.get(); p = p->parent())
                in_dialog = in_dialog || qobject_cast<const QDialog*>(p);
            if (!in_dialog) return found;
        }
        // qFatal ends the process, so no return value is needed after it, and callers may use the
        // pointer without a null check. One wrong name therefore ends the whole test program, not
        // just one test.
        qFatal("the window has no %s", name);
    }

    // These accessors look the object up on each call instead of keeping a pointer. A kept pointer
    // would dangle after cleanup destroys the window and init builds the next one.
    QAction* aboutAction() const { return part<QAction>("aboutAction"); }
    QAction* certifiedMethodAction() const { return part<QAction>("certifiedMethodAction"); }
    QAction* classicMethodAction() const { return part<QAction>("classicMethodAction"); }
    QPushButton* clearButton() const { return part<QPushButton>("Button1"); }
    QAction* dimensionAction() const { return part<QAction>("Dimension1"); }
    QMenu* examplesMenu() const { return part<QMenu>("Examples1"); }
    QLineEdit* f1Edit() const { return part<QLineEdit>("Edit1"); }
    QLineEdit* f2Edit() const { return part<QLineEdit>("Edit2"); }
    QMenu* fileMenu() const { return part<QMenu>("File1"); }
    QAction* fitLowerPlotAction() const { return part<QAction>("fitLowerPlotAction"); }
    QLabel* legendBlackMoreLabel() const { return part<QLabel>("Label12"); }
    QLabel* legendLightGreyLabel() const { return part<QLabel>("Label3"); }
    QLabel* legendWhiteLabel() const { return part<QLabel>("Label16"); }
    PlotPanel* lowerPanel() const { return part<PlotPanel>("lowerPanel"); }
    PlotWidget* lowerPlot() const { return part<PlotWidget>("PaintBox2"); }
    QLabel* lowerXMaxLabel() const { return part<QLabel>("Label5"); }
    QLabel* lowerXMinLabel() const { return part<QLabel>("Label4"); }
    QLabel* lowerYMaxLabel() const { return part<QLabel>("Label7"); }
    // The four captions of the lower plot's bounds are numbered 4 to 7 in the order x minimum, x
    // maximum, y minimum, y maximum, the same order in which the fitting test lists its expected
    // bounds.
    QLabel* lowerYMinLabel() const { return part<QLabel>("Label6"); }
    QMenuBar* mainMenu() const { return part<QMenuBar>("MainMenu1"); }
    QMenu* methodMenu() const { return part<QMenu>("methodMenu"); }
    QAction* precisionAction() const { return part<QAction>("Precision1"); }
    QLabel* progressLabel() const { return part<QLabel>("ProgressLabel"); }
    QLabel* readoutValueLabel() const { return part<QLabel>("readoutValueLabel"); }
    QLabel* readoutPieceLabel() const { return part<QLabel>("readoutPieceLabel"); }
    QWidget* readoutBox() const { return part<QWidget>("readoutBox"); }
    LegendWidget* legend() const { return part<LegendWidget>("legendWidget"); }
    QLabel* shareLabel() const { return part<QLabel>("shareLabel"); }
    QAction* backAction() const { return part<QAction>("backAction"); }
    QAction* forwardAction() const { return part<QAction>("forwardAction"); }
    QAction* homeAction() const { return part<QAction>("homeAction"); }
    // Label1 shows x, Label2 shows y. The value of f and the class of the piece have labels of
    // their own, readoutValueLabel and readoutPieceLabel, and a mouse move over the upper plot can
    // change all four.
    QLabel* readoutXLabel() const { return part<QLabel>("Label1"); }
    QLabel* readoutYLabel() const { return part<QLabel>("Label2"); }
    QAction* robotAction() const { return part<QAction>("Robot1"); }
    QPushButton* runButton() const { return part<QPushButton>("Button2"); }
    QLabel* runInfoLabel() const { return part<QLabel>("runInfoLabel"); }
    QCheckBox* sameSeedCheck() const { return part<QCheckBox>("sameSeedCheck"); }
    QAction* saveBarePlotsAction() const { return part<QAction>("saveBarePlotsAction"); }
    QAction* saveResultAction() const { return part<QAction>("saveResultAction"); }
    QAction* saveCertificatesAction() const { return part<QAction>("saveCertificatesAction"); }
    QAction* recordCertificatesAction() const { return part<QAction>("recordCertificatesAction"); }
    QAction* saveUpperAction() const { return part<QAction>("SaveUpper1"); }
    QLineEdit* seedEdit() const { return part<QLineEdit>("seedEdit"); }
    QLabel* settingsLabel() const { return part<QLabel>("settingsLabel"); }
    QLabel* staleHintLabel() const { return part<QLabel>("staleHintLabel"); }
    QLabel* statusLabel() const { return part<QLabel>("StatusLabel"); }
    QPushButton* stopButton() const { return part<QPushButton>("StopButton"); }
    PlotPanel* upperPanel() const { return part<PlotPanel>("upperPanel"); }
    PlotWidget* upperPlot() const { return part<PlotWidget>("PaintBox1"); }
    QLineEdit* xMaxEdit() const { return part<QLineEdit>("Edit4"); }
    QLineEdit* xMinEdit() const { return part<QLineEdit>("Edit3"); }
    QLineEdit* yMaxEdit() const { return part<QLineEdit>("Edit6"); }
    // The bound fields run from Edit3 to Edit6 as x minimum, x maximum, y minimum, y maximum.
    // Together with F1 and F2 they form the six-field order used by the tests that take a list of
    // inputs.
    QLineEdit* yMinEdit() const { return part<QLineEdit>("Edit5"); }

    // setRunSettings takes both values at once, so the dimension is read back and passed on
    // unchanged; set_dimension does the same with the precision. Triggering an example sets both,
    // so a test that wants its own precision must call this after the example.
    void set_precision(double precision) { form_->setRunSettings(precision, form_->settings().dimension); }
    void set_dimension(int dimension) { form_->setRunSettings(form_->settings().precision, dimension); }

    // The rightmost pixel column of the upper plot.
    int right() const { return upperPlot()->client_width() - 1; }

    // Sets F1 and the x bounds only; F2 and the y bounds keep their text, which is enough for one
    // dimension. The bounds are given as text so that a test can pass a comma separator or
    // something that is no number.
    void set_inputs(const QString& f1, const QString& lower, const QString& upper) {
        f1Edit()->setText(f1);
        xMinEdit()->setText(lower);
        xMaxEdit()->setText(upper);
    }

    // Drags on the upper plot from a to b (widget pixels).
    void drag_on_upper(QPoint a, QPoint b, Qt::MouseButton button = Qt::LeftButton,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Press, two moves and a release are sent as separate mouse events, as a real drag
        // delivers them. The pointer is already at b when the button is released, so the release
        // point and the last move agree.
        QTest::mousePress(upperPlot(), button, modifiers, a);
        QTest::mouseMove(upperPlot(), (a + b) / 2);
        QTest::mouseMove(upperPlot(), b);
        QTest::mouseRelease(upperPlot(), button, modifiers, b);
    }

    // The wheel turned `notches` with Ctrl over the upper plot at p (widget pixels).
    void ctrl_wheel_on_upper(QPoint p, int notches) {
        // Wheel angles count in eighths of a degree and a usual notch is 15 degrees, hence 120 per
        // notch. Several notches passed here make one event with a larger angle; two calls make
        // two events, which is what the zoom test needs.
        QWheelEvent event(QPointF(p), QPointF(upperPlot()->mapToGlobal(p)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so whatever the plot does at once has been done
        // when the caller goes on. The run that follows a wheel zoom starts later.
        QApplication::sendEvent(upperPlot(), &event);
    }

    // Waits for the run started by a mouse action to end.
    bool wait_for_run(QSignalSpy& finished, int count = 1) {
        // The count is the total the spy has seen since it was made, not the number of new runs: a
        // test that reuses one spy passes 2 for its second run and 3 for its third.
        QElapsedTimer clock;
        clock.start();
        while (finished.count() < count && clock.elapsed() < run_timeout_ms) finished.wait(100);
        // Requires the exact count, so one run too many fails as well as one too few. Only the end
        // of the run is awaited here; the image map may still be in progress, unlike after
        // run_to_end.
        return finished.count() == count && !form_->isRunning();
    }

    // The bound fields as numbers: x_min, x_max, y_min, y_max.
    QList<double> bounds() const {
        // A field that is not a number becomes NaN. The tolerance checks on these values are then
        // false, because a comparison with NaN is, and the test fails instead of going on with a
        // made-up bound.
        QList<double> b;
        for (QLineEdit* e : {xMinEdit(), xMaxEdit(), yMinEdit(), yMaxEdit()}) b << read_number(e->text()).value_or(NAN);
        return b;
    }

private slots:
    void initTestCase() {
        // The LaTeX files of every run go to the working directory.
        QVERIFY(work_dir_.isValid());
        // The runs write "f.tex" by a relative name, so the current directory decides where it
        // lands. The directory is shared by all tests of the program, which is why some of them
        // remove files that an earlier one may have left.
        QVERIFY(QDir::setCurrent(work_dir_.path()));
    }

    // Runs before each test and each data row. The default locale belongs to the process and some
    // tests switch it to German, so it is set back here, and before the window is built, since the
    // start-up texts are compared in English form.
    void init() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        form_ = std::make_unique<MainWindow>();
        form_->show();
        // The plots get their laid-out size when the window is shown. Waiting for it matters
        // because tests turn pixel positions into coordinates and compare whole pictures.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    // One test destroys the window itself, hence the null check. Boxes are closed first, while the
    // window that owns them still exists.
    void cleanup() {
        if (form_) close_messages(form_.get());
        form_.reset();
    }

    void start_up_values() {
        MainWindow& f = *form_;
        QCOMPARE(f.windowTitle(), QStringLiteral("Quorvane"));
        QCOMPARE(f1Edit()->text(), QStringLiteral("x*cos(x)"));
        QCOMPARE(f2Edit()->text(), QStringLiteral("0"));
        QCOMPARE(xMinEdit()->text(), QStringLiteral("-3"));
        QCOMPARE(xMaxEdit()->text(), QStringLiteral("3"));
        QCOMPARE(yMinEdit()->text(), QStringLiteral("0"));
        QCOMPARE(yMaxEdit()->text(), QStringLiteral("0"));
        QCOMPARE(f.settings().precision, 0.01);
        QCOMPARE(f.settings().dimension, 1);
        // Zero stands for no finished run to read from: with it the readout reports x = 0 and y =
        // 0 whatever pixel the mouse is on, as mouse_before_any_run_changes_labels_only shows.
        QCOMPARE(int(f.settings().plots_ready), 0);
        QVERIFY(f.state().expression_table.empty());
        QVERIFY(f.state().black_boxes.empty());
        // No caption shows a placeholder: the readout and the lower plot's bounds
        // are empty until a mouse move or a run fills them.
        for (const QLabel* label : f.findChildren<QLabel*>())
            QVERIFY2(!label->text().startsWith(QStringLiteral("Label")), qPrintable(label->objectName()));
        // A plain findChild is enough here, without the dialog filter of part, because no dialog
        // has been opened in this window yet.
        for (const char* name : {"Label1", "Label2", "Label4", "Label5", "Label6", "Label7"})
            QVERIFY(f.findChild<QLabel*>(QString::fromLatin1(name))->text().isEmpty());
        QCOMPARE(settingsLabel()->text(), QStringLiteral("Next run: precision 0.01, R \u2192 R, classic method"));
        QCOMPARE(f.settings().method, degree_method::classic);
        QVERIFY(classicMethodAction()->isChecked() && !certifiedMethodAction()->isChecked());
        QVERIFY(!sameSeedCheck()->isChecked());
        QCOMPARE(seedEdit()->text(), QStringLiteral("1"));  // where the generator starts
        QVERIFY(!fitLowerPlotAction()->isChecked());
        QVERIFY(upperPlot()->width() > 400 && upperPlot()->height() > 100);
        QVERIFY(lowerPlot()->width() > 400 && lowerPlot()->height() > 80);
        // The client size is the size of the picture being painted, the widget size that of the
        // widget on the screen. They agree at rest and part only when the window is resized during
        // a run.
        QCOMPARE(upperPlot()->client_width(), upperPlot()->width());
        QCOMPARE(lowerPlot()->client_height(), lowerPlot()->height());
        QCOMPARE(legendWhiteLabel()->text(), QStringLiteral("-In White, the injectivity function is encosed"));
        QCOMPARE(legendBlackMoreLabel()->text(), QStringLiteral("be enclose (undeterminate domain)"));
        QVERIFY(legendLightGreyLabel()->font().bold());
        QCOMPARE(legendLightGreyLabel()->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        QCOMPARE(runButton()->text(), QStringLiteral("SIVIA"));
        QVERIFY(runButton()->isEnabled());
        QVERIFY(!stopButton()->isEnabled());
        // The titles are compared as one list, so a menu that is added, missing or out of order
        // fails the same check. The ampersands are part of the text because they mark the keyboard
        // mnemonics.
        QStringList menu;
        for (QAction* a : mainMenu()->actions()) menu << a->text();
        QCOMPARE(menu, (QStringList{"&File", "Precision", "Dimension", "Examples", "&Method", "&View", "&Help"}));
        QStringList examples;
        for (QAction* a : examplesMenu()->actions()) examples << a->text();
        QCOMPARE(examples, (QStringList{"no input function (R to R)", "Ribbon function (R^2 to R^2)", "test",
                                        "Polynome R to R", "Robot 2D"}));
    }

    // Each row holds the object name of an example's action and the six texts expected afterwards,
    // in the order F1, F2, x minimum, x maximum, y minimum, y maximum. The two comma rows repeat
    // examples of earlier rows, so that the texts can be compared between locales.
    void examples_fill_inputs_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<int>("dimension");
        QTest::addColumn<double>("precision");  // the window starts each row at 0.02: every example sets its own
        QTest::newRow("mfunction") << "Mfunction1" << "en_US"
                                   << QStringList{"x*cos(x)", "0", "-3", "3", "0", "0"} << 1 << 0.01;
        QTest::newRow("ribbon") << "Ribbonfunction1" << "en_US"
                                << QStringList{"(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", "-1", "4", "0", ".1"} << 2
                                << 0.01;
        QTest::newRow("test") << "test1" << "en_US"
                              << QStringList{"2*x*Cos(2*x)-y*(Sin(2*x)+2*x*Cos(2*x)+2)",
                                             "2*x*(1+Sin(2*x))+y*(Cos(2*x)-2*x*Sin(2*x))", "5", "13", "0", "0.1"}
                              << 2 << 0.01;
        // The one row with a precision other than 0.01. It shows that the precision belongs to the
        // example and is not a common default that all of them restore.
        QTest::newRow("polynome") << "Polynome1" << "en_US"
                                  << QStringList{"x*(x-1)*(x+1)", "0", "-2", "2", "0", "0"} << 1 << 0.001;
        QTest::newRow("robot") << "Robot1" << "en_US"
                               << QStringList{"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3.14", "-3.14", "3.14"}
                               << 2 << 0.01;
        // Bounds set from numbers take the locale's separator; texts stay as they are.
        QTest::newRow("robot, comma locale")
            << "Robot1" << "de_DE"
            << QStringList{"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-3,14", "3,14"} << 2 << 0.01;
        // The counterpart of the row before: ".1" keeps its point in the German locale because
        // this example sets the field as text, while 3.14 of the robot example is formatted as
        // "3,14".
        QTest::newRow("ribbon, comma locale")
            << "Ribbonfunction1" << "de_DE"
            << QStringList{"(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", "-1", "4", "0", ".1"} << 2 << 0.01;
    }

    void examples_fill_inputs() {
        QFETCH(QString, action);
        QFETCH(QString, locale);
        QFETCH(QStringList, edits);
        QFETCH(int, dimension);
        QFETCH(double, precision);
        // The window already exists and was built under the English locale, so this also checks
        // that numbers are formatted with the locale in force when the example is triggered.
        QLocale::setDefault(QLocale(locale));
        // Precision and dimension are first moved away from what the row expects. An example that
        // left either of them alone would fail, even where its value equals the start-up value.
        set_precision(0.02);
        set_dimension(dimension == 1 ? 2 : 1);
        QAction* item = form_->findChild<QAction*>(action);
        QVERIFY(item);
        item->trigger();
        QLineEdit* fields[] = {f1Edit(), f2Edit(), xMinEdit(), xMaxEdit(), yMinEdit(), yMaxEdit()};
        // The fields array and the row's list share one order. Indexing them together is valid
        // only as long as both have six entries in that order.
        for (int i = 0; i < 6; ++i) QCOMPARE(fields[i]->text(), edits[i]);
        QCOMPARE(form_->settings().dimension, dimension);
        QCOMPARE(form_->settings().precision, precision);
        // The window says what the example set.
        const QString said = QStringLiteral("precision %1").arg(QLocale().toString(precision));
        QVERIFY2(statusLabel()->text().contains(said), qPrintable(statusLabel()->text()));
        QVERIFY(statusLabel()->text().contains(QStringLiteral("dimension %1").arg(dimension)));
        // The comma added at the end closes the number: "precision 0.01," does not match a label
        // that reads "precision 0.015,", which the bare prefix would accept.
        QVERIFY2(settingsLabel()->text().startsWith(QStringLiteral("Next run: ") + said + QStringLiteral(",")), qPrintable(settingsLabel()->text()));
        QVERIFY(!form_->isRunning());  // examples only fill the inputs
        QVERIFY(untouched(upperPlot()->picture()));
    }

    // The simplest run with a known answer. The identity on [0, 1] takes each value once, so the
    // whole upper plot has the grey of degree 1. Several other tests use the same run to show that
    // the window still works after a fault, a stop or a resize.
    void run_identity_paints_degree_one() {
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        QVERIFY(all_pixels(upperPlot()->picture(), opaque(210, 210, 210)));
        // The lower plot shows the image map: the graph of f (black) beside the
        // band of its values (one preimage each, the grey of degree 1), fitted
        // to the image [0, 1] widened by 5%, with room for the band on the left.
        QVERIFY(form_->imageMap() && !form_->imageMap()->proved);
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(0, 0, 0)) > 0);
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(210, 210, 210)) > 0);
        // The left edge leaves 7% of the domain's width for the band of values: 0 - 0.07 x 1 =
        // -0.07. The image [0, 1] gets 5% of its height below and above, hence -0.05 and 1.05
        // further down.
        QCOMPARE(lowerXMinLabel()->text(), QStringLiteral("-0.07"));
        QCOMPARE(lowerXMaxLabel()->text(), QStringLiteral("1"));
        QCOMPARE(lowerYMinLabel()->text(), QStringLiteral("-0.05"));
        QCOMPARE(lowerYMaxLabel()->text(), QStringLiteral("1.05"));
        // The table has two entries although the run has dimension 1: F2 is still "0" from
        // start-up and has its entry as well.
        QCOMPARE(form_->state().expression_table.size(), std::size_t(2));
        // A relative name, found in the temporary directory that initTestCase made current.
        QVERIFY(QFile::exists(QStringLiteral("f.tex")));
        QCOMPARE(form_->windowTitle(), QStringLiteral("Quorvane \u2014 x"));
        QVERIFY(runButton()->isEnabled());
        QVERIFY(!stopButton()->isEnabled());
        QVERIFY(statusLabel()->text().startsWith(QStringLiteral("Run finished")));
        // A successful run reports in the status bar only. Message boxes are for input that is
        // refused and for runs that are abandoned.
        QVERIFY(!find_message(form_.get()));
    }

    // The same separator has to work in both directions: "0,5" typed in the field must be read as
    // 0.5, and the bounds on the captions must be written with a comma again.
    void run_reads_bounds_with_the_locale_separator() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        set_inputs("x", "0,5", "1,25");
        QVERIFY(run_to_end());
        QCOMPARE(form_->settings().upper_x_min, 0.5);
        QCOMPARE(form_->settings().upper_x_max, 1.25);
        // The lower plot's domain axis, with room for the band of values left of 0.5.
        QCOMPARE(lowerXMinLabel()->text(), QStringLiteral("0,4475"));
        // The left bound follows the 7% rule of the identity run: the domain is 0.75 wide, 0.07 x
        // 0.75 = 0.0525, and 0.5 - 0.0525 = 0.4475. The right bound is the end of the domain
        // itself.
        QCOMPARE(lowerXMaxLabel()->text(), QStringLiteral("1,25"));
    }

    // At x = 200 the exponential is about 7e86 and its sixth power about 1e521, far beyond the
    // largest double, about 1.8e308. The input is well formed and the run starts, so the fault
    // appears inside the worker and has to reach the window from there.
    void run_fault_shows_a_message() {
        // exp(x) is 1e60 over this domain; its sixth power overflows as soon as
        // the paving evaluates it. (A domain where x*x overflows has doubles
        // far sparser than the precision, and is refused before the run.)
        set_inputs("exp(x)^6", "200", "201");
        // True here although the run fails, because the worker started and runFinished was
        // emitted. What became of the run is told by the box and the status text below.
        QVERIFY(run_to_end());
        QMessageBox* box = find_message(form_.get());
        QVERIFY(box);
        QVERIFY2(box->text().contains(QStringLiteral("floating-point fault (overflow)")), qPrintable(box->text()));
        QVERIFY(statusLabel()->text().startsWith(QStringLiteral("Run abandoned")));
        QVERIFY(runButton()->isEnabled());
        // The box is closed before the next run, which must go through as if nothing had happened:
        // a fault in one run may not leave the worker or the settings unusable.
        box->close();
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        QVERIFY(all_pixels(upperPlot()->picture(), opaque(210, 210, 210)));
    }

    void unwritable_latex_file_is_a_status_bar_warning() {
        // A directory in the way of "f.tex" makes that file impossible to write.
        QFile::remove(QStringLiteral("f.tex"));  // left by an earlier run
        // mkdir fails if a file of that name is still there, so the removal on the line before has
        // to come first.
        QVERIFY(QDir().mkdir(QStringLiteral("f.tex")));
        set_inputs("x", "0", "1");
        // The result is kept instead of being checked at once. QVERIFY returns from the test when
        // it fails, and the directory named "f.tex" would then stay in the shared working
        // directory and get in the way of later runs.
        const bool ran = run_to_end();
        QDir().rmdir(QStringLiteral("f.tex"));
        QVERIFY(ran);
        const QString status = statusLabel()->text();
        // A file that cannot be written spoils only the side product. The run still counts as
        // finished, the plots are painted, and the warning names the file without opening a box.
        QVERIFY2(status.startsWith(QStringLiteral("Run finished")) && status.contains(QStringLiteral("Warning")) &&
                     status.contains(QStringLiteral("f.tex")),
                 qPrintable(status));
        QVERIFY(!find_message(form_.get()));
        QVERIFY(all_pixels(upperPlot()->picture(), opaque(210, 210, 210)));
    }

    void mouse_before_any_run_changes_labels_only() {
        // The handler is called directly with a pixel well inside the plot. With no run to read
        // from, the pixel plays no part: both coordinates read 0 and neither plot is painted.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 500, 100);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 0"));
        QCOMPARE(readoutYLabel()->text(), QStringLiteral("y = 0"));
        QVERIFY(untouched(lowerPlot()->picture()));
        QVERIFY(untouched(upperPlot()->picture()));
        // A real mouse move reaches the same handler.
        readoutXLabel()->setText(QStringLiteral("Label1"));
        // The label was overwritten just before, so the "x = 0" left by the direct call cannot
        // satisfy the check. Only a move event that passes through the widget to the window
        // restores it.
        QTest::mouseMove(upperPlot(), QPoint(10, 10));
        // Mouse moves may be delivered through the event loop, so the comparison is repeated until
        // it holds or its time runs out.
        QTRY_COMPARE(readoutXLabel()->text(), QStringLiteral("x = 0"));
    }

    void mouse_after_one_dimensional_run() {
        QVERIFY(run_to_end());  // x*cos(x) over [-3, 3]
        // The graph of f, drawn from the pieces; no marker before the mouse moves.
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(0, 0, 0)) > 0);
        // Blue is used for the markers and must be absent before the first move; otherwise the
        // counts further down would not measure markers.
        QCOMPARE(count_pixels(lowerPlot()->picture(), opaque(0, 0, 255)), qsizetype(0));
        const QImage upper = upperPlot()->picture();

        // Pixel 0 stands for the lower end of the domain and the last pixel, right(), for the
        // upper end, so the first and the last column read exactly -3 and 3.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 0, 0);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = -3"));
        QCOMPARE(form_->settings().mouse_x, -3.0);
        // The value at the left end is -3 cos(-3), about 2.97, and the marker is expected around
        // the point (-3, 2.97).
        const double fx = -3 * std::cos(-3.0);
        // The marker is a square of 0.01 to each side of the point, in the units of the plot and
        // not in pixels. Its size on the screen therefore depends on the range the lower plot
        // shows.
        const interval half(-0.01, 0.01);
        const pixel_rect r =
            box_rectangle(form_->state().lower_plot, make_box(interval(-3.0) + half, interval(fx) + half));
        const QImage after = lowerPlot()->picture();
        const QRgb blue_pixel = opaque(0, 0, 255);
        // box_rectangle may give the corners in either order, since y runs downwards on the
        // screen, so the minimum of each pair is taken for the top left pixel. The lower limit 0
        // keeps the column inside the picture.
        QCOMPARE(after.pixel(std::max(0, std::min(r.x1, r.x2)), std::min(r.y1, r.y2)), blue_pixel);
        const qsizetype marker_pixels = count_pixels(after, blue_pixel);
        // The upper limit shows that a small mark was painted and not a line or a filled area. The
        // count is kept, to be compared after the second move.
        QVERIFY(marker_pixels > 0 && marker_pixels < 20);
        // Moving the mouse over the upper plot paints on the lower one only.
        QCOMPARE(upperPlot()->picture(), upper);

        form_->onUpperPlotMouseMoved(Qt::NoModifier, right(), 0);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 3"));
        // Markers accumulate.
        QVERIFY(count_pixels(lowerPlot()->picture(), blue_pixel) > marker_pixels);
    }

    void mouse_after_two_dimensional_run() {
        set_dimension(2);
        set_precision(0.1);
        f1Edit()->setText(QStringLiteral("x+y"));
        f2Edit()->setText(QStringLiteral("y"));
        xMinEdit()->setText(QStringLiteral("0"));
        xMaxEdit()->setText(QStringLiteral("1"));
        yMinEdit()->setText(QStringLiteral("-1"));
        yMaxEdit()->setText(QStringLiteral("1"));
        QVERIFY(run_to_end());
        QCOMPARE(form_->windowTitle(), QStringLiteral("Quorvane — x+y ; y"));
        const QRgb blue_pixel = opaque(0, 0, 255);
        const interval half(-0.01, 0.01);
        // Recomputes where the window should have put the marker for (a, b) and tests that pixel.
        // The position is clamped to the picture, because a marker at the edge of the range can
        // have its corner just outside, and QImage::pixel needs valid coordinates.
        auto marker_at = [&](double a, double b) {
            const pixel_rect r = box_rectangle(form_->state().lower_plot, make_box(interval(a) + half, interval(b) + half));
            const QImage lower = lowerPlot()->picture();
            const int x = std::clamp(std::min(r.x1, r.x2), 0, lower.width() - 1);
            const int y = std::clamp(std::min(r.y1, r.y2), 0, lower.height() - 1);
            return lower.pixel(x, y) == blue_pixel;
        };

        // Top left of the upper plot: x lower bound, y upper bound; marker at (f1, f2).
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 0, 0);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 0"));
        QCOMPARE(readoutYLabel()->text(), QStringLiteral("y = 1"));
        // At (x, y) = (0, 1) the functions x+y and y both give 1. The bottom right corner (1, -1)
        // gives 0 and -1, and the two points together show that y falls as the pixel row grows.
        QVERIFY(marker_at(1, 1));
        // Bottom right: x upper bound, y lower bound.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, right(), upperPlot()->client_height() - 1);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 1"));
        QCOMPARE(readoutYLabel()->text(), QStringLiteral("y = -1"));
        QVERIFY(marker_at(0, -1));

        // The readout follows the current dimension, not the last run's: in one
        // dimension the marker is (x, f1(x, y)).
        form_->onClearClicked();
        // The plots still belong to the two-dimensional run; only the setting changes. The lower
        // plot was cleared just before, so the markers of the first part cannot be mistaken for
        // the new one.
        set_dimension(1);
        form_->onUpperPlotMouseMoved(Qt::NoModifier, right(), 0);
        QVERIFY(marker_at(1, 2));
        // At the top right corner x = 1 and y = 1, so f1 = 2. The one-dimensional marker is (x,
        // f1) = (1, 2), whereas the two-dimensional rule would have given (f1, f2) = (2, 1), which
        // is excluded here.
        QVERIFY(!marker_at(2, 1));
    }

    // The readout's computation on its own, for the cases a window rarely meets.
    void readout_without_a_marker() {
        struct readout_case {
            const char* name;
            int dimension;
            std::vector<const char*> table;  // texts of the entries
            int w, h;
            double mouse_x, mouse_y;         // expected
        };
        // Pixel (5, 10) in an 11 x 11 box gives x = 0 + 5/10 x 1 = 0.5 and y = 1 - 10/10 x 2 = -1.
        // A box of one pixel leaves no distance to divide by, and the expected answer is the first
        // pixel's: the lower x bound and the upper y bound.
        const readout_case cases[] = {
            {"dimension 1, empty table", 1, {}, 11, 11, 0.5, -1},
            {"dimension 2, one entry", 2, {"x"}, 11, 11, 0.5, -1},
            {"entry without nodes", 1, {""}, 11, 11, 0.5, -1},
            {"dimension 3", 3, {"x", "y"}, 11, 11, 0.5, -1},
            {"one-pixel paint box", 1, {}, 1, 1, 0, 1},
        };
        for (const readout_case& c : cases) {
            run_settings settings;
            // Marks the plots as ready. Without it the readout would take the path for no run and
            // give 0 for both coordinates, and the expected values could not appear.
            settings.plots_ready = 1;
            settings.dimension = c.dimension;
            settings.upper_x_min = 0, settings.upper_x_max = 1;
            settings.upper_y_min = -1, settings.upper_y_max = 1;
            std::vector<expression> table;
            for (const char* text : c.table) table.emplace_back(text);
            // settings is passed so that the call can write to it: the coordinates are returned in
            // the result and also stored in mouse_x and mouse_y, and both copies are checked
            // below.
            const readout_result r = mouse_readout(settings, table, 5, 10, c.w, c.h);
            // No marker in any of these cases, but the coordinates are still worked out: they
            // depend on the bounds and the pixel alone, not on whether f can be evaluated.
            QVERIFY2(!r.marker, c.name);
            QVERIFY2(r.mouse_x == c.mouse_x && settings.mouse_x == c.mouse_x, c.name);
            QVERIFY2(r.mouse_y == c.mouse_y && settings.mouse_y == c.mouse_y, c.name);
        }
    }

    void readout_fault_goes_to_the_status_bar() {
        // The run encloses 1/x over pieces without a fault; the readout's 1/x
        // at the left edge, x = 0, divides by zero.
        set_inputs("1/x", "0", "1");
        QVERIFY(run_to_end());
        const QImage before = lowerPlot()->picture();
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 0, 10);
        // The coordinate is shown although the function has no value there. Only the marker is
        // left out, which the comparison of the two pictures further down confirms.
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 0"));
        // A fault under the mouse is common and passes with the next move, so it goes to the
        // status bar; a box would interrupt each pass over such a point.
        QVERIFY(statusLabel()->text().contains(QStringLiteral("division by zero")));
        QVERIFY(!find_message(form_.get()));
        QCOMPARE(lowerPlot()->picture(), before);
        // The next move tries again and draws.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, right(), 10);
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(0, 0, 255)) > 0);
    }

    void clear_blanks_only_the_lower_plot() {
        form_->onClearClicked();  // before any run: nothing to blank
        QVERIFY(untouched(lowerPlot()->picture()));
        QVERIFY(run_to_end());
        // Column 300 lies inside the plot, which is more than 400 pixels wide at start-up. The
        // move puts a blue marker on the lower plot, so there is something to clear besides the
        // graph.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 300, 0);
        const QImage upper = upperPlot()->picture();
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(0, 0, 255)) > 0);
        QTest::mouseClick(clearButton(), Qt::LeftButton);
        // Clearing removes graph, band and markers together and leaves opaque white, not the
        // transparent state from before the first run.
        QVERIFY(all_pixels(lowerPlot()->picture(), opaque(255, 255, 255)));
        QCOMPARE(upperPlot()->picture(), upper);
    }

    // Each row has one invalid input, and the expected text begins with the field to blame, so
    // that the user knows where to look. For bounds that are equal, the upper one is named.
    void refused_runs_data() {
        QTest::addColumn<QString>("f1");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("seed");  // typed with "Same seed every run"; null: not fixed
        QTest::addColumn<QString>("message_start");
        QTest::newRow("syntax error") << "x*(" << "-3" << "3" << QString() << "F1: syntax error";
        QTest::newRow("bound not a number") << "x" << "abc" << "3" << QString() << "x lower bound:";
        QTest::newRow("zero width") << "x" << "2" << "2" << QString() << "x upper bound:";
        QTest::newRow("empty function") << "" << "-3" << "3" << QString() << "F1:";
        QTest::newRow("seed not a number") << "x" << "-3" << "3" << "12a" << "Seed: \"12a\"";
        // An empty text is not a null one. refused_runs tests isNull, so this row does tick the
        // box and clears the seed field, while the rows with QString() leave the seed alone.
        QTest::newRow("seed empty") << "x" << "-3" << "3" << "" << "Seed:";
        QTest::newRow("seed negative") << "x" << "-3" << "3" << "-1" << "Seed:";
        // 4294967296 is 2 to the power 32, one more than the largest unsigned 32-bit number, so
        // this value must be refused and not wrap round to 0.
        QTest::newRow("seed too large") << "x" << "-3" << "3" << "4294967296" << "Seed:";
    }

    void refused_runs() {
        QFETCH(QString, f1);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QFETCH(QString, seed);
        QFETCH(QString, message_start);
        set_inputs(f1, lower, upper);
        // The box is ticked before the text is set: the seed field takes part only when the same
        // seed is wanted for every run, and only then can a bad seed refuse the run.
        if (!seed.isNull()) {
            sameSeedCheck()->setChecked(true);
            seedEdit()->setText(seed);
        }
        // The click is made directly because run_to_end would only return false here, and the aim
        // is to see what a refusal leaves behind.
        form_->onRunClicked();
        QVERIFY(!form_->isRunning());
        QMessageBox* box = find_message(form_.get());
        QVERIFY(box);
        QVERIFY2(box->text().startsWith(message_start), qPrintable(box->text()));
        QVERIFY(untouched(upperPlot()->picture()));
        QVERIFY(untouched(lowerPlot()->picture()));
        // A refusal must come before anything is changed: no pixels, no ready plots and no
        // function in the title. Otherwise the window would describe a run that never took place.
        QCOMPARE(int(form_->settings().plots_ready), 0);
        QCOMPARE(form_->windowTitle(), QStringLiteral("Quorvane"));
    }

    void stop_during_a_long_run_leaves_a_usable_window() {
        // At 1e-9 the default function needs far more pieces than can be done before the test
        // presses Escape, so the run is certain to be interrupted and not to finish.
        set_precision(1e-9);
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        form_->onRunClicked();
        QVERIFY(form_->isRunning());
        QVERIFY(!runButton()->isEnabled());
        QVERIFY(stopButton()->isEnabled());
        // The label changes once the worker has reported progress. Waiting for that makes the stop
        // hit a paving that is under way and not one that is about to begin.
        QTRY_VERIFY(progressLabel()->text().startsWith(QStringLiteral("Paving:")));
        // The window thread is free: it handles a mouse move meanwhile.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, right(), 0);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 3"));
        // A second click must not queue or restart anything. The check that exactly one
        // runFinished was recorded is what would expose a second run.
        form_->onRunClicked();  // ignored while running
        // Escape is sent to the window as a key press, so the shortcut for stopping is tested
        // together with the stop itself.
        QTest::keyClick(form_.get(), Qt::Key_Escape);
        QVERIFY(finished.wait(run_timeout_ms) || finished.count() == 1);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!form_->isRunning());
        QVERIFY(runButton()->isEnabled());
        QVERIFY(statusLabel()->text().startsWith(QStringLiteral("Run stopped")));
        QVERIFY(!find_message(form_.get()));
        // A new run goes through.
        set_precision(0.01);
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        QVERIFY(all_pixels(upperPlot()->picture(), opaque(210, 210, 210)));
    }

    void closing_during_a_run_joins_the_worker() {
        set_precision(1e-9);
        form_->onRunClicked();
        QVERIFY(form_->isRunning());
        // The worker must be busy when the window closes. Closing before it had started would not
        // show that a running worker is stopped and waited for.
        QTRY_VERIFY(progressLabel()->text().startsWith(QStringLiteral("Paving:")));
        QVERIFY(form_->close());
        // By the time close returns, the worker has ended. It must not outlive the window, because
        // it paints on the window's plots.
        QVERIFY(!form_->isWorkerActive());
        // Destroying the window here makes a hang or a crash in its destructor show up in this
        // test. cleanup accepts the empty pointer that is left.
        form_.reset();
    }

    void ctrl_r_runs() {
        set_inputs("x", "0", "1");
        // The spy comes before the key press, since the shortcut starts the run without passing
        // through run_to_end.
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        QTest::keyClick(form_.get(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(finished.wait(run_timeout_ms) || finished.count() == 1);
        QVERIFY(all_pixels(upperPlot()->picture(), opaque(210, 210, 210)));
    }

    void save_plots() {
        // Only the bare form is the canvas and nothing else. A figure adds axes and captions, and
        // the pixel comparison below would fail for it.
        saveBarePlotsAction()->setChecked(true);
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        const QString png = work_dir_.filePath(QStringLiteral("upper.png"));
        const QString svg = work_dir_.filePath(QStringLiteral("upper.svg"));
        // savePlot returns an empty text on success and otherwise the reason. Its first argument
        // chooses the upper plot when true and the lower one when false.
        QCOMPARE(form_->savePlot(true, png), QString());
        // QImage compares the format as well as the pixels, and a PNG may be read back in another
        // format than the canvas uses, so it is converted before the comparison.
        QCOMPARE(QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied), upperPlot()->picture());
        QCOMPARE(form_->savePlot(true, svg), QString());
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<svg"));
        // 210 is d2 in hexadecimal, so the grey of degree 1 appears in the text of the SVG as
        // #d2d2d2.
        QVERIFY(text.contains("#d2d2d2"));  // grey 210 of degree 1
        QVERIFY(!form_->savePlot(false, QStringLiteral("/nonexistent-dir/lower.png")).isEmpty());
    }

    // Both rows run the same function, and only the method differs between them. Whether any
    // degree is painted therefore tells which method the run really used, apart from what the
    // labels say.
    void method_menu_sets_the_next_run_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("method");  // a degree_method
        QTest::addColumn<QString>("name");
        // The run below: the classic tests take 1+1e-16 as 1 and find degree 1
        // almost everywhere; the true function takes most values twice there, so
        // the certified tests prove no degree.
        QTest::addColumn<bool>("degrees_painted");
        QTest::newRow("certified") << "certifiedMethodAction" << int(degree_method::certified) << "certified" << false;
        QTest::newRow("classic after certified")
            << "classicMethodAction" << int(degree_method::classic) << "classic" << true;
    }

    void method_menu_sets_the_next_run() {
        QFETCH(QString, action);
        QFETCH(int, method);
        QFETCH(QString, name);
        QFETCH(bool, degrees_painted);
        MainWindow& f = *form_;
        // Start from the other method, so that every row changes it.
        QAction* other = method == int(degree_method::classic) ? certifiedMethodAction() : classicMethodAction();
        // The other method is chosen first so that the row's own choice is a change. For the
        // classic row this matters most, since the window starts with classic.
        other->trigger();
        QVERIFY(f.settings().method != degree_method(method));
        QAction* item = f.findChild<QAction*>(action);
        // Finding the action by name does not show that the user can reach it, so its place in the
        // Method menu is checked as well.
        QVERIFY(item && methodMenu()->actions().contains(item));
        item->trigger();
        QCOMPARE(f.settings().method, degree_method(method));
        QVERIFY(item->isChecked() && !other->isChecked());  // the two are exclusive
        const QString said = name + QStringLiteral(" method");
        QVERIFY2(settingsLabel()->text().contains(said), qPrintable(settingsLabel()->text()));

        // In doubles 1+1e-16 is 1, so the first term vanishes and 0.3 sin(x) is left, which is
        // injective on [-1, 1]. In exact numbers that term is 1e-16 x (-2.5e15) x = -0.25x, and
        // -0.25x + 0.3 sin(x) turns where cos(x) = 0.25/0.3, near x = 0.59 and -0.59, so most
        // values are taken twice. The commas are decimal separators inside the formula.
        set_inputs("x*((1+1e-16)-1)*(-2,5e15)+0,3*sin(x)", "-1", "1");
        QVERIFY(run_to_end());
        QVERIFY2(statusLabel()->text().startsWith(QStringLiteral("Run finished")), qPrintable(statusLabel()->text()));
        QCOMPARE(upperPlot()->degreePieces() > 0, degrees_painted);  // the run used the method chosen
        QVERIFY2(runInfoLabel()->text().endsWith(said), qPrintable(runInfoLabel()->text()));
        // Choosing the other method changes the next run, not what the plots show.
        other->trigger();
        QVERIFY2(runInfoLabel()->text().endsWith(said), qPrintable(runInfoLabel()->text()));
        // The two labels part here: runInfoLabel describes the run on show and keeps its method,
        // while settingsLabel describes the next run and follows the menu.
        QVERIFY(!settingsLabel()->text().contains(said));
    }

    void certified_method_refuses_what_it_cannot_certify() {
        MainWindow& f = *form_;
        certifiedMethodAction()->trigger();
        set_inputs("x^0.5", "1", "2");  // a classic run accepts the exponent (truncated)
        // Started directly because a refusal is expected. Under the certified method the formula
        // is checked before the worker starts, so the window is not running afterwards.
        f.onRunClicked();
        QVERIFY(!f.isRunning());
        QMessageBox* box = find_message(&f);
        QVERIFY(box);
        QVERIFY2(box->text().contains(QStringLiteral("F1")), qPrintable(box->text()));
    }

    // The same function and domain with two precisions. The first is 2 to the power -52, the gap
    // between neighbouring doubles from 1 to 2: an interval between two neighbours has no double
    // inside at which it could be cut.
    void finished_run_counts_unsplittable_pieces_data() {
        QTest::addColumn<QString>("f");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::addColumn<double>("precision");
        QTest::addColumn<bool>("unsplittable");  // the run meets a piece that bisection cannot cut
        // Near its double minimum at 1.5 the pieces reach the spacing of doubles
        // before the precision, which is that spacing.
        QTest::newRow("minimum at the spacing of doubles")
            << "sqr(x-1,5)" << "1" << "2" << 2.220446049250313e-16 << true;
        QTest::newRow("every piece cut") << "sqr(x-1,5)" << "1" << "2" << 0.01 << false;
    }

    void finished_run_counts_unsplittable_pieces() {
        QFETCH(QString, f);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QFETCH(double, precision);
        QFETCH(bool, unsplittable);
        set_inputs(f, lower, upper);
        set_precision(precision);
        QVERIFY(run_to_end());
        const QString status = statusLabel()->text();
        QVERIFY2(status.startsWith(QStringLiteral("Run finished")), qPrintable(status));
        // The number is read from the solver's state, and the status text is then checked against
        // it, so the test does not depend on how many such pieces there are.
        const std::size_t n = form_->state().unsplittable_boxes.size();
        QCOMPARE(n > 0, unsplittable);
        // Without such pieces the status must not mention them at all, not even as a count of 0.
        if (!unsplittable) {
            QVERIFY2(!status.contains(QStringLiteral("unsplittable")), qPrintable(status));
            return;
        }
        // One piece needs the singular. Both forms are spelled out because the count may come out
        // as 1 or more.
        const QString said = n == 1 ? QStringLiteral("1 unsplittable piece (painted black)")
                                    : QStringLiteral("%1 unsplittable pieces (painted black)").arg(n);
        QVERIFY2(status.contains(said), qPrintable(status));
        // The word may occur once only, so the same pieces are not reported a second time among
        // the warnings.
        QCOMPARE(status.count(QStringLiteral("unsplittable")), 1);
    }

    void budget_stop_has_its_own_message() {
        form_->findChild<QAction*>(QStringLiteral("Robot1"))->trigger();
        // The budget limits the pieces held at the same time, not the total treated. 100 is far
        // too few for the robot example at its precision of 0.01, so the run must stop at the
        // limit.
        form_->setPieceBudget(100);
        QVERIFY(run_to_end());
        const QString status = statusLabel()->text();
        // Reaching the budget ends the run early, as Stop does, but the wording differs so that
        // the user is not told of a stop he did not ask for.
        QVERIFY2(status.startsWith(QStringLiteral("Budget reached after ")), qPrintable(status));
        QVERIFY2(status.contains(QStringLiteral("the run stopped at its budget of 100 pieces held at once")),
                 qPrintable(status));
        QVERIFY2(!status.contains(QStringLiteral("Run stopped")), qPrintable(status));
        // Said once, not again among the warnings.
        QCOMPARE(status.count(QStringLiteral("budget of 100 pieces")), 1);
        QVERIFY(runButton()->isEnabled());
    }

    // Saves through a file dialog the way a user accepts it, without a modal loop.
    // Returns the folder the dialog opened in (empty when none opened).
    QString save_through_dialog(QAction* action, const QString& dialog_name, const QString& file) {
        // Triggering a disabled action does nothing. No dialog then exists, and the empty text
        // returned tells the caller so.
        action->trigger();
        auto* dialog = form_->findChild<QFileDialog*>(dialog_name);
        if (!dialog) return QString();
        // Read before the file is selected, because selecting a path in another folder can change
        // the directory the dialog shows.
        const QString opened_in = dialog->directory().absolutePath();
        dialog->selectFile(file);
        // accept is a protected slot of QFileDialog and cannot be called from here, but it can be
        // invoked by name. The direct connection makes it run before the call returns, so the file
        // has been handled when the next line is reached.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        // Removes the closed dialog now. Otherwise the next call could find it under the same
        // object name and act on it instead of on the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return opened_in;
    }

    // The four rows cross the two file types with both dimensions, both methods and a fixed or
    // free seed. "robot.CSV" also checks that the extension is recognised in capitals.
    void save_result_writes_each_final_piece_data() {
        QTest::addColumn<QString>("example");  // action of a worked example, or empty for f1 below
        QTest::addColumn<QString>("f1");
        QTest::addColumn<double>("precision");
        QTest::addColumn<QString>("method");  // action in the Method menu
        QTest::addColumn<bool>("fixed_seed");
        QTest::addColumn<QString>("file");
        QTest::newRow("csv, one dimension") << "" << "x*cos(x)" << 0.05 << "classicMethodAction" << false << "r.csv";
        QTest::newRow("json, one dimension, fixed seed")
            << "" << "x*cos(x)" << 0.05 << "classicMethodAction" << true << "r.json";
        QTest::newRow("csv, robot, certified") << "Robot1" << "" << 0.2 << "certifiedMethodAction" << true << "robot.CSV";
        QTest::newRow("json, robot, certified")
            << "Robot1" << "" << 0.2 << "certifiedMethodAction" << false << "robot.json";
    }

    void save_result_writes_each_final_piece() {
        QFETCH(QString, example);
        QFETCH(QString, f1);
        QFETCH(double, precision);
        QFETCH(QString, method);
        QFETCH(bool, fixed_seed);
        QFETCH(QString, file);
        MainWindow& f = *form_;
        QVERIFY(!saveResultAction()->isEnabled());  // nothing to save before a run
        QVERIFY(fileMenu()->actions().contains(saveResultAction()));
        // Disabling the action is not the only guard: the method itself must return a reason when
        // there is no run, and must not leave an empty file behind.
        QVERIFY(!f.saveResult(work_dir_.filePath(QStringLiteral("early.csv"))).isEmpty());
        QVERIFY(!QFile::exists(work_dir_.filePath(QStringLiteral("early.csv"))));
        if (!example.isEmpty())
            f.findChild<QAction*>(example)->trigger();
        else
            set_inputs(f1, "-3", "3");
        // Comes after the example, because the robot example sets a precision of its own. In the
        // other order the row's 0.2 would be lost.
        set_precision(precision);
        f.findChild<QAction*>(method)->trigger();
        sameSeedCheck()->setChecked(fixed_seed);
        if (fixed_seed) seedEdit()->setText(QStringLiteral("7"));
        QVERIFY(run_to_end());
        QVERIFY(saveResultAction()->isEnabled());

        QVERIFY(QDir().mkpath(work_dir_.filePath(QStringLiteral("results"))));
        // Made absolute so that it can be compared with the folder the dialog reports and with
        // lastFolder, both of which are absolute.
        const QString folder = QFileInfo(work_dir_.filePath(QStringLiteral("results"))).absoluteFilePath();
        const QString path = folder + QLatin1Char('/') + file;
        // The directory outlives each row's window. Removing the file first makes sure that the
        // content read below was written by this row.
        QFile::remove(path);
        // The dialog opens in the folder saved to last, and remembers this one.
        const QString before = f.lastFolder();
        QCOMPARE(save_through_dialog(saveResultAction(), QStringLiteral("saveResultDialog"), path), before);
        QCOMPARE(f.lastFolder(), folder);
        // The description may be evaluated even when the check holds, that is when no box exists,
        // so the box is looked up again and tested for null before its text is read.
        QVERIFY2(!find_message(&f), qPrintable(find_message(&f) ? find_message(&f)->text() : QString()));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // The pieces are read from the run itself and serve as the reference for both file types:
        // the number of entries in the JSON array, or of rows after the CSV header.
        const auto& pieces = f.state().result.pieces();
        QVERIFY(!pieces.empty());
        const bool two = f.settings().dimension == 2;
        // The case-sensitive test is enough here: the only file name in capitals belongs to a CSV
        // row and goes to the other branch as it should.
        if (file.endsWith(QStringLiteral(".json"))) {
            QJsonParseError parse_error;
            const QJsonObject doc = QJsonDocument::fromJson(bytes, &parse_error).object();
            QCOMPARE(parse_error.error, QJsonParseError::NoError);
            QCOMPARE(qsizetype(doc.value(QStringLiteral("pieces")).toArray().size()), qsizetype(pieces.size()));
            const QJsonObject settings = doc.value(QStringLiteral("settings")).toObject();
            QCOMPARE(settings.value(QStringLiteral("dimension")).toInt(), f.settings().dimension);
            QCOMPARE(settings.value(QStringLiteral("method")).toString(),
                     method == QStringLiteral("certifiedMethodAction") ? QStringLiteral("certified")
                                                                       : QStringLiteral("classic"));
            // The seed is named only when the run started from a fixed one.
            if (fixed_seed)
                QCOMPARE(settings.value(QStringLiteral("seed")).toInt(), 7);
            else
                QVERIFY(settings.value(QStringLiteral("seed")).isNull());
            QCOMPARE(doc.value(QStringLiteral("status")).toString(), QStringLiteral("complete"));
        } else {
            const QList<QByteArray> lines = bytes.trimmed().split('\n');
            // The header depends on the dimension: with y there are eight columns, without it six.
            // Its line is left out of the row count that follows.
            QCOMPARE(lines.front(), two ? QByteArray("x_lower,x_upper,y_lower,y_upper,class,degree,degree_min,degree_max")
                                        : QByteArray("x_lower,x_upper,class,degree,degree_min,degree_max"));
            QCOMPARE(qsizetype(lines.size() - 1), qsizetype(pieces.size()));  // one row per final piece
            const int columns = two ? 8 : 6;
            // A row with n commas has n + 1 fields. No column holds free text, so a comma cannot
            // be part of a value, and numbers must be written with a point.
            for (qsizetype i = 1; i < lines.size(); ++i) QCOMPARE(lines[i].count(',') + 1, columns);
            // The first row is the first final piece.
            const QList<QByteArray> first = lines[1].split(',');
            QCOMPARE(first[0].toDouble(), pieces.front().x_lower);
            QCOMPARE(first[1].toDouble(), pieces.front().x_upper);
        }
    }

    void certificates_of_a_certified_run_check_clean() {
        MainWindow& f = *form_;
        QVERIFY(fileMenu()->actions().contains(saveCertificatesAction()));
        QVERIFY(!saveCertificatesAction()->isEnabled());
        const QString path = work_dir_.filePath(QStringLiteral("c.jsonl"));
        QFile::remove(path);
        // A classic run proves nothing: the action stays off, and saving says why.
        robotAction()->trigger();
        set_precision(0.2);
        classicMethodAction()->trigger();
        // Recording belongs to the certified method, so the choice is not offered while classic is
        // selected.
        QVERIFY(!recordCertificatesAction()->isEnabled());
        QVERIFY(run_to_end());
        QVERIFY(!saveCertificatesAction()->isEnabled());
        // saveCertificates answers like savePlot, with an empty text or a reason. Asking it
        // directly reaches the case that the disabled action hides from the user.
        QVERIFY2(f.saveCertificates(path).contains(QStringLiteral("classic method")), qPrintable(f.saveCertificates(path)));
        QVERIFY(!QFile::exists(path));

        // A certified run records its certificates only when asked: saving says how.
        certifiedMethodAction()->trigger();
        QVERIFY(recordCertificatesAction()->isEnabled());
        // Recording is off unless the user asks for it, which the next run relies on: it is
        // certified, yet has nothing to save.
        QVERIFY(!recordCertificatesAction()->isChecked());
        QVERIFY(run_to_end());
        QVERIFY(!saveCertificatesAction()->isEnabled());
        QVERIFY2(f.saveCertificates(path).contains(QStringLiteral("Record certificates")),
                 qPrintable(f.saveCertificates(path)));
        QVERIFY(!QFile::exists(path));

        // Recorded: one claim per grey piece, and they check clean.
        recordCertificatesAction()->setChecked(true);
        QVERIFY(run_to_end());
        QVERIFY(saveCertificatesAction()->isEnabled());
        save_through_dialog(saveCertificatesAction(), QStringLiteral("saveCertificatesDialog"), path);
        QVERIFY2(!find_message(&f), qPrintable(find_message(&f) ? find_message(&f)->text() : QString()));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // The file has one JSON value per line, and the first line is a header with the method,
        // the status, the functions, the domain and the number of claims. The bytes up to the
        // first line break are therefore a complete document.
        const QJsonObject first = QJsonDocument::fromJson(bytes.left(bytes.indexOf('\n'))).object();
        QCOMPARE(first.value(QStringLiteral("method")).toString(), QStringLiteral("certified"));
        QCOMPARE(first.value(QStringLiteral("status")).toString(), QStringLiteral("complete"));
        const QJsonArray functions = first.value(QStringLiteral("functions")).toArray();
        QCOMPARE(functions.size(), 2);
        QCOMPARE(functions[0].toString(), f1Edit()->text());
        QCOMPARE(functions[1].toString(), f2Edit()->text());
        // The domain is a list with one pair per variable, so [0][0] is the lower bound of x.
        QCOMPARE(first.value(QStringLiteral("domain")).toArray()[0].toArray()[0].toDouble(), f.settings().upper_x_min);
        std::size_t grey = 0;
        // Each comparison adds 1 when it holds. A piece counts when it was classed by degree and
        // its proven lower bound is above 0; pieces of degree 0 carry no claim in the file.
        for (const final_piece& p : f.state().result.pieces()) grey += p.kind == piece_class::degree && p.degree_min > 0;
        QVERIFY(grey > 0);
        QCOMPARE(std::size_t(first.value(QStringLiteral("claims")).toInteger()), grey);
        // The checker gets only the bytes of the file and not the solver's state, so its agreement
        // shows that the file is complete in itself. Its count must match both the header and the
        // pieces.
        const check::check_outcome outcome = check::check_certificates(bytes.toStdString(), {});
        QVERIFY2(outcome.readable, outcome.error.c_str());
        QCOMPARE(outcome.claims, grey);
        // The check for grey > 0 above gives this line its weight: with no claims at all there
        // could be no failures either.
        QVERIFY(outcome.failures.empty());

        // Each view keeps its run's certificates: none for the certified run
        // without them before, nor the classic run before that.
        f.goBack();
        // One step back shows the certified run without recording, and a second step the classic
        // run. In each case the reason given must fit the run on show, not the latest run or the
        // current menu settings.
        QVERIFY(!saveCertificatesAction()->isEnabled());
        QVERIFY(f.saveCertificates(path).contains(QStringLiteral("Record certificates")));
        f.goBack();
        QVERIFY(!saveCertificatesAction()->isEnabled());
        QVERIFY(f.saveCertificates(path).contains(QStringLiteral("classic method")));
        f.goForward();
        f.goForward();
        // Two steps forward return to the recorded run. Its certificates were kept with the view
        // and must give the same bytes as before, which the last comparison checks.
        QVERIFY(saveCertificatesAction()->isEnabled());
        QFile::remove(path);
        QVERIFY(f.saveCertificates(path).isEmpty());
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), bytes);
        recordCertificatesAction()->setChecked(false);
    }

    // The two reasons for failure are a folder that does not exist and an extension that names no
    // known format. The absolute path is used as it is; the bare name is placed in the working
    // directory.
    void save_result_refuses_what_it_cannot_write_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("said");  // part of the reason given
        QTest::newRow("missing folder") << "/nonexistent-dir/r.csv" << "/nonexistent-dir/r.csv";
        QTest::newRow("unknown extension") << "r.txt" << "r.txt";
    }

    void save_result_refuses_what_it_cannot_write() {
        QFETCH(QString, file);
        QFETCH(QString, said);
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        const QString path = QDir::isAbsolutePath(file) ? file : work_dir_.filePath(file);
        // The failure happens after the dialog was accepted, so the user must be told by a message
        // box. That box has to name the path or file concerned.
        save_through_dialog(saveResultAction(), QStringLiteral("saveResultDialog"), path);
        QMessageBox* box = find_message(form_.get());
        QVERIFY(box);
        QVERIFY2(box->text().contains(said), qPrintable(box->text()));
        QVERIFY(!QFile::exists(path));
    }

    // These are the rows for plots_save_as_figures_or_bare: upper or lower plot, figure or bare
    // canvas, PNG or SVG. The same file names come up again, so the test removes the file before
    // it writes.
    void plots_save_as_figures_or_bare_data() {
        QTest::addColumn<bool>("upper");
        QTest::addColumn<bool>("bare");
        QTest::addColumn<QString>("file");
        QTest::newRow("upper, figure, png") << true << false << "u.png";
        QTest::newRow("upper, bare, png") << true << true << "u.png";
        QTest::newRow("lower, figure, png") << false << false << "l.png";
        QTest::newRow("lower, bare, png") << false << true << "l.png";
        QTest::newRow("upper, figure, svg") << true << false << "u.svg";
        QTest::newRow("upper, bare, svg") << true << true << "u.svg";
    }

    void plots_save_as_figures_or_bare() {
        QFETCH(bool, upper);
        QFETCH(bool, bare);
        QFETCH(QString, file);
        MainWindow& f = *form_;
        saveBarePlotsAction()->setChecked(bare);
        const QString path = work_dir_.filePath(file);
        QFile::remove(path);
        // A figure shows the run's function and degrees, so without a run it is refused. For the
        // bare form nothing is tried at this point, and in both cases the file must still be
        // absent afterwards.
        if (!bare) QVERIFY(!f.savePlot(upper, path).isEmpty());  // no figure before a run
        QVERIFY(!QFile::exists(path));
        QVERIFY(run_to_end());  // x*cos(x) over [-3, 3]: degrees 1 to 3
        f.onUpperPlotMouseMoved(Qt::NoModifier, 10, 10);  // a marker of f on the lower plot
        QCOMPARE(f.savePlot(upper, path), QString());
        // Taken after the marker was painted and the file written, so it is the same canvas that
        // was saved, marker included.
        const QImage canvas = (upper ? upperPlot() : lowerPlot())->picture();
        if (file.endsWith(QStringLiteral(".svg"))) {
            QFile svg(path);
            QVERIFY(svg.open(QIODevice::ReadOnly));
            const QByteArray text = svg.readAll();
            QVERIFY(text.contains("<svg"));
            QVERIFY(text.contains("#d2d2d2"));  // grey 210 of degree 1, in both forms
            // Only the figure names the run and its degrees.
            QCOMPARE(text.contains("x*cos(x)"), !bare);
            QCOMPARE(text.contains("degree 1"), !bare);
            return;
        }
        const QImage saved = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (bare) {
            QCOMPARE(saved, canvas);
            return;
        }
        QVERIFY2(saved.width() > canvas.width() && saved.height() > canvas.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(saved.width()).arg(saved.height())));
        // The canvas is in the figure pixel for pixel: each colour it holds
        // (but white, which the figure also uses around it) is there as often.
        QHash<QRgb, qsizetype> in_canvas, in_figure;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) ++in_canvas[canvas.pixel(x, y)];
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x) ++in_figure[saved.pixel(x, y)];
        // A canvas of a single colour would make the loop below prove little or, if it were white,
        // nothing at all.
        QVERIFY(in_canvas.size() >= 2);
        for (auto it = in_canvas.cbegin(); it != in_canvas.cend(); ++it) {
            if (it.key() == opaque(255, 255, 255)) continue;
            // At least as often, not exactly as often: the figure has captions and a legend around
            // the canvas that may use the same greys and black.
            QVERIFY2(in_figure.value(it.key()) >= it.value(), qPrintable(QString::number(it.key(), 16)));
        }
    }

    void dialog_precision_form() {
        precisionAction()->trigger();
        // QPointer becomes null when the dialog is deleted. The check at the end relies on that to
        // see that OK closed the dialog and did not merely hide it.
        QPointer<PrecisionDialog> dialog = form_->latestDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Form2"));
        QCOMPARE(precision_edit(dialog)->text(), QStringLiteral("0.01"));
        QCOMPARE(precision_label(dialog)->text(), QStringLiteral("Precision"));
        QVERIFY(precision_edit(dialog)->isVisibleTo(dialog));
        // isVisibleTo asks whether the control would show when the dialog does. It gives the
        // form's own choice of controls, independent of the state of the windows above it.
        QVERIFY(!dimension_choice(dialog)->isVisibleTo(dialog));
        QCOMPARE(dimension_choice(dialog)->selectedIndex(), 0);
        precision_edit(dialog)->setText(QStringLiteral("0.005"));
        // A real click goes through the button's connection. The later tests call onOkClicked
        // directly, since the connection is covered here.
        QTest::mouseClick(ok_button(dialog), Qt::LeftButton);
        QCOMPARE(form_->settings().precision, 0.005);
        QCOMPARE(form_->settings().dimension, 1);
        QTRY_VERIFY(!dialog);  // closed
    }

    void dialog_dimension_form() {
        set_precision(0.1 + 0.2);  // not exactly its 15-digit text
        dimensionAction()->trigger();
        QPointer<PrecisionDialog> dialog = form_->latestDialog();
        QVERIFY(dialog);
        QVERIFY(dimension_choice(dialog)->isVisibleTo(dialog));
        QVERIFY(!precision_edit(dialog)->isVisibleTo(dialog));
        QVERIFY(!precision_label(dialog)->isVisibleTo(dialog));
        QCOMPARE(dimension_choice(dialog)->title(), QStringLiteral("Dimension choice"));
        QCOMPARE(dimension_choice(dialog)->item(1)->text(), QStringLiteral("function R^2 --> R^2"));
        QVERIFY(dimension_choice(dialog)->item(0)->isChecked());
        // Clicks the second choice itself, so that the exclusive switch between the two radio
        // buttons is tested and not just the index of the group.
        QTest::mouseClick(dimension_choice(dialog)->item(1), Qt::LeftButton);
        QCOMPARE(dimension_choice(dialog)->selectedIndex(), 1);
        dialog->onOkClicked();
        // Only the field shown in this form may change a setting: the dimension becomes 2, and the
        // precision must stay as it was before the dialog opened.
        QCOMPARE(form_->settings().dimension, 2);
        QCOMPARE(form_->settings().precision, 0.1 + 0.2);
        // The next dialog shows the new dimension.
        dimensionAction()->trigger();
        QVERIFY(dimension_choice(form_->latestDialog())->item(1)->isChecked());
    }

    void dialog_refuses_a_precision_that_is_not_positive_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("zero") << "0";
        QTest::newRow("negative") << "-0.5";
        QTest::newRow("trailing junk") << "0.5x";
        // "1e999" has the form of a number but exceeds the range of a double, so it must not be
        // accepted as an infinite precision.
        QTest::newRow("infinite") << "1e999";
    }

    void dialog_refuses_a_precision_that_is_not_positive() {
        QFETCH(QString, typed);
        form_->onPrecisionTriggered();
        QPointer<PrecisionDialog> dialog = form_->latestDialog();
        precision_edit(dialog)->setText(typed);
        dialog->onOkClicked();
        QCOMPARE(form_->settings().precision, 0.01);
        // A refusal keeps the dialog open with the text as typed, and the setting keeps its old
        // value. The user can correct the entry, which the second half of the test does in the
        // same dialog.
        QVERIFY(dialog && dialog->isVisible());
        // The box belongs to the dialog, not directly to the window, so the search starts there.
        // It is closed before the corrected value is tried.
        QMessageBox* box = find_message(dialog);
        QVERIFY(box);
        QVERIFY(box->text().startsWith(QStringLiteral("Precision:")));
        box->close();
        precision_edit(dialog)->setText(QStringLiteral("0.25"));
        dialog->onOkClicked();
        QCOMPARE(form_->settings().precision, 0.25);
    }

    void dialog_reads_back_the_separator_it_shows() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        form_->onPrecisionTriggered();
        QPointer<PrecisionDialog> dialog = form_->latestDialog();
        QCOMPARE(precision_edit(dialog)->text(), QStringLiteral("0,01"));
        precision_edit(dialog)->setText(QStringLiteral("0,02"));
        dialog->onOkClicked();
        QCOMPARE(form_->settings().precision, 0.02);
        form_->onPrecisionTriggered();
        precision_edit(form_->latestDialog())->setText(QStringLiteral("0.03"));
        form_->latestDialog()->onOkClicked();
        // With a German locale the point is accepted as well: "0.03" is read as 0.03 and the point
        // is not taken for a separator of thousands.
        QCOMPARE(form_->settings().precision, 0.03);
    }

    void two_dialogs_each_write_their_own_values() {
        form_->onPrecisionTriggered();
        QPointer<PrecisionDialog> first = form_->latestDialog();
        form_->onPrecisionTriggered();
        QPointer<PrecisionDialog> second = form_->latestDialog();
        // The dialog is not modal, so a second trigger opens another one. latestDialog then
        // returns the new one, which is why the first was saved in its own pointer.
        QVERIFY(first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        precision_edit(first)->setText(QStringLiteral("0.5"));
        first->onOkClicked();
        QCOMPARE(form_->settings().precision, 0.5);
        QVERIFY(second->isVisible());
        second->onOkClicked();  // still shows 0.01
        // Each dialog took its text when it was opened. The second one opened before the first was
        // accepted, still holds 0.01 and writes that, so the last OK decides.
        QCOMPARE(form_->settings().precision, 0.01);
    }

    void window_resizes_and_plots_follow() {
        MainWindow& f = *form_;
        QVERIFY(f.maximumWidth() > 4000 && f.maximumHeight() > 4000);  // not a fixed size
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        const QSize upper = upperPlot()->size(), lower = lowerPlot()->size();
        f.resize(f.size() + QSize(300, 200));
        QTRY_COMPARE(upperPlot()->width(), upper.width() + 300);
        // The plots take the whole extra width, 300 pixels each, while the extra 200 pixels of
        // height are shared, so the heights are only required to grow.
        QCOMPARE(lowerPlot()->width(), lower.width() + 300);
        QVERIFY(upperPlot()->height() > upper.height() && lowerPlot()->height() > lower.height());
        // Painted again at the new size, as the run painted it.
        QTRY_COMPARE(upperPlot()->picture().size(), upperPlot()->size());
        QTRY_COMPARE(lowerPlot()->picture().size(), lowerPlot()->size());
        // The picture is painted anew and not stretched. A stretched picture could have blended
        // colours at its edges, and the exact comparison with grey 210 would show them.
        QVERIFY(all_pixels(upperPlot()->picture(), opaque(210, 210, 210)));
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(0, 0, 0)) > 0);  // the graph of f
        // The readout maps the new width onto the domain.
        f.onUpperPlotMouseMoved(Qt::NoModifier, right(), 0);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 1"));
        // Far too small: the window keeps a size at which everything still shows.
        f.resize(200, 150);
        QTest::qWait(50);
        // The request for 200 x 150 is not honoured: the layout's minimum wins. The limits on both
        // sides say that this minimum must keep the plots readable and still fit a small screen.
        QVERIFY2(f.width() >= 700 && f.height() >= 400, qPrintable(QStringLiteral("%1 x %2").arg(f.width()).arg(f.height())));
        QVERIFY(f.width() <= 1200 && f.height() <= 800);  // a minimum that fits a small screen
        QVERIFY(upperPlot()->height() >= 60 && lowerPlot()->height() >= 60);
    }

    void resize_during_a_run_paints_at_the_starting_size_then_again() {
        MainWindow& f = *form_;
        set_precision(1e-9);
        QSignalSpy finished(&f, &MainWindow::runFinished);
        f.onRunClicked();
        QVERIFY(f.isRunning());
        // The client width is read while the run is active. It stays the size the worker paints at
        // and is the value that must not move with the widget.
        const int width = upperPlot()->client_width();
        f.resize(f.size() + QSize(200, 100));
        QTRY_COMPARE(upperPlot()->width(), width + 200);
        QCOMPARE(upperPlot()->client_width(), width);  // the run goes on at its own size
        f.onUpperPlotMouseMoved(Qt::NoModifier, right(), 0);
        // right() is taken from the client width, so the last column of the old size still means x
        // = 3 although the widget is now 200 pixels wider.
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = 3"));
        f.onStopClicked();
        QVERIFY(finished.wait(run_timeout_ms) || finished.count() == 1);
        // The new size is taken over when the run has ended, when the worker no longer paints.
        QCOMPARE(upperPlot()->client_width(), width + 200);
        QCOMPARE(upperPlot()->picture().size(), upperPlot()->size());
        // qRgba(0, 0, 0, 0) is a pixel nobody has painted. Finding none shows that the added strip
        // was filled too and not only the part the run had painted.
        QCOMPARE(count_pixels(upperPlot()->picture(), qRgba(0, 0, 0, 0)), qsizetype(0));
    }

    void axes_show_the_ranges_of_the_run() {
        QVERIFY(upperPanel()->tickLabels().isEmpty());  // nothing to show before a run
        // x*cos(x) over [-3, 3]; the lower plot is fitted to its image, about
        // [-2.97, 2.97], beside [-3, 3] with room on the left for the band of values.
        QVERIFY(run_to_end());
        const QStringList upper = upperPanel()->tickLabels();
        // The ends of the domain and its middle must be labelled, so the user can read the range
        // from the axis alone.
        for (const char* tick : {"-3", "0", "3"}) QVERIFY2(upper.contains(QString::fromLatin1(tick)), tick);
        // A one-dimensional upper plot is a strip: no y ticks (only x ones, all within [-3, 3]).
        for (const QString& t : upper) QVERIFY(std::fabs(t.toDouble()) <= 3);
        const QStringList lower = lowerPanel()->tickLabels();
        QVERIFY2(lower.contains(QStringLiteral("2")) && lower.contains(QStringLiteral("-2")),
                 qPrintable(lower.join(QLatin1Char(' '))));
        QVERIFY(lower.contains(QStringLiteral("-3")));
        // Before "clear" the axis ends near the image's 2.97, so a 6 would mean that the usual
        // bounds [-6, 6] are still in use. After "clear" it must be there instead.
        QVERIFY(!lower.contains(QStringLiteral("6")));
        // "clear" takes the image map off and the lower plot back to the run's bounds [-3, 3] x [-6, 6].
        form_->onClearClicked();
        QVERIFY(all_pixels(lowerPlot()->picture(), opaque(255, 255, 255)));
        // Either label is accepted because the step between ticks depends on the room available.
        // The exact bound is checked on the caption in the next line.
        QVERIFY(lowerPanel()->tickLabels().contains(QStringLiteral("6")) ||
                lowerPanel()->tickLabels().contains(QStringLiteral("5")));
        QCOMPARE(lowerYMaxLabel()->text(), QStringLiteral("6"));
    }

    // The margin is 5% of the image's extent: for [-2, 2] it is 0.2, for [-1, 2] it is 0.15, and
    // for x*x on [0, 2] with image [0, 4] again 0.2. A constant has no extent, so its value 2 gets
    // 1 on each side, [1, 3].
    void fit_lower_plot_to_the_image_data() {
        QTest::addColumn<int>("dimension");
        QTest::addColumn<QStringList>("inputs");  // F1, F2, x bounds, y bounds
        QTest::addColumn<QList<double>>("bounds");  // of the lower plot after the run (Label4..Label7)
        QTest::addColumn<bool>("warned");
        // The robot arm's image is enclosed in [-2, 2] x [-1, 2] (sin x >= 0 over
        // the domain): 5% more on each side.
        QTest::newRow("robot") << 2 << QStringList{"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3.14", "-3.14", "3.14"}
                               << QList<double>{-2.2, 2.2, -1.15, 2.15} << false;
        QTest::newRow("one dimension") << 1 << QStringList{"x*x", "0", "0", "2", "0", "0"}
                                       << QList<double>{0, 2, -0.2, 4.2} << false;
        QTest::newRow("constant") << 1 << QStringList{"2", "0", "0", "1", "0", "0"}
                                  << QList<double>{0, 1, 1, 3} << false;
        // A division by an interval around 0 encloses everything: today's bounds stay.
        QTest::newRow("unbounded") << 1 << QStringList{"1/x", "0", "-1", "1", "0", "0"}
                                   << QList<double>{-1, 1, -6, 6} << true;
    }

    void fit_lower_plot_to_the_image() {
        QFETCH(int, dimension);
        QFETCH(QStringList, inputs);
        QFETCH(QList<double>, bounds);
        QFETCH(bool, warned);
        MainWindow& f = *form_;
        // Both choices are made before the run, since the run decides the lower plot's bounds with
        // them.
        fitLowerPlotAction()->setChecked(true);
        // The image map in the bounds the run set, not fitted to the image.
        part<QAction>("usualLowerBoundsAction")->setChecked(true);
        set_dimension(dimension);
        set_precision(0.2);
        QLineEdit* fields[] = {f1Edit(), f2Edit(), xMinEdit(), xMaxEdit(), yMinEdit(), yMaxEdit()};
        for (int i = 0; i < 6; ++i) fields[i]->setText(inputs[i]);
        QVERIFY(run_to_end());
        // Enclosures of cos and sin at 3.14 are a hair inside [-2, 2].
        const QLabel* labels[] = {lowerXMinLabel(), lowerXMaxLabel(), lowerYMinLabel(), lowerYMaxLabel()};
        const double shown[] = {f.settings().lower_x_min, f.settings().lower_x_max, f.settings().lower_y_min,
                                f.settings().lower_y_max};
        for (int i = 0; i < 4; ++i) {
            // The tolerance 1e-5 leaves room for the ends of the domain: cos(3.14) is about
            // -0.9999987 and not -1, so the enclosed image can fall short of 2 by a few
            // millionths.
            QVERIFY2(std::fabs(shown[i] - bounds[i]) < 1e-5, qPrintable(QString::number(shown[i])));
            QCOMPARE(labels[i]->text(), number_text(shown[i]));
        }
        // The bounds exist twice, in the settings and in the frame used for painting. If they
        // differed, the captions would not fit the picture.
        QCOMPARE(lower(f.state().lower_plot.y_range), f.settings().lower_y_min);
        // The warning must appear for the unbounded image and only for it, so the row's flag is
        // compared with the presence of the text in both directions.
        QCOMPARE(statusLabel()->text().contains(QStringLiteral("Fit lower plot:")), warned);
        // The markers land inside the fitted plot: the readout paints within it.
        f.onUpperPlotMouseMoved(Qt::NoModifier, right() / 4, upperPlot()->client_height() / 2);
        QVERIFY(count_pixels(lowerPlot()->picture(), opaque(0, 0, 255)) > 0);
    }

    // A run draws from a random generator, so the pieces and the picture depend on where it
    // starts. The seed on show is what makes a picture reproducible.
    void same_seed_runs_paint_the_same() {
        MainWindow& f = *form_;
        robotAction()->trigger();
        set_precision(0.1);
        // By default the generator runs on from one run to the next.
        QVERIFY(run_to_end());
        const QImage first = upperPlot()->picture();
        QCOMPARE(f.lastRunSeed(), 1u);
        QVERIFY(runInfoLabel()->text().contains(QStringLiteral("seed 1")));
        QVERIFY(runInfoLabel()->text().contains(QStringLiteral("precision 0.1")));
        // After a run the field shows the state the generator has reached, which is where the next
        // run will start, while runInfoLabel names the seed of the run on show.
        QCOMPARE(seedEdit()->text(), QString::number(generator_seed(f.state().generator)));
        QVERIFY(run_to_end());
        QVERIFY(f.lastRunSeed() != 1u);
        QVERIFY(upperPlot()->picture() != first);
        // The first run's seed, fixed, paints it again, every time.
        sameSeedCheck()->setChecked(true);
        QVERIFY(seedEdit()->isEnabled());
        seedEdit()->setText(QStringLiteral("1"));
        // Repeated twice: the first run shows that the seed gives the old picture, the second that
        // the generator is set back each time and does not run on from the first.
        QVERIFY(run_to_end());
        QCOMPARE(upperPlot()->picture(), first);
        QVERIFY(run_to_end());
        QCOMPARE(upperPlot()->picture(), first);
        QCOMPARE(f.lastRunSeed(), 1u);
        // A picture painted again after a resize is the one a run at that size paints.
        f.resize(f.size() + QSize(150, 90));
        QTRY_COMPARE(upperPlot()->picture().size(), upperPlot()->size());
        const QImage repainted = upperPlot()->picture();
        QVERIFY(run_to_end());
        // The picture after the resize was repainted from the stored pieces, and this run computes
        // them afresh with the same seed at the new size. Equal pictures show that the two ways of
        // painting agree.
        QCOMPARE(upperPlot()->picture(), repainted);
    }

    // The placeholders are filled in the test, because the value depends on the pixel and so on
    // the size of the window. Both maps are injective on their domains, so the expected degree is
    // 1 in either row.
    void readout_shows_f_and_the_degree_data() {
        QTest::addColumn<int>("dimension");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("value");  // "%1" and "%2" stand for f1 and f2 at the point
        QTest::addColumn<bool>("y_shown");
        QTest::newRow("one dimension") << 1 << QStringList{"x*x+1", "0", "0", "2", "0", "0"} << "f(x) = %1" << false;
        QTest::newRow("two dimensions") << 2 << QStringList{"x+y", "y", "0", "1", "-1", "1"}
                                        << "f(x, y) = (%1, %2)" << true;
    }

    void readout_shows_f_and_the_degree() {
        QFETCH(int, dimension);
        QFETCH(QStringList, inputs);
        QFETCH(QString, value);
        QFETCH(bool, y_shown);
        MainWindow& f = *form_;
        set_dimension(dimension);
        set_precision(0.05);
        QLineEdit* fields[] = {f1Edit(), f2Edit(), xMinEdit(), xMaxEdit(), yMinEdit(), yMaxEdit()};
        for (int i = 0; i < 6; ++i) fields[i]->setText(inputs[i]);
        QVERIFY(run_to_end());
        f.onUpperPlotMouseMoved(Qt::NoModifier, right() / 2, upperPlot()->client_height() / 3);
        // The coordinates come from the settings, where the handler stored them. The expected
        // value is thus computed at exactly the point the window used and not at one worked out
        // again from the pixel.
        const double x = f.settings().mouse_x, y = f.settings().mouse_y;
        // arg replaces the lowest numbered placeholder left, so the first call fills %1 and, in
        // two dimensions, the next one fills %2.
        QString expected = value.arg(number_text(value_at(expression(inputs[0].toStdString()), x, y)));
        if (dimension == 2) expected = expected.arg(number_text(value_at(expression(inputs[1].toStdString()), x, y)));
        QCOMPARE(readoutValueLabel()->text(), expected);
        QCOMPARE(readoutPieceLabel()->text(), QStringLiteral("degree 1"));
        QCOMPARE(readoutYLabel()->isVisibleTo(&f), y_shown);
        // Where a run stopped after its first piece did not reach, no degree is claimed.
        set_dimension(1);
        set_precision(1e-9);
        set_inputs("x*cos(x)", "-3", "3");
        // The worker stops after its first piece. At precision 1e-9 hardly anything is classified
        // by then, and the pixel asked for below lies in a part the run has not reached.
        f.worker()->setStopAfter(1);
        QVERIFY(run_to_end());
        // The largest value takes the limit off again; the worker keeps the limit from run to run
        // within one window.
        f.worker()->setStopAfter(std::numeric_limits<qulonglong>::max());
        f.onUpperPlotMouseMoved(Qt::NoModifier, right() / 3, 0);
        QCOMPARE(readoutPieceLabel()->text(), QStringLiteral("not reached (the run ended early)"));
    }

    void readout_degree_of_each_kind_of_piece_data() {
        QTest::addColumn<double>("x");  // x*x over [-1, 1] at precision 0.05, seed 1
        QTest::addColumn<QString>("piece");
        QTest::newRow("degree 2") << -0.5 << "degree 2";
        QTest::newRow("small, enclosed") << -0.95 << "small piece, degree enclosed";
    }

    void readout_degree_of_each_kind_of_piece() {
        QFETCH(double, x);
        QFETCH(QString, piece);
        MainWindow& f = *form_;
        set_inputs("x*x", "-1", "1");
        set_precision(0.05);
        QVERIFY(run_to_end());
        // Turns x back into a pixel: [-1, 1] has width 2, so x = -0.5 gives (-0.5 + 1) / 2 = 0.25
        // of the way to the last column. Rounding picks the nearest column, so the point read is
        // close to x but need not equal it.
        f.onUpperPlotMouseMoved(Qt::NoModifier, static_cast<int>(std::lround((x + 1) / 2 * right())), 0);
        QCOMPARE(readoutPieceLabel()->text(), piece);
    }

    void stale_graph_is_flagged() {
        MainWindow& f = *form_;
        QVERIFY(!staleHintLabel()->isVisibleTo(&f));
        // The hint compares the fields with the run on show. Before the first run there is nothing
        // to compare with, so no edit can bring it up.
        f1Edit()->setText(QStringLiteral("x"));  // no run yet: nothing is stale
        QVERIFY(!staleHintLabel()->isVisibleTo(&f));
        QVERIFY(run_to_end());
        QVERIFY(!staleHintLabel()->isVisibleTo(&f));
        f1Edit()->setText(QStringLiteral("x+1"));
        QVERIFY(staleHintLabel()->isVisibleTo(&f));
        QVERIFY(staleHintLabel()->text().contains(QStringLiteral("SIVIA")));
        // The current text counts, not the fact that it was edited: typing the old formula again
        // takes the hint away without a run.
        f1Edit()->setText(QStringLiteral("x"));  // back to what the plot shows
        QVERIFY(!staleHintLabel()->isVisibleTo(&f));
        f2Edit()->setText(QStringLiteral("y"));  // F2 plays no part in one dimension
        QVERIFY(!staleHintLabel()->isVisibleTo(&f));
        f1Edit()->setText(QStringLiteral("2*x"));
        QVERIFY(run_to_end());
        QVERIFY(!staleHintLabel()->isVisibleTo(&f));
    }

    void stop_counts_what_was_done() {
        MainWindow& f = *form_;
        set_precision(1e-9);
        // The same number is given to the window's worker and to the observer below, so that both
        // runs stop at the same piece and their counts can be compared.
        constexpr qulonglong pieces = 150;
        f.worker()->setStopAfter(pieces);
        QVERIFY(run_to_end());
        f.worker()->setStopAfter(std::numeric_limits<qulonglong>::max());

        // The same run in the solver alone, stopped at the same piece.
        struct counting : run_observer {
            std::size_t done = 0, degrees = 0;
            void painted(plot_id which, const box&, const pixel_rect&, rgb, int degree) override {
                if (which == plot_id::upper && degree > 0) ++degrees;
            }
            void progress(const progress_info& p) override { done = p.pieces_done; }
            // Asked by the solver during the run. It turns true once the reported number reaches
            // the limit, and start_run then leaves by throwing run_stopped.
            bool stop_requested() override { return done >= pieces; }
        } observer;
        // Takes the place of the plots and ignores the painting. Its size of 300 x 100 is not the
        // window's, so the comparison also shows that the counts do not depend on the size in
        // pixels.
        struct blank_canvas : canvas {
            int client_width() const override { return 300; }
            int client_height() const override { return 100; }
            void rectangle(const pixel_rect&, rgb, rgb, fill_style) override {}
        } c1, c2;
        // Started from the seed the window's run used; with another seed the pieces would be cut
        // differently and the counts would not match.
        solver_state alone(f.lastRunSeed());
        // Only the precision is changed. The other settings and the inputs keep their defaults,
        // and the comparison needs these to describe the same function and domain as the window
        // does at start-up.
        run_settings settings;
        settings.precision = 1e-9;
        // The solver writes LaTeX files for this run too. A directory of its own keeps them apart
        // from those of the window's run.
        QTemporaryDir latex;
        bool stopped = false;
        try {
            start_run(alone, settings, run_inputs{}, run_targets{&c1, &c2, latex.path().toStdString()}, observer);
        } catch (const run_stopped&) {
            stopped = true;
        }
        QVERIFY(stopped);
        // Shows that the run got far enough to paint something, so the comparison of the counts is
        // not one of 0 with 0.
        QVERIFY(observer.degrees > 0);
        // Counts with the locale's grouping, as everywhere in the window.
        const QLocale locale;
        const QString expected = QStringLiteral("Run stopped after %1 pieces: %2 painted by degree, %3 small boxes found, ")
                                     .arg(locale.toString(pieces), locale.toString(qulonglong(observer.degrees)),
                                          locale.toString(qulonglong(alone.small_boxes.size())));
        QVERIFY2(statusLabel()->text().startsWith(expected), qPrintable(statusLabel()->text() + " / " + expected));
        QCOMPARE(f.state().small_boxes.size(), alone.small_boxes.size());
        // Where the run did not reach, the readout says so.
        f.onUpperPlotMouseMoved(Qt::NoModifier, right() / 2, 0);
        // Both answers are allowed because the middle may lie in one of the first 150 pieces or
        // outside them. What must not appear is any other text.
        QVERIFY2(readoutPieceLabel()->text() == QStringLiteral("not reached (the run ended early)") ||
                     readoutPieceLabel()->text().startsWith(QStringLiteral("degree")),
                 qPrintable(readoutPieceLabel()->text()));
    }

    void dragging_a_rectangle_runs_on_it_and_back_forward_home_show_the_runs_kept() {
        robotAction()->trigger();
        set_precision(0.1);
        QVERIFY(run_to_end());
        const QImage first = upperPlot()->picture();
        const QString first_status = statusLabel()->text();
        const QList<double> first_bounds = bounds();
        QCOMPARE(form_->viewCount(), std::size_t(1));
        // With a single view there is nowhere to go, and Home is disabled as well because the
        // first view is the one on show.
        QVERIFY(!backAction()->isEnabled() && !forwardAction()->isEnabled() && !homeAction()->isEnabled());

        // The middle half of the plot both ways: [0.785, 2.355] x [-1.57, 1.57].
        const int w = upperPlot()->width(), h = upperPlot()->height();
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        // The quarter points of x in [0, 3.14] are 0.785 and 2.355. Row h / 4 from the top stands
        // for y = 3.14 - 6.28 / 4 = 1.57, and row 3h / 4 for -1.57.
        drag_on_upper(QPoint(w / 4, h / 4), QPoint(3 * w / 4, 3 * h / 4));
        QVERIFY(form_->isRunning());  // at once
        QVERIFY(wait_for_run(finished));
        const QList<double> zoomed = bounds();
        const double expected[] = {0.785, 2.355, -1.57, 1.57};
        // Not compared exactly, since the corners fall on whole pixels and a quarter of the width
        // or height is rounded to one of them.
        for (int i = 0; i < 4; ++i) QVERIFY2(std::fabs(zoomed[i] - expected[i]) < 0.02, qPrintable(QString::number(zoomed[i])));
        // The run paved what the fields say, at the precision scaled to the new size.
        QCOMPARE(lower(form_->state().result.domain()[1]), zoomed[0]);
        QCOMPARE(upper(form_->state().result.domain()[2]), zoomed[3]);
        // Each side of the rectangle is half as long as before, so the precision is halved too:
        // 0.1 becomes 0.05 and the zoomed picture is as fine as the first.
        QCOMPARE(form_->settings().precision, 0.05);
        QVERIFY2(settingsLabel()->text().startsWith(QStringLiteral("Next run: precision 0.05 (scaled with the zoom),")),
                 qPrintable(settingsLabel()->text()));
        const QImage second = upperPlot()->picture();
        QVERIFY(second != first);
        QCOMPARE(form_->viewCount(), std::size_t(2));
        QVERIFY(backAction()->isEnabled() && homeAction()->isEnabled() && !forwardAction()->isEnabled());

        drag_on_upper(QPoint(w / 2, h / 2), QPoint(w - 2, h - 2));
        // The spy from the first drag is still counting, so the second run brings its total to 2.
        QVERIFY(wait_for_run(finished, 2));
        const QImage third = upperPlot()->picture();
        const QList<double> third_bounds = bounds();
        QCOMPARE(form_->viewCount(), std::size_t(3));

        // Back, Home and Forward show the maps kept, without a run.
        QSignalSpy runs(form_.get(), &MainWindow::runFinished);
        // A spy made after the three runs must stay at 0 through all the steps below: going back
        // and forth restores kept pictures and computes nothing.
        QTest::keyClick(form_.get(), Qt::Key_Left, Qt::AltModifier);
        QVERIFY(!form_->isRunning());
        QCOMPARE(upperPlot()->picture(), second);
        QCOMPARE(bounds(), zoomed);
        // A view brings back its precision as well as its bounds. Without that, the next run from
        // an older view would use the precision of a deeper zoom.
        QCOMPARE(form_->settings().precision, 0.05);
        homeAction()->trigger();
        QCOMPARE(upperPlot()->picture(), first);
        QCOMPARE(bounds(), first_bounds);
        QCOMPARE(statusLabel()->text(), first_status);
        QCOMPARE(form_->settings().precision, 0.1);
        QVERIFY(!settingsLabel()->text().contains(QStringLiteral("scaled")));
        // Not only the picture changes but also the result behind it, which the readout and the
        // save actions read.
        QCOMPARE(lower(form_->state().result.domain()[1]), 0.0);
        QVERIFY(!backAction()->isEnabled() && forwardAction()->isEnabled());
        QTest::keyClick(form_.get(), Qt::Key_Right, Qt::AltModifier);
        QTest::keyClick(form_.get(), Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(upperPlot()->picture(), third);
        QCOMPARE(bounds(), third_bounds);
        QCOMPARE(form_->viewIndex(), std::size_t(2));
        QVERIFY(!forwardAction()->isEnabled());
        QCOMPARE(runs.count(), 0);
        QVERIFY(!form_->isRunning());
        // The readout reads the run shown: the third's function at its domain's corner.
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 0, 0);
        QCOMPARE(readoutXLabel()->text(), QStringLiteral("x = ") + number_text(third_bounds[0]));

        // Another function opens a history of its own.
        f1Edit()->setText(QStringLiteral("cos(x)+cos(x+y)+0"));
        QVERIFY(run_to_end());
        QCOMPARE(form_->viewCount(), std::size_t(1));
        QVERIFY(!backAction()->isEnabled());
    }

    // Twenty-one runs with upper bounds 1 to 21. When the history is full, the oldest view after
    // the first is dropped, so Home still leads to the starting picture however many runs follow.
    void the_history_keeps_its_first_view_and_the_latest_ones() {
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        // Each run of the same function is a view of its own; the history holds 16.
        for (int i = 1; i <= 20; ++i) {
            xMaxEdit()->setText(QString::number(1 + i));
            QVERIFY(run_to_end());
        }
        // Kept are the first view, with bound 1, and the latest fifteen, with bounds 7 to 21. The
        // latest has index 15, and one step back from it shows 20.
        QCOMPARE(form_->viewCount(), std::size_t(16));
        QCOMPARE(form_->viewIndex(), std::size_t(15));
        form_->goBack();
        QCOMPARE(xMaxEdit()->text(), QStringLiteral("20"));
        form_->goHome();
        QCOMPARE(xMaxEdit()->text(), QStringLiteral("1"));
        QCOMPARE(form_->viewIndex(), std::size_t(0));
        form_->goForward();
        QCOMPARE(xMaxEdit()->text(), QStringLiteral("7"));  // views 1 to 5 went
        // A run from an earlier view drops the views after it.
        xMaxEdit()->setText(QStringLiteral("30"));
        QVERIFY(run_to_end());
        // Forward from Home led to index 1. The new run is added behind it and the fourteen later
        // views go, which leaves bounds 1, 7 and 30.
        QCOMPARE(form_->viewCount(), std::size_t(3));
        QVERIFY(!forwardAction()->isEnabled());
    }

    void one_dimension_zooms_along_x_shift_drag_moves_and_ctrl_wheel_zooms_about_the_mouse() {
        set_inputs("x*cos(x)", "-3", "3");
        set_precision(0.05);
        QVERIFY(run_to_end());
        const int w = upperPlot()->width(), h = upperPlot()->height();
        // The domain's width covered by one pixel. There is one step fewer than there are columns,
        // because the first and the last column stand for the two ends.
        const double x_step = 6.0 / (upperPlot()->client_width() - 1);
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        // Along x only: the height dragged does not matter.
        drag_on_upper(QPoint(w / 4, h / 2), QPoint(w / 2, h / 2 + 2));
        QVERIFY(wait_for_run(finished));
        QList<double> b = bounds();
        // A quarter of the way along [-3, 3] is -1.5 and the middle is 0. Two pixels of tolerance
        // absorb the rounding of the drag to whole pixels.
        QVERIFY2(std::fabs(b[0] + 1.5) < 2 * x_step && std::fabs(b[1]) < 2 * x_step, qPrintable(xMinEdit()->text()));
        // The precision follows the width, to two digits: 0.05 x 1.5 / 6 is about 0.0125.
        const double scaled = 0.05 * (b[1] - b[0]) / 6;
        const double precision = form_->settings().precision;
        // Rounding to two digits changes a number by at most 5%, reached near a leading 10. Here
        // 0.0125 becomes 0.012 or 0.013, which is 4% off.
        QVERIFY2(std::fabs(precision - scaled) <= 0.05 * scaled, qPrintable(QString::number(precision)));

        // Shift+drag a quarter of the width to the right: the domain moves left by a quarter.
        const QList<double> before = bounds();
        const double span = before[1] - before[0];
        drag_on_upper(QPoint(w / 4, 5), QPoint(w / 2, 5), Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(wait_for_run(finished, 2));
        b = bounds();
        // The picture follows the hand: dragging to the right brings in what lies to the left, so
        // both bounds drop by a quarter of the span while the width stays the same.
        QVERIFY2(std::fabs(b[0] - (before[0] - span / 4)) < span / 50, qPrintable(xMinEdit()->text()));
        QVERIFY(std::fabs((b[1] - b[0]) - span) < span / 500);
        QCOMPARE(form_->settings().precision, precision);  // the same size: the same precision

        // Two notches of Ctrl+wheel at the middle: a quarter of the domain about it, after a preview.
        const QList<double> wide = bounds();
        const double middle = 0.5 * (wide[0] + wide[1]);
        ctrl_wheel_on_upper(QPoint(upperPlot()->width() / 2, 5), 1);
        // Sent as two events. Each notch halves the domain, so together they leave a quarter of
        // it, and they must add up in one run rather than start one each.
        ctrl_wheel_on_upper(QPoint(upperPlot()->width() / 2, 5), 1);
        QVERIFY(!form_->isRunning());  // the run waits for the wheel to rest
        QVERIFY(wait_for_run(finished, 3));
        b = bounds();
        QVERIFY2(std::fabs((b[1] - b[0]) - (wide[1] - wide[0]) / 4) < span / 100, qPrintable(xMaxEdit()->text()));
        // The mouse is at the middle, and the point under the mouse is the one that stays in
        // place, so the centre of the domain must not move.
        QVERIFY(std::fabs(0.5 * (b[0] + b[1]) - middle) < span / 100);
        // The first run, the drag, the shift and the zoom make four views. A fifth would mean that
        // the two notches had been run separately.
        QCOMPARE(form_->viewCount(), std::size_t(4));
        // A plain wheel does nothing.
        QWheelEvent plain(QPointF(10, 5), QPointF(upperPlot()->mapToGlobal(QPoint(10, 5))), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(upperPlot(), &plain);
        // A wheel zoom starts its run only after a delay, so looking at once would prove nothing.
        // The wait gives such a run time to show itself.
        QTest::qWait(600);
        QVERIFY(!form_->isRunning());
        QCOMPARE(form_->viewCount(), std::size_t(4));
    }

    void a_drag_during_a_run_stops_it_and_runs_on_the_rectangle() {
        set_precision(1e-9);
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        form_->onRunClicked();
        QVERIFY(form_->isRunning());
        QTRY_VERIFY(progressLabel()->text().startsWith(QStringLiteral("Paving:")));
        QVERIFY(!backAction()->isEnabled() && !homeAction()->isEnabled());
        const int w = upperPlot()->width();
        // Goes from the middle to three quarters of [-3, 3], that is from 0 to 1.5, the interval
        // checked below. The drag comes while the worker is busy, so the old run has to stop
        // first.
        drag_on_upper(QPoint(w / 2, 5), QPoint(3 * w / 4, 5));
        QVERIFY(wait_for_run(finished));
        QVERIFY2(statusLabel()->text().startsWith(QStringLiteral("Run stopped")), qPrintable(statusLabel()->text()));
        // The zoomed run does not start in the same step in which the first one ends, so the check
        // is repeated until it is under way.
        QTRY_VERIFY(form_->isRunning());  // the zoomed run
        QVERIFY(std::fabs(lower(form_->state().result.domain()[1]) - 0.0) < 0.01);
        QVERIFY(std::fabs(upper(form_->state().result.domain()[1]) - 1.5) < 0.01);
        form_->onStopClicked();
        QVERIFY(wait_for_run(finished, 2));
        QCOMPARE(form_->viewCount(), std::size_t(2));
        // Back shows the first run as it was stopped.
        form_->goBack();
        // The stopped run was kept as a view with its own bounds, and so was the zoomed one,
        // although both ended early.
        QCOMPARE(bounds()[0], -3.0);

        // Stop pressed while the run stops for a drag: no run on the rectangle.
        form_->onRunClicked();
        QVERIFY(form_->isRunning());
        drag_on_upper(QPoint(w / 2, 5), QPoint(3 * w / 4, 5));
        // The drag has asked for a stop and for a run to follow it. Escape during that time must
        // cancel the waiting run as well and not only repeat the stop.
        QTest::keyClick(form_.get(), Qt::Key_Escape);
        QVERIFY(wait_for_run(finished, 3));
        // The earlier part showed that a waiting run starts soon after the end of the old one. The
        // pause gives it the chance, and the count must still be 3.
        QTest::qWait(100);
        QVERIFY(!form_->isRunning());
        QCOMPARE(finished.count(), 3);
    }

    // The image map of a certified run of the arm: the disc of reach with its
    // one- and two-preimage regions, equal scales on both axes; a click at a
    // value marks both configurations of the arm, Esc or a click on the upper
    // plot takes the marks off; the View menu draws the map in the fixed bounds.
    void image_map_and_the_preimages_of_a_click() {
        part<QAction>("Robot1")->trigger();
        certifiedMethodAction()->setChecked(true);
        set_precision(0.1);
        QVERIFY(run_to_end());
        // proved says that the counts of preimages come from certified tests, and complete that
        // the run was not cut short. The texts below that say "proved" rest on both.
        const auto map = form_->imageMap();
        QVERIFY(map && map->proved && map->complete);
        const QStringList entries = legend()->entryTexts();
        for (const char* text : {"1 preimage", "2 preimages", "no preimage", "unknown at the precision"})
            QVERIFY2(entries.contains(QString::fromLatin1(text)), qPrintable(entries.join(QStringLiteral("; "))));
        // A local variable named lower hides the function of the same name, so the function is
        // called as quorvane::lower from here on.
        const plot_frame& lower = form_->state().lower_plot;
        const QImage picture = lowerPlot()->picture();
        const double sx = width(lower.x_range) / picture.width(), sy = width(lower.y_range) / picture.height();
        // A step of one pixel must cover the same distance on both axes, otherwise the disc of
        // reach would be drawn as an ellipse. One percent allows for rounding to whole pixels.
        QVERIFY2(std::fabs(sx / sy - 1) < 0.01, qPrintable(QStringLiteral("%1 %2").arg(sx).arg(sy)));
        QVERIFY(count_pixels(picture, opaque(180, 180, 180)) > 0);  // two preimages
        QVERIFY(count_pixels(picture, opaque(210, 210, 210)) > 0);  // one

        // A click near the end point (0.5, 1.5). The arm's configurations for
        // the value v at the centre of the pixel clicked: the elbow angle y with
        // |v|^2 = 2 + 2 cos y, both signs, and x = atan2(v) - y / 2; both lie in
        // [0, 3.14] x [-3.14, 3.14] here.
        const int px = static_cast<int>((0.5 - quorvane::lower(lower.x_range)) / sx);
        // Rows count downwards from the upper bound, so the distance is taken from there. The
        // conversion drops the fraction and gives the pixel that contains the point.
        const int py = static_cast<int>((quorvane::upper(lower.y_range) - 1.5) / sy);
        const double vx = quorvane::lower(lower.x_range) + (px + 0.5) * sx;
        const double vy = quorvane::upper(lower.y_range) - (py + 0.5) * sy;
        // At (0.5, 1.5) itself, |v|^2 = 2.5 and cos y = 0.25, so y is about 1.318. atan2 gives
        // 1.249, and the two arms are about (0.590, 1.318) and (1.908, -1.318). The test uses the
        // pixel's centre, which is close by.
        const double elbow = std::acos((vx * vx + vy * vy - 2) / 2);
        const double configurations[2][2] = {{std::atan2(vy, vx) - elbow / 2, elbow},
                                             {std::atan2(vy, vx) + elbow / 2, -elbow}};
        // Two crosses, with exactly one for each configuration, leave no room for a duplicate or a
        // stray one. Each cross must lie at the expected point, and its box must contain that
        // point.
        const auto marks_both = [&] {
            const auto& crosses = upperPlot()->crosses();
            if (crosses.size() != 2) return false;
            for (const auto& q : configurations) {
                const auto holds = [&q](const PlotWidget::cross_mark& c) {
                    // Box components count from 1; q carries the rounding of acos and
                    // atan2, a few units in the last place, where the box may be as tight.
                    constexpr double slack = 1e-12;
                    return c.extent.size() == 2 && quorvane::lower(c.extent[1]) - slack <= q[0] &&
                           q[0] <= quorvane::upper(c.extent[1]) + slack && quorvane::lower(c.extent[2]) - slack <= q[1] &&
                           q[1] <= quorvane::upper(c.extent[2]) + slack && std::fabs(c.x - q[0]) < 1e-9 &&
                           std::fabs(c.y - q[1]) < 1e-9;
                };
                if (std::count_if(crosses.begin(), crosses.end(), holds) != 1) return false;
            }
            return true;
        };
        // A real click: pressed and released on the same pixel of the lower plot.
        QCOMPARE(lowerPlot()->picture().size(), lowerPlot()->size());  // widget pixels are picture pixels
        const QPoint at(px, py);
        QTest::mouseClick(lowerPlot(), Qt::LeftButton, Qt::NoModifier, at);
        const QString text = readoutValueLabel()->text();
        // The escapes in the expected text are the raised minus sign and the raised 1 of the
        // inverse function.
        QVERIFY2(text.startsWith(QStringLiteral("f\u207B\u00B9(v): 2 preimages, proved: (")), qPrintable(text));
        QVERIFY(marks_both());
        QCOMPARE(lowerPlot()->crosses().size(), std::size_t(1));  // the value clicked
        // A drag on the lower plot is no click.
        QTest::mousePress(lowerPlot(), Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 0));
        QTest::mouseMove(lowerPlot(), at + QPoint(60, 0));
        QTest::mouseRelease(lowerPlot(), Qt::LeftButton, Qt::NoModifier, at + QPoint(60, 0));
        // After a press and a release at different points the marks of the earlier click must
        // still be there: neither taken off nor replaced by those of another value.
        QVERIFY(marks_both());
        QTest::keyClick(form_.get(), Qt::Key_Escape);
        QVERIFY(upperPlot()->crosses().empty());
        QVERIFY(lowerPlot()->crosses().empty());
        // Calls the handler directly to bring the marks back, since the click through the widget
        // has been covered above. The next step needs something to remove.
        form_->onLowerPlotClicked(px, py);
        QVERIFY(marks_both());
        QTest::mouseClick(upperPlot(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(upperPlot()->crosses().empty());

        // A value beyond the reach of the arm (|v| > 2) has none, proved.
        form_->onLowerPlotClicked(1, 1);
        // The map leaves a margin around the disc, so the corner pixel lies farther than 2 from
        // the origin. The answer there is a proven absence, which is worded differently from a
        // failure to decide.
        QVERIFY2(readoutValueLabel()->text().startsWith(QStringLiteral("f\u207B\u00B9(v): no preimage, proved")),
                 qPrintable(readoutValueLabel()->text()));
        QVERIFY(upperPlot()->crosses().empty());

        part<QAction>("usualLowerBoundsAction")->setChecked(true);
        // The fixed bounds of the lower plot in two dimensions, with x starting at -20 and y
        // ending at 40. The switch redraws the finished map at once, without another run.
        QCOMPARE(quorvane::lower(form_->state().lower_plot.x_range), -20.0);
        QCOMPARE(quorvane::upper(form_->state().lower_plot.y_range), 40.0);
        QCOMPARE(lowerXMinLabel()->text(), QStringLiteral("-20"));
        part<QAction>("usualLowerBoundsAction")->setChecked(false);
        // Switching the option off fits the plot to the image again, so the lower bound moves back
        // inside.
        QVERIFY(quorvane::lower(form_->state().lower_plot.x_range) > -20);
    }

    // In one dimension a click picks a height on the lower plot: the value
    // -0.2 of x^3 - x has three preimages in [-2, 2], the roots of
    // x^3 - x + 0.2, each marked on the strip.
    void a_click_in_one_dimension_marks_the_roots() {
        certifiedMethodAction()->setChecked(true);
        set_precision(0.01);
        set_inputs("x*(x-1)*(x+1)", "-2", "2");
        QVERIFY(run_to_end());
        QVERIFY(form_->imageMap() && form_->imageMap()->proved);
        const plot_frame& lower = form_->state().lower_plot;
        const QImage picture = lowerPlot()->picture();
        const double sy = width(lower.y_range) / picture.height();
        // The height wanted is -0.2, so the distance from the top is upper - (-0.2), which is the
        // plus sign in the formula.
        const int py = static_cast<int>((quorvane::upper(lower.y_range) + 0.2) / sy);
        // A click can only pick the height of a pixel, so the value at the pixel's centre is used
        // for the check below and not -0.2 itself.
        const double v = quorvane::upper(lower.y_range) - (py + 0.5) * sy;
        // The column is of no importance in one dimension, since only the height picks a value;
        // the middle is as good as any other.
        form_->onLowerPlotClicked(picture.width() / 2, py);
        QVERIFY2(readoutValueLabel()->text().startsWith(QStringLiteral("f\u207B\u00B9(v): 3 preimages, proved")),
                 qPrintable(readoutValueLabel()->text()));
        const auto& crosses = upperPlot()->crosses();
        QCOMPARE(crosses.size(), std::size_t(3));
        // Puts each marked x back into x^3 - x and compares with the height clicked. This holds at
        // a root and needs no list of roots computed beforehand.
        for (const auto& c : crosses) QVERIFY(std::fabs(c.x * c.x * c.x - c.x - v) < 1e-9);
        QTest::keyClick(form_.get(), Qt::Key_Escape);
        QVERIFY(upperPlot()->crosses().empty());
    }

    // The formulas give the readout lines of very different length: the first is undefined left of
    // 0 and has long decimals to the right of it, and the second shows a pair of values.
    void readout_keeps_its_height_and_the_plots_stay_put_data() {
        QTest::addColumn<int>("dimension");
        QTest::addColumn<QStringList>("inputs");
        QTest::newRow("one dimension") << 1 << QStringList{"ln(x)*x/3+sqrt(x)", "0", "-1", "2", "0", "0"};
        QTest::newRow("two dimensions") << 2 << QStringList{"cos(x)+cos(x+y)", "sin(x)+sin(x+y)", "0", "3,14", "-3,14", "3,14"};
    }

    void readout_keeps_its_height_and_the_plots_stay_put() {
        QFETCH(int, dimension);
        QFETCH(QStringList, inputs);
        // At 1000 x 650 the readout's lines are at their narrowest.
        form_->resize(1000, 650);
        QTest::qWait(50);
        set_dimension(dimension);
        set_precision(0.2);
        QLineEdit* fields[] = {f1Edit(), f2Edit(), xMinEdit(), xMaxEdit(), yMinEdit(), yMaxEdit()};
        for (int i = 0; i < 6; ++i) fields[i]->setText(inputs[i]);
        QVERIFY(run_to_end());
        QCoreApplication::processEvents();
        // Collects the places of the readout and of both plots. The plots are mapped to the
        // window's coordinates, because their own geometry is relative to their parents and would
        // not show a move of a whole panel.
        const auto where = [&] {
            return QList<QRect>{readoutBox()->geometry(), QRect(upperPlot()->mapTo(form_.get(), QPoint(0, 0)), upperPlot()->size()),
                                QRect(lowerPlot()->mapTo(form_.get(), QPoint(0, 0)), lowerPlot()->size())};
        };
        const QList<QRect> before = where();
        // About forty positions across the plot, and at least one pixel apart, so that the loop
        // goes forward even on a very narrow plot.
        const int step = std::max(1, upperPlot()->client_width() / 40);
        for (int x = 0; x < upperPlot()->client_width(); x += step) {
            form_->onUpperPlotMouseMoved(Qt::NoModifier, x, upperPlot()->client_height() / 3);
            QCoreApplication::processEvents();
            // Compared after each move, once the event loop has carried out any pending layout. A
            // readout that grew by one line would push the plots and make the point under the
            // mouse jump.
            QCOMPARE(where(), before);
            // A line too long for its place is cut with "…", never in the
            // middle of a number that would then read as another value.
            for (QLabel* label : {readoutXLabel(), readoutYLabel(), readoutValueLabel(), readoutPieceLabel()}) {
                const auto* line = qobject_cast<ElidedLabel*>(label);
                QVERIFY2(line, qPrintable(label->objectName()));
                // Measures the full text with the label's own font. If it fits, it has to be shown
                // unchanged; if not, the shown text must end with the ellipsis.
                const bool fits = label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
                QVERIFY2(fits ? line->shownText() == label->text() : line->shownText().endsWith(QChar(0x2026)),
                         qPrintable(label->objectName() + ": " + line->shownText()));
            }
        }
        // Makes sure that the loop did look at filled labels; for empty ones the checks on fitting
        // would hold without testing anything.
        QVERIFY(!readoutValueLabel()->text().isEmpty());
        QVERIFY(!readoutPieceLabel()->text().isEmpty());
    }

    void a_line_too_long_is_cut_with_an_ellipsis() {
        ElidedLabel line;
        // The width is chosen so that a plain cut would leave just "f(x) = 1.99", which reads like
        // a complete value. With the ellipsis the reader can see that digits are missing.
        line.setFixedWidth(line.fontMetrics().horizontalAdvance(QStringLiteral("f(x) = 1.99")));
        line.setText(QStringLiteral("f(x) = 1.99215254458377"));
        QVERIFY2(line.shownText().endsWith(QChar(0x2026)) && line.shownText().size() < line.text().size(),
                 qPrintable(line.shownText()));
        // Only the display is shortened. text() keeps the full line, which the other tests rely on
        // when they read the labels.
        QCOMPARE(line.text(), QStringLiteral("f(x) = 1.99215254458377"));
        line.setText(QStringLiteral("f(x) = 2"));
        QCOMPARE(line.shownText(), QStringLiteral("f(x) = 2"));
    }

    // The four lines are filled from a two-dimensional run first. Left standing beside a
    // one-dimensional plot, they would show a y and a pair of values that have no meaning there.
    void a_run_of_another_dimension_clears_the_readout() {
        robotAction()->trigger();
        set_precision(0.2);
        QVERIFY(run_to_end());
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 50, 20);
        for (QLabel* label : {readoutXLabel(), readoutYLabel(), readoutValueLabel(), readoutPieceLabel()})
            QVERIFY(!label->text().isEmpty());
        // This example sets the dimension to 1, and the run after it must empty the lines without
        // a mouse move.
        form_->findChild<QAction*>(QStringLiteral("Mfunction1"))->trigger();
        QVERIFY(run_to_end());
        for (QLabel* label : {readoutXLabel(), readoutYLabel(), readoutValueLabel(), readoutPieceLabel()})
            QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName() + ": " + label->text()));
    }

    void readout_over_an_undefined_point_says_so_with_the_class() {
        set_inputs("ln(x)", "-1", "2");
        set_precision(0.05);
        QVERIFY(run_to_end());
        const QImage lower_before = lowerPlot()->picture();
        form_->onUpperPlotMouseMoved(Qt::NoModifier, 5, 0);  // x about -1
        QCOMPARE(readoutValueLabel()->text(), QStringLiteral("f undefined here (invalid operation)"));
        // The class of the piece comes from the run, not from evaluating f at the point, so it can
        // be given even where f has no value.
        QVERIFY2(!readoutPieceLabel()->text().isEmpty(), "no class");
        QCOMPARE(lowerPlot()->picture(), lower_before);  // no marker
        QVERIFY(statusLabel()->text().startsWith(QStringLiteral("Readout: floating-point fault")));
        // In one dimension the point is x alone.
        QVERIFY2(!statusLabel()->text().contains(QStringLiteral("y =")), qPrintable(statusLabel()->text()));
    }

    void a_stopped_run_shows_its_unreached_pieces_in_their_own_colour() {
        set_precision(1e-9);
        form_->worker()->setStopAfter(40);
        QVERIFY(run_to_end());
        form_->worker()->setStopAfter(std::numeric_limits<qulonglong>::max());
        // colourOf gives an invalid colour when the legend has no such entry. The tests use that
        // to check both that an entry is there and that it is gone.
        const QColor unreached = legend()->colourOf(QStringLiteral("not reached"));
        QVERIFY2(unreached.isValid(), qPrintable(legend()->entryTexts().join(QStringLiteral("; "))));
        // No piece of a run is painted in it.
        for (const QColor& used : {QColor(Qt::white), QColor(Qt::black), QColor(Qt::yellow), QColor(Qt::blue)})
            QVERIFY(unreached != used);
        for (int level : grey_levels) QVERIFY(unreached != QColor(level, level, level));
        // grab renders the widget as it appears on the screen, with what is laid over the picture.
        // RGB32 makes the pixels opaque, so that they can be compared with QColor::rgb, whose
        // alpha is 255.
        const QImage screen = upperPlot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(count_pixels(screen, unreached.rgb()) > 0);
        // The picture that is saved stays as the run painted it.
        QCOMPARE(count_pixels(upperPlot()->picture(), unreached.rgb()), qsizetype(0));
        // A run that completes has none.
        set_precision(0.05);
        // This run completes, so the entry has to leave the legend, and the colour has to leave
        // the screen as well.
        QVERIFY(run_to_end());
        QVERIFY(!legend()->colourOf(QStringLiteral("not reached")).isValid());
        QCOMPARE(count_pixels(upperPlot()->grab().toImage().convertToFormat(QImage::Format_RGB32), unreached.rgb()),
                 qsizetype(0));
    }

    void a_run_stopped_while_checking_names_its_yellow_pieces() {
        robotAction()->trigger();
        // Fine enough that the check of the small pieces takes a while. The run has to be caught
        // in that second phase, after the paving and before the pieces are painted black.
        set_precision(0.02);
        QSignalSpy finished(form_.get(), &MainWindow::runFinished);
        form_->onRunClicked();
        // Stopped once the check of the small pieces has painted some yellow.
        QTRY_VERIFY_WITH_TIMEOUT(legend()->colourOf(QStringLiteral("small pieces being checked")).isValid(), run_timeout_ms);
        form_->onStopClicked();
        QVERIFY(wait_for_run(finished));
        QVERIFY2(statusLabel()->text().contains(QStringLiteral("of them checked")), qPrintable(statusLabel()->text()));
        // The same yellow changes its name when the run stops: nothing is being checked any more,
        // and the pieces stay undecided until a completed run paints them black.
        QCOMPARE(legend()->colourOf(QStringLiteral("undecided, not yet painted black")), QColor(Qt::yellow));
        QVERIFY(!legend()->colourOf(QStringLiteral("small pieces being checked")).isValid());
        // Nothing was painted black yet: no black entry.
        QVERIFY2(!legend()->colourOf(QStringLiteral("undecided")).isValid() ||
                     legend()->colourOf(QStringLiteral("undecided")) == QColor(Qt::yellow),
                 qPrintable(legend()->entryTexts().join(QStringLiteral("; "))));
        // Over a yellow piece (an undecided small box: narrower than a pixel,
        // so a pixel whose point falls in one) the readout says what it is,
        // not that it is being checked.
        QVERIFY(!form_->state().black_boxes.empty());
        const int w = upperPlot()->client_width(), h = upperPlot()->client_height();
        const interval fx = form_->state().upper_plot.x_range, fy = form_->state().upper_plot.y_range;
        QPoint at(-1, -1);
        for (const box& b : form_->state().black_boxes) {
            // The reverse of the readout's rule: each pixel p stands for the point p / (extent -
            // 1) of the way along the frame, from the top for y and from the left for x. The first
            // pixel strictly inside the interval is returned, or -1 when the interval falls
            // between two pixels.
            const auto pixel_in = [](const interval& r, const interval& frame, int extent, bool downward) {
                for (int p = 0; p < extent; ++p) {
                    const double t = static_cast<double>(p) / (extent - 1) * width(frame);
                    const double v = downward ? upper(frame) - t : lower(frame) + t;
                    if (v > lower(r) && v < upper(r)) return p;
                }
                return -1;
            };
            const int px = pixel_in(b[1], fx, w, false), py = pixel_in(b[2], fy, h, true);
            // Both coordinates must hit the same box, since a column from one box and a row from
            // another would point at neither. The first box that has such a pixel is used.
            if (px >= 0 && py >= 0) {
                at = QPoint(px, py);
                break;
            }
        }
        // The point started at (-1, -1), so a negative value here means that no box contained a
        // pixel's point and the readout could not be tested.
        QVERIFY(at.x() >= 0);
        form_->onUpperPlotMouseMoved(Qt::NoModifier, at.x(), at.y());
        QCOMPARE(readoutPieceLabel()->text(), QStringLiteral("small piece, degree not enclosed (not yet painted black)"));
        // Once a run completes, its undecided pieces are black and the entry goes.
        set_precision(0.2);
        QVERIFY(run_to_end());
        QVERIFY(!legend()->colourOf(QStringLiteral("undecided, not yet painted black")).isValid());
    }

    void legend_names_the_degrees_and_the_method() {
        set_inputs("x*x", "-1", "1");
        set_precision(0.05);
        QVERIFY(run_to_end());
        QVERIFY(legend()->sections().front().title.contains(QStringLiteral("classic")));
        const QStringList texts = legend()->entryTexts();
        // The square takes values twice on [-1, 1], from both sides of 0, which gives degree 2.
        // The small pieces whose degree could only be bounded have an entry of their own.
        QVERIFY2(texts.contains(QStringLiteral("degree 2")) && texts.contains(QStringLiteral("enclosed at the precision")),
                 qPrintable(texts.join(QStringLiteral("; "))));
        QCOMPARE(legend()->colourOf(QStringLiteral("degree 2")), QColor(180, 180, 180));
        certifiedMethodAction()->trigger();
        QVERIFY(run_to_end());
        // The title changes with the run and not with the menu, so the certified method must have
        // run before the legend speaks of proof.
        QVERIFY(legend()->sections().front().title.contains(QStringLiteral("proved")));
    }

    // For ln(x) on [-1, 2] the function exists on two thirds of the domain, 66.7%, so 65.8% grey
    // is nearly all that can be had and no hint is due. The robot under the classic method leaves
    // much undecided and earns the hint, while the certified method is what the hint would suggest
    // and never gets it.
    void status_bar_gives_the_grey_share_and_a_hint_after_a_poor_classic_run_data() {
        QTest::addColumn<QString>("example");  // an action, or empty for f1 over [lower, upper]
        QTest::addColumn<QString>("f1");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("share");  // "" for any
        QTest::addColumn<bool>("hint");
        QTest::newRow("identity") << "" << "x" << "classicMethodAction" << "grey: 100.0% of the domain" << false;
        // quorvane-cli run --f1 "ln(x)" --x -1 2: degree 65.8%, undecided 33.8%.
        QTest::newRow("ln") << "" << "ln(x)" << "classicMethodAction" << "grey: 65.8% of the domain" << false;
        QTest::newRow("robot, classic") << "Robot1" << "" << "classicMethodAction" << "" << true;
        QTest::newRow("robot, certified") << "Robot1" << "" << "certifiedMethodAction" << "" << false;
    }

    void status_bar_gives_the_grey_share_and_a_hint_after_a_poor_classic_run() {
        QFETCH(QString, example);
        QFETCH(QString, f1);
        QFETCH(QString, method);
        QFETCH(QString, share);
        QFETCH(bool, hint);
        // The two plain rows have no column for their bounds: the identity runs on [0, 1] and
        // ln(x) on [-1, 2].
        if (example.isEmpty())
            set_inputs(f1, f1 == QStringLiteral("x") ? "0" : "-1", f1 == QStringLiteral("x") ? "1" : "2");
        else
            form_->findChild<QAction*>(example)->trigger();
        form_->findChild<QAction*>(method)->trigger();
        // Only for the robot, and after its example was triggered, which sets 0.01. The plain rows
        // keep the start-up precision, for which their expected shares hold.
        if (!example.isEmpty()) set_precision(0.1);
        QVERIFY(shareLabel()->text().isEmpty());
        QVERIFY(run_to_end());
        const QString shown = shareLabel()->text();
        // One decimal and a point, whatever the share is. It is checked for each row, including
        // those without an exact number.
        QVERIFY2(QRegularExpression(QStringLiteral("^grey: \\d+\\.\\d% of the domain$")).match(shown).hasMatch(),
                 qPrintable(shown));
        if (!share.isEmpty()) QCOMPARE(shown, share);
        QCOMPARE(statusLabel()->text().contains(QStringLiteral("Hint: Method \u2192 Certified")), hint);
        QVERIFY(!find_message(form_.get()));  // a note, not a dialog
    }

    // These fields play no part in one dimension. The test follows the setting through both
    // changes, by an example and by setRunSettings, since either must update them.
    void f2_and_the_y_bounds_are_disabled_in_one_dimension() {
        for (QWidget* w : std::initializer_list<QWidget*>{f2Edit(), yMinEdit(), yMaxEdit()}) QVERIFY(!w->isEnabled());
        robotAction()->trigger();
        for (QWidget* w : std::initializer_list<QWidget*>{f2Edit(), yMinEdit(), yMaxEdit()}) QVERIFY(w->isEnabled());
        set_dimension(1);
        for (QWidget* w : std::initializer_list<QWidget*>{f2Edit(), yMinEdit(), yMaxEdit()}) QVERIFY(!w->isEnabled());
    }

    void cancel_leaves_the_settings_as_they_were() {
        form_->onPrecisionTriggered();
        QPointer<PrecisionDialog> dialog = form_->latestDialog();
        precision_edit(dialog)->setText(QStringLiteral("0.5"));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        // The dialog is deleted through the event loop, so the pointer may become null a little
        // later than the click.
        QTRY_VERIFY(!dialog);
        QCOMPARE(form_->settings().precision, 0.01);
        form_->onDimensionTriggered();
        dialog = form_->latestDialog();
        // The choice is really changed before Cancel is pressed. Cancelling an untouched dialog
        // would not show that a change is thrown away.
        QTest::mouseClick(dimension_choice(dialog)->item(1), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QCOMPARE(form_->settings().dimension, 1);
        // The comma after the second R makes sure that the one-dimensional form is meant, since
        // "R^2" does not match it.
        QVERIFY2(settingsLabel()->text().contains(QStringLiteral("R \u2192 R,")), qPrintable(settingsLabel()->text()));
    }

    void about_names_the_version() {
        aboutAction()->trigger();
        auto* box = form_->findChild<QMessageBox*>(QStringLiteral("aboutBox"));
        QVERIFY(box);
        // The pattern asks for two numbers with a point between them and not for particular ones,
        // so the test does not need a change with each release.
        QVERIFY2(QRegularExpression(QStringLiteral("Quorvane \\d+\\.\\d+")).match(box->text()).hasMatch(),
                 qPrintable(box->text()));
    }

    void save_dialog_remembers_the_folder() {
        set_inputs("x", "0", "1");
        QVERIFY(run_to_end());
        QCOMPARE(form_->lastFolder(), QDir::currentPath());
        // Hides the member of the same name in this test and does the same steps for another
        // action and another dialog, the one for saving a plot. It returns the folder the dialog
        // opened in, or an empty text when no dialog was found.
        auto save_through_dialog = [&](const QString& file) {
            saveUpperAction()->trigger();
            auto* dialog = form_->findChild<QFileDialog*>(QStringLiteral("savePlotDialog"));
            if (!dialog) return QString();
            const QString opened_in = dialog->directory().absolutePath();
            dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return opened_in;
        };
        QVERIFY(QDir().mkpath(work_dir_.filePath(QStringLiteral("figures"))));
        const QString folder = QFileInfo(work_dir_.filePath(QStringLiteral("figures"))).absoluteFilePath();
        // The first dialog opens in the current directory because nothing has been saved yet. Its
        // answer is the folder before the choice, so the new folder shows only in lastFolder and
        // in the second dialog.
        QCOMPARE(save_through_dialog(folder + QStringLiteral("/a.png")), QDir::currentPath());
        QVERIFY(QFile::exists(folder + QStringLiteral("/a.png")));
        QCOMPARE(form_->lastFolder(), folder);
        QCOMPARE(save_through_dialog(folder + QStringLiteral("/b.svg")), folder);
        QVERIFY(QFile::exists(folder + QStringLiteral("/b.svg")));
    }

    // The left and top edges belong to a rectangle, the right and bottom edges do not: corners (2,
    // 1) and (5, 4) cover columns 2 to 4 and rows 1 to 3. Equal edges therefore cover nothing,
    // corners in reverse order cover the same pixels, and parts outside the area are cut off.
    void paint_box_rectangles_data() {
        QTest::addColumn<QRect>("corners");  // x1, y1 as the top left, x2, y2 as the bottom right point
        QTest::addColumn<QRect>("covered");  // expected pixels, empty when none
        QTest::newRow("inside") << QRect(QPoint(2, 1), QPoint(5, 4)) << QRect(QPoint(2, 1), QPoint(4, 3));
        QTest::newRow("reversed corners") << QRect(QPoint(5, 4), QPoint(2, 1)) << QRect(QPoint(2, 1), QPoint(4, 3));
        QTest::newRow("clipped") << QRect(QPoint(-5, -5), QPoint(3, 2)) << QRect(QPoint(0, 0), QPoint(2, 1));
        QTest::newRow("whole area widened") << QRect(QPoint(0, 6), QPoint(11, -1)) << QRect(0, 0, 10, 6);
        QTest::newRow("zero width") << QRect(QPoint(3, 1), QPoint(3, 4)) << QRect();
        QTest::newRow("outside") << QRect(QPoint(20, 1), QPoint(30, 4)) << QRect();
    }

    void paint_box_rectangles() {
        QFETCH(QRect, corners);
        QFETCH(QRect, covered);
        // A plot widget on its own, with neither a window nor a run. place gives it an area of 10
        // x 6 pixels, the size that the rows and the loop below assume.
        PlotWidget canvas;
        canvas.place(QRect(0, 0, 10, 6));
        // QRect(QPoint, QPoint) keeps both points as given, in any order.
        const pixel_rect r{corners.left(), corners.top(), corners.right(), corners.bottom()};
        canvas.rectangle(r, rgb{10, 20, 30}, rgb{10, 20, 30}, fill_style::solid);
        const QImage picture = canvas.picture();
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(picture.pixel(x, y) == opaque(10, 20, 30), covered.contains(x, y));
    }

    void paint_box_outline_and_clear_style() {
        PlotWidget canvas;
        canvas.place(QRect(0, 0, 8, 8));
        // The first colour fills and the second draws the outline. The outline lies inside the
        // covered area: for corners 1 and 6 it runs along pixels 1 and 5, and pixel 3 has the fill
        // colour.
        canvas.rectangle({1, 1, 6, 6}, rgb{255, 0, 0}, rgb{0, 0, 255}, fill_style::solid);
        QImage picture = canvas.picture();
        QCOMPARE(picture.pixel(1, 1), opaque(0, 0, 255));
        QCOMPARE(picture.pixel(5, 5), opaque(0, 0, 255));
        QCOMPARE(picture.pixel(3, 3), opaque(255, 0, 0));
        canvas.rectangle({0, 0, 8, 8}, rgb{0, 255, 0}, rgb{0, 255, 0}, fill_style::clear);
        picture = canvas.picture();
        // The outline is drawn in the clear style too, so the corner pixel turns green although
        // the inside is left alone.
        QCOMPARE(picture.pixel(0, 0), opaque(0, 255, 0));
        QCOMPARE(picture.pixel(3, 3), opaque(255, 0, 0));  // a clear style keeps the inside
    }

    void paint_box_from_another_thread_survives_hide_and_resize() {
        PlotWidget canvas;
        canvas.place(QRect(0, 0, 40, 30));
        canvas.show();
        // Ten stripes, each 4 pixels wide and 30 high, fill the 40 x 30 area without gaps, so a
        // stripe that gets lost leaves pixels that are not grey.
        std::thread painter([&] {
            for (int i = 0; i < 10; ++i) canvas.rectangle({i * 4, 0, i * 4 + 4, 30}, rgb{90, 90, 90}, rgb{90, 90, 90},
                                                          fill_style::solid);
        });
        // The thread is joined before the picture is read, and the events it may have posted to
        // the widget are handled next, in the thread that owns the widget.
        painter.join();
        QCoreApplication::processEvents();
        QVERIFY(all_pixels(canvas.picture(), opaque(90, 90, 90)));
        canvas.hide();
        canvas.resize(60, 50);
        canvas.show();
        // The widget was resized while hidden. The new size must hold as soon as it is shown, and
        // what was painted before must still be in the old area of 40 x 30 pixels.
        QCOMPARE(canvas.client_width(), 60);
        const QImage picture = canvas.picture();
        // Sets the stored picture against what the widget really shows, converted to the same
        // format because QImage compares formats too. The second check makes sure that both are
        // the grey that was painted and not just equally empty.
        QCOMPARE(picture.copy(0, 0, 40, 30), QImage(canvas.grab().toImage().copy(0, 0, 40, 30))
                                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QVERIFY(all_pixels(picture.copy(0, 0, 40, 30), opaque(90, 90, 90)));
    }
};

// Provides main with a QApplication, which widgets need, and runs the slots of the class. The
// class has Q_OBJECT and is defined in a source file, so the code generated by moc is included
// after it.
QTEST_MAIN(test_ui)
#include "test_ui.moc"

/*
 * Sets up the main window, carries the settings of the next run and shuts the paving thread down.
 * The constructor builds the widgets first, then hands the two plots and the solver state to a
 * worker on its own thread, whose signals come back to the window's handlers. Precision and
 * dimension reach settings_ from the dialogs or from a worked example, and onSettingsChanged then
 * brings the label and the enabled fields into line with it. Closing and destroying the window
 * both go through stopAndJoin, which must finish before the worker is deleted.
 */
#include "ui/window/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <cmath>
#include <initializer_list>

#include "app/examples.h"
#include "app/inputs.h"
#include "app/run_view.h"
#include "ui/widgets/messages.h"
#include "ui/widgets/number_text.h"
#include "ui/widgets/plot_widget.h"
#include "ui/widgets/legend_widget.h"
#include "ui/window/precision_dialog.h"
#include "ui/window/window_text.h"

#ifndef QUORVANE_VERSION
// Shown in the About box when the build does not define the version.
#define QUORVANE_VERSION "unknown"
#endif

using namespace quorvane;

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(window_caption());
    last_folder_ = QDir::currentPath();
    buildControls();
    buildMenus();
    buildStatusBar();

    // The worker needs the plots buildControls has created. It gets no parent, because Qt refuses
    // to move an object with a parent to another thread; hence the delete in the destructor.
    worker_ = new RunWorker(state_, upperPlot, lowerPlot);
    worker_->moveToThread(&worker_thread_);
    // The window is the receiver and lives on another thread than the worker, so signals emitted
    // there are queued and these handlers run on the window thread, where widgets may be touched.
    connect(worker_, &RunWorker::progressed, this, &MainWindow::onProgress);
    connect(worker_, &RunWorker::lowerPlotBoundsSet, this, &MainWindow::showLowerPlotBounds);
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
    onSettingsChanged();
    updateSeedField();
    updateLegend();

    wheel_timer_ = new QTimer(this);
    wheel_timer_->setSingleShot(true);
    wheel_timer_->setInterval(wheel_rest_ms);
    connect(wheel_timer_, &QTimer::timeout, this, [this] {
        // The target depends on the notches counted so far, so it is read before the count goes
        // back to zero for the next zoom.
        const auto [x, y] = wheelTarget();
        wheel_steps_ = 0;
        upperPlot->setPreview(std::nullopt);
        runOnDomain(x, y);
    });

    // Room for plots as wide as the command line's default canvases (1145
    // pixels) beside the legend where the screen allows it, never larger than
    // the screen.
    QSize initial(1440, 820);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableSize();
        // With 1366x768 available, 1440x820 is cut to 1350x720; the margin taken off leaves room
        // for the window's frame. The minimum size hint is applied last and so wins over the cut.
        initial = initial.boundedTo(available - QSize(16, 48)).expandedTo(minimumSizeHint());
    }
    resize(initial);
}

// The worker belongs to the other thread, so it may be deleted from here only once that thread has
// ended.
MainWindow::~MainWindow() {
    stopAndJoin();
    delete worker_;
}

void MainWindow::stopAndJoin() {
    // Closing the window and then destroying it calls this twice; the second call finds the thread
    // ended and returns.
    if (!worker_thread_.isRunning()) return;
    // The stop requests come before quit(), which only ends the thread's event loop after the slot
    // in progress returns. Without them wait() would block the window until the whole paving or
    // image map was done.
    if (worker_) worker_->requestStop();
    stopImageMap();
    worker_thread_.quit();
    worker_thread_.wait();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    stopAndJoin();
    QMainWindow::closeEvent(event);
}

run_inputs MainWindow::readInputs() const {
    run_inputs inputs;
    inputs.f1 = f1Edit->text().toStdString();
    inputs.f2 = f2Edit->text().toStdString();
    // The bounds stay texts here but pass through number_field_text, while the functions are taken
    // exactly as typed.
    inputs.x_min = number_field_text(xMinEdit->text());
    inputs.x_max = number_field_text(xMaxEdit->text());
    inputs.y_min = number_field_text(yMinEdit->text());
    inputs.y_max = number_field_text(yMaxEdit->text());
    return inputs;
}

QString MainWindow::functionTitle() const {
    if (settings_.dimension == 2) return f1Edit->text() + QStringLiteral(" ; ") + f2Edit->text();
    return f1Edit->text();
}

void MainWindow::updateSeedField() {
    const bool fixed = sameSeedCheck->isChecked();
    seedEdit->setReadOnly(!fixed);
    // With a fixed seed the text is left alone, so what the user typed survives a refresh.
    seedEdit->setEnabled(fixed);
    // When the generator runs on, the field shows where the next run starts.
    if (!fixed) seedEdit->setText(QString::number(generator_seed(state_.generator)));
}

void MainWindow::onSettingsChanged() {
    // The precision first: it changes most (a zoom scales it), and the line is
    // cut at its end where the window is narrow.
    settingsLabel->setText(QStringLiteral("Next run: precision %1%2, %3, %4 method")
                               .arg(number_text(settings_.precision),
                                    precision_scaled_ ? QStringLiteral(" (scaled with the zoom)") : QString(),
                                    dimension_text(settings_.dimension), method_text(settings_.method)));
    settingsLabel->setToolTip(settingsLabel->text());
    // F2 and the y bounds play no part in one dimension.
    const bool two = settings_.dimension == 2;
    for (QWidget* w : std::initializer_list<QWidget*>{f2Caption, f2Edit, yBoundsCaption, yMinEdit, yMaxEdit})
        w->setEnabled(two);
}

void MainWindow::setRunSettings(double precision, int dimension) {
    // The first test also turns away NaN, which compares false with everything; isfinite turns
    // away infinity. A rejected precision leaves the old one, and the dimension is still looked
    // at.
    if (precision > 0 && std::isfinite(precision)) {
        // Compared before the assignment below. Confirming the dialog with the same precision, say
        // to change only the dimension, keeps the "scaled with the zoom" note; a new value drops
        // it.
        if (precision != settings_.precision) precision_scaled_ = false;
        settings_.precision = precision;
    }
    if (dimension == 1 || dimension == 2) settings_.dimension = dimension;
    onSettingsChanged();
}

void MainWindow::showStatus(const QString& text) {
    statusLabel->setText(text);
    statusLabel->setToolTip(text);
}

void MainWindow::setPieceBudget(std::size_t pieces) { state_.max_pieces = pieces; }

void MainWindow::onPrecisionTriggered() { openDialog(true); }

void MainWindow::onDimensionTriggered() { openDialog(false); }

void MainWindow::openDialog(bool precision_form) {
    // A new dialog each time: several may be open at once, each writing its own values.
    auto* dialog = new PrecisionDialog(this);
    // The dialog deletes itself on closing, and latestDialog_, a QPointer, then turns null instead
    // of dangling.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &PrecisionDialog::settingsChosen, this, &MainWindow::setRunSettings);
    latestDialog_ = dialog;
    dialog->openAs(precision_form ? PrecisionDialog::Form::Precision : PrecisionDialog::Form::Dimension,
                   settings_.precision, settings_.dimension);
}

void MainWindow::applyExample(int index) {
    // at() throws for an index outside the list; a negative one becomes a huge unsigned number and
    // throws too.
    const worked_example& example = worked_examples().at(static_cast<std::size_t>(index));
    run_inputs inputs;
    // Writes the example's settings straight into settings_, but its texts into a local copy that
    // fills the fields below.
    quorvane::apply_example(example, settings_, inputs);
    // Every example runs at its own precision: those without one of their own
    // at the precision the program starts with.
    if (!example.precision) settings_.precision = run_settings{}.precision;
    precision_scaled_ = false;
    // Bounds given as numbers are shown through the number-to-text conversion,
    // with the locale's separator; the others are set as the texts they are.
    // Only the robot's y bounds are numbers.
    const bool bounds_y_as_numbers = example.cli_name == "robot";
    auto as_number = [](const std::string& text) {
        const auto v = parse_number(text);
        // A bound that does not parse as a number is shown as its own text rather than lost.
        return v ? number_text(*v) : QString::fromStdString(text);
    };
    f1Edit->setText(QString::fromStdString(inputs.f1));
    f2Edit->setText(QString::fromStdString(inputs.f2));
    xMinEdit->setText(as_number(inputs.x_min));
    xMaxEdit->setText(as_number(inputs.x_max));
    yMinEdit->setText(bounds_y_as_numbers ? as_number(inputs.y_min) : QString::fromStdString(inputs.y_min));
    yMaxEdit->setText(bounds_y_as_numbers ? as_number(inputs.y_max) : QString::fromStdString(inputs.y_max));
    // Called once settings_ is final, since the label and the enabled state of the F2 and y fields
    // are taken from it.
    onSettingsChanged();
    showStatus(QStringLiteral("Example \"%1\": dimension %2 (%3), precision %4. Press SIVIA to run it.")
                             .arg(QString::fromStdString(example.caption))
                             .arg(settings_.dimension)
                             .arg(dimension_text(settings_.dimension), number_text(settings_.precision)));
}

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

PrecisionDialog* MainWindow::latestDialog() const { return latestDialog_; }

#pragma once
// The main window: inputs, the two plots, the legend, the mouse readout, the
// buttons "SIVIA" and "clear", and the menus.
//
// A run is read, checked and prepared on the window thread, then paved by a
// worker thread; the window stays usable meanwhile and can stop the run.

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QElapsedTimer>
#include <memory>

#include "solver/examples.h"
#include "solver/sivia.h"
#include "solver/state.h"
#include "ui/plot_widget.h"
#include "ui/run_worker.h"

class PrecisionDialog;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The run settings and the solver's lists and frames this window owns.
    quorvane::run_settings settings;
    quorvane::solver_state state;

    QWidget* clientArea;  ///< the 1194 x 757 client area between the menu and the status bar
    QGroupBox* inputGroup;
    QLabel *readoutXLabel, *readoutYLabel, *legendLightGreyLabel, *lowerXMinLabel, *lowerXMaxLabel, *lowerYMinLabel, *lowerYMaxLabel, *f1Caption, *f2Caption, *legendBlackLabel, *legendDarkGreyLabel,
        *legendBlackMoreLabel, *legendGreyMeaningLabel, *xBoundsCaption, *yBoundsCaption, *legendWhiteLabel;
    QLineEdit *f1Edit, *f2Edit, *xMinEdit, *xMaxEdit, *yMinEdit, *yMaxEdit;
    QPushButton* clearButton;
    QPushButton* runButton;
    quorvane::PlotWidget* upperPlot;
    quorvane::PlotWidget* lowerPlot;

    QMenuBar* mainMenu;
    QMenu* fileMenu;
    QAction *runAction, *stopAction, *saveUpperAction, *saveLowerAction, *quitAction;
    QAction *precisionAction, *dimensionAction;
    QMenu* examplesMenu;
    QAction *mfunctionAction, *ribbonAction, *testAction, *polynomeAction, *robotAction;

    QPushButton* stopButton;   ///< in the status bar, enabled during a run
    QProgressBar* progressBar;    ///< in the status bar, shown during a run
    QLabel* progressLabel;     ///< in the status bar, what the run is doing
    QLabel* statusLabel;       ///< in the status bar: how the last run ended, warnings, readout faults

    /// True from the start of the paving until the worker has finished.
    bool isRunning() const { return running_; }
    /// True while the paving thread exists (until the window is closed).
    bool isWorkerActive() const { return worker_thread_.isRunning(); }
    /// The precision dialog opened last (null once it has closed).
    PrecisionDialog* latestDialog() const;
    /// The texts of F1, F2 and bound fields as a run reads them (number fields with ".").
    quorvane::run_inputs readInputs() const;
    /// Saves upperPlot (upper) or lowerPlot to a file; empty on success, else why not.
    QString savePlot(bool upper, const QString& file_name) const;

public slots:
    void onRunClicked();  ///< "SIVIA"
    void onClearClicked();  ///< "clear"
    void onUpperPlotMouseMoved(Qt::KeyboardModifiers shift, int X, int Y);
    void onPrecisionTriggered();
    void onDimensionTriggered();
    void onMfunctionExample();
    void onRibbonExample();
    void onTestExample();
    void onPolynomeExample();
    void onRobotExample();
    /// Asks a run in progress to stop at the next piece.
    void onStopClicked();

signals:
    /// A run has ended (completed, stopped, fault or error) and the window is
    /// ready for the next one.
    void runFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void buildStatusBar();
    void applyExample(int index, bool bounds_y_as_numbers);
    void setCaption(int label, const QString& text);
    void setRunning(bool running);
    void onProgress(qulonglong pieces_done, qulonglong queued, double width, qulonglong small_boxes,
                     bool checking);
    void onFinished(int outcome, const QString& message);
    void savePlotDialog(bool upper);
    void showWarning(const QString& text);
    void stopAndJoin();
    QString functionTitle() const;

    QThread worker_thread_;
    quorvane::RunWorker* worker_ = nullptr;  // lives in worker_thread_
    bool running_ = false;
    double run_domain_width_ = 0;
    double run_precision_ = 0;
    qulonglong small_boxes_found_ = 0;
    QElapsedTimer run_clock_;
    QPointer<PrecisionDialog> latestDialog_;
    QStringList run_warnings_;  // of the run in progress, repeated when it ends
};

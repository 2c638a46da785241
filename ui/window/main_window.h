#pragma once
// The main window: inputs, the two plots with their axes, the legend, the mouse
// readout, the buttons "SIVIA" and "clear", and the menus. The upper plot shows
// the domain painted by degree, the lower one the image map of the last
// completed run (computed on the worker's thread after the run).
//
// A run is read, checked and prepared on the window thread, then paved by a
// worker thread; the window stays usable meanwhile and can stop the run. The
// window and its plots follow its size; a run paints at the plots' size when it
// starts and is painted again at the new size once it ends.
//
// The class is written in one file per job: main_window.cpp (settings,
// examples, dialogs), main_window_layout.cpp (widgets and menus),
// main_window_run.cpp (starting a run and reporting its end),
// main_window_readout.cpp (the mouse readout and "clear"),
// main_window_explore.cpp (zoom, pan and the history of views),
// main_window_image.cpp (the image map on the lower plot, the preimages of a
// value clicked there) and main_window_save.cpp (plots and results to files). Its widgets are private:
// scripts and tests find them by object name (the form's names: Edit1,
// Button2, PaintBox1, Label4...).

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/image_view.h"
#include "app/run_view.h"
#include "paving/state.h"
#include "results/certificate_file.h"
#include "results/result.h"
#include "ui/window/run_worker.h"

class QAction;
class QToolBar;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class PrecisionDialog;
class WindowObserver;

namespace quorvane {
class LegendWidget;
class PlotPanel;
class PlotWidget;
}  // namespace quorvane

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The settings of the next run (precision, dimension, method) and what the
    /// last run and the readout set (bounds, mouse point).
    const quorvane::run_settings& settings() const { return settings_; }
    /// The solver's lists, frames and last result, which the window owns.
    const quorvane::solver_state& state() const { return state_; }

    /// True from the start of the paving until the worker has finished.
    bool isRunning() const { return running_; }
    /// True while the paving thread exists (until the window is closed).
    bool isWorkerActive() const { return worker_thread_.isRunning(); }
    /// The paving worker (lives on its own thread).
    quorvane::RunWorker* worker() const { return worker_; }
    /// The precision dialog opened last (null once it has closed).
    PrecisionDialog* latestDialog() const;
    /// The texts of the F1, F2 and bound fields as a run reads them (number fields with ".").
    quorvane::run_inputs readInputs() const;
    /// Saves the upper or the lower plot to a file: as a figure (axes, legend,
    /// the run's settings) once a run has ended, or as the bare canvas when
    /// File > Save bare plots is checked. Empty on success, else why not.
    QString savePlot(bool upper, const QString& file_name) const;
    /// Writes the final paving of the last run, as JSON or CSV after the file's
    /// extension. Empty on success, else why not (naming the file).
    QString saveResult(const QString& file_name) const;
    /// Writes the certificates of the claims the last run made (a certified
    /// run's, see quorvane-cli check), whole or not at all. Empty on success,
    /// else why not (a classic run proves nothing to certify).
    QString saveCertificates(const QString& file_name) const;
    /// The folder the save dialogs open in: the last one a file was saved to.
    QString lastFolder() const { return last_folder_; }
    /// The seed the last run started from (the generator's state then).
    quint32 lastRunSeed() const { return shown_.seed; }
    /// Views in the history (each a domain with its run) and the one shown.
    std::size_t viewCount() const { return history_.size(); }
    std::size_t viewIndex() const { return current_; }
    /// The image map of the run shown (null before it is computed, or when the
    /// run did not complete).
    std::shared_ptr<const quorvane::image_paving> imageMap() const { return shown_.image; }
    /// True while the image map of the last run is being computed.
    bool isMappingImage() const { return imaging_; }

public slots:
    void onRunClicked();    ///< "SIVIA"
    void onClearClicked();  ///< "clear"
    void onUpperPlotMouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
    void onPrecisionTriggered();
    void onDimensionTriggered();
    /// Fills the inputs, the dimension and the precision from worked example
    /// `index` (menu order) and says so in the status bar.
    void applyExample(int index);
    /// Asks a run in progress to stop at the next piece.
    void onStopClicked();
    void onAboutTriggered();
    /// The precision and the dimension of the next run (what the precision
    /// dialog's OK chooses). A precision that is not a positive finite number,
    /// or a dimension other than 1 or 2, is ignored.
    void setRunSettings(double precision, int dimension);
    /// The most pieces a run may hold at once (quorvane-cli's --max-pieces).
    void setPieceBudget(std::size_t pieces);
    /// The earlier, the later and the first view of the history, shown with
    /// their runs as they ended (no run). Nothing during a run.
    void goBack();
    void goForward();
    void goHome();

    /// Marks every preimage of the value at pixel (x, y) of the lower plot on
    /// the upper plot and lists them in the readout and the status bar.
    void onLowerPlotClicked(int x, int y);
    /// Takes the preimages' marks off the plots (Esc, a click elsewhere).
    void clearPreimages();

signals:
    /// A run has ended (completed, stopped, fault or error) and the window is
    /// ready for the next one.
    void runFinished();
    /// The image map of a completed run has been drawn on the lower plot (or
    /// was stopped).
    void imageMapFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    /// Esc when there is nothing to stop (Stop and its shortcut are disabled
    /// then): takes the preimages' marks off.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // main_window_layout.cpp
    void buildControls();
    void buildMenus();
    void buildStatusBar();

    // main_window.cpp
    void onSettingsChanged();
    /// The status bar's message, whole in its tooltip where it is cut.
    void showStatus(const QString& text);
    void openDialog(bool precision_form);
    void updateSeedField();
    QString functionTitle() const;
    void stopAndJoin();

    // main_window_run.cpp
    void setRunning(bool running);
    void onProgress(const quorvane::run_progress_report& report);
    void onFinished(int outcome, const QString& message);
    void showWarning(const QString& text);
    void showLowerPlotBounds(const quorvane::lower_plot_captions& captions);
    /// Fits the lower plot to the image of f over `domain`, or warns through
    /// the observer that it keeps its usual bounds.
    void fitLowerPlot(const quorvane::box& domain, WindowObserver& observer);
    void showAxes();

    // main_window_readout.cpp
    void updateStaleHint();
    void clearReadout();

    // main_window_explore.cpp
    /// Rectangle `area` of the upper plot (picture pixels) becomes the domain
    /// of a run that starts at once (after the one in progress has stopped).
    void zoomTo(const QRect& area);
    void panBy(const QPoint& offset);
    void onWheelZoomed(int x, int y, int steps);
    void zoomOut();
    /// Puts `x` (and `y` in two dimensions) in the bound fields, scales the
    /// precision by the change of the domain's widest side, and starts the run.
    void runOnDomain(const quorvane::interval& x, const quorvane::interval& y);
    /// Keeps the view on screen in the history and shows view `index`.
    void showView(std::size_t index);
    /// Before a run: keeps the view shown in the history (or starts a new
    /// history when the function changed) and opens a view for the run.
    void openViewForRun();
    /// The domain the wheel's notches so far would zoom to.
    std::pair<quorvane::interval, quorvane::interval> wheelTarget() const;
    void stashShownView();
    /// Drops the oldest views while there are too many or they take too much memory.
    void trimHistory();
    void restoreView(std::size_t index);
    void updateNavigation();
    /// The legend of what the upper plot shows, while a run paints or after.
    void updateLegend();
    /// The pieces a run did not reach, over the upper plot in their own colour.
    void markUnreached();
    /// "grey: 28.4% of the domain" in the status bar.
    void showShares();
    /// After a classic run that leaves more than half the domain white or
    /// black: a note that the certified method decides more of it; else empty.
    QString certifiedHint() const;

    // main_window_image.cpp
    /// After a completed run: its image map, computed on the worker's thread.
    void startImageMap();
    /// Ends an image map being computed; its result, if it comes, is dropped.
    void stopImageMap();
    void imageMapComputed(quint64 generation, std::shared_ptr<const quorvane::image_paving> map);
    /// Draws the image map of the run shown on the lower plot, fitted to the
    /// image or in the run's own lower bounds (View menu).
    void drawImageMap();
    /// The lower plot's ranges and captions as the run set them (fixed, or
    /// fitted to the enclosure of f), in place of the image map's frame.
    void restoreRunLowerBounds();
    /// The map of the run shown, in the arithmetic of its method.
    std::optional<quorvane::run_map> shownMap() const;

    // main_window_save.cpp
    void savePlotDialog(bool upper);
    void saveResultDialog();
    void saveCertificatesDialog();
    /// A save dialog `name` offering `filters`; the file chosen goes to `save`,
    /// whose error (empty on success) is shown under the title "Quorvane: failure".
    void openSaveDialog(const QString& title, const QString& name, const QString& filters, const QString& file,
                        const QString& failure, const std::function<QString(const QString&)>& save);
    /// What the result file and the figures say about the last run besides the state.
    quorvane::result_context runContext() const;

    quorvane::run_settings settings_;
    quorvane::solver_state state_;

    /// The run the plots show, as the window tells of it.
    struct shown_run {
        int dimension = 0;  // 0 before the first
        QString f1, f2;     // as typed when it started
        quint32 seed = 0;
        std::optional<quint32> fixed_seed;  // when the fixed-seed option was on
        quorvane::degree_method method = quorvane::degree_method::classic;
        bool completed = false;
        bool stopped = false;                 // ended on a stop or at its budget
        std::optional<std::string> fault;     // the fault that ended it
        bool saveable = false;                // ended with a result (not failed, not being prepared)
        bool recorded = false;                // recorded its certificates (Method -> Record certificates)
        /// A certified run that ended with a result: the first line of its
        /// certificate file and the lines of its claims.
        struct claims {
            quorvane::certificate_header header;
            quorvane::certificate_log log;
        };
        std::shared_ptr<const claims> certificates;
        bool lower_markers = false;           // the readout drew f's markers on the lower plot
        quorvane::run_progress_report last_report;
        QString title, run_info, status;      // the window's title and status texts about it
        QStringList lower_captions;           // Label4..Label7
        QStringList run_lower_captions;       // Label4..Label7 as the run set them, before the image map
        std::shared_ptr<const quorvane::image_paving> image;  // the image map on the lower plot
    };
    /// A view of the history: the inputs of its run and, unless it is the view
    /// on screen (whose run lives in the window), the run itself.
    struct kept_view {
        QString f1, f2, x_min, x_max, y_min, y_max;
        int dimension = 1;
        double precision = 0;
        bool precision_scaled = false;
        quorvane::degree_method method = quorvane::degree_method::classic;
        shown_run run;
        quorvane::run_settings bounds;  // the plots' bounds the run set
        std::vector<quorvane::expression> expression_table;
        std::vector<quorvane::box> small_boxes, black_boxes, unsplittable_boxes;
        quorvane::interval upper_x, upper_y, lower_x, lower_y;
        quorvane::paving_result result;
        quorvane::paint_record upper, lower;
        /// About how much memory the run kept takes.
        std::size_t bytes() const;
    };

    // The inputs.
    QWidget* clientArea;  // everything between the menu and the status bar
    QGroupBox* inputGroup;
    QLabel *f1Caption, *f2Caption, *xBoundsCaption, *yBoundsCaption;
    QLineEdit *f1Edit, *f2Edit, *xMinEdit, *xMaxEdit, *yMinEdit, *yMaxEdit;
    QPushButton* runButton;    // "SIVIA"
    QPushButton* clearButton;  // "clear": blanks the lower plot
    QLabel* settingsLabel;     // the settings the next run will use ("R -> R, precision 0.01")
    QCheckBox* sameSeedCheck;  // "Same seed every run"
    QLineEdit* seedEdit;       // the seed: editable when fixed, else the next run's

    // The caption block, the readout and the lower plot's bounds.
    QLabel *legendLightGreyLabel, *legendDarkGreyLabel, *legendGreyMeaningLabel, *legendBlackLabel,
        *legendBlackMoreLabel, *legendWhiteLabel;
    QLabel* readoutXLabel;      // "x = ..."
    QLabel* readoutYLabel;      // "y = ..." (two dimensions)
    QWidget* readoutBox;        // the readout's lines, of a fixed height
    QLabel* readoutValueLabel;  // f at the point ("f undefined here" where it is not defined)
    QLabel* readoutPieceLabel;  // the class and degree of the piece there
    QLabel *lowerXMinLabel, *lowerXMaxLabel, *lowerYMinLabel, *lowerYMaxLabel;
    QLabel* staleHintLabel;  // shown when F1 or F2 changed since the run the lower plot shows

    // The plots.
    quorvane::PlotPanel* upperPanel;
    quorvane::PlotPanel* lowerPanel;
    quorvane::PlotWidget* upperPlot;
    quorvane::PlotWidget* lowerPlot;
    quorvane::LegendWidget* legend;

    // The menus.
    QMenuBar* mainMenu;
    QMenu* fileMenu;
    QAction *runAction, *stopAction, *saveUpperAction, *saveLowerAction, *quitAction;
    QAction* saveBarePlotsAction;  // checkable: the plots are saved as the bare canvas, not as figures
    QAction* saveResultAction;     // the final paving of the last run, as CSV or JSON
    QAction* saveCertificatesAction;  // the certificates of the last run's claims (certified runs)
    QAction *precisionAction, *dimensionAction;
    QMenu* examplesMenu;
    QMenu* methodMenu;
    QAction* classicMethodAction;  // checkable, exclusive with the next: the method of the next run
    QAction* certifiedMethodAction;
    QAction* recordCertificatesAction;  // checkable: certified runs record their certificates
    QMenu* viewMenu;
    QAction* fitLowerPlotAction;  // checkable: lower plot bounds from the enclosure of f
    QAction* usualLowerBoundsAction;  // checkable: the image map drawn in the run's lower bounds, not fitted
    QAction *backAction, *forwardAction, *homeAction, *zoomOutAction;
    QToolBar* navigationBar;
    QMenu* helpMenu;
    QAction* aboutAction;

    // The status bar.
    QLabel* runInfoLabel;       // dimension, precision, seed and method of the last run
    QPushButton* stopButton;    // enabled during a run
    QProgressBar* progressBar;  // shown during a run
    QLabel* progressLabel;      // what the run is doing
    QLabel* statusLabel;        // how the last run ended, warnings, readout faults
    QLabel* shareLabel;         // "grey: 28.4% of the domain"

    QThread worker_thread_;
    quorvane::RunWorker* worker_ = nullptr;  // lives in worker_thread_
    bool running_ = false;
    shown_run shown_;
    std::vector<kept_view> history_;
    std::size_t current_ = 0;           // the view on screen, when the history is not empty
    bool precision_scaled_ = false;     // the next run's precision follows a zoom
    bool run_after_stop_ = false;       // a zoom waits for the run in progress to stop
    static constexpr int wheel_rest_ms = 400;
    QTimer* wheel_timer_ = nullptr;     // a wheel zoom starts once the wheel rests
    int wheel_steps_ = 0;
    double wheel_x_ = 0, wheel_y_ = 0;  // the world point the wheel zooms about
    QElapsedTimer run_clock_;
    QStringList run_warnings_;  // of the run in progress, repeated when it ends
    quorvane::certificate_header run_header_;  // of the certified run in progress, for its certificates
    QPointer<PrecisionDialog> latestDialog_;
    QString last_folder_;
    // The image map being computed: its stop flag, shared with the worker's
    // thread, and its generation (a result of an earlier one is dropped).
    std::shared_ptr<std::atomic<bool>> image_stop_;
    quint64 image_generation_ = 0;
    bool imaging_ = false;
};

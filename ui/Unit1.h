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
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QElapsedTimer>
#include <memory>

#include "solver/examples.h"
#include "solver/sivia.h"
#include "solver/state.h"
#include "ui/paint_box.h"
#include "ui/run_worker.h"

class TForm2;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The run settings and the solver's lists and frames this window owns.
    quorvane::run_settings settings;
    quorvane::solver_state state;

    QWidget* ClientArea;  ///< the 1194 x 757 client area between the menu and the status bar
    QGroupBox* GroupBox1;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11,
        *Label12, *Label13, *Label14, *Label15, *Label16;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6;
    QPushButton* Button1;
    QPushButton* Button2;
    quorvane::paint_box* PaintBox1;
    quorvane::paint_box* PaintBox2;

    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction *Run1, *Stop1, *SaveUpper1, *SaveLower1, *Quit1;
    QAction *Precision1, *Dimension1;
    QMenu* Examples1;
    QAction *Mfunction1, *Ribbonfunction1, *test1, *Polynome1, *Robot1;

    QPushButton* StopButton;   ///< in the status bar, enabled during a run
    QProgressBar* Progress;    ///< in the status bar, shown during a run
    QLabel* ProgressLabel;     ///< in the status bar, what the run is doing
    QLabel* StatusLabel;       ///< in the status bar: how the last run ended, warnings, readout faults

    /// True from the start of the paving until the worker has finished.
    bool running() const { return running_; }
    /// True while the paving thread exists (until the window is closed).
    bool worker_active() const { return worker_thread_.isRunning(); }
    /// The texts of Edit1..Edit6 as a run reads them (number fields with ".").
    quorvane::run_inputs read_inputs() const;
    /// Saves PaintBox1 (upper) or PaintBox2 to a file; empty on success, else why not.
    QString save_plot(bool upper, const QString& file_name) const;

public slots:
    void Button2Click();  ///< "SIVIA"
    void Button1Click();  ///< "clear"
    void PaintBox1MouseMove(Qt::KeyboardModifiers shift, int X, int Y);
    void Precision1Click();
    void Dimension1Click();
    void Mfunction1Click();
    void Ribbonfunction1Click();
    void test1Click();
    void Polynome1Click();
    void Robot1Click();
    /// Asks a run in progress to stop at the next piece.
    void StopClick();

signals:
    /// A run has ended (completed, stopped, fault or error) and the window is
    /// ready for the next one.
    void run_finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void build_menus();
    void build_status_bar();
    void apply_example(int index, bool bounds_y_as_numbers);
    void set_caption(int label, const QString& text);
    void set_running(bool running);
    void on_progress(qulonglong pieces_done, qulonglong queued, double width, qulonglong small_boxes,
                     bool checking);
    void on_finished(int outcome, const QString& message);
    void save_plot_dialog(bool upper);
    void show_warning(const QString& text);
    void stop_and_join();
    QString function_title() const;

    QThread worker_thread_;
    quorvane::run_worker* worker_ = nullptr;  // lives in worker_thread_
    bool running_ = false;
    double run_domain_width_ = 0;
    double run_precision_ = 0;
    qulonglong small_boxes_found_ = 0;
    QElapsedTimer run_clock_;
    QStringList run_warnings_;  // of the run in progress, repeated when it ends
};

/// The main window (single instance).
extern TForm1* Form1;

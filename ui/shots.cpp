// Saves a picture of the window after running each worked example, with the
// mouse swept over the upper plot:
//   shots DIR [seconds-per-run [count [first]]]
// A run still going after its seconds is pictured and stopped.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

#include "ui/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int limit_ms = argc > 2 ? std::atoi(argv[2]) * 1000 : 120000;
    const int count = argc > 3 ? std::atoi(argv[3]) : 5;
    const int first = argc > 4 ? std::atoi(argv[4]) : 0;
    QDir().mkpath(dir);
    MainWindow form;
    form.show();
    QAction* examples[] = {form.mfunctionAction, form.ribbonAction, form.testAction, form.polynomeAction, form.robotAction};
    const char* names[] = {"mfunction", "ribbon", "test", "polynome", "robot"};
    for (int i = first; i < first + count && i < 5; ++i) {
        examples[i]->trigger();
        QElapsedTimer clock;
        clock.start();
        form.onRunClicked();
        bool stopped = false;
        while (form.isRunning()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!stopped && clock.elapsed() > limit_ms) {
                // What a run in progress looks like, then stop it.
                form.onUpperPlotMouseMoved(Qt::NoModifier, 600, 150);
                form.grab().save(QStringLiteral("%1/%2-running.png").arg(dir, QString::fromLatin1(names[i])));
                form.onStopClicked();
                stopped = true;
            }
        }
        QApplication::processEvents();
        // Sweep the mouse: a horizontal line in one dimension traces the graph,
        // a few rows in two dimensions show their images.
        const int w = form.upperPlot->width(), h = form.upperPlot->height();
        for (int row = 1; row <= (form.settings.dimension == 2 ? 5 : 1); ++row)
            for (int x = 0; x < w; x += 2) form.onUpperPlotMouseMoved(Qt::NoModifier, x, h * row / 6);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2.png").arg(dir, QString::fromLatin1(names[i]));
        form.grab().save(file);
        std::printf("%s: %s, %.1f s%s, %s\n", names[i], qPrintable(file), clock.elapsed() / 1000.0,
                    stopped ? " (stopped)" : "", qPrintable(form.statusLabel->text()));
        for (auto* box : form.findChildren<QMessageBox*>()) {
            std::printf("  message: %s\n", qPrintable(box->text()));
            box->close();
        }
    }
    return 0;
}

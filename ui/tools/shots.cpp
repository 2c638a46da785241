// Saves a picture of the window after running each worked example, with the
// mouse swept over the upper plot:
//   shots DIR [seconds-per-run [count [first [WIDTHxHEIGHT [fit|certified ...]]]]]
// A run still going after its seconds is pictured and stopped. "fit" turns on
// View > Fit lower plot to the image of f; "certified" picks Method >
// Certified.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const int limit_ms = argc > 2 ? std::atoi(argv[2]) * 1000 : 120000;
    const int count = argc > 3 ? std::atoi(argv[3]) : 5;
    const int first = argc > 4 ? std::atoi(argv[4]) : 0;
    QDir().mkpath(dir);
    MainWindow window;
    if (argc > 5) {
        const QStringList size = QString::fromLocal8Bit(argv[5]).split(QLatin1Char('x'));
        if (size.size() == 2) window.resize(size[0].toInt(), size[1].toInt());
    }
    for (int a = 6; a < argc; ++a) {
        const QString option = QString::fromLocal8Bit(argv[a]);
        if (option == QStringLiteral("fit"))
            window.findChild<QAction*>(QStringLiteral("fitLowerPlotAction"))->setChecked(true);
        if (option == QStringLiteral("certified"))
            window.findChild<QAction*>(QStringLiteral("certifiedMethodAction"))->trigger();
    }
    window.show();
    QApplication::processEvents();
    const char* actions[] = {"Mfunction1", "Ribbonfunction1", "test1", "Polynome1", "Robot1"};
    auto* upper = window.findChild<quorvane::PlotWidget*>(QStringLiteral("PaintBox1"));
    auto* status = window.findChild<QLabel*>(QStringLiteral("StatusLabel"));
    const char* names[] = {"mfunction", "ribbon", "test", "polynome", "robot"};
    for (int i = first; i < first + count && i < 5; ++i) {
        window.findChild<QAction*>(QString::fromLatin1(actions[i]))->trigger();
        QElapsedTimer clock;
        clock.start();
        window.onRunClicked();
        bool stopped = false;
        while (window.isRunning()) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (!stopped && clock.elapsed() > limit_ms) {
                // What a run in progress looks like, then stop it.
                window.onUpperPlotMouseMoved(Qt::NoModifier, 600, 150);
                window.grab().save(QStringLiteral("%1/%2-running.png").arg(dir, QString::fromLatin1(names[i])));
                window.onStopClicked();
                stopped = true;
            }
        }
        QApplication::processEvents();
        // Sweep the mouse: a horizontal line in one dimension traces the graph,
        // a few rows in two dimensions show their images.
        const int w = upper->client_width(), h = upper->client_height();
        for (int row = 1; row <= (window.settings().dimension == 2 ? 5 : 1); ++row)
            for (int x = 0; x < w; x += 2) window.onUpperPlotMouseMoved(Qt::NoModifier, x, h * row / 6);
        window.onUpperPlotMouseMoved(Qt::NoModifier, w / 3, h / 3);
        QApplication::processEvents();
        const QString file = QStringLiteral("%1/%2.png").arg(dir, QString::fromLatin1(names[i]));
        window.grab().save(file);
        std::printf("%s: %s, %.1f s%s, %s\n", names[i], qPrintable(file), clock.elapsed() / 1000.0,
                    stopped ? " (stopped)" : "", qPrintable(status->text()));
        for (auto* box : window.findChildren<QMessageBox*>()) {
            std::printf("  message: %s\n", qPrintable(box->text()));
            box->close();
        }
    }
    return 0;
}

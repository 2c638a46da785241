// Times a worked example run in the window, from the press of "SIVIA" to the
// end of the run, as a user would see it (the plots painted on screen):
//   quorvane_ui_timing EXAMPLE [precision [runs [classic|certified]]]
// Compare with: time quorvane-cli run --example EXAMPLE [--precision P] [--method M] --quiet
// (a certified command also maps the image, which the window does not: give
// it --image-precision 100, or read its "time:" line).

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/examples.h"
#include "ui/window/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s EXAMPLE [precision [runs [classic|certified]]]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    int index = -1;
    for (std::size_t i = 0; i < quorvane::worked_examples().size(); ++i)
        if (quorvane::worked_examples()[i].cli_name == name) index = static_cast<int>(i);
    if (index < 0) {
        std::fprintf(stderr, "unknown example %s\n", name.c_str());
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
    const std::string method = argc > 4 ? argv[4] : "classic";
    if (method != "classic" && method != "certified") {
        std::fprintf(stderr, "unknown method %s (classic or certified)\n", method.c_str());
        return 2;
    }
    MainWindow window;
    window.show();
    QApplication::processEvents();
    for (int run = 0; run < runs; ++run) {
        window.applyExample(index);
        window.findChild<QAction*>(QStringLiteral("%1MethodAction").arg(QString::fromStdString(method)))
            ->setChecked(true);
        if (argc > 2) window.setRunSettings(std::atof(argv[2]), window.settings().dimension);
        // Each run from the same seed as the command line's default.
        window.findChild<QCheckBox*>(QStringLiteral("sameSeedCheck"))->setChecked(true);
        window.findChild<QLineEdit*>(QStringLiteral("seedEdit"))->setText(QStringLiteral("1"));
        // The event loop waits for events as the program's own does (a loop of
        // processEvents would spin and take a core from the run).
        QEventLoop loop;
        QObject::connect(&window, &MainWindow::runFinished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        window.onRunClicked();
        loop.exec();
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::printf("window: %s precision %g: %.2f s wall (%s)\n", name.c_str(), window.settings().precision, seconds,
                    qPrintable(window.findChild<QLabel*>(QStringLiteral("StatusLabel"))->text()));
        std::fflush(stdout);
    }
    return 0;
}

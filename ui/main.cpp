// Program entry: the main window, then the event loop.

#include <QApplication>

#include "ui/window/main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    MainWindow window;
    window.show();
    return app.exec();
}

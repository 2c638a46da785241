// Program entry: the main window and the start-up dialog, then the event loop.

#include <QApplication>

#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    TForm1 form;
    Form1 = &form;
    // A dialog exists from the start, as the menu commands expect one to; each
    // command still opens a new one.
    Form2 = new TForm2(form);
    form.show();
    return app.exec();
}

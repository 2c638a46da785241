#pragma once
// Message boxes that do not block the caller: the event loop keeps running (a
// run in progress keeps painting) and tests can find and close them.

#include <QMessageBox>
#include <QString>

namespace quorvane {

/// Opens a window-modal message box over `parent`, deleted when closed.
QMessageBox* show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

}  // namespace quorvane

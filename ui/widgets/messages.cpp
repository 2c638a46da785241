/*
 * Builds a heap-allocated box that deletes itself on closing, so the returned pointer must not
 * outlive it.
 */
#include "ui/widgets/messages.h"

namespace quorvane {

QMessageBox* show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace quorvane

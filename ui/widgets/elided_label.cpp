/*
 * Paints a label's text whole when it fits and a cut copy when it does not. The fit is worked out
 * afresh at each paint, so no cut text is stored and text() stays whole.
 */
#include "ui/widgets/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace quorvane {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Its width comes from the layout, never from its text.
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // Equal strings mean nothing was cut, so QLabel can paint.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

}  // namespace quorvane

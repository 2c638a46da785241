#pragma once
// The window's font: "MS Sans Serif" where it exists, else the platform's
// sans-serif, at a height in pixels; and the plain background of the plots and
// their legend.

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace quorvane {

inline QFont ms_sans_serif(int pixel_height, bool bold = false) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_height);
    font.setBold(bold);
    // The places of the captions were laid out for that narrow face: a wider
    // fallback is condensed so that the captions keep within them.
    static const bool available = QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"));
    if (!available) font.setStretch(QFont::SemiCondensed);
    return font;
}

/// Light grey behind black text: the plots' axes and the legend stand on it,
/// not on the coloured background of the inputs.
inline void set_plain_background(QWidget* widget) {
    QPalette plain = widget->palette();
    plain.setColor(QPalette::Window, QColor(240, 240, 240));
    plain.setColor(QPalette::WindowText, Qt::black);
    widget->setPalette(plain);
    widget->setAutoFillBackground(true);
}

}  // namespace quorvane

#pragma once
// The window's font: "MS Sans Serif" where it exists, else the platform's
// sans-serif, at a height in pixels.

#include <QFont>

namespace quorvane {

inline QFont ms_sans_serif(int pixel_height, bool bold = false) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixel_height);
    font.setBold(bold);
    return font;
}

}  // namespace quorvane

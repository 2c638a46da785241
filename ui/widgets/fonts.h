#pragma once
// The window's font: "MS Sans Serif" where it exists, else the platform's
// sans-serif, at a height in pixels.

#include <QFont>
#include <QFontDatabase>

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

}  // namespace quorvane

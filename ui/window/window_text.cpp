/*
 * Turns settings and counts into display text; a dimension other than 2 reads as R to R, a method
 * other than certified as classic.
 */
#include "ui/window/window_text.h"

#include <QLocale>

namespace quorvane {

QString dimension_text(int dimension) {
    return dimension == 2 ? QStringLiteral("R\u00b2 \u2192 R\u00b2") : QStringLiteral("R \u2192 R");
}

QString method_text(degree_method method) {
    return method == degree_method::certified ? QStringLiteral("certified") : QStringLiteral("classic");
}

QString count_text(qulonglong n) { return QLocale().toString(n); }

}  // namespace quorvane

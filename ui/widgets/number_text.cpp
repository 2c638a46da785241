/*
 * Converts between the core's "." numbers and the locale's separator, for display and for reading
 * back. Both directions go through one pair of functions, so shown text can be read again.
 */
#include "ui/widgets/number_text.h"

#include <QLocale>

#include "app/inputs.h"

namespace quorvane {

QString number_text(double v) { return with_locale_separator(format_number(v)); }

QString with_locale_separator(const std::string& text) {
    QString shown = QString::fromStdString(text);
    const QString separator = QLocale().decimalPoint();
    if (separator != QStringLiteral(".")) shown.replace(QLatin1Char('.'), separator);
    return shown;
}

std::string number_field_text(const QString& text) {
    QString normalised = text;
    const QString separator = QLocale().decimalPoint();
    // With a "," locale, "1,5" becomes "1.5" before parse_number sees it.
    if (separator != QStringLiteral(".")) normalised.replace(separator, QStringLiteral("."));
    return normalised.toStdString();
}

std::optional<double> read_number(const QString& text) { return parse_number(number_field_text(text)); }

}  // namespace quorvane

/*
 * Converts numbers to and from field text by swapping "." with the locale's decimal separator
 * around format_number and parse_number.
 */
#include "ui/number_text.h"

#include <QLocale>

#include "app/inputs.h"

namespace quorvane {

QString number_text(double v) {
    QString text = QString::fromStdString(format_number(v));
    const QString separator = QLocale().decimalPoint();
    if (separator != QStringLiteral(".")) text.replace(QLatin1Char('.'), separator);
    return text;
}

std::string number_field_text(const QString& text) {
    QString normalised = text;
    const QString separator = QLocale().decimalPoint();
    // Where the separator is ",", "2,5" becomes "2.5", while a typed "2.5" passes unchanged, so
    // both read alike.
    if (separator != QStringLiteral(".")) normalised.replace(separator, QStringLiteral("."));
    return normalised.toStdString();
}

std::optional<double> read_number(const QString& text) { return parse_number(number_field_text(text)); }

}  // namespace quorvane

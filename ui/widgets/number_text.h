#pragma once
// Numbers as the window shows and reads them: the general format with up to 15
// significant digits and the decimal separator of the user's locale.

#include <QString>
#include <optional>
#include <string>

namespace quorvane {

/// v as text, 15 significant digits, with QLocale()'s decimal separator.
QString number_text(double v);

/// A number written by the core (with "."), shown with QLocale()'s separator.
QString with_locale_separator(const std::string& text);

/// Text typed into a number field, with the locale's decimal separator turned
/// into "." (so that the core, which reads "." or ",", sees one separator).
std::string number_field_text(const QString& text);

/// A complete number typed with "." or the locale's separator; nothing else.
std::optional<double> read_number(const QString& text);

}  // namespace quorvane

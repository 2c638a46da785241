#pragma once
// Texts the window writes in several places, each in one form: its title, the
// dimension, the degree method, and counts (the locale's digit grouping,
// everywhere).

#include <QString>

#include "degree/make_engine.h"

namespace quorvane {

/// The window's title, before " - " and the function of the run it shows.
inline QString window_caption() { return QStringLiteral("Quorvane"); }
/// "R -> R" or "R^2 -> R^2" with arrows and superscripts.
QString dimension_text(int dimension);
/// "classic" or "certified".
QString method_text(degree_method method);
/// A count with the locale's digit grouping ("374,313" in English).
QString count_text(qulonglong n);

}  // namespace quorvane

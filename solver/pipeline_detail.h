#pragma once
// Steps shared by the one- and two-dimensional pipelines (internal to the
// solver library).

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "expression/expression.h"
#include "solver/inputs.h"
#include "solver/state.h"

namespace quorvane::detail {

/// A bound as a run reads it. Front ends refuse incomplete numbers before a
/// run; an infinite value would make the paving endless, so it stops the run
/// here with the field's name.
inline double read_domain_bound(const std::string& text, const char* field) {
    const double v = read_bound(text);
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(field) + ": \"" + text + "\" is too large (not a finite number)");
    return v;
}

/// Writes e's LaTeX document to dir/name; a failure is a warning, not an error.
inline void write_latex_file(const expression& e, const std::filesystem::path& dir, const char* name,
                             run_observer& observer) {
    const std::filesystem::path file = dir / name;
    const latex_status status = e.write_latex(file);
    if (status.ok) return;
    const std::string where = file.string();
    if (status.message.find(name) != std::string::npos)
        observer.warning(status.message);
    else
        observer.warning("could not write " + where + ": " + status.message);
}

/// A paving needs a positive precision to end.
inline void require_positive_precision(double precision) {
    if (!(precision > 0))
        throw std::invalid_argument("Precision: must be a positive finite number (it is " + format_number(precision) +
                                    ")");
}

}  // namespace quorvane::detail

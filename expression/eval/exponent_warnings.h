#pragma once
// How a run reads the exponents of an expression, as warnings for the user.

#include <string>
#include <vector>

#include "expression/expression.h"

namespace quorvane {

/// Warnings about the Power nodes of e (parsed from e.text) as a run reads
/// them, naming `field` and the column of the "^": an exponent that holds a
/// variable (used as the truncated lower bound of its enclosure over each
/// piece), or a constant one that is not an integer up to rounding (used
/// truncated). The floating-point flags are left as they were.
std::vector<std::string> exponent_warnings(const expression& e, const std::string& field);

}  // namespace quorvane

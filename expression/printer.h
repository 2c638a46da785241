#pragma once
// Fully parenthesised infix text of an expression tree.

#include <string>
#include <vector>

#include "expression/node.h"

namespace quorvane {

/// Text of the subtree rooted at `position`; every binary operand parenthesised,
/// constants in "%f" with a "." whatever the locale.
/// "" for -1. Operands must be earlier nodes (std::invalid_argument otherwise);
/// an unknown kind prints as "". Linear in the length of the text, any depth.
std::string infix_text(const std::vector<Node>& nodes, int position);

/// `value` as "%f" prints it (fixed, six decimals), with "." as the decimal
/// point whatever the process locale.
std::string fixed_text(double value);

}  // namespace quorvane

#pragma once
// Fully parenthesised infix text of an expression tree.

#include <string>
#include <vector>

#include "expression/node.h"

namespace quorvane {

/// Text of the subtree rooted at `position` ("" for -1); every binary operand
/// parenthesised, constants in "%f" with a "." whatever the locale, variables
/// other than x, y, v1 and v2 and unknown kinds as "". A shared node is printed
/// once per reference. Linear in the length of the text, any depth.
/// \throws std::out_of_range for another position outside the array,
/// std::invalid_argument for an operand that is not an earlier node.
std::string infix_text(const std::vector<Node>& nodes, int position);

/// `value` as "%f" prints it (fixed, six decimals), with "." as the decimal
/// point whatever the process locale.
std::string fixed_text(double value);

}  // namespace quorvane

#pragma once
// Fully parenthesised infix text of an expression tree.

#include <string>
#include <vector>

#include "expression/node.h"

namespace quorvane {

/// Text of the subtree rooted at `position`; every binary operand parenthesised,
/// constants in "%f" with a "." whatever the locale.
std::string infix_text(const std::vector<Node>& nodes, int position);

}  // namespace quorvane

#pragma once
// LaTeX documents of expressions: formula, PSTricks tree and node table.
// expression::write_latex writes a whole document; this is its tree part.

#include <ostream>
#include <vector>

#include "expression/node.h"

namespace quorvane {

/// Writes the nested \pstree lines of the subtree rooted at `position`;
/// nothing for -1.
void write_pstree(std::ostream& out, const std::vector<Node>& nodes, int position);

}  // namespace quorvane

#pragma once
// LaTeX documents of expressions: formula, PSTricks tree and node table.
// expression::write_latex writes a whole document; this is its tree part.

#include <ostream>
#include <string>
#include <vector>

#include "expression/node.h"

namespace quorvane {

/// Writes the nested \pstree lines of the subtree rooted at `position`;
/// nothing for -1. A node shared by several parents is written once per
/// reference. Numbers do not depend on the stream's locale. Any depth works.
/// Operands must be earlier nodes (std::invalid_argument otherwise, possibly
/// after some lines were written).
void write_pstree(std::ostream& out, const std::vector<Node>& nodes, int position);

/// `value` as an output stream prints it by default (six significant digits:
/// "2", "0.5", "1e+60"), with "." whatever the locale.
std::string default_number_text(double value);

}  // namespace quorvane

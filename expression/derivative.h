#pragma once
// Symbolic partial derivatives, built node by node by the textbook rules with no
// simplification while deriving.

#include <vector>

#include "expression/expression.h"

namespace quorvane {

/// The array the last derivative was built in; emptied at the start of every
/// derivative() call (one per thread).
std::vector<Node>& derivative_nodes();

/// The partial derivative of e with respect to `variable` ('x' or 'y'): its
/// nodes, and its text printed before any simplification. An expression without
/// nodes gives an expression without nodes and empty text. e is not changed.
/// A variable counts as `variable` when the first character of its name is it.
/// Afterwards derivative_nodes() holds a copy of the result's nodes.
/// \note Tan, Arctan and Square derive as u' / cos(u)^2, u' / (1 + u^2) and
/// u' * (2 * u). The only node with two parents is the copy of the divisor in
/// the quotient rule.
/// \throws std::invalid_argument for a node of unknown kind or an operand that
/// is not an earlier node (never for a parsed expression).
expression derivative(const expression& e, char variable);

/// Appends the derivative of the subtree at i to derivative_nodes() and returns
/// the index of its root (the last node appended). Any depth works: the rules
/// run on an explicit stack, in the order of the recursive definition.
/// \throws std::out_of_range when i is not a node; std::invalid_argument as
/// derivative().
int derive_node(const std::vector<Node>& nodes, int i, char variable);
/// Appends a copy of the subtree at i to derivative_nodes() (operands first, a
/// shared node once per reference) and returns the index of its root.
/// \throws as derive_node().
int copy_subtree(const std::vector<Node>& nodes, int i);

}  // namespace quorvane

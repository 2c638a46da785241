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
/// nodes gives an expression without nodes and empty text.
expression derivative(const expression& e, char variable);

/// Appends the derivative of the subtree at i to derivative_nodes() and returns
/// the index of its root (the last node appended).
int derive_node(const std::vector<Node>& nodes, int i, char variable);
/// Appends a copy of the subtree at i to derivative_nodes() and returns the index
/// of its root.
int copy_subtree(const std::vector<Node>& nodes, int i);

}  // namespace quorvane

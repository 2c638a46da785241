#pragma once
// Containers of the degree tests and paving loops.

#include <queue>
#include <stack>
#include <vector>

#include "interval/box.h"

namespace quorvane {

/// A list of boxes whose add() merges a box into the first entry it meets.
class tab_disjoint : public std::vector<box> {
public:
    /// Replaces the first entry that b meets (not disjoint) by its hull with b,
    /// or appends a copy of b when it meets none. Entries are never merged with
    /// each other.
    void add(const box& b);
};

using box_stack = std::stack<box, std::vector<box>>;
using box_queue = std::queue<box>;

}  // namespace quorvane

#pragma once
// The fast degree engine (internal to the degree library; see make_engine.h).

#include <cstddef>
#include <memory>
#include <vector>

#include "degree/engine.h"
#include "expression/expression.h"
#include "interval/box.h"

namespace quorvane::detail {

/// Sizes of the fast tests' structures.
struct fast_limits {
    /// Nodes of the bisection tree kept (about 100 bytes each); deeper
    /// walks compute further nodes without keeping them.
    std::size_t table_nodes = std::size_t{5} << 20;
    /// Levels of the tree with fewer nodes are walked, which is cheap there.
    std::size_t min_level_nodes = std::size_t{1} << 10;
    /// Levels with more nodes are not built.
    std::size_t max_level_nodes = std::size_t{1} << 21;
    /// Levels with at least this many nodes are computed on demand, under the
    /// nodes of the level above that pavings keep (about a third of the
    /// robot's deepest level is never needed).
    std::size_t lazy_level_nodes = std::size_t{1} << 21;
};

/// Tests for up to `threads` threads at once.
std::unique_ptr<degree_engine> make_fast_engine(const std::vector<expression>& table, const box& domain,
                                              unsigned threads, const fast_limits& limits = {});

}  // namespace quorvane::detail

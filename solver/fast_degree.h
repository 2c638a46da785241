#pragma once
// The fast degree tests (internal to the solver library; see degree_tests.h).

#include <cstddef>
#include <memory>
#include <vector>

#include "solver/degree_tests.h"

namespace quorvane::detail {

/// Nodes a run's table keeps at most by default (about 100 bytes each).
inline constexpr std::size_t default_table_nodes = std::size_t{6} << 20;

/// Tests for up to `threads` threads at once, keeping at most max_nodes nodes
/// of the bisection tree.
std::unique_ptr<degree_tests> make_fast_tests(const std::vector<expression>& table, const box& domain,
                                              unsigned threads, std::size_t max_nodes = default_table_nodes);

}  // namespace quorvane::detail

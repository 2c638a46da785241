#pragma once
// The degree engines of the classic method:
// - reference: the free functions of degree/classic/degree.h as they stand, no
//   cache, one thread; the yardstick.
// - fast: the inner pavings walk one shared table of the run's bisection tree
//   (degree/fast/node_table.h) and the Newton tests reuse what they computed
//   for an entry with the same box.

#include <memory>
#include <vector>

#include "degree/engine.h"
#include "expression/expression.h"
#include "interval/box.h"

namespace quorvane {

/// Which engine computes a run's classic degree tests (not what the degrees
/// mean: that is the run's degree_method). Both give the same results;
/// `reference` is the plain algorithm on one thread, the yardstick of `fast`.
enum class classic_engine_kind { fast, reference };

/// The tests of a run over `domain` (1 or 2 components) with the run's
/// expression table, for up to `threads` threads at once (0: every core). The
/// reference method always uses one thread. Table and domain must outlive the
/// object.
std::unique_ptr<degree_engine> make_degree_engine(classic_engine_kind method, const std::vector<expression>& table,
                                                  const box& domain, unsigned threads);

}  // namespace quorvane

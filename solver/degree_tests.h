#pragma once
// How the paving loops compute their degree tests: one object per run, chosen
// by the run's method. Every method gives the same results, the same faults and
// leaves the same floating-point flags as the free functions of
// solver/degree.h; they differ in speed.
//
// - reference: the free functions as they stand, no cache; the yardstick.
// - fast: the inner pavings walk one shared table of the run's bisection tree
//   (solver/node_table.h) and the Newton tests reuse what they computed for an
//   entry with the same box.

#include <memory>
#include <vector>

#include "expression/expression.h"
#include "interval/box.h"
#include "solver/degree.h"
#include "solver/state.h"

namespace quorvane {

class degree_tests {
public:
    virtual ~degree_tests() = default;
    /// degree_1d or degree_2d (by the domain's dimension) of piece x at width w.
    virtual int degree(const box& x, double w) = 0;
    /// check_small_box_1d or check_small_box_2d of small box s at width w.
    virtual small_box_check check_small_box(const box& s, double w) = 0;
    /// How many threads may call the tests at once (the paving's pool size).
    virtual unsigned threads() const = 0;
};

/// The tests of a run over `domain` (1 or 2 components) with the run's
/// expression table, for up to `threads` threads at once (0: every core). The
/// reference method always uses one thread. Table and domain must outlive the
/// object.
std::unique_ptr<degree_tests> make_degree_tests(paving_method method, const std::vector<expression>& table,
                                                const box& domain, unsigned threads);

}  // namespace quorvane

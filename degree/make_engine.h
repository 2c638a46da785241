#pragma once
// The degree engines of a run, chosen by its method:
// - classic, reference: the free functions of degree/classic/degree.h as they
//   stand, one thread; the yardstick.
// - classic, fast: the inner pavings walk one shared table of the run's
//   bisection tree (degree/fast/node_table.h) and the Newton tests reuse what
//   they computed for an entry with the same box; the reference's results.
// - certified: degrees proved with outward rounding
//   (degree/certified/certified_engine.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "degree/engine.h"
#include "expression/expression.h"
#include "interval/box.h"

namespace quorvane {

/// What a painted degree means, chosen by the user: `classic`, the degree
/// tests in round-to-nearest intervals, whose results stored files and figures
/// rely on bit for bit; or `certified`, degrees proved with outward rounding
/// and preconditioned Newton tests (degree/certified/certified.h).
enum class degree_method : std::uint8_t { classic, certified };

/// Which engine computes a run's classic degree tests (not what the degrees
/// mean: that is the run's degree_method). Both give the same results;
/// `reference` is the plain algorithm on one thread, the yardstick of `fast`.
enum class classic_engine_kind { fast, reference };

/// The classic tests over `domain` (1 or 2 components) with the run's
/// expression table, for up to `threads` threads at once (0: every core). The
/// reference engine always uses one thread. Table and domain must outlive the
/// object.
std::unique_ptr<degree_engine> make_classic_engine(classic_engine_kind kind, const std::vector<expression>& table,
                                                   const box& domain, unsigned threads);

/// The engine of a run.
struct engine_choice {
    degree_method method = degree_method::classic;
    /// The classic method's engine; `reference` also keeps a certified run on
    /// one thread (the yardstick runs alone).
    classic_engine_kind classic = classic_engine_kind::fast;
    unsigned threads = 0;  ///< 0: every core
    /// The paving's precision: the certified tests of two dimensions prove in
    /// parts only pieces at most twice as wide.
    double precision = 0;
    /// Certified: every claim's degree comes with its certificate (piece_degree::claim).
    bool record_certificates = false;
};

/// The tests of a run over `domain` with its expression table (as the run's
/// set-up fills it). A certified engine refuses functions it cannot certify
/// (check_certified_function) by throwing std::invalid_argument with the
/// message. Table and domain must outlive the object.
std::unique_ptr<degree_engine> make_degree_engine(const engine_choice& choice, const std::vector<expression>& table,
                                                  const box& domain);

}  // namespace quorvane

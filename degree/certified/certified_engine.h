#pragma once
// The certified tests behind the degree-engine seam (degree/engine.h): a
// paving of a certified run calls them as it calls the classic ones. The
// paving's threads share one cache of rigorous images of the inner paving's
// tree (certified_cache), the same for every piece of the run.

#include <memory>
#include <vector>

#include "degree/engine.h"
#include "expression/expression.h"
#include "interval/box.h"

namespace quorvane {

/// The certified tests of a run over `domain` (1 or 2 components) with the
/// run's expression table, for up to `threads` threads at once (at least one).
/// A test leaves its halves notes of what it proved (certified_notes). Throws
/// std::invalid_argument with check_certified_function's message when a
/// function cannot be certified. With `record_certificates`, every degree >= 1
/// comes with its certificate. Domain must outlive the object.
std::unique_ptr<degree_engine> make_certified_engine(const std::vector<expression>& table, const box& domain,
                                                     unsigned threads, double precision,
                                                     bool record_certificates = false);

}  // namespace quorvane

#pragma once
// Certified injectivity-degree tests.
//
// The same questions as the classic tests (degree/classic/degree.h), answered with
// outward-rounded interval arithmetic (interval/rigorous/rigorous.h) and interval Newton
// tests whose success is a proof. The claim behind every degree D that the
// tests return for a piece X0: every value of f(X0) has exactly D preimages in
// the domain. How it is proved:
//   - Y, the rigorous image of X0, holds f(X0);
//   - the inner paving drops only domain boxes whose rigorous image misses Y
//     (or where f is defined nowhere): they hold no preimage of Y;
//   - the kept boxes are merged, transitively, into clusters that are pairwise
//     disjoint, so every preimage lies in exactly one cluster;
//   - every cluster passes a Newton test against Y itself: for every y in Y,
//     f(x) = y has exactly one solution in the cluster.
// A box where f or a derivative is undefined on any part is never certified.
//
// The pieces, the domain and the small boxes are the classic `box`es of the
// paving loops; their bounds are read as exact doubles. Floating-point flags:
// the tests leave the division-by-zero, overflow and invalid flags as they
// found them (unbounded values are ordinary here, not faults).

#include <memory>

#include "degree/certified/certified_table.h"
#include "degree/small_box_check.h"
#include "interval/box.h"

namespace quorvane {

class certified_cache;
class claim_recorder;

/// What the test of a piece hands to the tests of its parts: the domain boxes
/// it excluded, the clusters it proved (the parts' values are among the
/// piece's), and where the other solutions lie. Immutable once made; shared
/// by the parts, on any thread.
struct certified_notes;

/// A certified test's degree and, when the piece is to be cut, what it hands
/// to the tests of its parts (null when there is nothing to hand down).
struct certified_outcome {
    int degree = 0;
    std::shared_ptr<const certified_notes> notes;
};

/// Degree >= 1 of piece x0, or 0 when it is not proved at this width.
int certified_degree_1d(const certified_table& t, const box& domain, const box& x0, double w,
                        certified_cache* cache = nullptr);
/// certified_degree_1d of x0, starting from what the test of a piece holding
/// x0 handed down (`parent`; null, or one that does not apply to x0, is the
/// test from scratch). The outcome's notes are set when the degree is 0.
/// With a recorder, the test records its proof there
/// (degree/certified/certificate.h) from start() on, building on the
/// parent's exclusion; the caller calls finish() with the degree returned.
certified_outcome certified_test_1d(const certified_table& t, const box& domain, const box& x0, double w,
                                    const certified_notes* parent, certified_cache* cache = nullptr,
                                    claim_recorder* recorder = nullptr);
/// (-1, -1) unless every cluster of the inner paving for the image of s[1] is
/// proved regular (f and f' defined, f' away from 0); else (passed, clusters).
small_box_check certified_check_small_box_1d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache = nullptr,
                                             const certified_notes* parent = nullptr);

/// Degree >= 0 of paving box y0, or -1 when it is not proved at this width.
int certified_degree_2d(const certified_table& t, const box& domain, const box& y0, double w,
                        certified_cache* cache = nullptr);
/// certified_degree_2d of y0, starting from what the test of a piece holding
/// y0 handed down (`parent`; null, or one that does not apply to y0, is the
/// test from scratch). The outcome's notes are set when the degree is -1. A
/// recorder as in certified_test_1d.
certified_outcome certified_test_2d(const certified_table& t, const box& domain, const box& y0, double w,
                                    const certified_notes* parent, certified_cache* cache = nullptr,
                                    claim_recorder* recorder = nullptr);
/// (-1, -1) unless every cluster is proved regular (f and the Jacobian defined,
/// its determinant away from 0); else (passed, clusters).
small_box_check certified_check_small_box_2d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache = nullptr,
                                             const certified_notes* parent = nullptr);

}  // namespace quorvane

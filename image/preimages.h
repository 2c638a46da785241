#pragma once
// Preimages of a box of values: where in the domain f takes the values of a
// box V, and how many solutions f(x) = v has there for every v in V.
//
// The claim behind a proved count N for V (with the rigorous arithmetic):
// every value v in V has exactly N solutions in the closed domain D. How it is
// proved:
//   - D is bisected; a box is dropped when its rigorous image misses V, or when
//     a mean-value form of f over it (f(m) + J(B) (B - m), along the axes and
//     along the rows of the adjugate of J at its midpoint) misses V: it holds
//     no solution for any v in V;
//   - the kept boxes are merged, transitively, into clusters whose closed
//     hulls are pairwise disjoint, so every solution in D lies in exactly one
//     cluster's hull;
//   - each cluster is decided with Krawczyk's operator for all of V at once,
//     on a box X holding its hull and meeting no other hull (X may reach
//     beyond D where f is smooth): K(X) inside X with |I - R J(X)| contracting
//     proves exactly one solution in X for every v in V, lying in K(X) meet X;
//     it counts when that box lies in D, and not when it lies outside D (a
//     solution in D would be in a hull; the only hull X meets is its own). K(X)
//     missing X proves none. Any other outcome leaves the cluster unresolved,
//     and it is bisected further.
// With the classic arithmetic the same steps give the same kind of answer,
// not proved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "image/map_function.h"
#include "interval/rigorous/rigorous.h"

namespace quorvane {

/// A box of values, outward: v[1] unused in one dimension.
struct value_box {
    rinterval v[2];
};

/// The values of a box with double bounds (the second component the point 0
/// in one dimension).
value_box value_box_of(const plain_box& b, int dimension);

/// Where to stop bisecting the domain for one value box.
struct preimage_limits {
    /// Narrowest domain box, as a fraction of the domain's widest side.
    double narrowest = 0x1p-26;
    /// At most this many domain boxes kept at once; beyond, the rest is left
    /// unresolved.
    std::size_t max_boxes = 20000;
};

/// The preimages of one value box.
struct preimage_answer {
    /// Every part of the domain outside `solutions` was excluded and each
    /// solution box holds exactly one solution of f(x) = v for every v in V
    /// (with the classic arithmetic: found so, not proved).
    bool proved = false;
    /// Boxes inside the domain, each holding exactly one solution for every v
    /// in V; pairwise disjoint.
    std::vector<plain_box> solutions;
    /// Hulls of the parts of the domain that could not be resolved (a value on
    /// a fold, a solution on the domain's boundary, f undefined there).
    std::vector<plain_box> unresolved;
    /// The count, when proved.
    std::optional<int> count() const {
        return proved ? std::optional<int>(static_cast<int>(solutions.size())) : std::nullopt;
    }
};

/// Every solution in `domain` of f(x) = v, for all v in V.
preimage_answer find_preimages(map_evaluator& f, const plain_box& domain, const value_box& values,
                               const preimage_limits& limits = {});

namespace image_detail {

/// A domain box where solutions may lie, with what the exclusion test needs,
/// computed once for every box of values it is tested against: for rows c_k,
/// c_k . f(x) lies in band[k] for every x in the box where f is defined. The
/// rows are the axes and, where f is smooth on the box (two dimensions), the
/// rows of the adjugate of J at the midpoint of J(box), the normals of the
/// sides of the parallelogram that f(box) nearly is. The bands come from the
/// box's rigorous image, narrowed by the mean-value form f(m) + J(box) (x - m)
/// where f is smooth (mean value theorem, one row at a time).
struct candidate {
    plain_box b;
    rinterval band[4];
    double row[2][2] = {{0, 0}, {0, 0}};  ///< c_2 and c_3
    std::uint8_t bands = 0;               ///< bands that hold: n, or 4 with the rows
    bool nowhere = false;                 ///< f is defined nowhere on the box
    /// Where a band is unbounded (a pole of tan, a division by an interval
    /// holding 0): f's split enclosures over the box (component by
    /// component), whose gap between the two sides may still miss V.
    bool split = false;
    rsplit parts[2];
};

/// The candidate of box b.
candidate make_candidate(map_evaluator& f, const plain_box& b);

/// True when the candidate holds no solution of f(x) = v for any v in V.
bool holds_no_solution(const candidate& c, const value_box& V, int n);

/// A cluster proved to hold one solution for every value of a box: its hull,
/// which no later cluster may reach, and the box that holds the solution.
struct settled_cluster {
    plain_box hull;
    plain_box solution;
};

/// One round of the decision for a value box V: the candidate boxes (where
/// solutions for V may be) bisected down to width w, excluded where they hold
/// none, merged into clusters and each cluster decided. The clusters already
/// settled in earlier rounds, `settled`, are kept apart from the new ones.
/// Returns the members of the clusters left unresolved (as candidates for a
/// finer round); appends newly settled clusters to `settled`;
/// `pending_hulls` receives the hulls of the unresolved clusters.
/// `overflow` is set when more than max_boxes boxes were kept (the rest is
/// then unresolved as it stands).
std::vector<candidate> decide_round(map_evaluator& f, const plain_box& domain, const value_box& values,
                                    std::vector<candidate> candidates, double w, std::size_t max_boxes,
                                    std::vector<settled_cluster>& settled, std::vector<plain_box>& pending_hulls,
                                    bool& overflow);

}  // namespace image_detail

}  // namespace quorvane

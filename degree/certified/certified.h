#pragma once
// Certified injectivity-degree tests.
//
// The same questions as the classic tests (solver/degree.h), answered with
// outward-rounded interval arithmetic (interval/rigorous.h) and interval Newton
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

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "interval/box.h"
#include "degree/classic/degree.h"
#include "expression/names.h"

namespace quorvane {

/// The expressions a certified run evaluates, in the layout of the expression
/// table: {f, df/dx} in one dimension, {f1, f2, df1/dx, df1/dy, df2/dx, df2/dy}
/// in two, followed there by the second derivatives {d2f1/dx2, d2f1/dxdy,
/// d2f1/dy2, d2f2/dx2, d2f2/dxdy, d2f2/dy2}.
struct certified_table {
    std::vector<expression> entries;
    int dimension = 1;
    /// Pieces at most this wide whose values defeat a cluster's proof are
    /// proved in parts (two dimensions). A paving sets it near its precision:
    /// a wider piece that fails is cut by the paving anyway, and its parts
    /// are then tested in their own right.
    double parts_width = std::numeric_limits<double>::infinity();
    /// The entries compiled into one program (shared subtrees evaluated once
    /// per argument box); set by make_certified_table. Without it, or when it
    /// is not usable, each entry is walked on its own.
    std::shared_ptr<const rigorous_program> program;
};

/// Builds the certified table from a run's expression table (functions as
/// typed, derivatives simplified). The derivatives are derived again from the
/// functions: simplified as the run does when simplification is exact for
/// these functions (it compares constants with 0 and 1, which a literal read
/// with rounding may only appear to be), unsimplified otherwise.
certified_table make_certified_table(const std::vector<expression>& table, int dimension);

/// make_certified_table for a paving, after check_certified_function on the
/// functions' texts: throws std::invalid_argument with its message when one is
/// refused.
certified_table certified_table_for_run(const std::vector<expression>& table, int dimension);

/// True when the simplification rules are exact identities on the derivatives
/// of e: no literal of e is rounded to 0 or to 1.
bool simplification_is_exact(const expression& e);

class certified_cache;

/// Degree >= 1 of piece x0, or 0 when it is not proved at this width.
int certified_degree_1d(const certified_table& t, const box& domain, const box& x0, double w,
                        certified_cache* cache = nullptr);
/// (-1, -1) unless every cluster of the inner paving for the image of s[1] is
/// proved regular (f and f' defined, f' away from 0); else (passed, clusters).
small_box_check certified_check_small_box_1d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache = nullptr);

/// Degree >= 0 of paving box y0, or -1 when it is not proved at this width.
int certified_degree_2d(const certified_table& t, const box& domain, const box& y0, double w,
                        certified_cache* cache = nullptr);
/// (-1, -1) unless every cluster is proved regular (f and the Jacobian defined,
/// its determinant away from 0); else (passed, clusters).
small_box_check certified_check_small_box_2d(const certified_table& t, const box& domain, const box& s, double w,
                                             certified_cache* cache = nullptr);

/// What a certified run cannot give a meaning to, in the function text of
/// `field` ("F1" or "F2"): an exponent that is not an integer constant, or a
/// name other than x and y. The message names the field and the column.
std::optional<input_error> check_certified_function(const std::string& text, const std::string& field);

/// Images of the boxes of the inner paving's bisection tree, as paving_cache
/// keeps them for the classic tests, with rigorous images. One cache serves
/// one run's domain and certified table, on one thread.
class certified_cache {
public:
    explicit certified_cache(int max_depth = 16);
    ~certified_cache();
    certified_cache(certified_cache&&) noexcept;
    certified_cache& operator=(certified_cache&&) noexcept;

    struct store;
    store& images() { return *store_; }

private:
    std::unique_ptr<store> store_;
};

}  // namespace quorvane

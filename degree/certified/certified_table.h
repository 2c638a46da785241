#pragma once
// The expressions a certified run evaluates (the functions and their first
// and, in two dimensions, second derivatives, compiled into one program), and
// what a certified run refuses to read.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "expression/names.h"

namespace quorvane {

/// The expressions a certified run evaluates, in the layout of the expression
/// table: {f, df/dx} in one dimension, {f1, f2, df1/dx, df1/dy, df2/dx, df2/dy}
/// in two, followed there by the second derivatives {d2f1/dx2, d2f1/dxdy,
/// d2f1/dy2, d2f2/dx2, d2f2/dxdy, d2f2/dy2}.
struct certified_table {
    std::vector<expression> entries;
    int dimension = 1;
    /// Pieces at most this wide get the costlier proofs (two dimensions): a
    /// paving sets it to twice its precision, where the halves of a piece
    /// that fails are about to be left untested.
    double thorough_width = 0;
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

/// What a certified run cannot give a meaning to, in the function text of
/// `field` ("F1" or "F2"): an exponent that is not an integer constant, or a
/// name other than x and y. The message names the field and the column.
std::optional<input_error> check_certified_function(const std::string& text, const std::string& field);

}  // namespace quorvane

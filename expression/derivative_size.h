#pragma once
// The size of a derivative, known before it is built.
//
// derivative() copies an operand into every term of the product, quotient and
// power rules, so a chain of n such operators written out one by one
// (x*x*...*x) has a derivative of about n^2 nodes, and a text and LaTeX
// document to match. Front ends ask for the size first and refuse an
// expression above the limits below, with a message naming the field, before
// anything is built or written.

#include <cstdint>
#include <optional>
#include <string>

#include "expression/expression.h"

namespace quorvane {

/// Most nodes a derivative may have. A sum of 200,000 characters of short
/// terms (x*y+x*y+..., 400,007 nodes) fits with room to spare; a product of
/// about 1,000 factors written out one by one does not.
inline constexpr std::uint64_t max_derivative_nodes = 1'000'000;
/// Most characters the text of a derivative may have, before simplification
/// (a pass only shortens it). Large constants are printed with all their
/// digits ("%f"), so the text can outgrow the node count.
inline constexpr std::uint64_t max_derivative_text = 32'000'000;

/// What derivative(e, variable) would build, counted without building it; the
/// same for either variable (a Variable derives to one Constant either way).
/// Both counts saturate at UINT64_MAX.
struct derivative_size {
    std::uint64_t nodes = 0;        ///< derivative(e, 'x').nodes.size()
    std::uint64_t text_length = 0;  ///< derivative(e, 'x').text.size()
};

/// One pass over e's node array, linear in its size, whatever the depth.
/// \throws std::invalid_argument when derivative(e, 'x') would (an
/// operand that is not an earlier node, or a node of unknown kind, reached
/// from the root).
derivative_size predict_derivative_size(const expression& e);

/// Empty when the derivatives of e are within both limits; otherwise one
/// sentence for a person, starting with `field`, giving the size and the limit
/// it exceeds.
/// \throws as predict_derivative_size().
std::optional<std::string> derivative_size_error(const expression& e, const std::string& field);

}  // namespace quorvane

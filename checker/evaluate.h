#pragma once
// The checker's own evaluation of a function: the parse tree of its text (the
// project's parser, so that the tree is the one the run evaluated), walked
// with the checker's intervals, with first and second partial derivatives by
// forward differentiation (no symbolic derivative of the run's).

#include <string>
#include <vector>

#include "checker/arb_interval.h"
#include "expression/node.h"

namespace quorvane::check {

/// A value with its partial derivatives by x and y and its second ones (xx,
/// xy, yy), each enclosing its range over a box. Derivatives are meaningful
/// only when every interval is usable(): f is then defined and, by the chain
/// rule applied to functions smooth on the ranges enclosed, twice continuously
/// differentiable on the box.
struct jet {
    ival v;
    ival d[2];
    ival h[3];
};

/// What the walk computes: the value; and the gradient; and the Hessian.
enum class order { value = 0, gradient = 1, hessian = 2 };

/// A set of reals held by one or two disjoint intervals (parts[0] below
/// parts[1] when count is 2; no parts: empty), with `defined` as for ival:
/// the two sides of a pole of tan or of a division by an interval holding 0.
struct split_ival {
    ival parts[2];
    int count = 0;
    bool defined = true;
};

/// Scratch space of evaluations (one per thread).
struct evaluation_space {
    std::vector<jet> values;
    std::vector<ival> sines, cosines;  ///< of each op's value, when a sin or cos of it is taken
    std::vector<unsigned> trig_done;   ///< generation in which sines/cosines were set
    unsigned generation = 0;
};

/// The functions of a map (one per dimension), as one program: equal
/// subtrees are evaluated once, and sin and cos of one argument together.
class map_program {
public:
    /// \throws std::invalid_argument naming what cannot be evaluated: a text
    /// the parser refuses, a name other than x and y, an exponent that is not
    /// an integer constant.
    map_program(const std::vector<std::string>& texts, int dimension);

    int dimension() const { return dimension_; }

    /// f over the box x (x[1] is ignored in one dimension, where y reads as
    /// 0): out[i] for component i.
    void evaluate(const ival (&x)[2], order o, jet (&out)[2], evaluation_space& space) const;
    /// The values of component i of f over the box x as a split enclosure:
    /// each operation on each part, the parts merged to at most two (the
    /// widest gap kept). It holds every value of f over x that the ival
    /// evaluation holds.
    split_ival evaluate_split(const ival (&x)[2], int i) const;

private:
    struct op {
        char kind = 0;
        int left = -1, right = -1;
        long exponent = 0;  // Power
        int variable = 0;   // Variable: 0 for x, 1 for y (y in one dimension: the constant 0)
        ival constant;      // Constant
        std::string literal;  // Constant: its text, which tells equal constants
    };
    int add(const std::string& text, const std::vector<Node>& nodes);

    std::vector<op> ops_;
    int roots_[2] = {-1, -1};
    int dimension_;
};

}  // namespace quorvane::check

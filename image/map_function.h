#pragma once
// The map f (R -> R or R^2 -> R^2) and its Jacobian over boxes, as the
// image-side tests need them, in one of two arithmetics:
//   - rigorous: outward-rounded intervals (interval/rigorous/rigorous.h); every
//     enclosure holds the exact range of f over the box, so what the tests
//     derive from it is proved;
//   - classic: the round-to-nearest intervals of the classic method, read as
//     if they were enclosures; the same computations, nothing proved.
// A map_function is shared and read-only; each thread evaluates it through its
// own map_evaluator.

#include <memory>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "interval/plain_box.h"
#include "interval/rigorous/rigorous.h"
#include "interval/rigorous/split.h"

namespace quorvane {

class map_function {
public:
    /// f and its first derivatives from a run's expression table (the functions
    /// as typed first), derived again as the certified method derives them
    /// (make_certified_table), evaluated with outward rounding.
    /// \pre The functions passed check_certified_function.
    static map_function rigorous(const std::vector<expression>& run_table, int dimension);
    /// f and its derivatives as a classic run's expression table holds them
    /// ({f, df/dx} or {f1, f2, df1/dx, df1/dy, df2/dx, df2/dy}), evaluated with
    /// the classic arithmetic.
    static map_function classic(const std::vector<expression>& run_table, int dimension);

    int dimension() const { return dimension_; }
    /// True for the rigorous arithmetic: results built on it are proofs.
    bool proves() const { return rigorous_ != nullptr; }

private:
    friend class map_evaluator;
    int dimension_ = 1;
    bool second_derivatives_ = false;  ///< entries 6 to 11 of the program (two dimensions)
    std::shared_ptr<const rigorous_program> rigorous_;
    std::shared_ptr<const std::vector<expression>> functions_;  ///< f (rigorous), for split enclosures
    std::shared_ptr<const enclosure_program> classic_;
};

/// f over a box x, with what first-order forms are made of. Where f is smooth
/// on x (defined on all of it, f at the midpoint and the Jacobian over x
/// bounded), the mean value theorem puts f_i(x) in at_mid_i + sum over j of
/// jacobian_ij offset_j for every point of x, one component at a time.
struct local_map {
    rinterval box[2];       ///< x
    rinterval image[2];
    rinterval mid[2];       ///< the midpoint of x, as points (the point 0 for an unused component)
    rinterval at_mid[2];    ///< f at the midpoint
    rinterval offset[2];    ///< x - mid, outward
    rinterval jacobian[4];  ///< over x, rows as map_evaluator::jacobian gives them; set when smooth
    bool smooth = false;
};

/// One thread's evaluation of a map_function. Floating-point flags: the
/// division-by-zero, overflow and invalid flags of the thread are left as they
/// were (a classic evaluation that raises one gives an undefined enclosure).
class map_evaluator {
public:
    explicit map_evaluator(const map_function& f);
    ~map_evaluator();
    map_evaluator(const map_evaluator&) = delete;
    map_evaluator& operator=(const map_evaluator&) = delete;

    int dimension() const { return dimension_; }
    bool proves() const { return rigorous_ != nullptr; }

    /// f over the box x (x[1] unused in one dimension) into v[0] (and v[1]).
    /// `defined` is false where f is undefined on part of x; an empty
    /// component: f is defined nowhere on x. A classic enclosure that faults
    /// or reaches huge_bound is given as undefined and unbounded.
    void image(const rinterval (&x)[2], rinterval (&v)[2]);
    /// The Jacobian over x, row by row: j[0] = df1/dx, j[1] = df1/dy, j[2] =
    /// df2/dx, j[3] = df2/dy; in one dimension j[0] = f'.
    void jacobian(const rinterval (&x)[2], rinterval (&j)[4]);
    /// f over x and, where it is smooth there, its first-order form.
    local_map around(const rinterval (&x)[2]);
    /// f over x in split enclosures (interval/rigorous/split.h: the two sides
    /// of a pole kept apart), component by component; false (v untouched)
    /// for the classic arithmetic, which has none.
    bool split_image(const rinterval (&x)[2], rsplit (&v)[2]);
    /// f is smooth on the box of `l` (made by around()) and every matrix of
    /// the Jacobian over it is regular (in one dimension f' away from 0):
    /// shown by the determinant of J's entries, or else, where the second
    /// derivatives are known, by the determinant's mean value form.
    bool regular(const local_map& l);

private:
    rinterval entry(std::size_t k, const rinterval (&x)[2]);

    int dimension_;
    bool second_derivatives_ = false;
    std::shared_ptr<const std::vector<expression>> functions_;
    std::unique_ptr<rigorous_state> rigorous_;
    std::unique_ptr<enclosure_state> classic_;
    // The arguments the classic state was last started with.
    double started_[4] = {1, 0, 1, 0};
};

}  // namespace quorvane

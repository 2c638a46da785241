#pragma once
// The seam between the paving loop (paving/pave.h) and the degree tests: one
// object per run, made by degree/make_engine.h for the run's method. The
// classic engines (reference and fast) give the same results, the same faults
// and leave the same floating-point flags as the free functions of
// degree/classic/degree.h; they differ in speed. The certified engine proves
// its degrees (degree/certified/certified_engine.h).
//
// Piece notes. A test may leave notes for the tests of the piece's halves:
// when the paving cuts a piece, it hands the notes of the piece's test to the
// degree tests of both halves, and, for a half at the precision, to its
// small-box check. An engine that has nothing to pass on returns none, and its
// tests ignore the parent's. This is how a test can reuse its parent's work:
// for example, the certified tests could note the domain boxes that hold no
// preimage of any value of the piece (they hold none of a half's either) and
// the clusters they proved, and a half's test could start from them instead of
// paving the domain again. The two halves may be tested at the same time on
// two threads, and a test may run before or after its sibling's: notes are
// immutable once made and shared (std::shared_ptr), and a test must give the
// same result whatever notes it is handed, or none.

#include <memory>

#include "degree/small_box_check.h"
#include "interval/box.h"

namespace quorvane {

/// What an engine's test of a piece leaves for the tests of its halves. Each
/// engine derives its own kind; the paving only hands it on.
class piece_notes {
public:
    virtual ~piece_notes() = default;
};

using shared_piece_notes = std::shared_ptr<const piece_notes>;

struct claim_record;

/// What a degree test found for a piece.
struct piece_degree {
    static constexpr int undecided = -1;
    /// The piece's degree (>= 0), or undecided at this width: the paving cuts
    /// it. A degree of 0 (two dimensions: no part of the domain reaches the
    /// piece's image) is decided, and keeps the white of the blanking.
    int degree = undecided;
    /// For the tests of the piece's halves, should it be cut; null for none.
    shared_piece_notes notes;
    /// The certificate of a certified degree >= 1 when the engine records them
    /// (degree/certified/certificate.h); the paving adds it to the run's
    /// certificates when it paints the piece.
    std::shared_ptr<const claim_record> claim;
};

/// A test's outcome in the convention of degree_1d (0 when undecided: a
/// decided degree is at least 1) or of degree_2d (-1 when undecided), after
/// the dimension.
inline piece_degree piece_degree_of(int d, int dimension) {
    return {dimension == 1 && d == 0 ? piece_degree::undecided : d, nullptr, nullptr};
}

class degree_engine {
public:
    virtual ~degree_engine() = default;
    /// The degree of piece x at width w (degree_1d or degree_2d, by the
    /// domain's dimension, for the classic engines). `parent`: the notes of the
    /// test of the piece x is a half of, or null.
    virtual piece_degree degree(const box& x, double w, const piece_notes* parent) = 0;
    /// check_small_box_1d or check_small_box_2d of small box s at width w;
    /// `parent` as for degree().
    virtual small_box_check check_small_box(const box& s, double w, const piece_notes* parent) = 0;
    /// How many threads may call the tests at once (the paving's pool size).
    virtual unsigned threads() const = 0;
};

}  // namespace quorvane

#pragma once
// What a front end shows about a run besides the plots: how far it has got, the
// bounds that fit the image of f, the seed it starts from, and which piece lies
// under a point of the upper plot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "expression/expression.h"
#include "interval/box.h"
#include "paving/state.h"

namespace quorvane {

/// Length (one component) or area (two) of a piece of the domain; other
/// components are ignored.
double piece_measure(const box& b, int dimension);

/// Fraction of the run's work done, in [0, 1], from the last progress report.
/// The work is counted in degree tests (one per piece wider than the precision)
/// and small-box checks (each weighed as `check_weight` tests). What is left is
/// estimated from the measure still queued, as if it all went down to small
/// boxes the size of those found so far (precision^dimension / 2 before the
/// first), each costing a test and a check. The estimate is continuous from the
/// paving to the checks and exact once only checks are left.
double run_progress(const progress_info& info, int dimension, double precision, double check_weight = 2.0);

/// Bounds for the lower plot that hold the image of the domain: in two
/// dimensions the enclosure of (f1, f2) over the domain, in one dimension the
/// domain across and the enclosure of f over it (y taken over `y`) up and down;
/// each widened by 5% on both sides, and a range of width 0 by 1 on both sides.
/// Empty when an enclosure is empty, not finite, or reaches huge_bound (an
/// enclosure of a division by an interval around 0). Throws floating_point_fault
/// when the evaluation faults.
std::optional<box> image_bounds(const std::vector<expression>& table, int dimension, const box& domain,
                                const interval& y = interval(0.0));

/// The seed that makes a generator start where `generator` is now: a run from
/// this generator and a run from std::minstd_rand(seed) draw the same ratios.
std::uint32_t generator_seed(const std::minstd_rand& generator);

/// What was painted on a plot, in world coordinates and in order, so that the
/// picture can be painted again at another size and the piece under a point
/// found. Not thread-safe: the owner guards it.
class paint_record {
public:
    struct entry {
        double x_lo, x_hi, y_lo, y_hi;
        rgb colour;
        int degree;  ///< of a grey piece, else 0
    };

    void add(const box& b, rgb colour, int degree = 0);
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<entry>& entries() const { return entries_; }

    /// Index of the entry painted last that holds (x, y) (edges included), if
    /// any. In one dimension pass a y inside the band, for example 0.
    std::optional<std::size_t> index_at(double x, double y) const;

    /// Paints every entry again on the frame, in order (draw_box, solid).
    void replay(plot_frame& frame) const;

private:
    std::vector<entry> entries_;
};

/// How a piece of the upper plot was painted.
enum class piece_kind {
    blank,      ///< the white of the blanking: not reached, or of degree 0 when the run completed
    degree,     ///< painted grey with its degree
    enclosed,   ///< a small box whose degree is enclosed (white)
    checking,   ///< a small box not enclosed, while the checks go on (yellow)
    undecided,  ///< a small box whose degree could not be enclosed (black)
};
/// The kind of entry `index` of the upper plot's record of a run, whose first
/// entry is the blanking of the whole domain.
piece_kind kind_of(const paint_record& record, std::size_t index);

}  // namespace quorvane

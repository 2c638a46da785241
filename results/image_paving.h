#pragma once
// The image map of a run as data: a paving of a region of the image (the value
// axis in one dimension, the image plane in two) into boxes of values, each
// with the number of preimages every value in it has in the closed domain, or
// unknown; the measure of the region by number of preimages; and its JSON.

#include <string>
#include <utility>
#include <vector>

#include "interval/plain_box.h"
#include "results/json_writer.h"

namespace quorvane {

/// A box of values and its number of preimages; -1: not decided.
struct image_piece {
    plain_box values;
    int preimages = -1;
};

struct image_paving {
    int dimension = 0;  ///< 0: no image map
    /// The counts are proved (rigorous arithmetic); false for the classic one.
    bool proved = false;
    /// True when the whole region was paved (not ended by a stop).
    bool complete = false;
    /// The width at which a box of values is no longer cut: the precision
    /// asked for, or wider along an axis cut into as many cells as allowed.
    double precision = 0;
    /// The region paved: the hull of the image of the domain, widened by 5%
    /// on each side.
    plain_box region;
    /// The pieces, tiling the region, in the order they were decided.
    std::vector<image_piece> pieces;
};

/// Area (length in one dimension) of the region by number of preimages.
struct image_measures {
    double region = 0;
    /// (count, measure), in increasing count; only counts that occur.
    std::vector<std::pair<int, double>> by_count;
    double unknown = 0;
    /// What a stop left unpaved.
    double not_reached = 0;
};
image_measures measures_of(const image_paving& p);

/// The "image" object of a result file: {"proved", "complete", "precision",
/// "region", "boxes": [{"box", "preimages"}] (the pieces with a count, 0
/// included), "unknown": [boxes], "area": {"region", "0", "1", ...,
/// "unknown"}} ("length" instead of "area" in one dimension; "not_reached"
/// after a stop).
void write_image_json(json_writer& w, const image_paving& p);

/// The summary for a person, one line ending with "\n": the region and its
/// measure by number of preimages, with shares.
std::string image_summary_text(const image_paving& p);

}  // namespace quorvane

#pragma once
// The image side of a run, as both front ends show it: the image map computed
// after the domain map, drawn on the lower plot (fitted to the image, equal
// scales in two dimensions; in one dimension the graph of f beside a band of
// the value axis coloured by number of preimages), and the preimages of one
// value as the readout lists them.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/image_map.h"
#include "image/preimages.h"
#include "paving/state.h"
#include "render/figure_info.h"

namespace quorvane {

/// "No preimage" is left white; undecided values get their own colour.
inline constexpr rgb image_unknown_colour{255, 160, 122};
/// The graph of f in one dimension.
inline constexpr rgb graph_colour{0, 0, 0};
/// The colour of a count: white for 0, the grey of the degree for a count >= 1,
/// image_unknown_colour for -1.
rgb image_count_colour(int count);

/// The map and the domain of a run, to evaluate what the lower plot shows.
struct run_map {
    map_function f;
    plain_box domain;
    int dimension = 1;
};

/// The map of the last run of `state` (its expression table and domain) in the
/// arithmetic of `method`: rigorous for the certified method, classic for the
/// classic one. None before a run has read its domain and expressions.
std::optional<run_map> map_of_run(const solver_state& state, degree_method method);

/// The image map of the run: the hull of the image, its region, and the
/// paving of the region at `precision` (pave_image: at most 2048 cells
/// across a side in two dimensions, 65536 in one, so that the map of a wide
/// image stays a few thousand boxes across).
/// \note A run whose functions the certified method refuses gets the classic
/// arithmetic (it cannot be a certified run).
image_paving compute_image_map(const run_map& map, double precision, unsigned threads,
                               const std::function<bool()>& stop_requested = {});

/// The world rectangle of the lower plot that shows the image map on a canvas
/// of w x h pixels: in two dimensions the region widened along one axis so
/// that both axes have the same scale; in one dimension the domain (with room
/// on the left for the band of the value axis) across and the region up.
plain_box image_frame(const image_paving& p, const plain_box& domain, int w, int h);

/// What the lower plot shows of an image map on a canvas of w x h pixels: its
/// world rectangle (image_frame, or `frame` when given) and the boxes to paint
/// in order with their colours: the blank of the whole frame, then the pieces
/// by count (two dimensions; no preimage stays white), or the band of the
/// value axis (left of the domain, or along the left edge of a given frame)
/// and the graph of f over every pixel column of the domain (one dimension).
struct image_drawing {
    plain_box frame;
    std::vector<std::pair<box, rgb>> boxes;
};
image_drawing plan_image_drawing(const run_map& map, const image_paving& p, int w, int h,
                                 const std::optional<plain_box>& frame = std::nullopt);

/// Sets the lower plot's ranges to image_frame and paints plan_image_drawing
/// on its canvas. The run's observer is not told: the image map is not part of
/// the domain run's paint log.
void draw_image_map(solver_state& state, const run_map& map, const image_paving& p);

/// The legend of the image map: the counts that occur, no preimage, unknown,
/// and the graph of f in one dimension.
std::vector<legend_entry> image_legend(const image_paving& p);
/// A line for the figure's notes: the image map's precision and whether its
/// counts are proved.
std::string image_note(const image_paving& p);

/// The preimages of the value v (v[1] unused in one dimension) in the run's
/// domain, and the readout's line about them:
/// "f⁻¹(v): 2 preimages, proved: (0.5236, 1.3181), (1.8417, −1.3181)".
struct preimages_of_value {
    preimage_answer answer;
    std::string text;
};
preimages_of_value preimages_at(const run_map& map, const double (&v)[2]);

}  // namespace quorvane

#pragma once
// The image map: a paving of a region of the image (the value axis in one
// dimension, the image plane in two) into boxes of values V, each with the
// number of solutions that every v in V has in the closed domain, and unknown
// where the count cannot be decided at the precision. The count is constant
// away from the critical values (the image of the domain's boundary, of the
// points where the Jacobian may be singular and of those where f is not
// smooth): the cells of the region that miss an enclosure of the critical
// values are joined into connected groups, and each group takes the count of
// one of its values, proved as a query (preimages.h) proves it. Why that
// holds is proved where the critical values are enclosed (image_map.cpp).

#include <functional>

#include "image/map_function.h"
#include "image/preimages.h"
#include "interval/plain_box.h"
#include "results/image_paving.h"

namespace quorvane {

/// Bounds of f over the domain.
struct image_hull {
    plain_box bounds;
    /// Every value of f over the domain lies in `bounds` (with the rigorous
    /// arithmetic: proved). False where f is unbounded: a side is then the
    /// largest or smallest value found at points of the domain.
    bool encloses = false;
    /// f takes some value on the domain (false when it is undefined everywhere
    /// that was looked at; `bounds` then means nothing).
    bool found = false;
};

/// The hull of f over the domain, tight: the domain is bisected where a box's
/// image (narrowed by a mean-value form) reaches beyond the values f is known
/// to take at the midpoints of the boxes seen so far, down to 1/512 of the
/// domain's widest side, and the outer bounds are the hull of what is left.
image_hull hull_of_image(map_evaluator& f, const plain_box& domain);

/// The region an image map paves: the hull widened by 5% on each side (a side
/// of width 0 by 1).
plain_box image_region(const image_hull& h, int dimension);

struct image_map_options {
    /// Boxes of values whose widest side is at most this are no longer cut;
    /// but no side is cut into more than 2048 cells in two dimensions
    /// (65536 in one). The map's `precision` is the one reached: this, or
    /// the cells' side along an axis the cap stopped.
    double precision = 0.01;
    preimage_limits limits;
    /// Polled between boxes, from any of the map's threads; true ends the map
    /// there (complete = false, the pieces decided so far kept).
    std::function<bool()> stop_requested;
    /// Threads that pave parts of the region at once (0: every core). The
    /// pieces do not depend on it.
    unsigned threads = 1;
};

/// The image map of f over `domain` on `region`. Pieces come in the order of a
/// depth-first walk of the bisection of the region (lower half first).
image_paving pave_image(const map_function& f, const plain_box& domain, const plain_box& region,
                        const image_map_options& options);

}  // namespace quorvane

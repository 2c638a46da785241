#pragma once
// Images of the boxes of the inner paving's bisection tree.
//
// Every degree test of a run paves the same domain by bisecting at midpoints,
// so the boxes it visits are nodes of one fixed binary tree, and the image of a
// node does not depend on the piece under test. Keeping the images of the
// shallow nodes, which nearly every test visits, spares most enclosures and
// changes no result: a node's image is computed the first time a test needs it,
// exactly when the uncached paving would have computed it (a fault is raised at
// the same point). One cache serves one run's domain and expression table, on
// one thread.

#include <cstdint>
#include <vector>

#include "interval/box.h"

namespace quorvane {

class paving_cache {
public:
    /// Node numbers: the root (the domain) is 0; the lower half of node k is
    /// 2k + 1 and the upper half 2k + 2. `none` marks a node below the cached depth.
    static constexpr std::uint64_t none = ~std::uint64_t{0};
    /// Nodes from here on have no numbered children (2k + 2 would overflow).
    static constexpr std::uint64_t deepest = none >> 2;

    /// Caches the images of the nodes of depth at most max_depth (the root has
    /// depth 0); 2^(max_depth + 1) - 1 slots at most, allocated as they fill.
    explicit paving_cache(int max_depth = 16) : limit_((std::uint64_t{1} << (max_depth + 1)) - 1) {}

    static std::uint64_t lower_child(std::uint64_t k) { return k >= deepest ? none : 2 * k + 1; }
    static std::uint64_t upper_child(std::uint64_t k) { return k >= deepest ? none : 2 * k + 2; }

    /// The image of node k (box c), computed with image(c) when not yet known.
    template <class Image>
    const box& image_of(std::uint64_t k, const box& c, Image&& image) {
        if (k >= limit_) {
            scratch_ = image(c);
            return scratch_;
        }
        if (k >= images_.size()) images_.resize(static_cast<std::size_t>(k) + 1);
        box& slot = images_[static_cast<std::size_t>(k)];
        if (slot.size() == 0) slot = image(c);  // a thrown fault stores nothing
        return slot;
    }

private:
    std::uint64_t limit_;
    std::vector<box> images_;  ///< size 0 until computed (images have 1 or 2 components)
    box scratch_;
};

}  // namespace quorvane

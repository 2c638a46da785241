#pragma once
// Whole levels of the bisection tree, with a grid over their images (internal
// to the solver library).
//
// When every node of some depth d is at most w wide and every node above it
// wider, the leaves of an inner paving at width w are nodes of depth d, and the
// paving visits them from the upper end of the domain down, which is the
// descending order of their position in the level (the lower child of position
// p is 2p, the upper 2p + 1). The paving keeps a leaf when its image and the
// images of all its ancestors meet the target y. Where a node's image lies
// within its parent's, the parent meets y whenever the node does; so a leaf
// whose image meets y is kept unless one of its guards misses y: a guard is an
// ancestor whose child on the path to the leaf has an image sticking out of it
// (rounding makes a few). The grid finds the nodes of depth d whose image meets
// y, and the guards decide, without walking from the root. Levels with a node
// whose image faulted, at that depth or above, are left to the walk, which
// faults where it should.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "solver/node_table.h"

namespace quorvane::detail {

/// A node of a level whose image meets the target.
struct level_hit {
    std::uint32_t position;  ///< in the level; the guard bit set when the node has a guard
    const node_box* box;
};

class tree_level {
public:
    static constexpr std::uint32_t guard_bit = std::uint32_t{1} << 31;

    std::vector<node_ref> nodes;  ///< by position
    double min_width = 0, max_width = 0;
    bool clean = false;  ///< no image faulted down to here

    /// Whether the leaf of hit h is kept for target y. \pre its image meets y.
    bool reached(const level_hit& h, const double* y_lo, const double* y_hi) const {
        if (!(h.position & guard_bit)) return true;
        for (const tree_node* g = nodes[h.position & ~guard_bit].node->guard; g; g = g->guard)
            if (g->misses(y_lo, y_hi, false, n_)) return false;
        return true;
    }

    /// Appends the nodes whose image meets y (not flagged empty), in no
    /// particular order. \pre the grid is built.
    void query(const double* y_lo, const double* y_hi, std::vector<level_hit>& out) const;

private:
    friend class level_index;
    struct entry {
        double lo[2], hi[2];
        level_hit hit;
        std::uint16_t first_cell[2];  ///< the cell holding lo, per axis
    };
    /// Builds the grid; false when the images are too spread out for one.
    bool build_grid(int n);
    int cell_of(double v, int axis) const;

    int n_ = 1;
    double bound_lo_[2] = {0, 0}, bound_hi_[2] = {0, 0};  ///< hull of the non-empty images
    double origin_[2] = {0, 0}, cell_[2] = {1, 1};
    int cells_[2] = {1, 1};
    std::vector<std::uint32_t> start_;  ///< entries of cell c: [start_[c], start_[c + 1])
    std::vector<entry> entries_;
    std::vector<entry> wide_;  ///< images spanning many cells, checked on every query
    bool any_ = false;         ///< some node has a non-empty image
    std::atomic<int> grid_{0};  ///< 0 not built, 1 built, -1 cannot be built
};

class level_index {
public:
    /// Levels of at most max_level_nodes nodes are built; those of fewer than
    /// min_level_nodes are left to the walk, which is cheap there.
    level_index(node_table& tree, std::size_t min_level_nodes, std::size_t max_level_nodes);

    /// The level whose nodes are the leaves of every inner paving at width w,
    /// with its grid, when it qualifies and is built; nullptr otherwise. Builds
    /// missing levels once the walks have made a sixteenth of their nodes, unless
    /// another thread is building (then nullptr at once).
    const tree_level* cut_for(double w);

private:
    bool extend();  // builds the next level; false when it cannot

    node_table& tree_;
    std::size_t min_nodes_, max_nodes_;
    static constexpr int max_depth = 40;
    std::unique_ptr<tree_level> levels_[max_depth];
    std::atomic<int> built_{0};
    std::atomic<bool> exhausted_{false};
    std::mutex mutex_;
};

}  // namespace quorvane::detail

#pragma once
// Whole levels of the bisection tree, with a grid over their images (internal
// to the fast engine).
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
// (rounding makes a few). A grid over the images of groups of 16 consecutive
// nodes finds the groups whose images meet y; their nodes are then scanned
// from the highest position down, and the guards decide, without walking from
// the root. Levels with a node
// whose image faulted, at that depth or above, are left to the walk, which
// faults where it should.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "degree/fast/node_table.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace quorvane::detail {

/// The nearest float at most v / at least v (v finite), without converting
/// values beyond float's range, which would raise the overflow flag.
inline float float_below(double v) {
    constexpr double most = std::numeric_limits<float>::max();
    if (v > most) return std::numeric_limits<float>::max();
    if (v < -most) return -std::numeric_limits<float>::infinity();
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}
inline float float_above(double v) { return -float_below(-v); }

class tree_level {
public:
    double min_width = 0, max_width = 0;
    bool clean = false;  ///< no image faulted down to here
    /// false for a level that can be no inner paving's leaves (its widest
    /// node is as wide as the narrowest above it): its nodes are not kept,
    /// the next level is computed from the one above it.
    bool stored = true;

    /// For a level computed on demand: the stored level above it whose nodes'
    /// descendants (2^generations each) it holds; nullptr for a level computed
    /// whole.
    const tree_level* anchor() const { return anchor_; }
    /// Levels between the anchor and this one (1 or 2).
    int generations() const { return generations_; }

    /// On demand: the descendants of the anchor's node at position p, lowest
    /// position first, computed the first time they are asked for (into the
    /// table; into `spare` while another thread computes them). `faulted` is
    /// set when an image faulted in the anchor's subtree down to here.
    node_ref descendants(std::size_t p, std::deque<node_quad>& spare, bool& faulted) const {
        std::atomic<std::uint8_t>& st = state_[p];
        std::uint8_t now = st.load(std::memory_order_acquire);
        const node_ref slots = table_->at(static_cast<std::uint32_t>(base_ + (p << generations_)));
        if (now == 0 && st.compare_exchange_strong(now, 1, std::memory_order_acquire)) {
            const bool f = table_->fill_descendants(anchor_->node(p), generations_, const_cast<tree_node*>(slots.node),
                                                    const_cast<node_box*>(slots.box));
            st.store(f ? 3 : 2, std::memory_order_release);
            faulted = f;
            return slots;
        }
        if (now >= 2) {
            faulted = now == 3;
            return slots;
        }
        // Another thread is computing them: the same values, computed here.
        node_quad& q = spare.emplace_back();
        faulted = table_->fill_descendants(anchor_->node(p), generations_, q.node, q.box);
        return {q.node, q.box};
    }

    /// Whether the walk keeps node t of this level for target y: its image
    /// meets y and so do those of its guards. \pre t did not fault.
    bool keeps(const tree_node& t, const double* y_lo, const double* y_hi) const {
        if (t.misses(y_lo, y_hi, false, n_)) return false;
        return !t.guard || guards_meet(t, y_lo, y_hi);
    }

    /// Nodes in the level.
    std::size_t size() const { return size_; }
    /// The node at position p.
    node_ref node(std::size_t p) const {
        return base_ == 0 ? table_->root() : table_->at(static_cast<std::uint32_t>(base_ + p));
    }

    /// Calls keep(box) (or keep(box, position)) for every node of the level
    /// that the inner paving for target y keeps, in the order the walk reaches
    /// them: from the highest position down. A node is kept when its image
    /// meets y and none of its guards misses y. `tiles` is the caller's
    /// scratch. \pre the grid is built.
    template <class Keep>
    void for_each_kept(const double* y_lo, const double* y_hi, std::vector<std::uint32_t>& tiles, Keep&& keep) const {
        tiles.clear();
        find_tiles(y_lo, y_hi, tiles);
        if (tiles.size() > 1) std::sort(tiles.begin(), tiles.end(), std::greater<>());
        // y rounded outward to float: where the nodes' single-precision bounds
        // miss it, their images miss y.
        const float yh0 = float_above(y_hi[0]), yh1 = float_above(y_hi[1]);
        const float nyl0 = -float_below(y_lo[0]), nyl1 = -float_below(y_lo[1]);
        for (const std::uint32_t t : tiles) {
            const std::size_t first = static_cast<std::size_t>(t) * tile_size;
            const std::size_t count = std::min(size_ - first, tile_size);
            // The single-precision bounds first, without branches (which nodes
            // meet y cannot be predicted).
            const std::uint32_t meets = coarse_meets(coarse_[t], yh0, yh1, nyl0, nyl1) &
                                        ((std::uint32_t{1} << count) - 1);
            // A tile's nodes are consecutive in one chunk of the table.
            const node_ref r = node(first);
            for (std::uint32_t rest = meets; rest != 0;) {
                const int k = 31 - std::countl_zero(rest);
                rest &= ~(std::uint32_t{1} << k);
                if (!keeps(r.node[k], y_lo, y_hi)) continue;
                if constexpr (std::is_invocable_v<Keep, const node_box&, std::size_t>)
                    keep(r.box[k], first + static_cast<std::size_t>(k));
                else
                    keep(r.box[k]);
            }
        }
    }

private:
    friend class level_index;
    /// Consecutive positions grouped for the grid: the nodes of one subtree
    /// four levels up, neighbours in the domain.
    static constexpr std::size_t tile_size = 16;
    /// The image bounds of a tile's nodes rounded outward to float, by
    /// component: lower bounds and negated upper bounds ([+inf, -inf] for an
    /// empty image; [0, 0] for the second component in one dimension; slots
    /// past the level's end are masked off by the scan).
    struct alignas(16) coarse_tile {
        float lo0[tile_size], lo1[tile_size], minus_hi0[tile_size], minus_hi1[tile_size];
    };
    /// Bit k set when node k of the tile may meet y: !(y_hi < lo) and
    /// !(hi < y_lo) on both components, y given rounded outward (yh: upper
    /// bounds, nyl: lower bounds negated).
    static std::uint32_t coarse_meets(const coarse_tile& c, float yh0, float yh1, float nyl0, float nyl1) {
        std::uint32_t meets = 0;
#if defined(__SSE2__)
        const __m128 a0 = _mm_set1_ps(yh0), a1 = _mm_set1_ps(yh1), b0 = _mm_set1_ps(nyl0), b1 = _mm_set1_ps(nyl1);
        for (std::size_t j = 0; j < tile_size; j += 4) {
            __m128 m = _mm_and_ps(_mm_cmpnlt_ps(a0, _mm_load_ps(&c.lo0[j])), _mm_cmpnlt_ps(a1, _mm_load_ps(&c.lo1[j])));
            m = _mm_and_ps(m, _mm_cmpnlt_ps(b0, _mm_load_ps(&c.minus_hi0[j])));
            m = _mm_and_ps(m, _mm_cmpnlt_ps(b1, _mm_load_ps(&c.minus_hi1[j])));
            meets |= static_cast<std::uint32_t>(_mm_movemask_ps(m)) << j;
        }
#else
        for (std::size_t k = 0; k < tile_size; ++k) {
            const bool hit = !(yh0 < c.lo0[k]) & !(yh1 < c.lo1[k]) & !(nyl0 < c.minus_hi0[k]) & !(nyl1 < c.minus_hi1[k]);
            meets |= static_cast<std::uint32_t>(hit) << k;
        }
#endif
        return meets;
    }
    struct entry {
        double lo[2], hi[2];  ///< hull of the tile's images
        std::uint32_t tile;
        std::uint16_t first_cell[2];  ///< the cell holding lo, per axis
    };
    /// Builds the grid; false when the images are too spread out for one.
    bool build_grid(int n);
    int cell_of(double v, int axis) const;
    /// Appends the tiles whose hull meets y, in no particular order.
    void find_tiles(const double* y_lo, const double* y_hi, std::vector<std::uint32_t>& out) const;
    bool guards_meet(const tree_node& t, const double* y_lo, const double* y_hi) const {
        for (const tree_node* g = t.guard; g; g = g->guard)
            if (g->misses(y_lo, y_hi, false, n_)) return false;
        return true;
    }

    node_table* table_ = nullptr;  ///< written only by a level computed on demand
    // On demand only:
    const tree_level* anchor_ = nullptr;
    int generations_ = 0;
    std::unique_ptr<std::atomic<std::uint8_t>[]> state_;  ///< by anchor position: 0 not computed, 1 being computed, 2 computed, 3 computed and faulted
    std::uint32_t base_ = 0;  ///< table index of position 0; 0 for the root's level
    std::size_t size_ = 0;
    int n_ = 1;
    double bound_lo_[2] = {0, 0}, bound_hi_[2] = {0, 0};  ///< hull of the non-empty images
    double origin_[2] = {0, 0}, cell_[2] = {1, 1};
    int cells_[2] = {1, 1};
    std::vector<coarse_tile> coarse_;  ///< by tile
    std::vector<std::uint32_t> start_;  ///< entries of cell c: [start_[c], start_[c + 1])
    std::vector<entry> entries_;
    std::vector<entry> wide_;  ///< tiles spanning many cells, checked on every query
    bool any_ = false;         ///< some node has a non-empty image
    std::atomic<int> grid_{0};  ///< 0 not built, 1 built, -1 cannot be built
};

class level_index {
public:
    /// Levels of at most max_level_nodes nodes are built; those of fewer than
    /// min_level_nodes are left to the walk, which is cheap there.
    /// Levels of at least lazy_level_nodes nodes are computed on demand,
    /// under the nodes of the level above that the pavings keep.
    level_index(node_table& tree, std::size_t min_level_nodes, std::size_t max_level_nodes,
                std::size_t lazy_level_nodes = ~std::size_t{0});

    /// The level whose nodes are the leaves of every inner paving at width w,
    /// with its grid, when it qualifies and is built; nullptr otherwise. Builds
    /// missing levels once the walks have made a sixteenth of their nodes, unless
    /// another thread is building (then nullptr at once).
    /// `busy` (when given) is set when the level is there but its grid is
    /// being built by another thread: a walk done meanwhile says nothing
    /// about the levels below, and is not noted.
    const tree_level* cut_for(double w, bool* busy = nullptr);

    /// Records that a walk visited this many nodes: once the walks have spent
    /// about as much as building the next level costs, it is built.
    void note_walk(std::size_t visits) { walk_visits_.fetch_add(visits, std::memory_order_relaxed); }

private:
    bool extend();  // builds the next level, or helps build it; false when it cannot
    bool make_lazy(int d, const tree_level& above, bool skip, double skipped_min, double skipped_max);
    /// The widths of the level `generations` below `above`, from the boxes alone.
    void widths_below(const tree_level& above, int generations, double& smallest, double& largest) const;
    /// Records the level at depth d as passed over; returns d + 1.
    int pass_over(int d, const tree_level& above, double smallest, double largest, bool clean);

    /// A level being built: threads that need it compute its nodes together,
    /// by runs of parents.
    struct build_job {
        int depth = 0;
        /// The level at `depth` is passed over: its children are computed
        /// from `above`, four per parent.
        bool skip = false;
        double skipped_min = 0, skipped_max = 0;  ///< widths of the level passed over
        std::atomic<bool> faulted{false};          ///< an image of the level passed over, or of the next, faulted
        const tree_level* above = nullptr;
        std::uint32_t base = 0;  ///< the level's first slot in the table
        std::unique_ptr<tree_level> level;  ///< read and published under job_mutex_ only
        std::atomic<std::size_t> next{0}, done{0};
    };
    std::mutex job_mutex_;
    std::shared_ptr<build_job> job_;  ///< under job_mutex_

    node_table& tree_;
    std::size_t min_nodes_, max_nodes_, lazy_nodes_;
    static constexpr int max_depth = 40;
    std::unique_ptr<tree_level> levels_[max_depth];
    std::atomic<int> built_{0};
    std::atomic<bool> exhausted_{false};
    std::atomic<std::size_t> walk_visits_{0};
    std::mutex mutex_;
};

}  // namespace quorvane::detail

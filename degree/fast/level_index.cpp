#include "degree/fast/level_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace quorvane::detail {

namespace {

// Image bounds beyond this are not gridded: the grid's arithmetic on them
// could overflow.
constexpr double grid_bound = 1e150;
// A node spanning more cells than this is kept apart.
constexpr int max_cells_per_entry = 16;

}  // namespace

int tree_level::cell_of(double v, int axis) const {
    const double t = (v - origin_[axis]) / cell_[axis];
    if (!(t >= 0)) return 0;
    if (t >= cells_[axis]) return cells_[axis] - 1;
    return static_cast<int>(t);
}

bool tree_level::build_grid(int n) {
    n_ = n;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::size_t count = size_;
    const std::size_t tile_count = (count + tile_size - 1) / tile_size;
    // The tiles' hulls; a tile without a non-empty image keeps [+inf, -inf].
    std::vector<entry> tiles(tile_count);
    for (entry& t : tiles) {
        t.lo[0] = t.lo[1] = inf;
        t.hi[0] = t.hi[1] = -inf;
    }
    std::size_t non_empty = 0;
    double mean_width[2] = {0, 0};
    constexpr float float_inf = std::numeric_limits<float>::infinity();
    coarse_.assign(tile_count, coarse_tile{});
    for (std::size_t p = 0; p < count; ++p) {
        const tree_node& t = *node(p).node;
        coarse_tile& c = coarse_[p / tile_size];
        const std::size_t k = p % tile_size;
        if (t.image_empty) {
            c.lo0[k] = c.lo1[k] = c.minus_hi0[k] = c.minus_hi1[k] = float_inf;
            continue;
        }
        c.lo0[k] = float_below(t.image_lo[0]);
        c.minus_hi0[k] = -float_above(t.image_hi[0]);
        c.lo1[k] = n == 2 ? float_below(t.image_lo[1]) : 0.0F;
        c.minus_hi1[k] = n == 2 ? -float_above(t.image_hi[1]) : 0.0F;
        entry& tile = tiles[p / tile_size];
        for (int i = 0; i < n; ++i) {
            if (!(std::fabs(t.image_lo[i]) <= grid_bound && std::fabs(t.image_hi[i]) <= grid_bound)) return false;
            tile.lo[i] = std::min(tile.lo[i], t.image_lo[i]);
            tile.hi[i] = std::max(tile.hi[i], t.image_hi[i]);
            if (non_empty == 0 || t.image_lo[i] < bound_lo_[i]) bound_lo_[i] = t.image_lo[i];
            if (non_empty == 0 || t.image_hi[i] > bound_hi_[i]) bound_hi_[i] = t.image_hi[i];
        }
        if (n == 1) {
            tile.lo[1] = 0;
            tile.hi[1] = 0;
        }
        ++non_empty;
    }
    any_ = non_empty > 0;
    if (!any_) return true;
    std::size_t used = 0;
    for (std::size_t k = 0; k < tile_count; ++k) {
        entry& t = tiles[k];
        t.tile = static_cast<std::uint32_t>(k);
        if (t.lo[0] > t.hi[0]) continue;
        for (int i = 0; i < n; ++i) mean_width[i] += t.hi[i] - t.lo[i];
        ++used;
    }
    // Cells about as wide as the mean hull of a tile, at most about four per tile.
    const double max_per_axis = n == 2 ? std::sqrt(4.0 * static_cast<double>(used)) : 4.0 * static_cast<double>(used);
    for (int i = 0; i < n; ++i) {
        const double span = bound_hi_[i] - bound_lo_[i];
        double cell = mean_width[i] / static_cast<double>(used);
        const double smallest = span / std::min(max_per_axis, 65535.0);
        if (cell < smallest) cell = smallest;
        if (!(cell > 0)) cell = 1;
        origin_[i] = bound_lo_[i];
        cell_[i] = cell;
        cells_[i] = std::max(1, std::min(65535, static_cast<int>(span / cell) + 1));
    }
    const std::size_t total = static_cast<std::size_t>(cells_[0]) * static_cast<std::size_t>(cells_[1]);
    // Two passes over the tiles: count the entries of each cell, then place
    // them; a tile spanning many cells goes to wide_ instead.
    std::vector<std::uint32_t> counts(total + 1, 0);
    const auto each_cell = [&](entry& t, auto&& visit) {
        int c0[2] = {0, 0}, c1[2] = {0, 0};
        for (int i = 0; i < n; ++i) {
            c0[i] = cell_of(t.lo[i], i);
            c1[i] = cell_of(t.hi[i], i);
            t.first_cell[i] = static_cast<std::uint16_t>(c0[i]);
        }
        if ((c1[0] - c0[0] + 1) * (c1[1] - c0[1] + 1) > max_cells_per_entry) return false;
        for (int a = c0[1]; a <= c1[1]; ++a)
            for (int b = c0[0]; b <= c1[0]; ++b) visit(static_cast<std::size_t>(a) * cells_[0] + b);
        return true;
    };
    for (entry& t : tiles)
        if (t.lo[0] <= t.hi[0]) each_cell(t, [&](std::size_t c) { ++counts[c + 1]; });
    for (std::size_t c = 0; c < total; ++c) counts[c + 1] += counts[c];
    entries_.resize(counts[total]);
    start_ = counts;
    for (entry& t : tiles) {
        if (t.lo[0] > t.hi[0]) continue;
        if (!each_cell(t, [&](std::size_t c) { entries_[counts[c]++] = t; })) wide_.push_back(t);
    }
    return true;
}

void tree_level::find_tiles(const double* y_lo, const double* y_hi, std::vector<std::uint32_t>& out) const {
    if (!any_) return;
    // Without branches (which tiles meet y cannot be predicted); in one
    // dimension the second bounds are all 0.
    const auto meets = [&](const entry& e) {
        return !(y_hi[0] < e.lo[0]) & !(e.hi[0] < y_lo[0]) & !(y_hi[1] < e.lo[1]) & !(e.hi[1] < y_lo[1]);
    };
    // y clipped to the hull of the images: what lies outside meets nothing.
    int q0[2] = {0, 0}, q1[2] = {0, 0};
    for (int i = 0; i < n_; ++i) {
        const double lo = y_lo[i] > bound_lo_[i] ? y_lo[i] : bound_lo_[i];
        const double hi = y_hi[i] < bound_hi_[i] ? y_hi[i] : bound_hi_[i];
        if (hi < lo) return;
        q0[i] = cell_of(lo, i);
        q1[i] = cell_of(hi, i);
    }
    for (int a = q0[1]; a <= q1[1]; ++a) {
        for (int b = q0[0]; b <= q1[0]; ++b) {
            const std::size_t c = static_cast<std::size_t>(a) * cells_[0] + b;
            // Every entry of the cell is written, and kept when reported.
            const std::size_t at = out.size();
            out.resize(at + (start_[c + 1] - start_[c]));
            std::uint32_t* o = out.data() + at;
            for (std::uint32_t k = start_[c]; k < start_[c + 1]; ++k) {
                const entry& e = entries_[k];
                // A tile lies in every cell its hull spans: report it from the
                // first of those that the query visits.
                const bool first = (std::max<int>(e.first_cell[0], q0[0]) == b) &
                                   ((n_ == 1) | (std::max<int>(e.first_cell[1], q0[1]) == a));
                *o = e.tile;
                o += static_cast<std::size_t>(first & meets(e));
            }
            out.resize(static_cast<std::size_t>(o - out.data()));
        }
    }
    for (const entry& e : wide_)
        if (meets(e)) out.push_back(e.tile);
}

level_index::level_index(node_table& tree, std::size_t min_level_nodes, std::size_t max_level_nodes,
                         std::size_t lazy_level_nodes)
    : tree_(tree), min_nodes_(min_level_nodes), max_nodes_(max_level_nodes), lazy_nodes_(lazy_level_nodes) {
    auto root = std::make_unique<tree_level>();
    root->table_ = &tree;
    root->size_ = 1;
    root->min_width = root->max_width = tree.width_of(*tree.root().box);
    root->clean = tree.root().node->fault == 0;
    levels_[0] = std::move(root);
    built_.store(1, std::memory_order_release);
}

bool level_index::extend() {
    if (exhausted_.load(std::memory_order_acquire)) return false;
    std::shared_ptr<build_job> job;
    {
        std::lock_guard lock(job_mutex_);
        // Read again under the lock: another thread may have made the level
        // computed on demand, the last one, while this one waited.
        if (exhausted_.load(std::memory_order_relaxed)) return false;
        if (job_) {
            job = job_;
        } else {
            const int d = built_.load(std::memory_order_relaxed);
            const tree_level& above = *levels_[d - 1];
            const std::size_t size = above.size() * 2;
            if (d >= max_depth || size > max_nodes_ || size > std::numeric_limits<std::uint32_t>::max() / 2) {
                exhausted_.store(true, std::memory_order_release);
                return false;
            }
            // A level is built once the walks have made a sixteenth of it, or
            // have visited as many nodes as it holds: until then they may well
            // be cheaper than computing the images of the whole level. Its
            // nodes are computed afresh into consecutive slots of the table,
            // whatever the walks made.
            if (tree_.held_at(d) < size / 16 && walk_visits_.load(std::memory_order_relaxed) < size) return false;
            job = std::make_shared<build_job>();
            job->depth = d;
            job->above = &above;
            // A level whose widest node is as wide as the narrowest node above
            // it is the leaves of no inner paving (in two dimensions, every
            // other level when the domain's sides are in ratio 2 : 1): it is
            // passed over, and the next level is computed from the one above.
            if (d + 1 < max_depth && size * 2 <= max_nodes_ && size * 2 <= std::numeric_limits<std::uint32_t>::max() / 2) {
                double lo = 0, hi = 0;
                widths_below(above, 1, lo, hi);
                job->skip = hi >= above.min_width;
                job->skipped_min = lo;
                job->skipped_max = hi;
            }
            if ((job->skip ? size * 2 : size) >= lazy_nodes_)
                return make_lazy(d, above, job->skip, job->skipped_min, job->skipped_max);
            job->level = std::make_unique<tree_level>();
            job->level->table_ = &tree_;
            job->level->size_ = job->skip ? size * 2 : size;
            job->level->base_ = tree_.reserve_children(job->skip ? size : above.size());
            if (job->level->base_ == 0) {
                exhausted_.store(true, std::memory_order_release);
                return false;
            }
            job->base = job->level->base_;
            job_ = job;
        }
    }
    // Runs of parents, taken by whichever thread comes.
    const tree_level& above = *job->above;
    const std::uint32_t base = job->base;
    const std::size_t parents = above.size();
    constexpr std::size_t run = 512;
    for (;;) {
        const std::size_t first = job->next.fetch_add(run, std::memory_order_relaxed);
        if (first >= parents) break;
        const std::size_t end = std::min(parents, first + run);
        if (job->skip) {
            bool faulted = false;
            for (std::size_t p = first; p < end; ++p)
                faulted |= tree_.fill_grandchildren(above.node(p), static_cast<std::uint32_t>(base + 4 * p));
            if (faulted) job->faulted.store(true, std::memory_order_relaxed);
        } else {
            for (std::size_t p = first; p < end; ++p)
                tree_.fill_children(above.node(p), static_cast<std::uint32_t>(base + 2 * p));
        }
        job->done.fetch_add(end - first, std::memory_order_acq_rel);
    }
    while (job->done.load(std::memory_order_acquire) < parents) std::this_thread::yield();
    std::lock_guard lock(job_mutex_);
    if (job_ != job) return true;  // another thread has published it
    tree_level& level = *job->level;
    bool clean = above.clean && !job->faulted.load(std::memory_order_relaxed);
    const int depth = job->skip ? pass_over(job->depth, above, job->skipped_min, job->skipped_max, clean) : job->depth;
    double lo = 0, hi = 0;
    for (std::size_t p = 0; p < level.size(); ++p) {
        const node_ref r = level.node(p);
        const tree_node& child = *r.node;
        const double w = tree_.width_of(*r.box);
        if (p == 0 || w < lo) lo = w;
        if (p == 0 || w > hi) hi = w;
        if (child.fault != 0) clean = false;
    }
    level.min_width = lo;
    level.max_width = hi;
    level.clean = clean;
    levels_[depth] = std::move(job->level);
    built_.store(depth + 1, std::memory_order_release);
    job_.reset();
    return true;
}

// A level computed on demand below `above` (skipping the level at depth d
// when `skip`): it is the last level. \pre job_mutex_ held.
bool level_index::make_lazy(int d, const tree_level& above, bool skip, double skipped_min, double skipped_max) {
    const int generations = skip ? 2 : 1;
    auto lazy = std::make_unique<tree_level>();
    lazy->table_ = &tree_;
    lazy->n_ = tree_.dimension();
    lazy->anchor_ = &above;
    lazy->generations_ = generations;
    lazy->size_ = above.size() << generations;
    lazy->base_ = tree_.reserve_children(lazy->size_ / 2);
    if (lazy->base_ == 0) {
        exhausted_.store(true, std::memory_order_release);
        return false;
    }
    lazy->state_ = std::make_unique<std::atomic<std::uint8_t>[]>(above.size());
    // Faults below the anchor are found when its descendants are computed.
    lazy->clean = above.clean;
    widths_below(above, generations, lazy->min_width, lazy->max_width);
    if (skip) d = pass_over(d, above, skipped_min, skipped_max, above.clean);
    levels_[d] = std::move(lazy);
    built_.store(d + 1, std::memory_order_release);
    exhausted_.store(true, std::memory_order_release);
    return true;
}

void level_index::widths_below(const tree_level& above, int generations, double& smallest, double& largest) const {
    for (std::size_t p = 0; p < above.size(); ++p) {
        double a = 0, b = 0;
        tree_.descendant_widths(above.node(p), generations, a, b);
        if (p == 0 || a < smallest) smallest = a;
        if (p == 0 || b > largest) largest = b;
    }
}

int level_index::pass_over(int d, const tree_level& above, double smallest, double largest, bool clean) {
    auto passed = std::make_unique<tree_level>();
    passed->table_ = &tree_;
    passed->size_ = above.size() * 2;
    passed->stored = false;
    passed->min_width = smallest;
    passed->max_width = largest;
    passed->clean = clean;
    levels_[d] = std::move(passed);
    return d + 1;
}

const tree_level* level_index::cut_for(double w, bool* busy) {
    int d = 0;
    for (;; ++d) {
        while (d >= built_.load(std::memory_order_acquire))
            if (!extend()) return nullptr;
        if (levels_[d]->max_width <= w) break;
    }
    if (d == 0) return nullptr;
    tree_level& level = *levels_[d];
    if (!(levels_[d - 1]->min_width > w) || !level.clean || !level.stored || level.size() < min_nodes_) return nullptr;
    // A level computed on demand is scanned through its anchor's grid.
    tree_level& scanned = level.anchor_ ? const_cast<tree_level&>(*level.anchor_) : level;
    const int grid = scanned.grid_.load(std::memory_order_acquire);
    if (grid == 1) return &level;
    if (grid == -1) return nullptr;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (busy) *busy = true;
        return nullptr;
    }
    if (scanned.grid_.load(std::memory_order_relaxed) == 0)
        scanned.grid_.store(scanned.build_grid(tree_.dimension()) ? 1 : -1, std::memory_order_release);
    return scanned.grid_.load(std::memory_order_relaxed) == 1 ? &level : nullptr;
}

}  // namespace quorvane::detail

#pragma once
// The bisection tree of a run's inner pavings, with the image of every node
// computed once (internal to the fast engine).
//
// Every inner paving of a run starts from the same domain and bisects at
// midpoints, so the boxes it visits are nodes of one fixed binary tree, and a
// node's image does not depend on the piece under test. The table holds that
// tree as far as the pavings have gone: each node's box and
// image, and, when evaluating the image raised floating-point flags, those
// flags, so that a paving that reaches the node faults there with the same name
// as an evaluation on the spot would. Children are created in pairs (boxes,
// widths and images computed) the first time a paving bisects their parent.
//
// One table serves all the threads of a run: nodes are read without locks;
// creating a pair takes a lock only to publish it. When the table reaches its
// capacity, further children are computed into storage the caller provides and
// not remembered.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/expression.h"
#include "interval/box.h"
#include "interval/interval.h"

namespace quorvane::detail {

/// What a walk reads at every node it visits (kept apart from the boxes, which
/// only the nodes it keeps or bisects need, so that walks touch less memory).
struct tree_node {
    double image_lo[2] = {0, 0};  ///< lower bounds of the image's components
    double image_hi[2] = {0, 0};  ///< upper bounds (upper(): a point's own value)
    /// The nearest ancestor whose child on the way here has an image that is
    /// not within the ancestor's (or whose image faulted); nullptr if none.
    /// Down to a node, every image lies within its parent's except at guards.
    const tree_node* guard = nullptr;
    mutable std::atomic<std::uint32_t> children{0};  ///< index of the lower child (upper: +1); 0 none yet
    std::uint8_t depth = 0;        ///< the root has depth 0
    std::uint8_t fault = 0;        ///< flags raised by the image's evaluation (FE_*), 0 when clean
    std::uint8_t image_empty = 0;  ///< an image component is empty: the node meets no image

    /// Whether intersect(image, y) would be flagged empty, y given by its
    /// bounds (y_empty: a component of y is empty). \pre fault == 0.
    bool misses(const double* y_lo, const double* y_hi, bool y_empty, int n) const {
        if (y_empty || image_empty) return true;
        for (int i = 0; i < n; ++i)
            if (y_hi[i] < image_lo[i] || image_hi[i] < y_lo[i]) return true;
        return false;
    }
};

/// A node's box: the lower and upper bounds (lower() and upper()) of its
/// components, 0..n-1. A component keeps the root's proper and empty flags
/// (bisecting changes bounds only), so node_table::component() gives it back
/// exactly as bisect makes it.
struct node_box {
    double lo[2] = {0, 0}, hi[2] = {0, 0};
};

/// A node: what walks read, and its box.
struct node_ref {
    const tree_node* node;
    const node_box* box;
};

/// Up to four descendants of a node built outside the table.
struct node_quad {
    tree_node node[4];
    node_box box[4];
};

/// Two children built outside the table (when it is full).
struct node_pair {
    tree_node node[2];
    node_box box[2];
};

class node_table {
public:
    /// The tree of `domain` (1 or 2 components) for the run's expression table
    /// ({f, df/dx} or the six entries of two dimensions). At most max_nodes
    /// nodes are kept.
    /// At most `threads` threads (worker_pool slots 0 .. threads - 1) use it.
    node_table(const std::vector<expression>& table, const box& domain, std::size_t max_nodes,
               unsigned threads = 1);
    ~node_table();
    node_table(const node_table&) = delete;
    node_table& operator=(const node_table&) = delete;

    int dimension() const { return n_; }
    /// The widest component of a node's box (the lowest index on ties), as
    /// widest_component() finds it.
    int widest_of(const node_box& b) const {
        int widest = 0;
        for (int i = 1; i < n_; ++i)
            if (b.hi[i] - b.lo[i] > b.hi[widest] - b.lo[widest]) widest = i;
        return widest;
    }
    /// max_width of a node's box (the width of its widest component).
    double width_of(const node_box& b) const {
        const int i = widest_of(b);
        return b.hi[i] - b.lo[i];
    }
    /// Component i (0-based) of a node's box into x, as bisect makes it.
    /// (Assigned field by field: interval's copy constructor would make a
    /// proper component of equal bounds a point.)
    void component(const node_box& b, int i, interval& x) const {
        x = root_x_[i];
        x.lo = b.lo[i];
        if (x.proper) x.hi = b.hi[i];
    }
    node_ref root() const { return {&root_, &root_box_}; }

    /// The lower child of n; the upper child is the next node and the next box
    /// in memory. Created on first call; when the table is full they are built
    /// in `spare` (which must outlive their use) instead.
    node_ref children(node_ref n, std::deque<node_pair>& spare);
    /// Reserves 2 * count consecutive slots, the first at a multiple of 16, for
    /// copies of the children of `count` nodes: the index of the first, or 0
    /// when the table cannot hold them.
    std::uint32_t reserve_children(std::size_t count) {
        std::lock_guard lock(mutex_);
        return static_cast<std::uint32_t>(reserve_pairs(count, 16));
    }
    /// Computes the children of `parent` into the two reserved slots at
    /// `index`. A parent whose children were not stored yet gets these as its
    /// children; otherwise the copies hold the same values. Threads may fill
    /// different slots at once.
    void fill_children(node_ref parent, std::uint32_t index) { fill_pair(parent, index); }
    /// Computes the grandchildren of `parent` into four reserved slots at
    /// `index` (the lower child's two children first). The children are
    /// computed on the way and not kept, except a copy of one that is the
    /// guard of a grandchild. True when an image faulted on the way.
    bool fill_grandchildren(node_ref parent, std::uint32_t index) {
        const node_ref out = at(index);
        return fill_descendants(parent, 2, const_cast<tree_node*>(out.node), const_cast<node_box*>(out.box));
    }
    /// Computes the descendants of `parent` `generations` (1 or 2) levels
    /// down into nodes[0 .. 2^generations) and boxes, lowest position first,
    /// without making them its children; children met on the way are kept
    /// only as guards. True when an image faulted on the way.
    bool fill_descendants(node_ref parent, int generations, tree_node* nodes, node_box* boxes);
    /// The smallest and the largest width of the descendants of `parent`
    /// `generations` (1 or 2) levels down (widths only, no image evaluated).
    void descendant_widths(node_ref parent, int generations, double& smallest, double& largest) const;
    /// The node at a table index that reserve_children returned (plus an offset
    /// below twice its count).
    node_ref at(std::uint32_t index) const {
        chunk& c = *chunks_[index >> chunk_bits];
        const std::size_t i = index & (chunk_size - 1);
        return {&c.nodes[i], &c.boxes[i]};
    }

    /// Nodes that walks created at depth d (0 beyond the deepest depth counted).
    std::size_t held_at(int d) const {
        return d >= 0 && d < max_depth ? held_at_[d].load(std::memory_order_relaxed) : 0;
    }
    /// Depths counted by held_at; deeper nodes are kept but not counted.
    static constexpr int max_depth = 64;

private:
    /// Stores the pair; {nullptr, nullptr} when full. Returns the pair already
    /// stored by another thread, if any.
    node_ref publish(node_ref n, const node_pair& pair);
    void fill_child(node_ref parent, bool upper, tree_node& child, node_box& box) const;
    /// The halves of a box as bisect() makes them (no image).
    void halves(const node_box& parent, bool upper, node_box& b) const;
    void evaluate_image(tree_node& node, const node_box& box) const;

    const std::vector<expression>& table_;
    /// The images are evaluated as one program, on each thread's own state.
    enclosure_program program_;
    struct alignas(64) own_state {
        explicit own_state(const enclosure_program& program) : state(program) {}
        enclosure_state state;
    };
    mutable std::vector<std::unique_ptr<own_state>> states_;  ///< by worker slot, made on first use
    int n_;
    std::size_t max_nodes_;
    tree_node root_;
    node_box root_box_;
    interval root_x_[2];  ///< the domain's components, whose flags every node keeps

    static constexpr unsigned chunk_bits = 12;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;
    static constexpr std::size_t max_chunks = (std::size_t{1} << 32) >> chunk_bits;
    /// Raw storage: a node is constructed in place when its pair is stored,
    /// so that no page is written twice.
    struct chunk {
        tree_node nodes[chunk_size];
        node_box boxes[chunk_size];
    };
    struct chunk_free {
        void operator()(chunk* c) const { ::operator delete(static_cast<void*>(c)); }
    };
    /// Reserves `pairs` pairs of slots, the first at a multiple of `align`;
    /// the index of the first, or 0 when full. \pre mutex_ held.
    std::size_t reserve_pairs(std::size_t pairs, std::size_t align = 2);
    /// Computes the children of `parent` into the slots at `index` and installs
    /// them as its children unless it has some already.
    void fill_pair(node_ref parent, std::uint32_t index);
    mutable std::mutex mutex_;
    /// Children computed on the way to grandchildren and kept as guards (under mutex_).
    std::deque<tree_node> kept_guards_;
    /// max_chunks slots, left uninitialised (untouched memory) beyond the
    /// chunks made so far, which `owned_` holds.
    std::unique_ptr<chunk*[]> chunks_;
    std::vector<std::unique_ptr<chunk, chunk_free>> owned_;
    std::atomic<std::size_t> held_at_[max_depth] = {};
    std::size_t used_ = 2;  ///< next free index; pairs sit at even indices, 0 and 1 unused
};

}  // namespace quorvane::detail

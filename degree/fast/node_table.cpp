#include "degree/fast/node_table.h"

#include <cfenv>

#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"
#include "threads/worker_pool.h"

namespace quorvane::detail {

static_assert(((FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID) & ~0xFF) == 0, "fault flags fit in a byte");

node_table::node_table(const std::vector<expression>& table, const box& domain, std::size_t max_nodes,
                       unsigned threads)
    : table_(table), program_(table), n_(domain.size()), max_nodes_(max_nodes), chunks_(new chunk*[max_chunks]) {
    states_.resize(threads < 1 ? 1 : threads);
    held_at_[0].store(1, std::memory_order_relaxed);
    for (int i = 1; i <= n_; ++i) {
        root_x_[i - 1] = domain[i];
        root_box_.lo[i - 1] = lower(domain[i]);
        root_box_.hi[i - 1] = upper(domain[i]);
    }
    evaluate_image(root_, root_box_);
}

node_table::~node_table() = default;

// The image as the degree tests evaluate it: f (and f2) over the node's box,
// the second component only when the first raised nothing, as the check after
// the first evaluation would have ended the test. The flags kept are those the
// evaluation raised by itself; the caller's are left as they were.
void node_table::evaluate_image(tree_node& node, const node_box& box) const {
    const int callers = raised_fp_faults();
    if (callers != 0) clear_fp_faults();
    static const interval point_zero(0.0, 0.0);
    interval x, y;
    component(box, 0, x);
    if (n_ == 2)
        component(box, 1, y);
    else
        y = point_zero;
    interval f[2];
    const unsigned slot = worker_pool::slot();
    enclosure_state* on = nullptr;
    if (slot < states_.size() && program_.usable()) {
        // Made by the thread that uses it, on its own cache lines: a state
        // next to memory another thread writes would slow every evaluation.
        std::unique_ptr<own_state>& mine = states_[slot];
        if (!mine) mine = std::make_unique<own_state>(program_);
        on = &mine->state;
    }
    if (on) on->start(x, y);
    f[0] = on ? on->value(0) : enclose(table_[0], x, y);
    fp_barrier(f[0]);
    int flags = raised_fp_faults();
    if (flags == 0 && n_ == 2) {
        f[1] = on ? on->value(1) : enclose(table_[1], x, y);
        fp_barrier(f[1]);
        flags = raised_fp_faults();
    }
    node.fault = static_cast<std::uint8_t>(flags);
    node.image_empty = 0;
    for (int i = 0; i < n_; ++i) {
        node.image_lo[i] = lower(f[i]);
        node.image_hi[i] = upper(f[i]);
        if (f[i].empty) node.image_empty = 1;
    }
    if (flags != 0) clear_fp_faults();
    raise_fp_faults(callers);
}

// The halves that bisect() makes of the parent's box: cut at the midpoint of
// its widest component (the lowest index on ties); a point component keeps
// its upper bound in the lower half.
void node_table::halves(const node_box& parent, bool upper, node_box& b) const {
    const int widest = widest_of(parent);
    interval cut;
    component(parent, widest, cut);
    const double m = midpoint(cut);
    b = parent;
    if (upper)
        b.lo[widest] = m;
    else if (root_x_[widest].proper)
        b.hi[widest] = m;
}

void node_table::fill_child(node_ref parent, bool upper, tree_node& child, node_box& b) const {
    halves(*parent.box, upper, b);
    evaluate_image(child, b);
    const tree_node& p = *parent.node;
    bool within = p.fault == 0 && child.fault == 0;
    if (within && !child.image_empty) {
        if (p.image_empty) within = false;
        for (int i = 0; within && i < n_; ++i)
            within = child.image_lo[i] >= p.image_lo[i] && child.image_hi[i] <= p.image_hi[i];
    }
    child.guard = within ? p.guard : &p;
    child.depth = static_cast<std::uint8_t>(p.depth < 255 ? p.depth + 1 : 255);
}

namespace {
void copy_node(tree_node& d, const tree_node& s) {
    for (int i = 0; i < 2; ++i) {
        d.image_lo[i] = s.image_lo[i];
        d.image_hi[i] = s.image_hi[i];
    }
    d.guard = s.guard;
    d.depth = s.depth;
    d.fault = s.fault;
    d.image_empty = s.image_empty;
}
}  // namespace

std::size_t node_table::reserve_pairs(std::size_t pairs, std::size_t align) {
    const std::size_t index = (used_ + align - 1) / align * align;
    if (index + 2 * pairs > max_nodes_ + 1 || ((index + 2 * pairs) >> chunk_bits) >= max_chunks) return 0;
    used_ = index + 2 * pairs;
    while (((used_ - 1) >> chunk_bits) >= owned_.size()) {
        owned_.emplace_back(static_cast<chunk*>(::operator new(sizeof(chunk))));
        chunks_[owned_.size() - 1] = owned_.back().get();
    }
    return index;
}

node_ref node_table::publish(node_ref n, const node_pair& pair) {
    std::lock_guard lock(mutex_);
    // Acquire: a level being built installs children without this lock.
    const std::uint32_t now = n.node->children.load(std::memory_order_acquire);
    if (now != 0) return at(now);
    const std::size_t index = reserve_pairs(1);
    if (index == 0) return {nullptr, nullptr};
    const node_ref out = at(static_cast<std::uint32_t>(index));
    tree_node* nodes = const_cast<tree_node*>(out.node);
    node_box* boxes = const_cast<node_box*>(out.box);
    for (int k = 0; k < 2; ++k) {
        ::new (&nodes[k]) tree_node;
        copy_node(nodes[k], pair.node[k]);
        ::new (&boxes[k]) node_box(pair.box[k]);
    }
    // A level being built may have installed the same children meanwhile:
    // those stay, and these slots go unused.
    std::uint32_t expected = 0;
    if (!n.node->children.compare_exchange_strong(expected, static_cast<std::uint32_t>(index),
                                                  std::memory_order_acq_rel, std::memory_order_acquire))
        return at(expected);
    const int depth = pair.node[0].depth;
    if (depth < max_depth) held_at_[depth].fetch_add(2, std::memory_order_relaxed);
    return out;
}

void node_table::fill_pair(node_ref parent, std::uint32_t index) {
    const node_ref fresh = at(index);
    tree_node* nodes = const_cast<tree_node*>(fresh.node);
    node_box* boxes = const_cast<node_box*>(fresh.box);
    for (int k = 0; k < 2; ++k) {
        ::new (&nodes[k]) tree_node;
        ::new (&boxes[k]) node_box;
        fill_child(parent, k == 1, nodes[k], boxes[k]);
    }
    // Made visible to the walks only when the parent has no children yet. The
    // count of nodes held at their depth is left alone: it decides when to
    // build a level, and this one is being built (a shared count would be
    // written by every thread for every pair).
    std::uint32_t expected = 0;
    if (parent.node->children.load(std::memory_order_relaxed) == 0)
        parent.node->children.compare_exchange_strong(expected, index, std::memory_order_acq_rel);
}

bool node_table::fill_descendants(node_ref parent, int generations, tree_node* nodes, node_box* boxes) {
    bool faulted = false;
    if (generations == 1) {
        for (int c = 0; c < 2; ++c) {
            ::new (&nodes[c]) tree_node;
            ::new (&boxes[c]) node_box;
            fill_child(parent, c == 1, nodes[c], boxes[c]);
            if (nodes[c].fault != 0) faulted = true;
        }
        return faulted;
    }
    tree_node middle[2];
    node_box middle_box[2];
    for (int c = 0; c < 2; ++c) {
        fill_child(parent, c == 1, middle[c], middle_box[c]);
        if (middle[c].fault != 0) faulted = true;
    }
    for (int c = 0; c < 2; ++c) {
        const node_ref m{&middle[c], &middle_box[c]};
        const tree_node* kept = nullptr;
        for (int g = 0; g < 2; ++g) {
            tree_node& node = nodes[2 * c + g];
            node_box& box = boxes[2 * c + g];
            ::new (&node) tree_node;
            ::new (&box) node_box;
            fill_child(m, g == 1, node, box);
            if (node.fault != 0) faulted = true;
            if (node.guard == &middle[c]) {
                if (!kept) {
                    std::lock_guard lock(mutex_);
                    copy_node(kept_guards_.emplace_back(), middle[c]);
                    kept = &kept_guards_.back();
                }
                node.guard = kept;
            }
        }
    }
    return faulted;
}

void node_table::descendant_widths(node_ref parent, int generations, double& smallest, double& largest) const {
    node_box middle, b;
    for (int c = 0; c < (1 << generations); ++c) {
        if (generations == 1) {
            halves(*parent.box, c == 1, b);
        } else {
            halves(*parent.box, c >= 2, middle);
            halves(middle, c % 2 == 1, b);
        }
        const double w = width_of(b);
        if (c == 0 || w < smallest) smallest = w;
        if (c == 0 || w > largest) largest = w;
    }
}

node_ref node_table::children(node_ref n, std::deque<node_pair>& spare) {
    const std::uint32_t known = n.node->children.load(std::memory_order_acquire);
    if (known != 0) return at(known);

    // Computed outside the lock; a thread that loses the race to publish them
    // has computed the same values.
    node_pair pair;
    fill_child(n, false, pair.node[0], pair.box[0]);
    fill_child(n, true, pair.node[1], pair.box[1]);
    const node_ref stored = publish(n, pair);
    if (stored.node) return stored;

    node_pair& kept = spare.emplace_back();
    for (int k = 0; k < 2; ++k) {
        copy_node(kept.node[k], pair.node[k]);
        kept.box[k] = pair.box[k];
    }
    return {kept.node, kept.box};
}

}  // namespace quorvane::detail

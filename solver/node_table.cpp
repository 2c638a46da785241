#include "solver/node_table.h"

#include <cfenv>

#include "expression/evaluate.h"
#include "interval/fp_guard.h"
#include "solver/parallel.h"

namespace quorvane::detail {

static_assert(((FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID) & ~0xFF) == 0, "fault flags fit in a byte");

node_table::node_table(const std::vector<expression>& table, const box& domain, std::size_t max_nodes)
    : table_(table), n_(domain.size()), max_nodes_(max_nodes), root_(std::make_unique<tree_node>()) {
    for (int i = 1; i <= n_; ++i) root_->x[i - 1] = domain[i];
    root_->width = max_width(domain);
    evaluate_image(*root_);
    chunks_ = std::make_unique<std::unique_ptr<tree_node[]>[]>(max_chunks);
}

node_table::~node_table() = default;

tree_node* node_table::slot(std::uint32_t index) const {
    return &chunks_[index >> chunk_bits][index & (chunk_size - 1)];
}

std::size_t node_table::size() const {
    std::lock_guard lock(mutex_);
    return used_ - 1;
}

// The image as the degree tests evaluate it: f (and f2) over the node's box,
// the second component only when the first raised nothing, as the check after
// the first evaluation would have ended the test. Flags are those raised by
// the evaluation alone; the caller's are kept.
void node_table::evaluate_image(tree_node& node) const {
    const int callers = raised_fault_flags();
    clear_fp_faults();
    static const interval point_zero(0.0, 0.0);
    const interval& y = n_ == 2 ? node.x[1] : point_zero;
    interval f[2];
    f[0] = enclose(table_[0], node.x[0], y);
    fp_barrier(f[0]);
    int flags = raised_fault_flags();
    if (flags == 0 && n_ == 2) {
        f[1] = enclose(table_[1], node.x[0], node.x[1]);
        fp_barrier(f[1]);
        flags = raised_fault_flags();
    }
    node.fault = static_cast<std::uint8_t>(flags);
    node.image_empty = 0;
    for (int i = 0; i < n_; ++i) {
        node.image_lo[i] = lower(f[i]);
        node.image_hi[i] = upper(f[i]);
        if (f[i].empty) node.image_empty = 1;
    }
    clear_fp_faults();
    raise_fault_flags(callers);
}

// The halves that bisect() makes of the parent's box (the midpoint of its
// widest component; a point component is left as it is).
void node_table::fill_child(const tree_node& parent, bool upper, tree_node& child) const {
    int widest = 1;
    for (int i = 2; i <= n_; ++i)
        if (quorvane::width(parent.x[i - 1]) > quorvane::width(parent.x[widest - 1])) widest = i;
    const double m = midpoint(parent.x[widest - 1]);
    for (int i = 0; i < n_; ++i) child.x[i] = parent.x[i];
    interval& cut = child.x[widest - 1];
    if (upper)
        cut.lo = m;
    else if (cut.proper)
        cut.hi = m;
    double w = quorvane::width(child.x[0]);
    for (int i = 1; i < n_; ++i)
        if (quorvane::width(child.x[i]) > w) w = quorvane::width(child.x[i]);
    child.width = w;
    evaluate_image(child);
}

namespace {
void copy_fields(tree_node& d, const tree_node& s) {
    for (int i = 0; i < 2; ++i) {
        d.x[i] = s.x[i];
        d.image_lo[i] = s.image_lo[i];
        d.image_hi[i] = s.image_hi[i];
    }
    d.width = s.width;
    d.fault = s.fault;
    d.image_empty = s.image_empty;
}
}  // namespace

const tree_node* node_table::children(const tree_node& n, std::deque<node_pair>& spare) {
    const std::uint32_t known = n.children.load(std::memory_order_acquire);
    if (known != 0) return slot(known);

    // Computed outside the lock; a thread that loses the race to publish them
    // has computed the same values.
    node_pair pair;
    fill_child(n, false, pair.node[0]);
    fill_child(n, true, pair.node[1]);

    std::lock_guard lock(mutex_);
    const std::uint32_t now = n.children.load(std::memory_order_relaxed);
    if (now != 0) return slot(now);
    tree_node* out = nullptr;
    if (used_ + 2 > max_nodes_ + 1 || (used_ >> chunk_bits) >= max_chunks) {
        out = spare.emplace_back().node;
    } else {
        const std::size_t index = used_;
        std::unique_ptr<tree_node[]>& chunk = chunks_[index >> chunk_bits];
        if (!chunk) chunk = std::make_unique<tree_node[]>(chunk_size);
        used_ += 2;
        out = slot(static_cast<std::uint32_t>(index));
        copy_fields(out[0], pair.node[0]);
        copy_fields(out[1], pair.node[1]);
        n.children.store(static_cast<std::uint32_t>(index), std::memory_order_release);
        return out;
    }
    copy_fields(out[0], pair.node[0]);
    copy_fields(out[1], pair.node[1]);
    return out;
}

}  // namespace quorvane::detail

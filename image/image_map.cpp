#include "image/image_map.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "threads/worker_pool.h"

namespace quorvane {

namespace {

using image_detail::settled_cluster;

constexpr double infinity = std::numeric_limits<double>::infinity();

bool bounded(const rinterval& v) { return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi); }

// f over b, narrowed by the mean-value form f(m) + J(b) (b - m) where f is
// smooth on b, and f at the midpoint m of b.
void narrow_image(map_evaluator& f, const plain_box& b, int n, rinterval (&y)[2], rinterval (&fm)[2]) {
    const rinterval x[2] = {r_hull(b.lo[0], b.hi[0]), n == 2 ? r_hull(b.lo[1], b.hi[1]) : r_point(0.0)};
    const local_map l = f.around(x);
    for (int i = 0; i < 2; ++i) {
        y[i] = l.image[i];
        fm[i] = l.at_mid[i];
    }
    if (!l.smooth) return;
    const rinterval(&J)[4] = l.jacobian;
    const rinterval(&d)[2] = l.offset;
    for (int i = 0; i < n; ++i) {
        const rinterval form = n == 1 ? fm[0] + J[0] * d[0] : fm[i] + (J[2 * i] * d[0] + J[2 * i + 1] * d[1]);
        const rinterval both = r_intersect(y[i], form);
        if (!r_is_empty(both)) y[i] = both;
    }
}

// A box of values still to decide, with what is known of its preimages: the
// domain boxes where unresolved solutions may lie, and the clusters settled
// for a box of values holding it.
struct subtree {
    plain_box values;
    std::vector<image_detail::candidate> candidates;
    std::vector<settled_cluster> settled;
};

// One place in the walk's order: a decided piece, or a subtree to pave.
struct item {
    bool is_piece = false;
    image_piece piece;
    subtree rest;
};

class image_paver {
public:
    image_paver(int n, const plain_box& domain, const plain_box& region, const image_map_options& options)
        : n_(n), domain_(domain), options_(options) {
        const double span = widest_side(domain, n_);
        scale_ = span / std::max(widest_side(region, n_), std::numeric_limits<double>::min());
        narrowest_ = span * options.limits.narrowest;
        // The narrowest domain boxes a piece at the precision asks for (its
        // side is at least half the precision).
        const double finest = std::max(1.5 * scale_ * 0.5 * options.precision, narrowest_);
        cache_ = std::make_unique<image_detail::candidate_cache>(image_detail::candidate_nodes(domain, n, finest));
    }

    // Decides the box of values of `node`: a piece (its count, or unknown at
    // the precision), or else its two halves, lower first.
    std::vector<item> step(map_evaluator& f, subtree node) const {
        const value_box V = value_box_of(node.values, n_);
        const double side = widest_side(node.values, n_);
        // Domain boxes in proportion to the box of values: its preimage is
        // about that wide where f stretches as the region's side does the
        // domain's. (Finer boxes decided little more of the arm's map, at
        // twice the cost for half as wide.)
        const double w = std::max(1.5 * scale_ * side, narrowest_);
        std::vector<plain_box> hulls;
        bool overflow = false;
        // At the precision, clusters that a proof for the whole box cannot
        // decide are tried part by part.
        const bool at_precision = side <= options_.precision;
        constexpr int parts = 2;
        std::vector<item> out;
        // Where the solutions that are not settled yet can only lie where f
        // is a local diffeomorphism inside the domain, the count is the same
        // for all of V: one point decides it (see count_by_covering). Tried
        // on the candidates, then on what the clusters' proofs leave.
        const auto by_covering = [&]() -> bool {
            if (overflow || node.candidates.empty()) return false;
            const std::optional<int> count = image_detail::count_by_covering(
                f, domain_, V, node.candidates, node.settled, w, narrowest_, options_.limits.max_boxes, cache_.get());
            if (count) out.push_back(piece(node.values, *count));
            return count.has_value();
        };
        node.candidates = image_detail::refine_candidates(f, std::move(node.candidates), V, w,
                                                          options_.limits.max_boxes, overflow, cache_.get());
        if (by_covering()) return out;
        if (!overflow)
            node.candidates = image_detail::decide_kept(f, domain_, V, std::move(node.candidates), node.settled,
                                                        hulls, at_precision ? parts : 0);
        if (by_covering()) return out;
        const bool last = at_precision || overflow;
        if (node.candidates.empty() || last) {
            const int count = node.candidates.empty() ? static_cast<int>(node.settled.size()) : -1;
            out.push_back(piece(node.values, count));
            return out;
        }
        // Cut at the middle of the widest side.
        const plain_box& b = node.values;
        const int i = n_ == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
        const double m = b.lo[i] * 0.5 + b.hi[i] * 0.5;
        if (!(b.lo[i] < m && m < b.hi[i])) {
            out.push_back(piece(b, -1));
            return out;
        }
        item lower, upper;
        lower.rest = subtree{b, node.candidates, node.settled};
        upper.rest = subtree{b, std::move(node.candidates), std::move(node.settled)};
        lower.rest.values.hi[i] = m;
        upper.rest.values.lo[i] = m;
        out.push_back(std::move(lower));
        out.push_back(std::move(upper));
        return out;
    }

    // Paves the subtree depth-first, appending its pieces in order. False when
    // a stop was requested.
    bool pave(map_evaluator& f, subtree root, std::vector<image_piece>& out) {
        std::vector<subtree> stack;
        stack.push_back(std::move(root));
        while (!stack.empty()) {
            if (stopped()) return false;
            std::vector<item> next = step(f, std::move(stack.back()));
            stack.pop_back();
            for (auto it = next.rbegin(); it != next.rend(); ++it) {
                if (it->is_piece)
                    out.push_back(it->piece);
                else
                    stack.push_back(std::move(it->rest));
            }
        }
        return true;
    }

    bool stopped() {
        if (stop_.load(std::memory_order_relaxed)) return true;
        if (options_.stop_requested && options_.stop_requested()) {
            stop_.store(true, std::memory_order_relaxed);
            return true;
        }
        return false;
    }

private:
    static item piece(const plain_box& values, int count) {
        item it;
        it.is_piece = true;
        it.piece = {values, count};
        return it;
    }

    int n_;
    plain_box domain_;
    const image_map_options& options_;
    double scale_ = 1;
    double narrowest_ = 0;
    // The domain boxes' candidates, shared by the boxes of values and threads.
    std::unique_ptr<image_detail::candidate_cache> cache_;
    std::atomic<bool> stop_{false};
};

}  // namespace

image_hull hull_of_image(map_evaluator& f, const plain_box& domain) {
    const int n = f.dimension();
    const double tolerance = widest_side(domain, n) / 512;
    constexpr std::size_t max_boxes = 1'000'000;
    double found_lo[2] = {infinity, infinity}, found_hi[2] = {-infinity, -infinity};
    double outer_lo[2] = {infinity, infinity}, outer_hi[2] = {-infinity, -infinity};
    std::vector<plain_box> stack{domain};
    std::size_t seen = 0;
    bool truncated = false;
    while (!stack.empty()) {
        const plain_box b = stack.back();
        stack.pop_back();
        rinterval y[2], fm[2];
        narrow_image(f, b, n, y, fm);
        bool empty = false;
        for (int i = 0; i < n; ++i) empty = empty || r_is_empty(y[i]);
        if (empty) continue;  // f is defined nowhere on b
        bool at_midpoint = true;
        for (int i = 0; i < n; ++i) at_midpoint = at_midpoint && bounded(fm[i]);
        if (at_midpoint)
            for (int i = 0; i < n; ++i) {
                // f(m) lies in fm: f takes a value >= fm.lo and one <= fm.hi.
                found_lo[i] = std::min(found_lo[i], fm[i].hi);
                found_hi[i] = std::max(found_hi[i], fm[i].lo);
            }
        bool within = true;
        for (int i = 0; i < n; ++i) within = within && y[i].lo >= found_lo[i] && y[i].hi <= found_hi[i];
        if (within) continue;  // adds nothing beyond values f takes
        const int k = n == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
        const double m = b.lo[k] * 0.5 + b.hi[k] * 0.5;
        if (widest_side(b, n) > tolerance && b.lo[k] < m && m < b.hi[k] && ++seen < max_boxes) {
            plain_box lower = b, upper = b;
            lower.hi[k] = m;
            upper.lo[k] = m;
            stack.push_back(upper);
            stack.push_back(lower);
            continue;
        }
        truncated = truncated || seen >= max_boxes;
        for (int i = 0; i < n; ++i) {
            outer_lo[i] = std::min(outer_lo[i], y[i].lo);
            outer_hi[i] = std::max(outer_hi[i], y[i].hi);
        }
    }
    image_hull h;
    h.found = true;
    h.encloses = !truncated;
    for (int i = 0; i < n; ++i) {
        if (!(found_lo[i] <= found_hi[i])) {
            h.found = false;
            h.encloses = false;
            return h;
        }
        // What the kept boxes reach, with what f was found to take.
        double lo = std::min(outer_lo[i], found_lo[i]), hi = std::max(outer_hi[i], found_hi[i]);
        if (!std::isfinite(lo)) {
            lo = found_lo[i];
            h.encloses = false;
        }
        if (!std::isfinite(hi)) {
            hi = found_hi[i];
            h.encloses = false;
        }
        h.bounds.lo[i] = lo;
        h.bounds.hi[i] = hi;
    }
    return h;
}

plain_box image_region(const image_hull& h, int dimension) {
    plain_box r = h.bounds;
    for (int i = 0; i < dimension; ++i) {
        const double w = r.hi[i] - r.lo[i];
        const double margin = w > 0 ? 0.05 * w : 1.0;
        r.lo[i] -= margin;
        r.hi[i] += margin;
    }
    return r;
}

image_paving pave_image(const map_function& function, const plain_box& domain, const plain_box& region,
                        const image_map_options& options) {
    const int n = function.dimension();
    image_paving result;
    result.dimension = n;
    result.proved = function.proves();
    result.precision = options.precision;
    result.region = region;
    image_paver paver(n, domain, region, options);
    worker_pool pool(thread_count(options.threads));

    // The first levels breadth-first on this thread, each item replaced in
    // place by its halves, until there are subtrees enough to share out; the
    // order of the items is then the depth-first walk's, whatever the number
    // of threads, and so is the order of the pieces.
    std::vector<item> items(1);
    {
        map_evaluator f(function);
        items[0].rest = subtree{region, {image_detail::make_candidate(f, domain)}, {}};
        const std::size_t wanted = pool.threads() > 1 ? 32 * std::size_t{pool.threads()} : 1;
        for (std::size_t open = 1; open > 0 && open < wanted;) {
            std::vector<item> next;
            open = 0;
            for (item& it : items) {
                if (it.is_piece) {
                    next.push_back(std::move(it));
                    continue;
                }
                if (paver.stopped()) {
                    for (item& done : items)
                        if (done.is_piece) result.pieces.push_back(done.piece);
                    return result;
                }
                for (item& child : paver.step(f, std::move(it.rest))) {
                    open += child.is_piece ? 0 : 1;
                    next.push_back(std::move(child));
                }
            }
            items = std::move(next);
        }
    }
    std::vector<std::vector<image_piece>> parts(items.size());
    std::vector<char> finished(items.size(), 1);
    pool.for_each_index(items.size(), [&](std::size_t i) {
        if (items[i].is_piece) {
            parts[i].push_back(items[i].piece);
            return;
        }
        // One evaluator per call: each holds its own evaluation state.
        map_evaluator f(function);
        finished[i] = paver.pave(f, std::move(items[i].rest), parts[i]) ? 1 : 0;
    });
    result.complete = std::all_of(finished.begin(), finished.end(), [](char c) { return c != 0; });
    for (std::vector<image_piece>& part : parts) result.pieces.insert(result.pieces.end(), part.begin(), part.end());
    return result;
}

}  // namespace quorvane

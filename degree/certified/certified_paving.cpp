#include "degree/certified/certified_paving.h"

#include <bit>
#include <cmath>
#include <new>
#include <unordered_set>
#include <utility>

namespace quorvane {

// ---- The cache --------------------------------------------------------------------

certified_cache::certified_cache(int max_depth)
    : store_(std::make_unique<store>((std::uint64_t{1} << (max_depth + 1)) - 1)) {}
certified_cache::certified_cache(const box& domain, double narrowest) {
    // The inner paving cuts a node while it is wider than the width asked
    // for, at its widest component's midpoint: count the cuts to below it.
    double w[2] = {width(domain[1]), domain.size() > 1 ? width(domain[2]) : 0.0};
    int depth = 0;
    while (depth < 29 && std::fmax(w[0], w[1]) > narrowest) {
        (w[1] > w[0] ? w[1] : w[0]) *= 0.5;
        ++depth;
    }
    store_ = std::make_unique<store>((std::uint64_t{1} << (depth + 2)) - 1);
}
certified_cache::~certified_cache() = default;
certified_cache::certified_cache(certified_cache&&) noexcept = default;
certified_cache& certified_cache::operator=(certified_cache&&) noexcept = default;

namespace detail {

namespace {

constexpr std::uint64_t no_node = ~std::uint64_t{0};
constexpr std::uint64_t deepest = no_node >> 2;

// Cuts the box of node c at the midpoint of its widest component (the lowest
// on ties) into lower and upper, numbered as c's children in the cache's tree;
// false when the box is too narrow to cut in doubles.
template <class Node>
bool cut_node(const Node& c, int n, Node& lower, Node& upper) {
    lower = c;
    upper = c;
    if (!certificate_cut(c.b, n, lower.b, upper.b)) return false;
    lower.k = c.k >= deepest ? no_node : 2 * c.k + 1;
    upper.k = c.k >= deepest ? no_node : 2 * c.k + 2;
    return true;
}

rigorous_pair cached_image(const certified_table& t, const exact_box& b, std::uint64_t k, certified_cache* cache) {
    if (!cache) return image_of(t, b);

    rigorous_pair scratch;
    return cache->images().images.get(k, scratch, [&] { return image_of(t, b); });
}

const node_forms& cached_forms(const certified_table& t, const exact_box& b, std::uint64_t k, certified_cache* cache,
                               node_forms& scratch) {
    if (!cache) return scratch = forms_of(t, b);
    return cache->images().forms.get(k, scratch, [&] { return forms_of(t, b); });
}

bool bounded(const rinterval& v) { return v.defined && !r_is_empty(v) && std::isfinite(v.lo) && std::isfinite(v.hi); }

band band_of(const rinterval& v) {
    band b;
    mid_rad(v, b.center, b.radius);
    b.radius += 0x1p-40 * (std::fabs(b.center) + b.radius) + 0x1p-1000;
    return b;
}

// An image component that is unbounded (a pole, a division by an interval
// holding 0) meets every y; its split enclosure may still miss y, when y lies
// between the two sides: then the box holds no solution either.
bool misses_apart(const certified_table& t, const exact_box& b, const rigorous_pair& image, const rigorous_pair& y) {
    const int n = t.dimension;
    for (int i = 0; i < n; ++i) {
        const rinterval& v = image.v[i];
        if (std::isfinite(v.lo) && std::isfinite(v.hi)) continue;
        const rinterval by = n == 2 ? component(b, 1) : r_point(0.0);
        const rsplit s = enclose_split(t.entries[static_cast<std::size_t>(i)], component(b, 0), by);
        if (!s_meets(s, y.v[i])) return true;
    }
    return false;
}

}  // namespace

namespace {

// The thread's state for the program it last evaluated; holding the program
// keeps its address from being reused by another one meanwhile. Null when the
// table has no usable program.
rigorous_state* state_for(const certified_table& t) {
    if (!t.program || !t.program->usable()) return nullptr;
    struct thread_state {
        std::shared_ptr<const rigorous_program> program;
        std::unique_ptr<rigorous_state> state;
    };
    thread_local thread_state mine;
    if (mine.program != t.program) {
        mine.state.reset();
        mine.program = t.program;
        mine.state = std::make_unique<rigorous_state>(*t.program);
    }
    return mine.state.get();
}

}  // namespace

rinterval evaluate(const certified_table& t, std::size_t entry, const rinterval& x, const rinterval& y) {
    rigorous_state* state = state_for(t);
    if (!state) return enclose_rigorous(t.entries[entry], x, y);
    return state->value(entry, x, y);
}

void evaluate(const certified_table& t, std::size_t first, std::size_t count, const rinterval& x, const rinterval& y,
              rinterval* out) {
    rigorous_state* state = state_for(t);
    if (!state) {
        for (std::size_t i = 0; i < count; ++i) out[i] = enclose_rigorous(t.entries[first + i], x, y);
        return;
    }
    state->values(first, count, x, y, out);
}

node_forms forms_of(const certified_table& t, const exact_box& b) {
    node_forms f;
    f.known = true;
    const int n = t.dimension;
    const rinterval x[2] = {component(b, 0), n == 2 ? component(b, 1) : r_point(0.0)};
    const rinterval m[2] = {r_point(r_mid(x[0])), r_point(n == 2 ? r_mid(x[1]) : 0.0)};
    for (int i = 0; i < n; ++i) {
        const rinterval d = x[i] - m[i];  // outward: its magnitude bounds |x_i - m_i|
        f.f.r[i] = std::fmax(-d.lo, d.hi);
    }
    f.smooth = true;
    rinterval at_mid[2], jacobian[4];
    evaluate(t, 0, static_cast<std::size_t>(n), m[0], m[1], at_mid);
    evaluate(t, static_cast<std::size_t>(n), static_cast<std::size_t>(n * n), x[0], x[1], jacobian);
    for (int i = 0; i < n; ++i) {
        f.smooth = f.smooth && bounded(at_mid[i]);
        mid_rad(at_mid[i], f.f.fc[i], f.f.fr[i]);
    }
    for (int i = 0; i < n * n; ++i) {
        f.smooth = f.smooth && bounded(jacobian[i]);
        mid_rad(jacobian[i], f.f.jc[i], f.f.jr[i]);
    }
    if (!f.smooth) return f;
    if (n == 1) {
        f.axis[0] = band_along(f.f, 1, 0, 1);
        return f;
    }
    for (int k = 0; k < 2; ++k) {
        double c0, c1;
        normal_of(f, k, c0, c1);
        f.axis[k] = band_along(f.f, k == 0, k == 1, 2);
        f.across[k] = band_along(f.f, c0, c1, 2);
    }
    return f;
}

value_bands bands_of(const rigorous_pair& y, const piece_forms* piece, int n) {
    value_bands b;
    for (int i = 0; i < n; ++i) b.y[i] = band_of(y.v[i]);
    if (piece && n == 2)
        for (int k = 0; k < piece->rows; ++k) b.along[k] = band_of(piece->along[k]);
    return b;
}

bool separated(const node_forms& fb, const value_bands& values, const piece_forms* piece, int n) {
    if (!fb.smooth) return false;
    if (n == 1) return apart(fb.axis[0], values.y[0]);
    for (int i = 0; i < 2; ++i)
        if (apart(fb.axis[i], values.y[i])) return true;
    if (!piece) return false;
    // Along the normals of the sides of f(X0)...
    for (int k = 0; k < piece->rows; ++k)
        if (apart(band_along(fb.f, piece->c[k][0], piece->c[k][1], 2), values.along[k])) return true;
    // ... and of f(B).
    if (!piece->centred) return false;
    for (int k = 0; k < 2; ++k) {
        double c0, c1;
        normal_of(fb, k, c0, c1);
        if (apart(fb.across[k], band_along(piece->f0, c0, c1, 2))) return true;
    }
    return false;
}

std::vector<kept_box> inner_paving(const certified_table& t, const exact_box& domain, const rigorous_pair& y,
                                   double w, certified_cache* cache, const piece_forms* piece,
                                   claim_recorder* recorder) {
    return inner_paving(t, std::vector<kept_box>{{domain, true, 0}}, y, w, cache, piece, recorder);
}

std::vector<kept_box> inner_paving(const certified_table& t, const std::vector<kept_box>& starts,
                                   const rigorous_pair& y, double w, certified_cache* cache,
                                   const piece_forms* piece, claim_recorder* recorder) {
    const int n = t.dimension;
    struct node {
        exact_box b;
        std::uint64_t k;
    };
    std::vector<kept_box> kept;
    kept.reserve(2 * starts.size() + 8);
    // The walk's stack, kept by the thread from one walk to the next (walks
    // do not nest).
    thread_local std::vector<node> stack;
    stack.clear();
    // In reverse, so that the walk takes the starts in their order.
    for (auto s = starts.rbegin(); s != starts.rend(); ++s) stack.push_back({s->b, s->node});
    node_forms scratch;  // made once: it is large, and rarely needed
    const value_bands values = bands_of(y, piece, n);
    while (!stack.empty()) {
        const node c = stack.back();
        stack.pop_back();
        const rigorous_pair image = cached_image(t, c.b, c.k, cache);
        const bool dropped =
            misses(image, y, n) || misses_apart(t, c.b, image, y) ||
            ((piece || n == 1) && defined(image, n) && separated(cached_forms(t, c.b, c.k, cache, scratch), values, piece, n));
        if (dropped) {
            if (recorder) recorder->excluded(c.b);
            continue;
        }
        if (max_width(c.b, n) > w) {
            node lower, upper;
            if (cut_node(c, n, lower, upper)) {
                stack.push_back(lower);
                stack.push_back(upper);
                continue;
            }
            // Too narrow to cut in doubles: kept whole, which is still sound.
        }
        kept.push_back({c.b, defined(image, n), c.k});
        if (recorder) recorder->kept(c.b);
    }
    return kept;
}

bool refined_hull(const certified_table& t, const std::vector<kept_box>& boxes, const rigorous_pair& y,
                  const piece_forms* piece, int levels, certified_cache* cache, exact_box& hull) {
    const int n = t.dimension;
    struct node {
        exact_box b;
        std::uint64_t k;
        int level;
    };
    bool any = false;
    std::vector<node> stack;
    node_forms scratch;
    const value_bands values = bands_of(y, piece, n);
    for (const kept_box& kb : boxes) {
        stack.push_back({kb.b, kb.node, 0});
        while (!stack.empty()) {
            const node c = stack.back();
            stack.pop_back();
            const rigorous_pair image = cached_image(t, c.b, c.k, cache);
            if (misses(image, y, n) || misses_apart(t, c.b, image, y)) continue;
            if (defined(image, n)) {
                if (separated(cached_forms(t, c.b, c.k, cache, scratch), values, piece, n)) continue;
            }
            if (c.level < levels) {
                node lower, upper;
                if (cut_node(c, n, lower, upper)) {
                    lower.level = upper.level = c.level + 1;
                    stack.push_back(lower);
                    stack.push_back(upper);
                    continue;
                }
            }
            hull = any ? detail::hull(hull, c.b, n) : c.b;
            any = true;
        }
    }
    return any;
}

std::vector<cluster> disjoint_clusters(std::vector<kept_box> boxes, int n) {
    // Clusters as chains of box indices (first, last, next) while they merge,
    // so that a merge appends in constant time; the members are copied out
    // once at the end, in the order of their chains.
    struct chain {
        exact_box hull;
        std::size_t first, last, size;
    };
    constexpr std::size_t end = ~std::size_t{0};
    std::vector<std::size_t> next(boxes.size(), end);
    std::vector<chain> clusters;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Absorb every cluster that the growing hull meets; the clusters stay
        // pairwise disjoint, so when none meets it any more it can join them.
        chain c{boxes[i].b, i, i, 1};
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t j = 0; j < clusters.size();) {
                if (meets(clusters[j].hull, c.hull, n)) {
                    c.hull = hull(c.hull, clusters[j].hull, n);
                    next[c.last] = clusters[j].first;
                    c.last = clusters[j].last;
                    c.size += clusters[j].size;
                    clusters[j] = clusters.back();
                    clusters.pop_back();
                    grew = true;
                } else {
                    ++j;
                }
            }
        }
        clusters.push_back(c);
    }
    std::vector<cluster> out(clusters.size());
    for (std::size_t j = 0; j < clusters.size(); ++j) {
        out[j].hull = clusters[j].hull;
        out[j].members.reserve(clusters[j].size);
        for (std::size_t k = clusters[j].first; k != end; k = next[k]) out[j].members.push_back(std::move(boxes[k]));
    }
    return out;
}

piece_clusters clusters_of(const certified_table& t, const exact_box& domain, const certified_notes* from,
                           const rigorous_pair& y, const piece_forms* piece, double w, certified_cache* cache,
                           claim_recorder* recorder, const std::function<bool(const exact_box&)>& as_it_is) {
    const int n = t.dimension;
    piece_clusters c;
    const auto add = [&c](std::vector<cluster>&& found) {
        for (cluster& k : found) {
            c.hulls.push_back(k.hull);
            c.members.push_back(std::move(k.members));
            c.proved.push_back(0);
            c.proofs.emplace_back();
        }
    };
    if (!from) {
        add(disjoint_clusters(inner_paving(t, domain, y, w, cache, piece, recorder), n));
        return c;
    }
    // A region's members hold every solution that lies in it for the values
    // of the piece that handed it down, which include this piece's: what the
    // walk keeps below them holds those of this piece. Regions' hulls are
    // disjoint, so clusters merged within each stay disjoint from the rest.
    for (const region& r : from->regions) {
        if (r.proved) {
            c.hulls.push_back(r.hull);
            c.members.emplace_back();
            c.proved.push_back(1);
            c.proofs.push_back(r.proofs);
            continue;
        }
        if (as_it_is && as_it_is(r.hull)) {
            c.hulls.push_back(r.hull);
            c.members.push_back(r.members);
            c.proved.push_back(0);
            c.proofs.emplace_back();
            continue;
        }
        add(disjoint_clusters(inner_paving(t, r.members, y, w, cache, piece, recorder), n));
    }
    if (recorder && from->exclusion) {
        // The certificate's tree refines every kept leaf of the parent's: the
        // leaves of proved regions, and those of clusters found to hold no
        // solution, stay kept leaves as they are.
        std::unordered_set<certificate_box_key, certificate_box_hash> walked;
        for (const region& r : from->regions)
            if (!r.proved)
                for (const kept_box& m : r.members) walked.insert(key_of(m.b));
        for (const exact_box& leaf : from->exclusion->kept)
            if (!walked.count(key_of(leaf))) recorder->kept(leaf);
    }
    return c;
}

std::shared_ptr<const certified_notes> notes_of(const certified_table& t, const exact_box& domain,
                                                const exact_box& piece, const rigorous_pair& y,
                                                const piece_clusters& c, const std::vector<char>& status,
                                                const std::vector<std::vector<cluster_proof>>& proofs,
                                                std::shared_ptr<const exclusion_record> exclusion) {
    auto h = std::make_shared<certified_notes>();
    h->table = &t;
    h->domain = domain;
    h->piece = piece;
    h->y = y;
    h->exclusion = std::move(exclusion);
    for (std::size_t i = 0; i < c.hulls.size(); ++i) {
        // A cluster without solutions for the piece's values has none for
        // its parts': it is left out.
        if (status[i] == 0) continue;
        region r;
        r.hull = c.hulls[i];
        r.proved = status[i] == 1;
        if (!r.proved) r.members = c.members[i];
        if (r.proved && i < proofs.size()) {
            r.proofs = proofs[i];
            // Made for this piece's values; its parts' are among them.
            for (cluster_proof& p : r.proofs)
                if (p.whole_piece) {
                    p.whole_piece = false;
                    p.part = piece;
                }
        }
        h->regions.push_back(std::move(r));
    }
    return h;
}

}  // namespace detail

}  // namespace quorvane

/*
 * Turns the boxes reported while one piece is tested into text records that can be replayed. A
 * recorder is started for a piece, collects excluded and kept leaves plus clusters, and on finish
 * replays the bisection from the domain, or from the kept boxes of a base exclusion, to check the
 * leaves and encode them as a string. The log then writes claims and the exclusions they build on
 * as one JSON object per line. Recording and replay must split boxes by the same rule, because
 * leaves are matched by their exact bounds.
 */
#include "degree/certified/certificate.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quorvane {

// Halves b across its longer side; a tie goes to axis 0, so a square is cut in x and a box 1 wide
// and 2 high in y. Returns false, leaving both outputs untouched, when no double lies strictly
// between the bounds or a bound is infinite or NaN.
bool certificate_cut(const certificate_box& b, int dimension, certificate_box& lower, certificate_box& upper) {
    const int i = dimension == 2 && b.hi[1] - b.lo[1] > b.hi[0] - b.lo[0] ? 1 : 0;
    // Halving before adding keeps the sum of two huge bounds from overflowing to infinity.
    const double m = b.lo[i] * 0.5 + b.hi[i] * 0.5;
    if (!(b.lo[i] < m && m < b.hi[i])) return false;
    lower = b;
    upper = b;
    lower.hi[i] = m;
    upper.lo[i] = m;
    return true;
}

namespace {

void append_number(std::string& out, double v) {
    // JSON has no literal for infinity or NaN, so these become quoted strings.
    if (!std::isfinite(v)) {
        out += v != v ? "\"nan\"" : v > 0 ? "\"inf\"" : "\"-inf\"";
        return;
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double, so
    // bounds survive the file exactly; 64 characters are ample for it.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

void append_box(std::string& out, const certificate_box& b, int dimension) {
    out += '[';
    for (int i = 0; i < dimension; ++i) {
        if (i) out += ',';
        out += '[';
        append_number(out, b.lo[i]);
        out += ',';
        append_number(out, b.hi[i]);
        out += ']';
    }
    out += ']';
}

// The clusters of a claim on exclusion e as the file writes them:
// `[{"region":...}, ...]`.
std::string clusters_json(const std::vector<cluster_record>& clusters, const exclusion_record& e) {
    std::string out = "[";
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const cluster_record& c = clusters[i];
        if (i) out += ',';
        out += "{\"region\":";
        append_box(out, c.region, e.dimension);
        const auto matrix = [&](const cluster_proof& p) {
            out += ",\"matrix\":[[";
            append_number(out, p.matrix[0]);
            out += ',';
            append_number(out, p.matrix[1]);
            out += "],[";
            append_number(out, p.matrix[2]);
            out += ',';
            append_number(out, p.matrix[3]);
            out += "]]";
        };
        // Writes the members of one proof without the enclosing braces, so that it fits both
        // layouts below. A krawczyk proof gets no "kind" member, and matrices appear in two
        // dimensions only.
        const auto proof = [&](const cluster_proof& p) {
            if (p.kind == proof_kind::one_to_one) out += "\"kind\":\"one-to-one\",";
            if (p.kind == proof_kind::degree) out += "\"kind\":\"degree\",";
            out += "\"box\":";
            append_box(out, p.box, e.dimension);
            if (p.kind == proof_kind::krawczyk && e.dimension == 2) matrix(p);
            if (p.kind != proof_kind::degree) return;
            out += ",\"inner\":";
            append_box(out, p.inner, e.dimension);
            out += ",\"point\":[";
            append_number(out, p.point[0]);
            if (e.dimension == 2) {
                out += ',';
                append_number(out, p.point[1]);
            }
            out += ']';
            if (e.dimension == 2) {
                out += ",\"point_box\":";
                append_box(out, p.point_box, e.dimension);
                matrix(p);
            }
        };
        // A single proof for the whole piece is written straight into the cluster object; anything
        // else, even an empty list, goes into "parts".
        if (c.proofs.size() == 1 && c.proofs[0].whole_piece) {
            out += ',';
            proof(c.proofs[0]);
        } else {
            out += ",\"parts\":[";
            for (std::size_t j = 0; j < c.proofs.size(); ++j) {
                if (j) out += ',';
                out += "{\"part\":";
                append_box(out, c.proofs[j].whole_piece ? e.piece : c.proofs[j].part, e.dimension);
                out += ',';
                proof(c.proofs[j]);
                out += '}';
            }
            out += ']';
        }
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace

// ---- Recording --------------------------------------------------------------------

claim_recorder::claim_recorder(int dimension, const certificate_box& domain) : dimension_(dimension), domain_(domain) {}

// Drops everything left from the previous piece, including the built record, which build() would
// otherwise return again. With a base, the leaves must subdivide the base's kept boxes instead of
// the domain.
void claim_recorder::start(const certificate_box& piece, const certificate_box& image,
                           std::shared_ptr<const exclusion_record> base) {
    piece_ = piece;
    image_ = image;
    base_ = std::move(base);
    leaves_.clear();
    clusters_.clear();
    built_.reset();
    started_ = true;
}

// Takes effect only before the record is built, since build() copies the image and later calls
// return that same record.
void claim_recorder::set_image(const certificate_box& image) { image_ = image; }
void claim_recorder::excluded(const certificate_box& leaf) { leaves_.push_back({leaf, false}); }
void claim_recorder::kept(const certificate_box& leaf) { leaves_.push_back({leaf, true}); }
void claim_recorder::cluster(cluster_record c) { clusters_.push_back(std::move(c)); }
void claim_recorder::clear_clusters() { clusters_.clear(); }

namespace {

// The leaves of one exclusion by their bounds, while its tree is built: open
// addressing over a power-of-two table kept by the thread from one build to
// the next and cleared through the slots it used (a test reports a few
// hundred leaves; a node-based hash map allocated one node for each).
class leaf_table {
public:
    enum state : std::uint8_t { empty = 0, excluded = 1, kept = 2 };

    void reset(std::size_t leaves) {
        for (const std::size_t i : used_) slots_[i].s = empty;
        used_.clear();
        // At least twice as many slots as leaves: 100 leaves need 256. The table is thus at most
        // half full, and every probe ends at an empty slot.
        std::size_t size = 64;
        while (size < 2 * leaves) size *= 2;
        if (slots_.size() < size) slots_.assign(size, slot{});
        mask_ = slots_.size() - 1;
    }
    // False when the key is there already.
    bool insert(const certificate_box_key& k, bool is_kept) {
        for (std::size_t i = certificate_box_hash{}(k) & mask_;; i = (i + 1) & mask_) {
            slot& at = slots_[i];
            if (at.s == empty) {
                at = {k, is_kept ? kept : excluded};
                used_.push_back(i);
                return true;
            }
            if (at.k == k) return false;
        }
    }
    // Returns empty when the key is absent, as the probe then stops at an unused slot.
    state find(const certificate_box_key& k) const {
        for (std::size_t i = certificate_box_hash{}(k) & mask_;; i = (i + 1) & mask_) {
            const slot& at = slots_[i];
            if (at.s == empty || at.k == k) return at.s;
        }
    }

private:
    struct slot {
        certificate_box_key k{};
        state s = empty;
    };
    std::vector<slot> slots_;
    std::vector<std::size_t> used_;
    std::size_t mask_ = 0;
};

}  // namespace

// Builds the record once per start() and shares it between exclusion() and finish(). The tree is
// written in preorder: 's' for a split, 'x' for an excluded leaf, 'k' for a kept one. Domain [0,
// 1] with [0, 0.5] excluded and [0.5, 1] kept gives "sxk".
std::shared_ptr<const exclusion_record> claim_recorder::build() {
    if (built_) return built_;
    auto e = std::make_shared<exclusion_record>();
    e->dimension = dimension_;
    e->piece = piece_;
    e->image = image_;
    e->base = base_;
    e->boxes = "\"piece\":";
    append_box(e->boxes, piece_, dimension_);
    e->boxes += ",\"image\":";
    append_box(e->boxes, image_, dimension_);
    thread_local leaf_table leaves;
    leaves.reset(leaves_.size());
    for (const leaf& l : leaves_)
        if (!leaves.insert(key_of(l.b), l.kept))
            throw std::logic_error("certificate: a leaf of the exclusion was reported twice");
    // A binary tree with n leaves has 2n - 1 nodes, one character each.
    e->tree.reserve(2 * leaves_.size());
    std::size_t found = 0;
    thread_local std::vector<certificate_box> stack;
    // The stack outlives the call, and an exception in an earlier build may have left boxes on it.
    stack.clear();
    const auto walk = [&](const certificate_box& root) {
        stack.push_back(root);
        while (!stack.empty()) {
            const certificate_box b = stack.back();
            stack.pop_back();
            if (const leaf_table::state s = leaves.find(key_of(b)); s != leaf_table::empty) {
                ++found;
                const bool is_kept = s == leaf_table::kept;
                e->tree += is_kept ? 'k' : 'x';
                if (is_kept) e->kept.push_back(b);
                continue;
            }
            certificate_box lower, upper;
            // A region without a leaf is halved until it can be cut no further, which is how a gap
            // is noticed.
            if (!certificate_cut(b, dimension_, lower, upper))
                throw std::logic_error("certificate: the leaves of the exclusion do not cover the domain");
            e->tree += 's';
            stack.push_back(upper);  // the lower half first
            stack.push_back(lower);
        }
    };
    if (base_)
        for (const certificate_box& root : base_->kept) walk(root);
    else
        walk(domain_);
    // Leaves nested inside another leaf, or not produced by these cuts, are not reached by the
    // walk and show up as a shortfall here.
    if (found != leaves_.size())
        throw std::logic_error("certificate: a leaf of the exclusion lies outside its tree");
    built_ = std::move(e);
    return built_;
}

std::shared_ptr<const exclusion_record> claim_recorder::exclusion() { return build(); }

// Yields null for a degree below 1 or without a preceding start(), so a second finish() for the
// same piece gives no second claim.
std::shared_ptr<const claim_record> claim_recorder::finish(int degree) {
    const bool started = started_;
    started_ = false;
    if (degree < 1 || !started) return nullptr;
    auto c = std::make_shared<claim_record>();
    c->exclusion = build();
    c->degree = degree;
    c->clusters = clusters_json(clusters_, *c->exclusion);
    clusters_.clear();
    return c;
}

// ---- The lines of a file ------------------------------------------------------------

std::uint64_t certificate_log::exclusion_id(const std::shared_ptr<const exclusion_record>& e) {
    if (const auto it = written_.find(e.get()); it != written_.end()) return it->second.second;
    // The base's line is written first, recursively, so an id refers to an earlier line. Ids begin
    // at 1, leaving 0 to mean no base.
    const std::uint64_t base = e->base ? exclusion_id(e->base) : 0;
    const std::uint64_t id = next_id_++;
    std::string& out = body_;
    out += "{\"exclusion\":";
    out += std::to_string(id);
    out += ',';
    out += e->boxes;
    if (base) out += ",\"base\":" + std::to_string(base);
    out += ",\"tree\":\"";
    out += e->tree;
    out += "\"}\n";
    // The entry holds e along with its address, so the address cannot pass to another record while
    // it serves as the key.
    written_.emplace(e.get(), std::pair{e, id});
    return id;
}

void certificate_log::append(const claim_record& claim) {
    const exclusion_record& e = *claim.exclusion;
    // Must come before the claim's text is begun, because exclusion_id() may append whole lines to
    // the same body. The claim's own exclusion is written inline, without an id.
    const std::uint64_t base = e.base ? exclusion_id(e.base) : 0;
    std::string& out = body_;
    out += '{';
    out += e.boxes;
    out += ",\"degree\":";
    out += std::to_string(claim.degree);
    if (base) out += ",\"base\":" + std::to_string(base);
    out += ",\"tree\":\"";
    out += e.tree;
    out += "\",\"clusters\":";
    out += claim.clusters;
    out += "}\n";
    ++claims_;
}

// Ids and the table of written exclusions are reset together with the text; a remembered id would
// point to a line that is gone.
void certificate_log::clear() {
    body_.clear();
    claims_ = 0;
    next_id_ = 1;
    written_.clear();
}

}  // namespace quorvane

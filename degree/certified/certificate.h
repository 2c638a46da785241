#pragma once
// Certificates of a certified run: for each grey piece, what its degree test
// proved, recorded so that a checker sharing no code or rounding with the test
// can repeat the proof (`quorvane-cli check`; the format is in the README,
// "Certificates").
//
// The claim of a piece P of degree D: for every x0 in P, f(x) = f(x0) has
// exactly D solutions in the closed domain. Its record holds
//   - P and a box Y holding f(P) (the doubles the test used);
//   - the exclusion: a bisection tree of the domain (or of the kept leaves of
//     an earlier test's exclusion, its base) whose leaves are excluded (no
//     solution for any x0 in P) or kept;
//   - D clusters: a region H (the hull of the kept leaves it took; regions
//     pairwise disjoint) and one or more proofs, each a box X in which
//     existence and uniqueness were proved for the values of P (or of a part
//     of P, or of a piece holding P; the parts of a cluster cover P): by
//     Krawczyk's test with its preconditioning matrix R (two dimensions; one
//     dimension uses interval Newton and needs none), or by f one-to-one on X
//     with a solution known (proof_kind).
// Why that proves the claim: take x0 in P and, for cluster i, the proof whose
// part holds x0. Its box X holds exactly one solution s, which lies in the
// domain, hence in a kept leaf, hence (X meets no other region) in a leaf of
// region i; and every solution in region i's leaves lies in X (the checker
// shows it by containment or contraction). So each region holds exactly one
// solution, and the regions are disjoint.
//
// How an engine records (one claim_recorder per thread, reused): the test
//   calls start(piece, image, base) once it knows Y; excluded(leaf) / kept(leaf)
//   for every leaf of its inner paving, in any order; cluster(...) for every
//   cluster that counts one solution. Its caller calls finish(degree) with the
//   degree the test returned (a test that returns before start() claims nothing). The
//   leaves must be exactly the leaves of a tree built by certificate_cut from
//   the domain (no base) or from every kept leaf of the base (boxes equal bit
//   for bit). A test that returns no claim (degree < 1) costs the vectors'
//   appends only; its record is dropped unless the engine keeps its
//   exclusion as a base for later tests.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {

/// A box of one or two components with double bounds (one dimension uses
/// component 0 only).
struct certificate_box {
    double lo[2] = {0, 0};
    double hi[2] = {0, 0};
};

/// A box's bounds bit for bit, as a hash key (sets of leaves and of walked
/// boxes are looked up by exact bounds).
struct certificate_box_key {
    std::uint64_t v[4];
    bool operator==(const certificate_box_key&) const = default;
};

inline certificate_box_key key_of(const certificate_box& b) {
    return {{std::bit_cast<std::uint64_t>(b.lo[0]), std::bit_cast<std::uint64_t>(b.hi[0]),
             std::bit_cast<std::uint64_t>(b.lo[1]), std::bit_cast<std::uint64_t>(b.hi[1])}};
}

struct certificate_box_hash {
    std::size_t operator()(const certificate_box_key& k) const {
        std::uint64_t h = 0x9e3779b97f4a7c15u;
        for (const std::uint64_t x : k.v) h = (h ^ x) * 0xff51afd7ed558ccdu, h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

/// The bisection rule of every exclusion tree, in round-to-nearest double
/// arithmetic: the component cut is the widest by hi - lo (the first on
/// ties; always 0 in one dimension), at m = lo * 0.5 + hi * 0.5; lower keeps
/// [lo, m], upper [m, hi]. False (and nothing set) when m is not strictly
/// between lo and hi: such a box is always a leaf.
bool certificate_cut(const certificate_box& b, int dimension, certificate_box& lower, certificate_box& upper);

/// How a proof shows that `box` holds exactly one solution for every value of
/// its part:
/// - krawczyk: Krawczyk's test with `matrix` (interval Newton in one dimension);
/// - one_to_one: the part lies in the box (each x0 is a solution there) and f
///   is one-to-one on it (every matrix of J over the box regular, f' away
///   from 0 in one dimension);
/// - degree: f is one-to-one on the box, every solution of the region lies in
///   `inner`, strictly inside the box (so no value of the part is taken on
///   the box's boundary, which meets no other region), and the value at
///   `point`, a point of the part, has a solution in the box: by Krawczyk's
///   test on `point_box` with `matrix` (two dimensions), or lying strictly
///   between f at the box's ends (one dimension). The degree of f on the box
///   is then the same for every value of the part, and not 0.
enum class proof_kind { krawczyk, one_to_one, degree };

/// One proof of existence and uniqueness: for every x0 in `part` (the whole
/// piece when `whole_piece`), f(x) = f(x0) has exactly one solution in `box`.
struct cluster_proof {
    proof_kind kind = proof_kind::krawczyk;
    certificate_box box;
    /// R, row by row (two dimensions): K = m - R (f(m) - f(x0)) + (I - R J(box)) (box - m);
    /// for a degree proof, that of point_box.
    double matrix[4] = {0, 0, 0, 0};
    bool whole_piece = true;
    certificate_box part;
    certificate_box inner;      ///< degree
    double point[2] = {0, 0};   ///< degree
    certificate_box point_box;  ///< degree, two dimensions
};

/// A cluster that holds one solution for every value of the piece.
struct cluster_record {
    certificate_box region;  ///< hull of the kept leaves it took
    std::vector<cluster_proof> proofs;
};

/// The exclusion a test proved: every solution of f(x) = f(x0), x0 in
/// `piece`, lies in a kept leaf of `tree`.
struct exclusion_record {
    int dimension = 1;
    certificate_box piece;
    certificate_box image;  ///< holds f(piece)
    std::shared_ptr<const exclusion_record> base;  ///< the tree refines its kept leaves; null: the domain
    /// Preorder, lower half first: 's' split by certificate_cut, 'x' excluded
    /// leaf, 'k' kept leaf. With a base, one subtree per kept leaf of the base,
    /// in the base's order.
    std::string tree;
    std::vector<certificate_box> kept;  ///< kept leaves in tree order
    /// `"piece":[...],"image":[...]` as the file writes them, rendered by the
    /// test's thread so that the thread writing the file in order only copies.
    std::string boxes;
};

/// A claim: degree >= 1 proved for the exclusion's piece.
struct claim_record {
    std::shared_ptr<const exclusion_record> exclusion;
    int degree = 0;
    /// Its clusters as the file writes them (`[{"region":...}, ...]`),
    /// rendered as `boxes` is.
    std::string clusters;
};

/// Records what one degree test proves (see the top of this file). Not
/// thread-safe: one per thread.
class claim_recorder {
public:
    /// `domain`: the run's domain, the root of every tree without a base.
    claim_recorder(int dimension, const certificate_box& domain);

    void start(const certificate_box& piece, const certificate_box& image,
               std::shared_ptr<const exclusion_record> base = nullptr);
    /// Y narrowed after start (it must still hold f over the piece).
    void set_image(const certificate_box& image);
    void excluded(const certificate_box& leaf);
    void kept(const certificate_box& leaf);
    void cluster(cluster_record c);
    /// Discards the clusters recorded so far (a test that starts its clusters again).
    void clear_clusters();

    /// The claim of a test that returned `degree` >= 1; null for a smaller
    /// degree, or when the test did not start. \throws std::logic_error when the leaves do not form a tree
    /// under the bisection rule (an engine fault: no certificate is written
    /// for a proof that cannot be replayed).
    std::shared_ptr<const claim_record> finish(int degree);
    /// The exclusion of the test, to build later tests on (also when no claim
    /// was made). Same throw as finish.
    std::shared_ptr<const exclusion_record> exclusion();

    int dimension() const { return dimension_; }

private:
    struct leaf {
        certificate_box b;
        bool kept;
    };
    std::shared_ptr<const exclusion_record> build();

    int dimension_;
    certificate_box domain_;
    certificate_box piece_, image_;
    std::shared_ptr<const exclusion_record> base_;
    std::vector<leaf> leaves_;
    std::vector<cluster_record> clusters_;
    std::shared_ptr<const exclusion_record> built_;
    bool started_ = false;
};

/// The claims of a run in the order they were made, as the lines of a
/// certificate file; an exclusion that a claim builds on is written once,
/// before the first claim that needs it. Appended to by the one thread that
/// handles the pieces in order.
class certificate_log {
public:
    void append(const claim_record& claim);
    void clear();
    std::size_t claims() const { return claims_; }
    /// The lines of a certificate file after the first, each ending in '\n'
    /// (results/certificate_file.h writes the file).
    const std::string& body() const { return body_; }

private:
    std::uint64_t exclusion_id(const std::shared_ptr<const exclusion_record>& e);

    std::string body_;
    std::size_t claims_ = 0;
    std::uint64_t next_id_ = 1;
    // Exclusions written so far, by address (held, so that an address stays theirs).
    std::unordered_map<const exclusion_record*, std::pair<std::shared_ptr<const exclusion_record>, std::uint64_t>>
        written_;
};

}  // namespace quorvane

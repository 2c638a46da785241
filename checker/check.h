#pragma once
// The independent checker of certificate files (README, "Certificates"):
// every claim's proof repeated with the checker's own evaluation of the
// functions (checker/evaluate.h) in Arb's arithmetic at 128 bits. It shares
// with the run only the parser that turns the functions' text into a tree.
//
// What a claim line must show (P its piece, Y its image, D its degree):
//   - D clusters; f over P lies in Y (the checker's own enclosure, cutting P
//     into parts where one enclosure is too wide);
//   - the tree is well formed under the bisection rule, so its leaves cover
//     the domain (or the base's kept leaves; P lies in the base's piece and
//     the base holds);
//   - every excluded leaf holds no solution of f(x) = f(x0), x0 in P: its
//     image misses f(P) (natural enclosure, first-order form, or bands along
//     directions that the checker chooses; parts of the leaf or of P when one
//     test is too coarse);
//   - the regions are pairwise disjoint, every kept leaf lies in one, every
//     proof box lies in the closed domain and meets no other region, and the
//     parts of each cluster cover P;
//   - every proof holds for the values of its part: interval Newton (one
//     dimension) or Krawczyk's test with the given matrix (two), recomputed;
//   - the solutions in each kept leaf lie in the box of every proof of its
//     cluster (containment, contraction by the same operator, or parts).
// Numbers the file gives that the checker can recompute (images, matrices)
// are used, never trusted: a wrong one makes a test fail, not pass.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::check {

struct check_options {
    unsigned threads = 0;  ///< 0: every core
};

struct check_outcome {
    /// False when the file cannot be read as a certificate file: `error` then
    /// says why, starting with the line ("line 3: ..."), and nothing was checked.
    bool readable = true;
    std::string error;
    std::string status;  ///< the run's status from the first line ("complete", "stopped", "fault")
    std::string fault;   ///< the fault's name when status is "fault"
    std::size_t claims = 0;
    /// Line number (1-based) and the condition that failed, in line order.
    std::vector<std::pair<std::size_t, std::string>> failures;
};

/// Checks the text of a certificate file. `progress(done, total)` is called now
/// and then on the calling thread while claims are checked.
check_outcome check_certificates(std::string_view text, const check_options& options,
                                 const std::function<void(std::size_t, std::size_t)>& progress = {});

}  // namespace quorvane::check

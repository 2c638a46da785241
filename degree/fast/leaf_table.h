#pragma once
// The table of an inner paving on the fast path (internal to the fast
// engine): tab_disjoint::add for the leaves of the bisection tree, kept as
// columns of bounds so that a leaf is compared with several entries per
// instruction.
//
// The leaves are boxes of the tree: never empty, with finite bounds, so that
// meeting an entry is a comparison of bounds. An entry that no later leaf
// joined is the first leaf's box as it is; a joined entry is the hull that
// hull() makes, built from its bounds when it is read.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interval/interval.h"
#include "interval/small_box.h"
#include "degree/fast/node_table.h"

namespace quorvane::detail {

class leaf_table {
public:
    void clear() { count_ = 0; }
    std::size_t size() const { return count_; }

    /// Joins leaf b (n = 1 or 2 components) to the first entry it meets, or
    /// appends it; then components(out) writes b's n components as intervals
    /// (called only then). \pre b's bounds are finite.
    template <class Components>
    void add(const node_box& b, int n, Components&& components) {
        const double l0 = b.lo[0], h0 = b.hi[0];
        const double l1 = n == 2 ? b.lo[1] : 0, h1 = n == 2 ? b.hi[1] : 0;
        // Groups of four entries; slots past the last entry never meet a leaf.
        for (std::size_t base = 0; base < count_; base += group) {
            const unsigned meets = meets_in_group(base, l0, h0, l1, h1);
            if (meets == 0) continue;
            const std::size_t k = base + static_cast<std::size_t>(std::countr_zero(meets));
            lo0_[k] = l0 < lo0_[k] ? l0 : lo0_[k];  // as hull(): signed zeros kept the same way
            hi0_[k] = hi0_[k] < h0 ? h0 : hi0_[k];
            lo1_[k] = l1 < lo1_[k] ? l1 : lo1_[k];
            hi1_[k] = hi1_[k] < h1 ? h1 : hi1_[k];
            joined_[k] = 1;
            return;
        }
        if (count_ % group == 0) open_group();
        lo0_[count_] = l0;
        hi0_[count_] = h0;
        lo1_[count_] = l1;
        hi1_[count_] = h1;
        components(first_[count_].data());
        joined_[count_] = 0;
        ++count_;
    }

    /// Entry k as tab_disjoint holds it (n components).
    small_box entry(std::size_t k, int n) const {
        small_box e = small_box::placeholders(n);
        if (!joined_[k]) {
            for (int i = 0; i < n; ++i) e[i + 1] = first_[k][static_cast<std::size_t>(i)];
            return e;
        }
        const double lo[2] = {lo0_[k], lo1_[k]}, hi[2] = {hi0_[k], hi1_[k]};
        for (int i = 0; i < n; ++i) {
            interval r;
            r.lo = lo[i];
            r.hi = hi[i];
            r.proper = 1;
            e[i + 1] = interval(r);  // the normalising copy, as hull() returns it
        }
        return e;
    }

private:
    static constexpr std::size_t group = 4;

    // Bit j set when the leaf meets entry base + j.
    unsigned meets_in_group(std::size_t base, double l0, double h0, double l1, double h1) const {
#if defined(__SSE2__)
        const __m128d a0 = _mm_set1_pd(l0), b0 = _mm_set1_pd(h0), a1 = _mm_set1_pd(l1), b1 = _mm_set1_pd(h1);
        unsigned meets = 0;
        for (std::size_t j = 0; j < group; j += 2) {
            const std::size_t k = base + j;
            // !(l > hi) and !(lo > h) on each component, as disjoint() negated.
            const __m128d x = _mm_and_pd(_mm_cmpngt_pd(a0, _mm_loadu_pd(&hi0_[k])),
                                         _mm_cmpngt_pd(_mm_loadu_pd(&lo0_[k]), b0));
            const __m128d y = _mm_and_pd(_mm_cmpngt_pd(a1, _mm_loadu_pd(&hi1_[k])),
                                         _mm_cmpngt_pd(_mm_loadu_pd(&lo1_[k]), b1));
            meets |= static_cast<unsigned>(_mm_movemask_pd(_mm_and_pd(x, y))) << j;
        }
        return meets;
#else
        unsigned meets = 0;
        for (std::size_t j = 0; j < group; ++j) {
            const std::size_t k = base + j;
            const bool hit = !(l0 > hi0_[k]) & !(lo0_[k] > h0) & !(l1 > hi1_[k]) & !(lo1_[k] > h1);
            meets |= static_cast<unsigned>(hit) << j;
        }
        return meets;
#endif
    }

    // Makes room for four more entries, their slots meeting no leaf until used.
    void open_group() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const std::size_t end = count_ + group;
        if (lo0_.size() < end) {
            for (std::vector<double>* v : {&lo0_, &hi0_, &lo1_, &hi1_}) v->resize(end);
            first_.resize(end);
            joined_.resize(end);
        }
        for (std::size_t k = count_; k < end; ++k) {
            lo0_[k] = lo1_[k] = inf;
            hi0_[k] = hi1_[k] = -inf;
        }
    }

    std::vector<double> lo0_, hi0_, lo1_, hi1_;  ///< the entries' bounds, x then y (0 in one dimension)
    std::vector<std::array<interval, 2>> first_;  ///< the leaf that opened each entry
    std::vector<std::uint8_t> joined_;            ///< 1 once another leaf joined it
    std::size_t count_ = 0;
};

}  // namespace quorvane::detail

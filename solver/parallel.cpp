#include "solver/parallel.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <new>
#include <system_error>
#include <thread>

namespace quorvane {

namespace {
constexpr int fault_flags = FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID;
}

unsigned thread_count(unsigned requested) {
    if (requested != 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}

void for_each_index(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& f) {
    // Indices are handed out one at a time: tests of one batch differ a lot in cost.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < n;
             i = next.fetch_add(1, std::memory_order_relaxed))
            f(i);
    };
    const std::size_t helpers = std::min<std::size_t>(threads > 1 ? threads - 1 : 0, n > 1 ? n - 1 : 0);
    {
        // Joined when the block ends, after the calling thread has run out of work.
        std::vector<std::jthread> pool;
        try {
            pool.reserve(helpers);
            for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
        work();
    }
}

int raised_fault_flags() { return std::fetestexcept(fault_flags); }

void raise_fault_flags(int flags) {
    if (flags & fault_flags) std::feraiseexcept(flags & fault_flags);
}

}  // namespace quorvane

#pragma once
// Computing pure tests ahead of time on several threads (internal to the
// solver library).
//
// The paving loops compute the tests of a batch of queued pieces on worker
// threads, then handle the pieces one by one in queue order. Handling a piece
// goes through value_in_sequence(), which gives what computing the test at
// that very point would give: the same value, the same exception, and the
// same floating-point fault flags left raised on the calling thread. So the
// generator draws, the paint calls and the lists do not depend on the number
// of threads.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "interval/fp_guard.h"

namespace quorvane {

/// The threads a paving uses for `requested`: every core for 0, else `requested`.
unsigned thread_count(unsigned requested);

/// Helper threads that share out batches of independent calls with the calling
/// thread. They start with the pool and are joined when it is destroyed; between
/// batches they sleep.
class worker_pool {
public:
    /// threads - 1 helpers; a helper that cannot be started leaves its share
    /// to the others.
    explicit worker_pool(unsigned threads);
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    /// The calling thread and the helpers that started.
    unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

    /// Which of a pool's threads is calling: 1 to threads() - 1 for a pool's
    /// helper, 0 for any other thread (the one that calls for_each_index). Lets
    /// a call use per-thread scratch state such as a paving_cache.
    static unsigned slot();

    /// Calls f(i) once for each i in [0, n), on the calling thread and the
    /// helpers, in no particular order, and returns once every call has
    /// returned. The calling thread never waits for a helper that has not
    /// taken a call yet. With no helpers the calls run in order.
    /// \pre f does not throw.
    void for_each_index(std::size_t n, const std::function<void(std::size_t)>& f);

private:
    struct batch;
    void serve();
    void work(batch& b);

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::shared_ptr<batch> current_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

/// The division-by-zero, overflow and invalid-operation flags raised on this thread.
int raised_fault_flags();
/// Raises those of the three flags that are set in `flags` on this thread.
void raise_fault_flags(int flags);

/// The outcome of a test computed ahead of time.
template <class T>
struct precomputed {
    bool ready = false;        ///< false: not computed ahead, compute it in sequence
    T value{};
    std::exception_ptr error;  ///< what the test threw, if anything
    int left_faults = 0;       ///< flags raised when it returned or threw
};

/// Computes test(i) for each i in [0, n) ahead of time on the pool's threads,
/// each call starting with cleared fault flags; the calling thread's flags are
/// kept. With one thread nothing is computed ahead: every entry is left not
/// ready, and value_in_sequence() then runs each test where the loop reaches it.
template <class T, class Test>
std::vector<precomputed<T>> precompute(std::size_t n, worker_pool& pool, Test test) {
    std::vector<precomputed<T>> out(n);
    if (pool.threads() <= 1) return out;
    const int callers_flags = raised_fault_flags();
    pool.for_each_index(n, [&](std::size_t i) {
        precomputed<T>& p = out[i];
        clear_fp_faults();
        try {
            p.value = test(i);
        } catch (...) {
            p.error = std::current_exception();
        }
        p.left_faults = raised_fault_flags();
        p.ready = true;
    });
    clear_fp_faults();
    raise_fault_flags(callers_flags);
    return out;
}

/// The test's outcome at the point where a sequential loop computes it:
/// returns its value, or rethrows what it threw, after raising the flags it
/// left. Flags already raised on this thread would make the test fault at its
/// first check, mixing them with its own: then, or when nothing was computed
/// ahead, the test is computed here with compute_here().
template <class T, class Compute>
T value_in_sequence(precomputed<T>& p, Compute&& compute_here) {
    if (!p.ready || raised_fault_flags() != 0) return compute_here();
    raise_fault_flags(p.left_faults);
    if (p.error) std::rethrow_exception(p.error);
    return std::move(p.value);
}

/// Pieces taken ahead per batch: enough to keep the threads busy, few enough
/// that stop requests and progress come often and a batch's results stay small.
inline std::size_t batch_size(std::size_t available, unsigned threads) {
    constexpr std::size_t per_thread = 64;
    const std::size_t limit = per_thread * (threads > 1 ? threads : 1);
    return available < limit ? available : limit;
}

}  // namespace quorvane

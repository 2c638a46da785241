#pragma once
// Computing pure tests ahead of time on several threads, for the paving loop
// and the degree engines.
//
// The paving loops compute the tests of queued pieces on helper threads
// (test_stream) while they handle the pieces one by one in queue order.
// Handling a piece goes through value_in_sequence(), which gives what
// computing the test at that very point would give: the same value, the same
// exception, and the same floating-point fault flags left raised on the
// calling thread. So the generator draws, the paint calls and the lists do not
// depend on the number of threads.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "interval/box.h"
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
    /// a call use per-thread scratch state such as an engine's cache.
    static unsigned slot();

    /// Calls f(i) once for each i in [0, n), on the calling thread and the
    /// helpers, in no particular order, and returns once every call has
    /// returned. The calling thread never waits for a helper that has not
    /// taken a call yet. With no helpers the calls run in order.
    /// \pre f does not throw.
    void for_each_index(std::size_t n, const std::function<void(std::size_t)>& f);

    /// Runs main() on the calling thread while every helper runs helper();
    /// once main() has returned or thrown, calls finish(), which must make
    /// helper() return, waits for the helpers and rethrows what main() threw.
    void alongside(const std::function<void()>& helper, const std::function<void()>& main,
                   const std::function<void()>& finish);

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

/// The outcome of a test computed ahead of time.
template <class T>
struct precomputed {
    bool ready = false;        ///< false: not computed ahead, compute it in sequence
    T value{};
    std::exception_ptr error;  ///< what the test threw, if anything
    int left_faults = 0;       ///< flags raised when it returned or threw
};

/// The test's outcome at the point where a sequential loop computes it:
/// returns its value, or rethrows what it threw, after raising the flags it
/// left. Flags already raised on this thread would make the test fault at its
/// first check, mixing them with its own: then, or when nothing was computed
/// ahead, the test is computed here with compute_here().
template <class T, class Compute>
T value_in_sequence(precomputed<T>& p, Compute&& compute_here) {
    if (!p.ready || raised_fp_faults() != 0) return compute_here();
    raise_fp_faults(p.left_faults);
    if (p.error) std::rethrow_exception(p.error);
    return std::move(p.value);
}

/// The tests of a sequence of pieces that grows while it is handled (a paving's
/// queue, or its small boxes), computed ahead by a pool's helpers while the
/// calling thread handles the pieces in order: the helpers never wait for the
/// handling, and the calling thread computes a piece itself when no helper has
/// taken it yet. Each piece's outcome is what computing its test at the point
/// of handling would give (value_in_sequence), so nothing depends on the
/// number of threads. At most `window` pieces ahead of the one being handled
/// are computed, which bounds the work thrown away when a run stops.
///
/// The calling thread adds pieces (add) and takes their outcomes in the same
/// order (take); a piece must stay in place until it is taken. serve() and
/// finish() are for worker_pool::alongside. A piece is a box, or whatever
/// the test needs with it (Piece).
template <class T, class Piece = box>
class test_stream {
public:
    explicit test_stream(std::function<T(const Piece&)> test, std::size_t window = 4096)
        : test_(std::move(test)), ring_(window) {}

    void add(const Piece& piece) {
        pending_.push_back(&piece);
        publish_if_due();
    }

    /// The outcome of the next piece in order.
    T take() {
        if (taken_ >= published_.load(std::memory_order_relaxed)) publish();
        const std::size_t g = taken_;
        slot& s = ring_[g % ring_.size()];
        std::size_t expected = g;
        if (cursor_.compare_exchange_strong(expected, g + 1, std::memory_order_acq_rel)) {
            // No helper took it: computed here, with the flags as they are.
            const Piece& piece = *s.piece;
            advance();
            return test_(piece);
        }
        // A helper has it: meanwhile this thread computes pieces further on,
        // as a helper would, rather than wait.
        while (!s.done.load(std::memory_order_acquire)) {
            if (!help()) {
                wait_for(s);
                break;
            }
        }
        precomputed<T> p = std::move(s.outcome);
        const Piece& piece = *s.piece;
        advance();
        return value_in_sequence(p, [&] { return test_(piece); });
    }

    /// A helper's loop: computes the next pieces not taken yet, until finish().
    void serve() {
        for (;;) {
            std::size_t c = cursor_.load(std::memory_order_acquire);
            if (finished_.load(std::memory_order_acquire)) return;
            if (c >= published_.load(std::memory_order_acquire)) {
                std::unique_lock lock(mutex_);
                ++idle_;
                more_.wait(lock, [&] {
                    return finished_.load() || cursor_.load() < published_.load();
                });
                --idle_;
                continue;
            }
            // Several consecutive pieces at a time while many are waiting: one
            // claim instead of several on the shared cursor, and neighbouring
            // pieces on one thread, whose evaluations remember their arguments.
            const std::size_t run = published_.load(std::memory_order_acquire) - c >= 4 * claim_run ? claim_run : 1;
            if (!cursor_.compare_exchange_weak(c, c + run, std::memory_order_acq_rel)) continue;
            for (std::size_t i = 0; i < run && !finished_.load(std::memory_order_relaxed); ++i) compute(c + i);
        }
    }

    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_.store(true, std::memory_order_release);
        }
        more_.notify_all();
    }

private:
    // A cache line each: the helpers write the slots next to the one the
    // calling thread reads.
    struct alignas(64) slot {
        const Piece* piece = nullptr;
        std::atomic<bool> done{false};
        precomputed<T> outcome;
    };

    // Computes claimed piece c into its slot, starting with cleared flags.
    void compute(std::size_t c) {
        slot& s = ring_[c % ring_.size()];
        precomputed<T>& p = s.outcome;
        clear_fp_faults();
        try {
            p.value = test_(*s.piece);
        } catch (...) {
            p.error = std::current_exception();
        }
        p.left_faults = raised_fp_faults();
        p.ready = true;
        // Sequentially consistent, with the taker's flag in wait_for(): one of
        // the two sees the other's store.
        s.done.store(true);
        if (taker_waiting_.load()) {
            std::lock_guard lock(mutex_);
            ready_.notify_all();
        }
    }

    // The calling thread computes the next piece nobody has taken, keeping its
    // own flags aside; false when there is none.
    bool help() {
        std::size_t c = cursor_.load(std::memory_order_acquire);
        if (c >= published_.load(std::memory_order_acquire)) return false;
        if (!cursor_.compare_exchange_strong(c, c + 1, std::memory_order_acq_rel)) return true;
        const int mine = raised_fp_faults();
        compute(c);
        clear_fp_faults();
        raise_fp_faults(mine);
        return true;
    }

    // Moves added pieces into the ring while it has room.
    void publish() {
        std::size_t end = published_.load(std::memory_order_relaxed);
        const std::size_t before = end;
        while (!pending_.empty() && end < taken_ + ring_.size()) {
            slot& s = ring_[end % ring_.size()];
            s.piece = pending_.front();
            s.outcome = precomputed<T>{};
            s.done.store(false, std::memory_order_relaxed);
            pending_.pop_front();
            ++end;
        }
        if (end == before) return;
        // Sequentially consistent, with the idle count a helper raises before
        // it checks for pieces: either it sees these or this sees it waiting.
        published_.store(end);
        if (idle_.load() == 0) return;
        std::lock_guard lock(mutex_);
        more_.notify_all();
    }

    void advance() {
        ++taken_;
        publish_if_due();
    }

    // Publishes in runs while the helpers have plenty to do (each publication
    // is a write the helpers' cores must fetch again): when the ring is less
    // than half full, or a helper waits.
    void publish_if_due() {
        const std::size_t outstanding = published_.load(std::memory_order_relaxed) - taken_;
        if (outstanding < ring_.size() / 2 || idle_.load(std::memory_order_relaxed) > 0) publish();
    }

    static constexpr std::size_t claim_run = 8;

    void wait_for(slot& s) {
        for (int spin = 0; spin < 4000; ++spin) {
            if (s.done.load(std::memory_order_acquire)) return;
            std::this_thread::yield();
        }
        std::unique_lock lock(mutex_);
        taker_waiting_.store(true);
        ready_.wait(lock, [&] { return s.done.load(); });
        taker_waiting_.store(false);
    }

    std::function<T(const Piece&)> test_;
    std::vector<slot> ring_;
    std::deque<const Piece*> pending_;  ///< added, not in the ring yet (calling thread only)
    std::size_t taken_ = 0;           ///< pieces taken (calling thread only)
    alignas(64) std::atomic<std::size_t> published_{0};  ///< pieces in the ring: [0, published_)
    alignas(64) std::atomic<std::size_t> cursor_{0};     ///< pieces claimed by a thread: [0, cursor_)
    std::atomic<bool> finished_{false};
    std::atomic<bool> taker_waiting_{false};
    std::mutex mutex_;
    std::condition_variable more_, ready_;
    std::atomic<int> idle_{0};  ///< helpers waiting for pieces (changed under mutex_)
};

}  // namespace quorvane

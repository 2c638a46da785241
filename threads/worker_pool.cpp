#include "threads/worker_pool.h"

#include <atomic>
#include <cfenv>
#include <new>
#include <system_error>

#include "interval/fp_guard.h"

namespace quorvane {

namespace {
thread_local unsigned this_thread_slot = 0;
}  // namespace

unsigned worker_pool::slot() { return this_thread_slot; }

unsigned thread_count(unsigned requested) {
    if (requested != 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores != 0 ? cores : 1;
}

// One call of for_each_index. Indices are handed out one at a time, as tests
// of one batch differ a lot in cost. A helper that wakes after the batch is
// over may still hold it, but finds no index left and never touches f.
struct worker_pool::batch {
    const std::function<void(std::size_t)>* f;
    std::size_t n;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
};

worker_pool::worker_pool(unsigned threads) {
    try {
        for (unsigned t = 1; t < threads; ++t) helpers_.emplace_back([this, t] {
            this_thread_slot = t;
            serve();
        });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

worker_pool::~worker_pool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void worker_pool::for_each_index(std::size_t n, const std::function<void(std::size_t)>& f) {
    if (n == 0) return;
    auto b = std::make_shared<batch>();
    b->f = &f;
    b->n = n;
    if (!helpers_.empty()) {
        {
            std::lock_guard lock(mutex_);
            current_ = b;
            ++generation_;
        }
        wake_.notify_all();
    }
    work(*b);
    // Only the calls that helpers have taken are waited for.
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return b->done.load() == n; });
    current_.reset();
}

void worker_pool::alongside(const std::function<void()>& helper, const std::function<void()>& main,
                            const std::function<void()>& finish) {
    if (helpers_.empty()) {
        main();
        return;
    }
    const std::function<void(std::size_t)> each = [&helper](std::size_t) { helper(); };
    auto b = std::make_shared<batch>();
    b->f = &each;
    b->n = helpers_.size();
    {
        std::lock_guard lock(mutex_);
        current_ = b;
        ++generation_;
    }
    wake_.notify_all();
    std::exception_ptr error;
    try {
        main();
    } catch (...) {
        error = std::current_exception();
    }
    finish();
    // A helper that has not woken yet leaves its call to this thread, where
    // helper() now returns at once.
    work(*b);
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return b->done.load() == b->n; });
        current_.reset();
    }
    if (error) std::rethrow_exception(error);
}

void worker_pool::serve() {
    std::uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<batch> b;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            b = current_;
        }
        if (b) work(*b);
    }
}

void worker_pool::work(batch& b) {
    for (std::size_t i = b.next.fetch_add(1); i < b.n; i = b.next.fetch_add(1)) {
        (*b.f)(i);
        if (b.done.fetch_add(1) + 1 == b.n) {
            std::lock_guard lock(mutex_);
            finished_.notify_all();
        }
    }
}

}  // namespace quorvane

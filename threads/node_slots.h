#pragma once
// Values attached to the nodes of a bisection tree, each computed once and
// then shared by every thread, without a lock. Node numbers: the root is 0,
// the halves of node k are 2k + 1 and 2k + 2. Nodes are kept in blocks of
// consecutive numbers (neighbouring boxes of one level), made when a node of
// the block is first asked for, and the blocks' pointers in chunks made when
// first needed: a deep tree costs no memory for the parts a run never reaches.
//
// A block is published by a compare-and-swap of its pointer (a thread that
// loses frees its own). A slot's state goes from unknown to being made (by the
// one thread that swaps it) to made, the value written before the release
// store of `made`. A thread that finds a slot being made computes the value
// itself into its own scratch: callers keep only values that do not depend on
// who computes them, so every thread sees the same values.

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace quorvane {

template <class T>
class node_slots {
    static_assert(std::is_trivially_destructible_v<T>, "slots are freed without running destructors");

public:
    /// Keeps the nodes numbered below `nodes`.
    explicit node_slots(std::uint64_t nodes) : limit_(nodes), chunks_((nodes / block_size) / chunk_size + 1) {}
    ~node_slots() {
        for (std::atomic<chunk*>& c : chunks_) {
            chunk* p = c.load(std::memory_order_relaxed);
            if (!p) continue;
            for (std::atomic<block*>& b : p->blocks) delete b.load(std::memory_order_relaxed);
            delete p;
        }
    }
    node_slots(const node_slots&) = delete;
    node_slots& operator=(const node_slots&) = delete;

    /// Nodes numbered from here on are not kept.
    std::uint64_t limit() const { return limit_; }

    /// The value of node k, made by make() the first time it is asked for;
    /// beyond the limit, or while another thread makes it, made here into
    /// `scratch` (and that reference returned).
    template <class Make>
    const T& get(std::uint64_t k, T& scratch, Make&& make) {
        if (k >= limit_) return scratch = make();
        block& b = block_of(k);
        const std::size_t i = static_cast<std::size_t>(k % block_size);
        std::uint8_t s = b.state[i].load(std::memory_order_acquire);
        if (s == made) return b.values[i].value;
        if (s == unknown && b.state[i].compare_exchange_strong(s, being_made, std::memory_order_acquire)) {
            ::new (&b.values[i].value) T(make());
            b.state[i].store(made, std::memory_order_release);
            return b.values[i].value;
        }
        return scratch = make();
    }

private:
    // Small blocks: the nodes a walk reaches are scattered over the tree (a
    // quarter of a block of 256 was used on the arm's certified run), and an
    // unused slot still costs memory once its page is touched.
    static constexpr std::uint64_t block_size = 32;
    static constexpr std::uint64_t chunk_size = 4096;  // blocks per chunk
    enum state : std::uint8_t { unknown = 0, being_made = 1, made = 2 };
    // A value made in place when first computed: the slots of a new block are
    // left as the allocator gives them (the states say which hold a value).
    union slot {
        slot() {}
        T value;
    };
    struct block {
        std::atomic<std::uint8_t> state[block_size] = {};
        slot values[block_size];
    };
    struct chunk {
        std::atomic<block*> blocks[chunk_size] = {};
    };

    // The block of node k (k < limit), made when missing.
    block& block_of(std::uint64_t k) {
        const std::uint64_t b = k / block_size;
        std::atomic<chunk*>& c = chunks_[static_cast<std::size_t>(b / chunk_size)];
        chunk* cp = c.load(std::memory_order_acquire);
        // Default-initialised (new block, not new block()): only the states are cleared.
        if (!cp) cp = published(c, new chunk);
        std::atomic<block*>& at = cp->blocks[b % chunk_size];
        block* bp = at.load(std::memory_order_acquire);
        if (!bp) bp = published(at, new block);
        return *bp;
    }

    // `mine` in `at` unless another thread put one there first: then that one,
    // and `mine` is freed.
    template <class P>
    static P* published(std::atomic<P*>& at, P* mine) {
        P* first = nullptr;
        if (at.compare_exchange_strong(first, mine, std::memory_order_acq_rel, std::memory_order_acquire)) return mine;
        delete mine;
        return first;
    }

    std::uint64_t limit_;
    std::vector<std::atomic<chunk*>> chunks_;
};

}  // namespace quorvane

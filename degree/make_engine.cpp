/*
 * Turns a run's choice into one engine: make_degree_engine passes classic choices on to
 * make_classic_engine and sends the others to the certified engine, with thread requests resolved
 * by thread_count before a multi-threaded engine is built.
 */
#include "degree/make_engine.h"

#include "degree/certified/certified_engine.h"
#include "degree/classic/degree.h"
#include "degree/fast/fast_engine.h"
#include "threads/worker_pool.h"

namespace quorvane {

namespace {

// The free functions, uncached, on one thread.
class reference_engine final : public degree_engine {
public:
    reference_engine(const std::vector<expression>& table, const box& domain) : table_(table), domain_(domain) {}
    // The dimension comes from the domain, not from x, and any size other than 1 takes the
    // two-dimensional path. The notes are ignored, so each call computes from x and w alone.
    piece_degree degree(const box& x, double w, const piece_notes*) override {
        const int n = domain_.size();
        return piece_degree_of(n == 1 ? degree_1d(table_, domain_, x, w) : degree_2d(table_, domain_, x, w), n);
    }
    small_box_check check_small_box(const box& s, double w, const piece_notes*) override {
        return domain_.size() == 1 ? check_small_box_1d(table_, domain_, s, w) : check_small_box_2d(table_, domain_, s, w);
    }
    unsigned threads() const override { return 1; }

private:
    const std::vector<expression>& table_;
    const box& domain_;
};

}  // namespace

std::unique_ptr<degree_engine> make_classic_engine(classic_engine_kind kind, const std::vector<expression>& table,
                                                   const box& domain, unsigned threads) {
    // Returns before `threads` is read, so a request for 8 still gives an engine that reports 1.
    if (kind == classic_engine_kind::reference) return std::make_unique<reference_engine>(table, domain);
    return detail::make_fast_engine(table, domain, thread_count(threads));
}

std::unique_ptr<degree_engine> make_degree_engine(const engine_choice& choice, const std::vector<expression>& table,
                                                  const box& domain) {
    // Precision and record_certificates are dropped here; they matter only to the certified
    // engine.
    if (choice.method == degree_method::classic) return make_classic_engine(choice.classic, table, domain, choice.threads);
    // The classic field counts here too: with threads = 8, `reference` gives 1 and `fast` gives
    // thread_count(8).
    const unsigned threads = choice.classic == classic_engine_kind::reference ? 1 : thread_count(choice.threads);
    return make_certified_engine(table, domain, threads, choice.precision, choice.record_certificates);
}

}  // namespace quorvane

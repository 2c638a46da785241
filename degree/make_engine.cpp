#include "degree/make_engine.h"

#include "degree/classic/degree.h"
#include "degree/fast/fast_engine.h"
#include "threads/worker_pool.h"

namespace quorvane {

namespace {

// The free functions, uncached, on one thread.
class reference_engine final : public degree_engine {
public:
    reference_engine(const std::vector<expression>& table, const box& domain) : table_(table), domain_(domain) {}
    int degree(const box& x, double w) override {
        return domain_.size() == 1 ? degree_1d(table_, domain_, x, w) : degree_2d(table_, domain_, x, w);
    }
    small_box_check check_small_box(const box& s, double w) override {
        return domain_.size() == 1 ? check_small_box_1d(table_, domain_, s, w) : check_small_box_2d(table_, domain_, s, w);
    }
    unsigned threads() const override { return 1; }

private:
    const std::vector<expression>& table_;
    const box& domain_;
};

}  // namespace

std::unique_ptr<degree_engine> make_degree_engine(classic_engine_kind method, const std::vector<expression>& table,
                                                  const box& domain, unsigned threads) {
    if (method == classic_engine_kind::reference) return std::make_unique<reference_engine>(table, domain);
    return detail::make_fast_engine(table, domain, thread_count(threads));
}

}  // namespace quorvane

/*
 * Chooses the object that computes a run's degree tests: the reference method forwards each call
 * to the free functions, and any other method gets the fast tests, with thread_count turning the
 * request into a pool size.
 */
#include "solver/degree_tests.h"

#include "solver/fast_degree.h"
#include "solver/parallel.h"

namespace quorvane {

namespace {

// The free functions, uncached, on one thread.
class reference_tests final : public degree_tests {
public:
    reference_tests(const std::vector<expression>& table, const box& domain) : table_(table), domain_(domain) {}
    int degree(const box& x, double w) override {
        return domain_.size() == 1 ? degree_1d(table_, domain_, x, w) : degree_2d(table_, domain_, x, w);
    }
    small_box_check check_small_box(const box& s, double w) override {
        // The domain's size decides, not that of s, because a small box of one dimension also
        // carries the band as a second component.
        return domain_.size() == 1 ? check_small_box_1d(table_, domain_, s, w) : check_small_box_2d(table_, domain_, s, w);
    }
    unsigned threads() const override { return 1; }

private:
    const std::vector<expression>& table_;
    const box& domain_;
};

}  // namespace

std::unique_ptr<degree_tests> make_degree_tests(paving_method method, const std::vector<expression>& table,
                                                const box& domain, unsigned threads) {
    if (method == paving_method::reference) return std::make_unique<reference_tests>(table, domain);
    return detail::make_fast_tests(table, domain, thread_count(threads));
}

}  // namespace quorvane

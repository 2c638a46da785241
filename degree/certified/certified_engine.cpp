/*
 * Adapts the certified one- and two-dimensional tests to the degree_engine interface. The
 * constructor prepares the expression table, sizes the image cache and, on request, makes the
 * claim recorders. Each later call picks the test by the domain's dimension and passes on the
 * parent piece's notes, so that work resumes from what was proved there. Threads share the cache,
 * while each recorder belongs to one worker slot.
 */
#include "degree/certified/certified_engine.h"

#include "degree/certified/certificate.h"
#include "degree/certified/certified.h"
#include "degree/certified/certified_paving.h"
#include "threads/worker_pool.h"

namespace quorvane {

namespace {

class certified_engine final : public degree_engine {
public:
    // The cache is sized from half the precision: for a one-dimensional domain of width 1 and
    // precision 0.25, three cuts reach 0.125, which gives 2^5 - 1 = 31 nodes.
    certified_engine(const std::vector<expression>& table, const box& domain, unsigned threads, double precision,
                     bool record_certificates)
        : table_(certified_table_for_run(table, domain.size())),
          domain_(domain),
          // The narrowest inner paving is that of a small box: no wider than
          // the precision (in one dimension, the band's 2 * precision).
          cache_(domain, precision / 2),
          threads_(threads < 1 ? 1 : threads) {
        table_.thorough_width = 2 * precision;
        if (record_certificates) {
            certificate_box d;
            for (int i = 0; i < domain.size(); ++i) {
                // Box components count from 1, the certificate's arrays from 0.
                d.lo[i] = lower(domain[i + 1]);
                d.hi[i] = upper(domain[i + 1]);
            }
            // One recorder per slot, at least one since threads_ is never 0: an empty vector
            // therefore means that nothing is recorded.
            recorders_.assign(threads_, claim_recorder(domain.size(), d));
        }
    }

    piece_degree degree(const box& x, double w, const piece_notes* parent) override {
        const int n = domain_.size();
        certified_cache* cache = &cache_;
        claim_recorder* recorder = recorders_.empty() ? nullptr : &recorders_[worker_pool::slot()];
        // Null without a parent or for another engine's notes; clusters_of then paves the whole
        // domain instead of the parent's regions.
        const certified_notes* from = dynamic_cast<const certified_notes*>(parent);
        certified_outcome o = n == 1 ? certified_test_1d(table_, domain_, x, w, from, cache, recorder)
                                     : certified_test_2d(table_, domain_, x, w, from, cache, recorder);
        piece_degree d = piece_degree_of(o.degree, n);
        // Only an undecided piece hands its notes on.
        if (d.degree == piece_degree::undecided) d.notes = std::move(o.notes);
        if (recorder) d.claim = recorder->finish(d.degree);
        return d;
    }
    small_box_check check_small_box(const box& s, double w, const piece_notes* parent) override {
        certified_cache* cache = &cache_;
        const certified_notes* from = dynamic_cast<const certified_notes*>(parent);
        return domain_.size() == 1 ? certified_check_small_box_1d(table_, domain_, s, w, cache, from)
                                   : certified_check_small_box_2d(table_, domain_, s, w, cache, from);
    }
    unsigned threads() const override { return threads_; }

private:
    certified_table table_;
    const box& domain_;
    certified_cache cache_;  // shared by the threads
    unsigned threads_;
    std::vector<claim_recorder> recorders_;  // by worker_pool::slot(), when recording
};

}  // namespace

std::unique_ptr<degree_engine> make_certified_engine(const std::vector<expression>& table, const box& domain,
                                                     unsigned threads, double precision, bool record_certificates) {
    return std::make_unique<certified_engine>(table, domain, threads, precision, record_certificates);
}

}  // namespace quorvane

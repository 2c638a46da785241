/*
 * Joins the set-up of a run to its paving. pave_run builds the degree engine from the expression
 * table that prepare_run filled, so the set-up has to come first.
 */
#include "paving/run.h"

#include "interval/fp_guard.h"

namespace quorvane {

void pave_run(solver_state& state, double precision, const box& domain, run_observer& observer, degree_method method) {
    clear_fp_faults();
    check_precision(precision);
    // Owned here until pave returns; pave only borrows it.
    const std::unique_ptr<degree_engine> engine = make_degree_engine(
        {method, state.classic_engine, state.worker_threads, precision, state.record_certificates},
        state.expression_table, domain);
    pave(state, precision, domain, *engine, observer);
}

void start_run(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
               run_observer& observer) {
    state.black_boxes.clear();
    state.expression_table.clear();
    clear_fp_faults();
    // prepare_run would treat any value other than 2 as one dimension, so others are turned away
    // here.
    if (settings.dimension != 1 && settings.dimension != 2) return;
    const box domain = prepare_run(state, settings, inputs, targets, observer);
    pave_run(state, settings.precision, domain, observer, settings.method);
}

}  // namespace quorvane

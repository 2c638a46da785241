#include "paving/run_setup.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "expression/derivative.h"
#include "expression/eval/exponent_warnings.h"
#include "expression/number_text.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

// A bound as a run reads it. Front ends refuse incomplete numbers before a
// run; an infinite value would make the paving endless, so it stops the run
// here with the field's name.
double read_domain_bound(const std::string& text, const char* field) {
    const double v = read_bound(text);
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(field) + ": \"" + text + "\" is too large (not a finite number)");
    return v;
}

// The domain of the bound fields (x, and y in two dimensions), kept in the
// settings' upper bounds.
box read_domain(run_settings& settings, const run_inputs& inputs, int dimension) {
    settings.upper_x_min = read_domain_bound(inputs.x_min, "x lower bound");
    settings.upper_x_max = read_domain_bound(inputs.x_max, "x upper bound");
    const interval x(settings.upper_x_min, settings.upper_x_max);
    if (dimension == 1) return make_box(x);
    settings.upper_y_min = read_domain_bound(inputs.y_min, "y lower bound");
    settings.upper_y_max = read_domain_bound(inputs.y_max, "y upper bound");
    return make_box(x, interval(settings.upper_y_min, settings.upper_y_max));
}

// Attaches both frames to their canvases and blanks them: the upper plot shows
// the domain (in one dimension across the band [-precision, precision]), the
// lower one its fixed bounds, which the observer is told.
void set_up_plots(solver_state& state, run_settings& settings, const run_targets& targets, const box& domain,
                  run_observer& observer) {
    const bool one = domain.size() == 1;
    const double p = settings.precision;
    state.upper_plot.surface = targets.upper_canvas;
    state.upper_plot.x_range = domain[1];
    state.upper_plot.y_range = one ? interval(-p, p) : domain[2];
    paint(state, plot_id::upper, make_box(state.upper_plot.x_range, state.upper_plot.y_range), white, observer);
    settings.plots_ready = 1;

    settings.lower_x_min = one ? settings.upper_x_min : -20;
    settings.lower_x_max = one ? settings.upper_x_max : 20;
    settings.lower_y_min = one ? -6 : -4;
    settings.lower_y_max = one ? 6 : 40;
    observer.lower_plot_bounds(lower_plot_captions_of(settings));

    state.lower_plot.surface = targets.lower_canvas;
    state.lower_plot.x_range = interval(settings.lower_x_min, settings.lower_x_max);
    state.lower_plot.y_range = interval(settings.lower_y_min, settings.lower_y_max);
    paint(state, plot_id::lower, make_box(state.lower_plot.x_range, state.lower_plot.y_range), white, observer);
}

// The expression table of the functions typed in F1 (and F2): the functions,
// then the derivative of each by x (and y), simplified once in one dimension
// and three times in two.
void build_expression_table(std::vector<expression>& table, const run_inputs& inputs, int dimension,
                            run_observer& observer) {
    const int functions = dimension == 1 ? 1 : 2;
    for (int i = 0; i < functions; ++i) {
        table.emplace_back(i == 0 ? inputs.f1 : inputs.f2);
        for (const std::string& w : exponent_warnings(table.back(), i == 0 ? "F1" : "F2")) observer.warning(w);
    }
    const int passes = dimension == 1 ? 1 : 3;
    for (int i = 0; i < functions; ++i) {
        for (const char variable : {'x', 'y'}) {
            if (dimension == 1 && variable == 'y') break;
            expression d = derivative(table[static_cast<std::size_t>(i)], variable);
            for (int pass = 0; pass < passes; ++pass) d.simplify();
            table.push_back(std::move(d));
        }
    }
}

// Writes each entry's LaTeX document to `dir`; a failure (its message names
// the file) is a warning, not an error.
void write_latex_files(const std::vector<expression>& table, const std::filesystem::path& dir,
                       run_observer& observer) {
    static const char* const one[] = {"f.tex", "df-dx.tex"};
    static const char* const two[] = {"f1.tex", "f2.tex", "df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"};
    const char* const* names = table.size() == 2 ? one : two;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const latex_status status = table[i].write_latex(dir / names[i]);
        if (!status.ok) observer.warning(status.message);
    }
}

}  // namespace

box prepare_run(solver_state& state, run_settings& settings, const run_inputs& inputs, const run_targets& targets,
                run_observer& observer) {
    clear_fp_faults();
    state.black_boxes.clear();
    state.expression_table.clear();
    const int dimension = settings.dimension == 2 ? 2 : 1;
    const box domain = read_domain(settings, inputs, dimension);
    state.result.start(domain, settings.precision);
    set_up_plots(state, settings, targets, domain, observer);
    build_expression_table(state.expression_table, inputs, dimension, observer);
    write_latex_files(state.expression_table, targets.latex_dir, observer);
    return domain;
}

}  // namespace quorvane

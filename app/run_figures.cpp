/*
 * Gathers what surrounds the two plots of a run, reading the solver state and the result context
 * without changing either. Both figure builders copy the corners of their plot's world rectangle,
 * choose axis labels by dimension, and then attach a legend and the lines of run_notes. The
 * optional members of the context decide which parts appear, so a figure can be built before a run
 * has started.
 */
#include "app/run_figures.h"

#include <map>
#include <set>

#include "app/image_view.h"
#include "expression/number_text.h"

namespace quorvane {

namespace {

std::string range_text(const interval& x) {
    std::string t = "[";
    t += format_number(lower(x));
    t += ", ";
    t += format_number(upper(x));
    t += ']';
    return t;
}

}  // namespace

std::vector<std::string> run_notes(const solver_state& state, const result_context& context) {
    const paving_result& r = state.result;
    const int dim = r.dimension();
    const auto& table = state.expression_table;
    std::vector<std::string> notes;
    // The size tests guard the indexing: a table too short for the dimension gives no function
    // line.
    if (dim == 2 && table.size() >= 2)
        notes.push_back("f(x, y) = (" + table[0].text + ", " + table[1].text + ")");
    else if (dim == 1 && !table.empty())
        notes.push_back("f(x) = " + table[0].text);
    if (!r.started()) return notes;
    // Box components count from 1: [1] is x and [2] is y, read only in two dimensions.
    std::string line = "domain " + range_text(r.domain()[1]);
    if (dim == 2) line += " x " + range_text(r.domain()[2]);
    line += ", precision " + format_number(r.precision());
    if (context.seed) line += ", seed " + std::to_string(*context.seed);
    line += ", dimension " + std::to_string(dim);
    if (context.method) line += ", method " + *context.method;
    // A fault takes precedence over a stop, so the line names at most one ending.
    if (context.fault)
        line += " (ended by a floating-point fault: " + *context.fault + ")";
    else if (context.stopped)
        line += " (stopped)";
    notes.push_back(line);
    return notes;
}

std::vector<legend_entry> paving_legend(const paving_result& result) {
    // The set merges repeats and sorts them: pieces of degree 2, 1 and 2 give the entries "degree
    // 1" and "degree 2".
    std::set<int> degrees;
    // Indexed by the value of piece_class, so those values must stay within 0 to 4.
    bool present[5] = {};
    for (const final_piece& p : result.pieces()) {
        present[static_cast<int>(p.kind)] = true;
        if (p.kind == piece_class::degree) degrees.insert(p.degree_min);
    }
    std::vector<legend_entry> legend;
    for (const int d : degrees) legend.push_back({grey_for_degree(d), "degree " + std::to_string(d)});
    // Three of these classes share white, so only their labels tell them apart.
    if (present[static_cast<int>(piece_class::no_image)]) legend.push_back({white, "degree 0 (no image)"});
    if (present[static_cast<int>(piece_class::enclosed)]) legend.push_back({white, "enclosed at the precision"});
    if (present[static_cast<int>(piece_class::undecided)]) legend.push_back({black, "undecided"});
    if (present[static_cast<int>(piece_class::not_reached)]) legend.push_back({white, "not reached"});
    return legend;
}

figure_info upper_plot_figure(const solver_state& state, const result_context& context) {
    figure_info f;
    const plot_frame& frame = state.upper_plot;
    f.x_min = lower(frame.x_range);
    f.x_max = upper(frame.x_range);
    f.y_min = lower(frame.y_range);
    f.y_max = upper(frame.y_range);
    const bool two = state.result.dimension() == 2;
    f.y_ticks = two;
    // Assigned from std::string: GCC 12 warns falsely (-Wrestrict) on short literals.
    f.x_label = std::string("x");
    if (two) f.y_label = std::string("y");
    f.legend = paving_legend(state.result);
    f.notes = run_notes(state, context);
    return f;
}

figure_info lower_plot_figure(const solver_state& state, const result_context& context, bool markers) {
    figure_info f;
    const plot_frame& frame = state.lower_plot;
    f.x_min = lower(frame.x_range);
    f.x_max = upper(frame.x_range);
    f.y_min = lower(frame.y_range);
    f.y_max = upper(frame.y_range);
    const bool two = state.result.dimension() == 2;
    f.x_label = std::string(two ? "f1" : "x");
    f.y_label = std::string(two ? "f2" : "f(x)");
    // This assignment replaces the whole legend, so it must come before the marker entry is
    // appended.
    if (context.image) f.legend = image_legend(*context.image);
    if (markers) f.legend.push_back({blue, two ? "f(x, y) at points of the domain" : "f(x) at points of the domain"});
    f.notes = run_notes(state, context);
    if (context.image) f.notes.push_back(image_note(*context.image));
    return f;
}

}  // namespace quorvane

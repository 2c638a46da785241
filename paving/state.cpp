#include "paving/state.h"

#include <algorithm>

#include "expression/number_text.h"

namespace quorvane {

rgb grey_for_degree(int d) {
    // Degrees start at 1; the remainder is taken non-negative so that a
    // degree below 1 still names one of the seven greys instead of reading
    // outside the table.
    long long i = (static_cast<long long>(d) - 1) % 7;
    if (i < 0) i += 7;
    const auto g = static_cast<std::uint8_t>(grey_levels[i]);
    return rgb{g, g, g};
}

lower_plot_captions lower_plot_captions_of(const run_settings& settings) {
    return {format_number(settings.lower_x_min), format_number(settings.lower_x_max),
            format_number(settings.lower_y_min), format_number(settings.lower_y_max)};
}

solver_state::solver_state() : solver_state(1) {}

solver_state::solver_state(std::uint32_t seed) : generator(seed) {
    init_plot_frame(upper_plot);
    init_plot_frame(lower_plot);
}

void paint(solver_state& state, plot_id which, const box& b, rgb colour, run_observer& observer, int degree) {
    plot_frame& frame = which == plot_id::upper ? state.upper_plot : state.lower_plot;
    draw_box(frame, b, colour, colour, fill_style::solid);
    if (b.empty || !frame.surface) return;
    observer.painted(which, b, box_rectangle(frame, b), colour, degree);
}

double next_split_ratio(std::minstd_rand& generator) {
    const auto k = static_cast<int>(generator() % 10);
    return (45 + k) / 100.0;
}

namespace {

// Entries 0 (and 1 in two dimensions) of the table are the functions as typed.
result_context with_functions(const solver_state& state, result_context context) {
    const std::size_t n = std::min<std::size_t>(state.expression_table.size(), state.result.dimension() == 2 ? 2 : 1);
    context.functions.clear();
    for (std::size_t i = 0; i < n; ++i) context.functions.push_back(state.expression_table[i].text);
    return context;
}

}  // namespace

void write_result_json(std::ostream& out, const solver_state& state, result_context context) {
    write_result_json(out, state.result, with_functions(state, std::move(context)));
}

bool write_result_file(const solver_state& state, result_context context, const std::filesystem::path& file,
                       std::string& error) {
    return write_result_file(state.result, with_functions(state, std::move(context)), file, error);
}

}  // namespace quorvane

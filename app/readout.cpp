#include "app/readout.h"

#include "expression/eval/evaluate.h"
#include "interval/fp_guard.h"

namespace quorvane {

namespace {

// A paint box one pixel wide or high has no second pixel to measure from: the
// whole extent collapses onto its first pixel instead of dividing by zero.
double pixel_fraction(int p, int extent) {
    if (extent <= 1) return 0.0;
    return static_cast<double>(p) / (extent - 1);
}

// The marker's half-side in world units.
const interval marker_half{-0.01, 0.01};

}  // namespace

readout_result mouse_readout(run_settings& settings, const std::vector<expression>& table, int px, int py, int w,
                             int h) {
    clear_fp_faults();
    readout_result result;

    double mouse_x = settings.upper_x_min + pixel_fraction(px, w) * (settings.upper_x_max - settings.upper_x_min);
    // Y / (1 - H) + 1 runs from 1 at the top row to 0 at the bottom row.
    double mouse_y = settings.upper_y_min + (1.0 - pixel_fraction(py, h)) * (settings.upper_y_max - settings.upper_y_min);
    fp_barrier(mouse_x);
    fp_barrier(mouse_y);
    settings.mouse_x = mouse_x;
    settings.mouse_y = mouse_y;
    result.mouse_x = mouse_x;
    result.mouse_y = mouse_y;
    check_fp_faults();

    if (!settings.plots_ready) return result;

    if (settings.dimension == 2) {
        if (table.size() < 2 || !table[0].has_root() || !table[1].has_root()) return result;
        double a = value_at(table[0], mouse_x, mouse_y);
        double b = value_at(table[1], mouse_x, mouse_y);
        fp_barrier(a);
        fp_barrier(b);
        check_fp_faults();
        result.marker = make_box(interval(a) + marker_half, interval(b) + marker_half);
        result.value1 = a;
        result.value2 = b;
    } else if (settings.dimension == 1) {
        if (table.empty() || !table[0].has_root()) return result;
        double a = value_at(table[0], mouse_x, mouse_y);
        fp_barrier(a);
        check_fp_faults();
        result.marker = make_box(interval(mouse_x) + marker_half, interval(a) + marker_half);
        result.value1 = a;
    } else {
        return result;
    }
    interval x = (*result.marker)[1];
    interval y = (*result.marker)[2];
    fp_barrier(x);
    fp_barrier(y);
    check_fp_faults();
    return result;
}

}  // namespace quorvane

#include "render/plot_frame.h"

#include <cmath>

#include "interval/fp_guard.h"

namespace quorvane {

namespace {

// Pixel coordinates are clamped to this range before the conversion to int, so
// that a box far outside the frame (a marker at 1e300) stays well defined; the
// canvas clips the rectangle anyway.
constexpr long double pixel_limit = 1e9L;

int to_pixel(long double v) {
    if (std::isnan(v)) return 0;
    if (v > pixel_limit) v = pixel_limit;
    if (v < -pixel_limit) v = -pixel_limit;
    return static_cast<int>(v);  // truncation toward zero
}

struct frame_scale {
    float sx, ox, sy, oy;
};

// Scale and offset of each axis, stored in single precision. A range of width
// 0 divides by zero here; the fault is raised before anything is drawn.
frame_scale scale_of(const plot_frame& frame) {
    const int w = frame.surface ? frame.surface->client_width() : 0;
    const int h = frame.surface ? frame.surface->client_height() : 0;
    double sx_wide = static_cast<double>(w) / width(frame.x_range);
    fp_barrier(sx_wide);
    const float sx = static_cast<float>(sx_wide);
    double ox_wide = -static_cast<double>(sx) * lower(frame.x_range);
    fp_barrier(ox_wide);
    const float ox = static_cast<float>(ox_wide);
    double sy_wide = -static_cast<double>(h) / width(frame.y_range);
    fp_barrier(sy_wide);
    const float sy = static_cast<float>(sy_wide);
    double oy_wide = -static_cast<double>(sy) * upper(frame.y_range);
    fp_barrier(oy_wide);
    const float oy = static_cast<float>(oy_wide);
    // The float conversions above can overflow as well; make them observable.
    double check[4] = {sx, ox, sy, oy};
    for (double& c : check) fp_barrier(c);
    check_fp_faults();
    return {sx, ox, sy, oy};
}

}  // namespace

void init_plot_frame(plot_frame& frame) {
    frame.y_range = interval();
    frame.x_range = interval();
}

void clear_plot(plot_frame& frame) {
    if (!frame.surface) return;
    canvas& c = *frame.surface;
    c.rectangle({0, 0, c.client_width(), c.client_height()}, rgb{255, 255, 255}, rgb{255, 255, 255},
                fill_style::solid);
}

pixel_rect box_rectangle(const plot_frame& frame, const box& b) {
    const frame_scale s = scale_of(frame);
    const long double sx = s.sx, ox = s.ox, sy = s.sy, oy = s.oy;
    pixel_rect r;
    r.x1 = to_pixel(sx * static_cast<long double>(lower(b[1])) + ox);
    r.x2 = to_pixel(sx * static_cast<long double>(upper(b[1])) + ox + 1);
    r.y1 = to_pixel(sy * static_cast<long double>(lower(b[2])) + oy);
    r.y2 = to_pixel(sy * static_cast<long double>(upper(b[2])) + oy - 1);
    return r;
}

void draw_box(plot_frame& frame, const box& b, rgb fill, rgb outline, fill_style style) {
    if (b.empty || !frame.surface) return;
    const pixel_rect r = box_rectangle(frame, b);
    // A fault left by the computation that produced b abandons the command
    // before anything reaches the canvas.
    check_fp_faults();
    frame.surface->rectangle(r, fill, outline, style);
}

}  // namespace quorvane

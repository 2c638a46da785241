#pragma once
// Plot frame: maps a world rectangle onto a canvas and paints world boxes on it.

#include "interval/box.h"
#include "interval/interval.h"
#include "render/canvas.h"

namespace quorvane {

struct plot_frame {
    interval y_range;           ///< upper at the top edge, lower at the bottom edge
    interval x_range;           ///< lower at the left edge, upper at the right edge
    canvas* surface = nullptr;  ///< the canvas painted on; not owned; none until a run attaches one
};

/// Both ranges := the default interval; the canvas is left as it is.
void init_plot_frame(plot_frame& frame);

/// Paints the frame's whole canvas white; does nothing without a canvas.
void clear_plot(plot_frame& frame);

/// Pixel rectangle of box b (b[1] = x, b[2] = y) on the frame's canvas, with the
/// single-precision scale and offset, extended-precision sums, truncation toward
/// zero and the +1 / -1 widening on the right and top edges. Coordinates far
/// outside the canvas are clamped (the canvas clips them anyway).
/// Throws floating_point_fault when a range of width 0 makes a scale divide by zero.
pixel_rect box_rectangle(const plot_frame& frame, const box& b);

/// Paints box b: nothing when b is flagged empty or the frame has no canvas.
/// Checks the floating-point fault flags before drawing (throws
/// floating_point_fault).
void draw_box(plot_frame& frame, const box& b, rgb fill, rgb outline, fill_style style);

}  // namespace quorvane

#pragma once
// A canvas that draws nothing, of the window's plot size: the benchmarks time
// the paving and its painting calls, not pixels.

#include "render/canvas.h"

namespace quorvane {

class blank_canvas : public canvas {
public:
    explicit blank_canvas(int width = 1145, int height = 313) : width_(width), height_(height) {}
    int client_width() const override { return width_; }
    int client_height() const override { return height_; }
    void rectangle(const pixel_rect&, rgb, rgb, fill_style) override {}

private:
    int width_;
    int height_;
};

}  // namespace quorvane

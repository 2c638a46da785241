#pragma once
// The surface a plot frame paints on: a client area of whole pixels, filled
// with rectangles. The window, the image writers and the tests each provide one.

#include <cstdint>

namespace quorvane {

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const rgb&, const rgb&) = default;
};

enum class fill_style { solid, clear };

/// Pixel rectangle given by two corners, in either order.
struct pixel_rect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    friend bool operator==(const pixel_rect&, const pixel_rect&) = default;
};

class canvas {
public:
    virtual ~canvas() = default;
    virtual int client_width() const = 0;
    virtual int client_height() const = 0;
    /// Draws the rectangle with corners (x1, y1) and (x2, y2): after ordering the
    /// corners, it covers the pixels left..right-1 and top..bottom-1, outlined in
    /// `outline` and, for a solid style, filled with `fill`. Pixels outside the
    /// client area are clipped. May be called from a worker thread.
    virtual void rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) = 0;
};

}  // namespace quorvane

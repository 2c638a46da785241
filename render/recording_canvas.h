#pragma once
// A canvas that records what is painted on it, for the picture writers
// (render/picture.h) and the window's plots.
//
// Rectangles follow the canvas contract: the corners may come in either order;
// after ordering, a rectangle covers the pixels left..right-1 and top..bottom-1,
// its one-pixel border in the outline colour and, for a solid style, its inside
// in the fill colour; whatever lies outside the client area is clipped.

#include <mutex>
#include <vector>

#include "render/canvas.h"

namespace quorvane {

struct recorded_rectangle {
    pixel_rect rect;
    rgb fill;
    rgb outline;
    fill_style style = fill_style::solid;
};

/// A client area of a fixed size that remembers every rectangle, in order.
/// Safe to paint on from one thread while another takes snapshots.
class recording_canvas : public canvas {
public:
    /// Width and height must be positive.
    recording_canvas(int width, int height);

    int client_width() const override { return width_; }
    int client_height() const override { return height_; }
    void rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) override;

    /// The rectangles painted so far, oldest first. Rectangles that a later solid
    /// rectangle covered entirely may have been dropped: the picture is the same.
    std::vector<recorded_rectangle> snapshot() const;
    /// Forgets everything painted (the picture becomes blank).
    void clear();

private:
    int width_;
    int height_;
    mutable std::mutex mutex_;
    std::vector<recorded_rectangle> rectangles_;
};

}  // namespace quorvane

#include "render/recording_canvas.h"

#include <algorithm>
#include <cstdint>

namespace quorvane {

recording_canvas::recording_canvas(int width, int height) : width_(width), height_(height) {}

void recording_canvas::rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) {
    // Ordered edges in 64 bits: corners near the int limits cannot overflow.
    const std::int64_t left = std::min<std::int64_t>(r.x1, r.x2), right = std::max<std::int64_t>(r.x1, r.x2);
    const std::int64_t top = std::min<std::int64_t>(r.y1, r.y2), bottom = std::max<std::int64_t>(r.y1, r.y2);
    std::lock_guard lock(mutex_);
    // A solid rectangle over the whole client area hides everything before it;
    // forgetting that keeps the record short across repeated blanking.
    if (style == fill_style::solid && left <= 0 && top <= 0 && right >= width_ && bottom >= height_)
        rectangles_.clear();
    rectangles_.push_back({r, fill, outline, style});
}

std::vector<recorded_rectangle> recording_canvas::snapshot() const {
    std::lock_guard lock(mutex_);
    return rectangles_;
}

void recording_canvas::clear() {
    std::lock_guard lock(mutex_);
    rectangles_.clear();
}

}  // namespace quorvane

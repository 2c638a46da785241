#pragma once
// A box of one or two components held as bare double bounds: the domain boxes
// and value boxes of the image-side tests, and the pieces of an image map.

namespace quorvane {

/// Bounds lo[i] <= hi[i]; one dimension uses component 0 only.
struct plain_box {
    double lo[2] = {0, 0};
    double hi[2] = {0, 0};
};

/// The widest side among the first n components.
inline double widest_side(const plain_box& b, int n) {
    const double w0 = b.hi[0] - b.lo[0];
    if (n < 2) return w0;
    const double w1 = b.hi[1] - b.lo[1];
    return w1 > w0 ? w1 : w0;
}

/// Length (n = 1) or area (n = 2).
inline double measure_of(const plain_box& b, int n) {
    const double w0 = b.hi[0] - b.lo[0];
    return n < 2 ? w0 : w0 * (b.hi[1] - b.lo[1]);
}

}  // namespace quorvane

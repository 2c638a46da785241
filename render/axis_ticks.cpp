#include "render/axis_ticks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvane {

std::vector<axis_tick> axis_ticks(double lo, double hi, int count) {
    std::vector<axis_tick> ticks;
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || count < 1) return ticks;
    const double raw = (hi - lo) / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double r = raw / magnitude;
    const double step = magnitude * (r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10);
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // A tick a rounding error outside the range still counts as on its edge.
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first;; k += 1) {
        const double v = k * step;
        if (v > hi + step * 1e-9) break;
        char text[400];  // fixed-point text of any double with the decimals above
        const auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
        std::string label = error == std::errc() ? std::string(text, end) : std::to_string(v);
        if (label.find_first_not_of("-0.") == std::string::npos) label = "0";  // no "-0"
        ticks.push_back({std::clamp(v, lo, hi), std::move(label)});
        if (ticks.size() > 100) break;
    }
    return ticks;
}

}  // namespace quorvane

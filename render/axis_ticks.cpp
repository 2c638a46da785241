#include "render/axis_ticks.h"

#include <cmath>

namespace quorvane {

std::vector<double> axis_ticks(double lo, double hi, int max_count) {
    std::vector<double> ticks;
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi) || max_count < 1) return ticks;
    const double span = hi - lo;
    if (!std::isfinite(span)) return ticks;
    // The smallest 1-2-5 step that keeps the count within max_count.
    // A tick a rounding error outside the range still counts as on its edge.
    constexpr double slack = 1e-9;
    const auto first = [&](double step) { return std::ceil(lo / step - slack); };
    const auto last = [&](double step) { return std::floor(hi / step + slack); };
    const auto count = [&](double step) { return last(step) - first(step) + 1; };
    double step = std::pow(10.0, std::floor(std::log10(span / max_count)));
    for (int i = 0; count(step) > max_count && i < 30; ++i) {
        const double decade = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        const double m = step / decade;
        step = (m < 1.5 ? 2 : m < 3.5 ? 5 : 10) * decade;
    }
    for (double k = first(step), end = last(step); k <= end; k += 1) {
        double v = k * step;
        if (std::fabs(v) < step * 1e-6) v = 0;
        ticks.push_back(v);
        if (ticks.size() > static_cast<std::size_t>(max_count)) break;
    }
    return ticks;
}

}  // namespace quorvane

// How both evaluators read the exponent of a Power.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "expression/eval/evaluate.h"
#include "expression/eval/rules.h"

namespace quorvane {

using eval_detail::operand_counts;

int power_exponent(double v) {
    constexpr int limit = std::numeric_limits<int>::max();
    if (std::isnan(v)) return 0;
    // Symmetric saturation, so that the absolute value of the result fits.
    if (v >= static_cast<double>(limit)) return limit;
    if (v <= -static_cast<double>(limit)) return -limit;
    return static_cast<int>(v);
}

std::optional<int> integer_up_to_rounding(double v) {
    constexpr double tolerance = 4 * std::numeric_limits<double>::epsilon();
    constexpr double limit = std::numeric_limits<int>::max();
    if (!std::isfinite(v)) return std::nullopt;
    const double n = std::round(v);
    if (std::fabs(n) > limit || std::fabs(v - n) > tolerance * std::max(1.0, std::fabs(n))) return std::nullopt;
    return static_cast<int>(n);
}

int constant_power_exponent(double v) {
    if (const auto n = integer_up_to_rounding(v)) return *n;
    return power_exponent(v);
}

bool holds_no_variable(const std::vector<Node>& nodes, int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= nodes.size()) return false;
    // A literal exponent is settled at once; a longer one is walked (exponents
    // are short). Children come before their parents, which bounds the walk.
    const char k = nodes[static_cast<std::size_t>(i)].kind;
    if (k == kind::Constant) return true;
    if (k == kind::Variable) return false;
    // The evaluators ask at every evaluation: no heap for a short exponent.
    constexpr std::size_t in_frame = 32;
    int frame[in_frame];
    std::size_t depth = 0;
    std::vector<int> more;
    const auto push = [&](int j) {
        if (depth < in_frame)
            frame[depth++] = j;
        else
            more.push_back(j);
    };
    const auto pop = [&]() {
        if (!more.empty()) {
            const int j = more.back();
            more.pop_back();
            return j;
        }
        return frame[--depth];
    };
    push(i);
    while (depth > 0 || !more.empty()) {
        const int j = pop();
        const Node& n = nodes[static_cast<std::size_t>(j)];
        if (n.kind == kind::Variable) return false;
        const int operands = operand_counts[static_cast<unsigned char>(n.kind)];
        if (operands < 0) return false;
        for (int c = 0; c < operands; ++c) {
            const std::int32_t child_index = c == 0 ? n.left : n.right;
            if (child_index < 0 || child_index >= j) return false;
            push(child_index);
        }
    }
    return true;
}

}  // namespace quorvane

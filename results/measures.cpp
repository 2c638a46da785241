/*
 * Formats measures and their shares as short text for people, using fixed buffers.
 */
#include "results/measures.h"

#include <cstdio>

namespace quorvane {

std::string percent_text(double part, double whole) {
    char text[32];
    // A whole that is zero, negative or NaN fails the test and gives 0.0%.
    std::snprintf(text, sizeof text, "%.1f%%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

std::string measure_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string share_text(double part, double whole) {
    std::string t = measure_text(part);
    t += " (";
    t += percent_text(part, whole);
    t += ')';
    return t;
}

}  // namespace quorvane

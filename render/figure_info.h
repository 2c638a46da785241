#pragma once
// What a figure adds around a plot: axes, a legend and lines of text.

#include <string>
#include <vector>

#include "render/canvas.h"

namespace quorvane {


/// One entry of a figure's legend: a colour swatch and its meaning.
struct legend_entry {
    rgb colour;
    std::string text;
};

/// What a figure adds around the canvas: axes with tick labels for the world
/// rectangle the canvas shows, a legend and lines of text (the run's settings).
struct figure_info {
    double x_min = 0, x_max = 1;  ///< world x at the canvas's left and right edges
    double y_min = 0, y_max = 1;  ///< world y at its bottom and top edges
    bool y_ticks = true;          ///< false where y means nothing (the band of one dimension)
    std::string x_label, y_label;
    std::vector<legend_entry> legend;
    std::vector<std::string> notes;
};

}  // namespace quorvane

#pragma once
// The writers that turn a recorded canvas into a PNG or SVG picture of the
// plot as a user sees it, bare or as a figure with axes, legend and notes.
//
// Rectangles follow the canvas contract: the corners may come in either order;
// after ordering, a rectangle covers the pixels left..right-1 and top..bottom-1,
// its one-pixel border in the outline colour and, for a solid style, its inside
// in the fill colour; whatever lies outside the client area is clipped.

#include <filesystem>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "render/figure_info.h"
#include "render/recording_canvas.h"

namespace quorvane {

/// The picture: `background` first, then every rectangle in order.
QImage render_image(int width, int height, const std::vector<recorded_rectangle>& rectangles,
                    rgb background = {255, 255, 255});
QImage render_image(const recording_canvas& c, rgb background = {255, 255, 255});

/// Writes the picture as PNG, or as SVG (one filled rectangle per painted pixel
/// rectangle, no anti-aliasing). The file is replaced only once the whole
/// picture is written (write_whole_file). On failure returns false and sets `error` to a sentence
/// naming the file and the reason.
bool write_png(const recording_canvas& c, const std::filesystem::path& file, std::string& error);
bool write_svg(const recording_canvas& c, const std::filesystem::path& file, std::string& error);

/// The figure: the canvas at its own size, pixel for pixel as render_image
/// paints it, framed by axes and tick labels, with the legend and the notes
/// below. Text needs a Qt GUI application; one is made (offscreen) when the
/// program has none.
QImage render_figure(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f);
/// The same figure as SVG text: the canvas as one path per colour, made of the
/// rectangles of equal colour that the painted pixels form (merged along rows and
/// down columns), so that its size follows the picture, not the number of
/// pieces; axes and text as vector elements.
QByteArray figure_svg(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f);

/// Writes the figure as SVG when the file name ends in ".svg" (any case), else
/// as PNG. The file is replaced only once the whole figure is written. On
/// failure returns false and sets `error` to a sentence naming the file and the
/// reason.
bool write_figure(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f,
                  const std::filesystem::path& file, std::string& error);
/// write_figure of a recording canvas, as PNG or as SVG whatever the name.
bool write_png_figure(const recording_canvas& c, const figure_info& f, const std::filesystem::path& file,
                      std::string& error);
bool write_svg_figure(const recording_canvas& c, const figure_info& f, const std::filesystem::path& file,
                      std::string& error);

}  // namespace quorvane

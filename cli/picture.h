#pragma once
// A canvas that records what is painted on it, and the writers that turn the
// record into a PNG or SVG picture of the plot as a user sees it.
//
// Rectangles follow the canvas contract: the corners may come in either order;
// after ordering, a rectangle covers the pixels left..right-1 and top..bottom-1,
// its one-pixel border in the outline colour and, for a solid style, its inside
// in the fill colour; whatever lies outside the client area is clipped.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "plot/canvas.h"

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

/// The picture: `background` first, then every rectangle in order.
QImage render_image(int width, int height, const std::vector<recorded_rectangle>& rectangles,
                    rgb background = {255, 255, 255});
QImage render_image(const recording_canvas& c, rgb background = {255, 255, 255});

/// Writes bytes to file. A regular file (or a new one) is replaced only once
/// every byte is written (through a temporary file beside it, renamed into
/// place; a symbolic link is followed, not replaced); a device or pipe such as
/// /dev/null or /dev/stdout is written to directly. On failure returns false and
/// sets `error` to a sentence naming the file and the reason.
bool write_whole_file(const QByteArray& bytes, const std::filesystem::path& file, std::string& error);

/// Writes the picture as PNG, or as SVG (one filled rectangle per painted pixel
/// rectangle, no anti-aliasing). The file is replaced only once the whole
/// picture is written. On failure returns false and sets `error` to a sentence
/// naming the file and the reason.
bool write_png(const recording_canvas& c, const std::filesystem::path& file, std::string& error);
bool write_svg(const recording_canvas& c, const std::filesystem::path& file, std::string& error);

// ---------------------------------------------------------------- figures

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

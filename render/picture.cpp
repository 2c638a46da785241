/*
 * Replays a canvas's recorded rectangles, in order, into PNG or SVG pictures, either bare or as
 * figures with axes, legend and notes. The bare pictures share one painting routine, which draws
 * through a QPainter onto an image or an SVG generator. For figures, a layout step first fixes all
 * positions in figure pixels; one function then paints that layout onto an image and another
 * writes it out as SVG text. Both take the plot itself from the same rendered pixels. The writers
 * build the complete picture in memory before handing it to the file writer, so a failed encoding
 * leaves the target untouched.
 */
#include "render/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>

#include "render/axis_ticks.h"
#include "results/whole_file.h"

namespace quorvane {

namespace {

// Rectangle with ordered edges in 64 bits, so that corners near the int limits
// cannot overflow while clipping.
struct span {
    // Half-open edges make the width right - left and let two boxes that share an edge meet
    // without overlapping.
    std::int64_t left, top, right, bottom;  // right and bottom excluded
};

// Corners (5, 2) and (1, 7) give left 1, top 2, right 5, bottom 7, that is columns 1 to 4 and rows
// 2 to 6.
span ordered(const pixel_rect& r) {
    return {std::min<std::int64_t>(r.x1, r.x2), std::min<std::int64_t>(r.y1, r.y2), std::max<std::int64_t>(r.x1, r.x2),
            std::max<std::int64_t>(r.y1, r.y2)};
}

QColor to_qcolor(rgb c) { return QColor(c.r, c.g, c.b); }

// Fills s clipped to the client area.
void fill_clipped(QPainter& painter, int width, int height, span s, const QColor& colour) {
    const std::int64_t l = std::max<std::int64_t>(s.left, 0);
    const std::int64_t t = std::max<std::int64_t>(s.top, 0);
    const std::int64_t r = std::min<std::int64_t>(s.right, width);
    const std::int64_t b = std::min<std::int64_t>(s.bottom, height);
    // A span wholly outside ends up reversed or empty: columns 120 to 130 on a width of 100 give l
    // = 120 and r = 100. Past this test all four values lie within the client area, so the casts
    // to int below lose nothing.
    if (r <= l || b <= t) return;
    painter.fillRect(QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)),
                     colour);
}

// Later rectangles cover earlier ones, so the list must stay in the order it was drawn.
void paint_all(QPainter& painter, int width, int height, const std::vector<recorded_rectangle>& rectangles,
               rgb background) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    fill_clipped(painter, width, height, {0, 0, width, height}, to_qcolor(background));
    for (const recorded_rectangle& rec : rectangles) {
        const span s = ordered(rec.rect);
        // A rectangle without width or height covers no pixel. Without this skip, the one-pixel
        // outline strips below would still draw a line for it.
        if (s.right <= s.left || s.bottom <= s.top) continue;
        const bool solid = rec.style == fill_style::solid;
        if (solid) fill_clipped(painter, width, height, s, to_qcolor(rec.fill));
        // The fill has already coloured the outline's pixels, so four more fills would change
        // nothing; boxes drawn by paint() all take this way out.
        if (solid && rec.outline == rec.fill) continue;
        const QColor pen = to_qcolor(rec.outline);
        // The outline is four one-pixel strips inside the rectangle, each clipped on its own. An
        // edge beyond the client area therefore vanishes instead of being drawn along the border:
        // with left = -5 the left strip is column -5 and is dropped.
        fill_clipped(painter, width, height, {s.left, s.top, s.right, s.top + 1}, pen);
        fill_clipped(painter, width, height, {s.left, s.bottom - 1, s.right, s.bottom}, pen);
        fill_clipped(painter, width, height, {s.left, s.top, s.left + 1, s.bottom}, pen);
        fill_clipped(painter, width, height, {s.right - 1, s.top, s.right, s.bottom}, pen);
    }
}

bool write_bytes(const QByteArray& bytes, const std::filesystem::path& file, std::string& error) {
    // The length is passed explicitly because PNG data contains zero bytes, which would cut short
    // a view made from the pointer alone.
    return write_whole_file(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
}

}  // namespace

// Returns a null image when Qt cannot make one of this size, so callers must test for it. The new
// image's pixels are uninitialised until paint_all lays down the background.
QImage render_image(int width, int height, const std::vector<recorded_rectangle>& rectangles, rgb background) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    QPainter painter(&image);
    paint_all(painter, width, height, rectangles, background);
    // The painter must let go of the image here, since its destructor would run only after the
    // return value is formed.
    painter.end();
    return image;
}

QImage render_image(const recording_canvas& c, rgb background) {
    return render_image(c.client_width(), c.client_height(), c.snapshot(), background);
}

namespace {

// Encodes a rendered picture of width x height pixels as PNG and writes it to
// file; a null image (too large to make) is reported as such.
bool write_png_image(const QImage& image, int width, int height, const std::filesystem::path& file,
                     std::string& error) {
    // The width and height parameters serve this message alone, as a null image has no size of its
    // own to report.
    if (image.isNull()) {
        error = "cannot make a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels for \"" + file.string() + "\"";
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = "cannot encode \"" + file.string() + "\" as PNG";
        return false;
    }
    buffer.close();
    return write_bytes(bytes, file, error);
}

}  // namespace

bool write_png(const recording_canvas& c, const std::filesystem::path& file, std::string& error) {
    return write_png_image(render_image(c), c.client_width(), c.client_height(), file, error);
}

// Unlike figure_svg, this writes the rectangles as drawn, hidden ones included, so the file grows
// with their number.
bool write_svg(const recording_canvas& c, const std::filesystem::path& file, std::string& error) {
    const int w = c.client_width();
    const int h = c.client_height();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(w, h));
    // A view box equal to the size makes one SVG unit one canvas pixel.
    generator.setViewBox(QRect(0, 0, w, h));
    generator.setTitle("Quorvane plot");
    QPainter painter;
    if (!painter.begin(&generator)) {
        error = "cannot make an SVG picture for \"" + file.string() + "\"";
        return false;
    }
    // The generator records the painter's font in every group; without a set
    // font (no application object) it records a size of -1, which readers reject.
    QFont font(QStringLiteral("sans-serif"));
    font.setPixelSize(12);
    painter.setFont(font);
    paint_all(painter, w, h, c.snapshot(), rgb{255, 255, 255});
    // Ending the painter makes the generator write its document into the buffer, so this must come
    // before the buffer is closed and the bytes are saved.
    painter.end();
    buffer.close();
    return write_bytes(bytes, file, error);
}

}  // namespace quorvane

// ---------------------------------------------------------------- figures

namespace quorvane {

namespace {

// Used for the layout, the raster font and the SVG font size alike; char_width is an estimate for
// this size and must change with it.
constexpr int font_pixels = 12;
// Width of a character of the figure's font, estimated for the layout (the
// SVG reader picks its own font); DejaVu Sans averages about 0.55 em.
constexpr int char_width = 7;
constexpr int tick_length = 5;
constexpr int swatch_side = 12;
constexpr int line_height = 16;

// Says which point of the text x stands for. render_figure applies it by subtracting the measured
// width, figure_svg by leaving it to the reader.
enum class anchor { start, middle, end };

struct text_item {
    int x, y;  // baseline
    std::string text;
    anchor align = anchor::start;
};

struct swatch {
    QRect area;
    rgb colour;
};

// Everything around the canvas, in figure pixels.
struct figure_layout {
    int width = 0, height = 0;
    int left = 0, top = 0;  // where the canvas goes
    std::vector<QRect> ink;  // axes and ticks, filled black
    std::vector<swatch> swatches;
    std::vector<text_item> texts;
};

// Counts UTF-16 units rather than bytes, so an accented letter of two UTF-8 bytes still counts
// once. The label "-0.5" gives 4 * 7 = 28 pixels.
int text_width(const std::string& s) { return static_cast<int>(QString::fromStdString(s).size()) * char_width; }

// Works in dependency order: ticks, margins from their labels, total width, axes, then a cursor y
// that moves down through the x label, legend and notes to give the height. It measures no font,
// so it needs no application object and gives both formats the same positions.
figure_layout lay_out(int w, int h, const figure_info& f) {
    figure_layout l;
    // Asks for about one tick per 90 pixels, and at least 2: a width of 600 asks for 6.
    const std::vector<axis_tick> xs = axis_ticks(f.x_min, f.x_max, std::max(2, w / 90));
    const std::vector<axis_tick> ys =
        f.y_ticks ? axis_ticks(f.y_min, f.y_max, std::max(2, h / 40)) : std::vector<axis_tick>{};

    int left = 12;
    // Room for the label, the tick and a gap: "-0.5" needs 28 + 5 + 6 = 39 pixels.
    for (const axis_tick& t : ys) left = std::max(left, text_width(t.label) + tick_length + 6);
    // X labels are centred on their ticks, so one at the very edge sticks out by half its width.
    if (!xs.empty()) left = std::max(left, text_width(xs.front().label) / 2 + 2);
    if (!f.y_label.empty()) left = std::max(left, text_width(f.y_label) + 6);
    int right = 12;
    if (!xs.empty()) right = std::max(right, text_width(xs.back().label) / 2 + 2);
    l.left = left;
    // The y label stands above the axis, clear of the top tick label.
    l.top = f.y_label.empty() ? 8 : 8 + line_height + 8;
    l.width = left + w + right;
    // Notes are not wrapped, so they widen the figure instead. The width must be final here
    // because the legend below breaks its rows by it.
    for (const std::string& note : f.notes) l.width = std::max(l.width, left + text_width(note) + 8);

    // Axes along the left and bottom edges, one pixel outside the canvas.
    l.ink.emplace_back(left - 1, l.top, 1, h + 1);
    l.ink.emplace_back(left - 1, l.top + h, w + 1, 1);
    for (const axis_tick& t : xs) {
        // Scaling by w - 1 puts x_max on the last canvas column, not one past it. With w = 601 and
        // the range [-3, 3], the value 0 lands on column 300. The division cannot be by zero,
        // since axis_ticks gives no ticks for an empty range.
        const int px = left + static_cast<int>(std::lround((t.value - f.x_min) / (f.x_max - f.x_min) * (w - 1)));
        l.ink.emplace_back(px, l.top + h + 1, 1, tick_length);
        l.texts.push_back({px, l.top + h + tick_length + font_pixels + 1, t.label, anchor::middle});
    }
    for (const axis_tick& t : ys) {
        // Pixel rows grow downwards, so the distance is taken from y_max, which lands on the top
        // row.
        const int py = l.top + static_cast<int>(std::lround((f.y_max - t.value) / (f.y_max - f.y_min) * (h - 1)));
        l.ink.emplace_back(left - 1 - tick_length, py, tick_length, 1);
        l.texts.push_back({left - tick_length - 4, py + font_pixels / 2 - 1, t.label, anchor::end});
    }
    if (!f.y_label.empty()) l.texts.push_back({left - 4, l.top - 12, f.y_label, anchor::end});

    // The tick labels have their baseline at l.top + h + 18; this is 3 pixels lower, leaving room
    // for descenders.
    int y = l.top + h + tick_length + font_pixels + 4;
    if (!f.x_label.empty()) {
        y += line_height;
        l.texts.push_back({left + w / 2, y - 4, f.x_label, anchor::middle});
    }
    // The legend flows in rows as wide as the figure.
    if (!f.legend.empty()) {
        y += 6;
        int x = left;
        for (const legend_entry& e : f.legend) {
            const int item = swatch_side + 5 + text_width(e.text) + 14;
            // The test x > left keeps an entry wider than the whole row on the row it starts,
            // instead of leaving an empty row above it.
            if (x > left && x + item > l.width - right) {
                x = left;
                y += line_height + 2;
            }
            l.swatches.push_back({QRect(x, y, swatch_side, swatch_side), e.colour});
            // This baseline is the swatch's lowest pixel row, so the text and its swatch stand on
            // one line.
            l.texts.push_back({x + swatch_side + 5, y + swatch_side - 1, e.text, anchor::start});
            x += item;
        }
        y += line_height + 2;
    }
    if (!f.notes.empty()) y += 4;
    for (const std::string& note : f.notes) {
        y += line_height;
        l.texts.push_back({left, y - 4, note, anchor::start});
    }
    l.height = y + 6;
    return l;
}

// The program's GUI application, made (offscreen) when there is none: text
// needs the font database, which only a GUI application provides.
void ensure_gui_application() {
    // Qt allows one application object per process, so one that already exists is used as it is.
    if (QCoreApplication::instance()) return;
    // A platform already chosen in the environment is kept; otherwise offscreen lets this run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv for as long as it lives, so they must be
    // static too.
    static int argc = 1;
    static char name[] = "quorvane";
    static char* argv[] = {name, nullptr};
    // Kept for the life of the process: destroying it among the static objects
    // at exit would race Qt's own teardown.
    // Its start-up notes (no XDG_RUNTIME_DIR, say) are not the user's concern.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    // The message handler is process-wide; restoring the previous one at once limits the silence
    // to the construction above.
    qInstallMessageHandler(previous);
}

QFont figure_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels, not points, keeps the text in step with the layout whatever the screen's
    // resolution.
    font.setPixelSize(font_pixels);
    return font;
}

QString colour_text(rgb c) { return QColor(c.r, c.g, c.b).name(); }

// Escapes angle brackets and ampersands, which a label or note may contain and which would
// otherwise break the document.
QString xml_text(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

}  // namespace

QImage render_figure(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f) {
    // Must come before the font and its metrics are used below.
    ensure_gui_application();
    const figure_layout l = lay_out(width, height, f);
    QImage image(l.width, l.height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(l.left, l.top, render_image(width, height, rectangles));
    for (const QRect& r : l.ink) painter.fillRect(r, Qt::black);
    for (const swatch& s : l.swatches) {
        painter.fillRect(s.area, to_qcolor(s.colour));
        painter.setPen(Qt::black);
        // A one-pixel pen covers one pixel more than the rectangle's width, so the area is shrunk
        // by 1 to keep the border inside the swatch.
        painter.drawRect(s.area.adjusted(0, 0, -1, -1));
    }
    painter.setFont(figure_font());
    painter.setPen(Qt::black);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QFontMetrics metrics(painter.font());
    for (const text_item& t : l.texts) {
        const QString text = QString::fromStdString(t.text);
        // The real font is measured here, while the layout only estimated it to reserve space.
        // With x = 100 and a width of 30, text starts at 100, 85 or 70 for start, middle or end.
        const int w = metrics.horizontalAdvance(text);
        const int x = t.align == anchor::start ? t.x : t.align == anchor::middle ? t.x - w / 2 : t.x - w;
        painter.drawText(x, t.y, text);
    }
    painter.end();
    return image;
}

// Traces the rendered pixels rather than the rectangles, so boxes hidden by later ones add nothing
// to the file and the plot matches the PNG's pixel for pixel.
QByteArray figure_svg(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f) {
    const figure_layout l = lay_out(width, height, f);
    const QImage canvas = render_image(width, height, rectangles);
    const QRgb background = qRgb(255, 255, 255);

    // Rectangles of one colour: runs of equal pixels along each row, merged with
    // the identical run of the row above. Each is written as a path segment.
    std::map<QRgb, QByteArray> paths;
    // A block of one colour still growing downwards: columns x0 to x1 - 1, from row y0 on.
    struct open_run {
        int x0, x1, y0;
        QRgb colour;
    };
    // Ends a block above row y_end and adds it to its colour's path: x0 = 3, x1 = 8, y0 = 2, y_end
    // = 5 becomes M3 2h5v3h-5z. White is skipped because the figure's white background already
    // shows there.
    const auto close = [&](const open_run& r, int y_end) {
        if (r.colour == background) return;
        QByteArray& d = paths[r.colour];
        d += 'M' + QByteArray::number(r.x0) + ' ' + QByteArray::number(r.y0) + 'h' + QByteArray::number(r.x1 - r.x0) +
             'v' + QByteArray::number(y_end - r.y0) + 'h' + QByteArray::number(r.x0 - r.x1) + 'z';
    };
    // Both lists stay sorted by x0, which lets the single index k walk the row above alongside the
    // current row.
    std::vector<open_run> open, next;
    for (int y = 0; y < height && !canvas.isNull(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        next.clear();
        std::size_t k = 0;
        for (int x = 0; x < width;) {
            // The top byte of an RGB32 pixel carries no meaning; setting it makes equal colours
            // compare equal, also with the background.
            const QRgb c = line[x] | 0xFF000000u;
            int x1 = x + 1;
            while (x1 < width && (line[x1] | 0xFF000000u) == c) ++x1;
            while (k < open.size() && open[k].x0 < x) close(open[k++], y);
            // A block continues only if start, end and colour all match, and then keeps its y0. If
            // red 0 to 4 is followed by red 0 to 2 and blue 2 to 4, two new blocks start, and the
            // old one is closed on reaching x = 2.
            if (k < open.size() && open[k].x0 == x && open[k].x1 == x1 && open[k].colour == c)
                next.push_back(open[k++]);
            else
                next.push_back({x, x1, y, c});
            x = x1;
        }
        while (k < open.size()) close(open[k++], y);
        std::swap(open, next);
    }
    // What is still open reaches the bottom edge of the canvas.
    for (const open_run& r : open) close(r, height);

    QByteArray svg;
    const auto n = [](int v) { return QByteArray::number(v); };
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(l.width) + "\" height=\"" + n(l.height) +
           "\" viewBox=\"0 0 " + n(l.width) + ' ' + n(l.height) + "\">\n";
    svg += "<title>Quorvane plot</title>\n";
    svg += "<rect width=\"" + n(l.width) + "\" height=\"" + n(l.height) + "\" fill=\"#ffffff\"/>\n";
    svg += "<g transform=\"translate(" + n(l.left) + ' ' + n(l.top) + ")\" shape-rendering=\"crispEdges\">\n";
    for (const auto& [colour, d] : paths)
        svg += "<path fill=\"" + QColor::fromRgb(colour).name().toUtf8() + "\" d=\"" + d + "\"/>\n";
    svg += "</g>\n<path fill=\"#000000\" shape-rendering=\"crispEdges\" d=\"";
    // The two axes overlap in their corner pixel; it stays filled because all these outlines run
    // in the same direction and SVG fills by the nonzero rule by default.
    for (const QRect& r : l.ink)
        svg += 'M' + n(r.x()) + ' ' + n(r.y()) + 'h' + n(r.width()) + 'v' + n(r.height()) + 'h' + n(-r.width()) + 'z';
    svg += "\"/>\n";
    // A stroke is centred on its edge, so the half-pixel shift and the side of 11 make it cover
    // exactly the 12 pixels of the swatch, as in render_figure.
    for (const swatch& s : l.swatches)
        svg += "<rect x=\"" + QByteArray::number(s.area.x() + 0.5) + "\" y=\"" + QByteArray::number(s.area.y() + 0.5) +
               "\" width=\"" + n(s.area.width() - 1) + "\" height=\"" + n(s.area.height() - 1) + "\" fill=\"" +
               colour_text(s.colour).toUtf8() + "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    svg += "<g font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"" + n(font_pixels) +
           "\" fill=\"#000000\">\n";
    for (const text_item& t : l.texts) {
        svg += "<text x=\"" + n(t.x) + "\" y=\"" + n(t.y) + '"';
        if (t.align == anchor::middle) svg += " text-anchor=\"middle\"";
        if (t.align == anchor::end) svg += " text-anchor=\"end\"";
        svg += '>' + xml_text(t.text).toUtf8() + "</text>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

namespace {

bool write_figure_png(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f,
                      const std::filesystem::path& file, std::string& error) {
    return write_png_image(render_figure(width, height, rectangles, f), width, height, file, error);
}

}  // namespace

bool write_figure(int width, int height, const std::vector<recorded_rectangle>& rectangles, const figure_info& f,
                  const std::filesystem::path& file, std::string& error) {
    // The extension's case does not matter, so "plot.SVG" is also written as SVG; any other
    // extension, or none, gives a PNG.
    if (QString::fromStdString(file.extension().string()).toLower() == QStringLiteral(".svg"))
        return write_bytes(figure_svg(width, height, rectangles, f), file, error);
    return write_figure_png(width, height, rectangles, f, file, error);
}

bool write_png_figure(const recording_canvas& c, const figure_info& f, const std::filesystem::path& file,
                      std::string& error) {
    return write_figure_png(c.client_width(), c.client_height(), c.snapshot(), f, file, error);
}

bool write_svg_figure(const recording_canvas& c, const figure_info& f, const std::filesystem::path& file,
                      std::string& error) {
    return write_bytes(figure_svg(c.client_width(), c.client_height(), c.snapshot(), f), file, error);
}

}  // namespace quorvane

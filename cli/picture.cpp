/*
 * Turns a list of recorded rectangles into a raster or SVG picture and puts the resulting bytes in
 * a file. The recording canvas collects rectangles under a mutex and hands out copies, so drawing
 * runs without holding the lock. Both picture formats go through one painting routine, which
 * orders corners, clips to the client area and draws borders as filled strips, so PNG and SVG
 * agree. Each writer builds its output completely in memory first, and only then passes it to the
 * file writer; a failed encoding therefore leaves an existing file alone.
 */
#include "cli/picture.h"

#include <algorithm>
#include <cstdint>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QSaveFile>
#include <QString>
#include <QSvgGenerator>

namespace quorvane {

namespace {

// Rectangle with ordered edges in 64 bits, so that corners near the int limits
// cannot overflow while clipping.
struct span {
    std::int64_t left, top, right, bottom;  // right and bottom excluded
};

// Widens before comparing, so the later plus or minus one on an edge cannot overflow. Corners (10,
// 5) and (3, 8) give left 3, top 5, right 10, bottom 8.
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
    // A span wholly outside ends up reversed: 120..130 in a width of 100 gives l = 120, r = 100.
    // Past this test all four values lie within 0..width and 0..height, which is what makes the
    // casts to int below lossless.
    if (r <= l || b <= t) return;
    painter.fillRect(QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)),
                     colour);
}

void paint_all(QPainter& painter, int width, int height, const std::vector<recorded_rectangle>& rectangles,
               rgb background) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    fill_clipped(painter, width, height, {0, 0, width, height}, to_qcolor(background));
    for (const recorded_rectangle& rec : rectangles) {
        const span s = ordered(rec.rect);
        // Without this test a rectangle of zero width would still get a one-pixel column from the
        // border strips below.
        if (s.right <= s.left || s.bottom <= s.top) continue;
        const bool solid = rec.style == fill_style::solid;
        if (solid) fill_clipped(painter, width, height, s, to_qcolor(rec.fill));
        // The fill already covered the border pixels in the same colour, so four more strips would
        // change nothing and only lengthen an SVG.
        if (solid && rec.outline == rec.fill) continue;
        const QColor pen = to_qcolor(rec.outline);
        // The strips lie inside the rectangle: for 3..10 by 5..8 they are rows 5 and 7 and columns
        // 3 and 9. Each is clipped on its own, so an edge beyond the client area vanishes instead
        // of being drawn along the area's rim.
        fill_clipped(painter, width, height, {s.left, s.top, s.right, s.top + 1}, pen);
        fill_clipped(painter, width, height, {s.left, s.bottom - 1, s.right, s.bottom}, pen);
        fill_clipped(painter, width, height, {s.left, s.top, s.left + 1, s.bottom}, pen);
        fill_clipped(painter, width, height, {s.right - 1, s.top, s.right, s.bottom}, pen);
    }
}

QString to_qstring(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

bool write_whole_file(const QByteArray& bytes, const std::filesystem::path& file, std::string& error) {
    namespace fs = std::filesystem;
    const auto failed = [&](const QString& reason) {
        error = "cannot write \"" + file.string() + "\": " + reason.toStdString();
        return false;
    };
    std::error_code ec;
    // Follows links, so a link to a device is also written directly. A file that does not exist
    // yet fails the exists test and takes the temporary file route.
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // Renaming a temporary file over a device would replace the device.
        QFile out(to_qstring(file));
        // The flush pushes buffered bytes out, so that a late write error is still reported as a
        // failure.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
            return failed(out.errorString());
        return true;
    }
    fs::path target = file;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        const fs::path resolved = fs::weakly_canonical(file, ec);
        if (!ec) target = resolved;
    }
    QSaveFile out(to_qstring(target));
    // The conditions run left to right: a failed open or a short write never reaches commit, and
    // the old file stays as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return failed(out.errorString());
    return true;
}

recording_canvas::recording_canvas(int width, int height) : width_(width), height_(height) {}

void recording_canvas::rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) {
    const span s = ordered(r);
    std::lock_guard lock(mutex_);
    // A solid rectangle over the whole client area hides everything before it;
    // forgetting that keeps the record short across repeated blanking.
    if (style == fill_style::solid && s.left <= 0 && s.top <= 0 && s.right >= width_ && s.bottom >= height_)
        rectangles_.clear();
    // Keeps the corners as given; painting orders them again.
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

QImage render_image(int width, int height, const std::vector<recorded_rectangle>& rectangles, rgb background) {
    QImage image(width, height, QImage::Format_RGB32);
    // Qt returns a null image when the size is not positive or the memory cannot be had; callers
    // test for it.
    if (image.isNull()) return image;
    QPainter painter(&image);
    paint_all(painter, width, height, rectangles, background);
    painter.end();
    return image;
}

QImage render_image(const recording_canvas& c, rgb background) {
    return render_image(c.client_width(), c.client_height(), c.snapshot(), background);
}

bool write_png(const recording_canvas& c, const std::filesystem::path& file, std::string& error) {
    const QImage image = render_image(c);
    if (image.isNull()) {
        error = "cannot make a picture of " + std::to_string(c.client_width()) + "x" +
                std::to_string(c.client_height()) + " pixels for \"" + file.string() + "\"";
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
    return write_whole_file(bytes, file, error);
}

bool write_svg(const recording_canvas& c, const std::filesystem::path& file, std::string& error) {
    const int w = c.client_width();
    const int h = c.client_height();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(w, h));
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
    // The generator writes its document when painting ends, so this must come before the buffer is
    // closed.
    painter.end();
    buffer.close();
    return write_whole_file(bytes, file, error);
}

}  // namespace quorvane

/*
 * Keeps one plot in two forms: image_ with record_, the pixels and the rectangles painted in them,
 * and world_, the boxes it can be painted again from at another size. rectangle() may run off the
 * widget's thread: it paints under mutex_ and asks for a delayed repaint, while world_ and kinds_
 * stand under world_mutex_. Code needing both takes world_mutex_ first. Marks, crosses, the
 * preview and drags have no lock and are drawn over the picture in paintEvent. Mouse signals carry
 * picture pixels, which differ from widget pixels while the picture is shown scaled.
 */
#include "ui/widgets/plot_widget.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QSvgGenerator>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "interval/fp_guard.h"

namespace quorvane {

namespace {

// qRgb sets alpha to 255, so the value can be written straight into a premultiplied image.
QRgb to_qrgb(rgb c) { return qRgb(c.r, c.g, c.b); }

// Fills the part of `area` that lies inside the image.
void fill_area(QImage& image, const QRect& area, QRgb colour) {
    // Writing through scanLine has no bounds check, so the area is cut to the image first. QRect's
    // right() is the last column inside, hence the + 1 for std::fill below.
    const QRect clipped = area.intersected(image.rect());
    if (clipped.isEmpty()) return;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + clipped.left(), line + clipped.right() + 1, colour);
    }
}

// The one-pixel ring just inside `area`, as up to four rectangles.
std::vector<QRect> outline_ring(const QRect& area) {
    std::vector<QRect> ring;
    // An area at most two pixels wide or high is all border, so it is its own ring.
    if (area.width() <= 2 || area.height() <= 2) {
        ring.push_back(area);
        return ring;
    }
    // The sides leave out the corner rows, so no pixel is covered twice: a 5 by 4 area gives two
    // rows of 5 and two columns of 2.
    ring.emplace_back(area.left(), area.top(), area.width(), 1);
    ring.emplace_back(area.left(), area.bottom(), area.width(), 1);
    ring.emplace_back(area.left(), area.top() + 1, 1, area.height() - 2);
    ring.emplace_back(area.right(), area.top() + 1, 1, area.height() - 2);
    return ring;
}

}  // namespace

// Repaints of the screen while a run paints: at most one per this many ms
// (ten a second look live, and leave the cores to the run).
constexpr int repaint_interval_ms = 100;
// A resize paints the picture again once the size has stayed for this long.
constexpr int refit_delay_ms = 120;

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is held, and mouseMoved would miss
    // plain hovering.
    setMouseTracking(true);
    // Until something is painted the area shows the window behind it.
    image_ = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    refit_timer_.setSingleShot(true);
    refit_timer_.setInterval(refit_delay_ms);
    connect(&refit_timer_, &QTimer::timeout, this, &PlotWidget::fitPictureToWidget);
}

// This is the width of the picture, not of the widget; the two differ while the plot is frozen or
// a refit is waiting.
int PlotWidget::client_width() const {
    std::lock_guard lock(mutex_);
    return image_.width();
}

int PlotWidget::client_height() const {
    std::lock_guard lock(mutex_);
    return image_.height();
}

// The caller must hold mutex_. A solid rectangle whose outline has the fill's colour skips the
// ring, since the fill has painted those pixels already.
void PlotWidget::paint_locked(const painted_rect& p) {
    if (p.solid) fill_area(image_, p.area, p.fill);
    if (!p.solid || p.outline != p.fill)
        for (const QRect& side : outline_ring(p.area)) fill_area(image_, side, p.outline);
}

// Corners may come in either order, and the larger ones lie outside: x1 = 15, x2 = 10 fills
// columns 10 to 14. A rectangle with no width or height is neither painted nor recorded.
void PlotWidget::rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) {
    const int left = std::min(r.x1, r.x2);
    const int right = std::max(r.x1, r.x2);
    const int top = std::min(r.y1, r.y2);
    const int bottom = std::max(r.y1, r.y2);
    if (right <= left || bottom <= top) return;
    const painted_rect p{QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), to_qrgb(fill), to_qrgb(outline),
                         style == fill_style::solid};
    {
        std::lock_guard lock(mutex_);
        // A solid rectangle over the whole area hides everything painted before.
        if (p.solid && p.area.contains(image_.rect())) record_.clear();
        // The record and the pixels change under one lock, so that a copy of record_ taken for
        // saving matches the picture at that moment.
        record_.push_back(p);
        paint_locked(p);
    }
    schedule_update();
}

void PlotWidget::schedule_update() {
    // Widgets may be updated only from their own thread; other threads go through the queued call
    // below.
    if (QThread::currentThread() == thread()) {
        update();
        return;
    }
    // One pending repaint is enough however many rectangles arrive meanwhile,
    // and it waits a little so that a run's thousands of boxes a second cost a
    // few repaints, not one each.
    if (update_pending_.exchange(true)) return;
    // The timer is started from the widget's thread, whose event loop will fire it. The flag drops
    // before update(), so a rectangle arriving after that asks for a repaint of its own, and
    // earlier ones are already in the image.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QTimer::singleShot(repaint_interval_ms, this, [this] {
                update_pending_ = false;
                update();
            });
        },
        Qt::QueuedConnection);
}

QImage PlotWidget::picture() const {
    std::lock_guard lock(mutex_);
    // A deep copy, so the caller can read it without the lock while painting goes on.
    return image_.copy();
}

QString PlotWidget::save(const QString& file_name) const {
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    if (suffix != QStringLiteral("svg")) {
        // A name without a suffix is written as PNG; with one, the empty format lets QImageWriter
        // choose by the suffix.
        QImageWriter writer(file_name, suffix.isEmpty() ? QByteArray("png") : QByteArray());
        if (!writer.write(picture())) return writer.errorString();
        return {};
    }

    std::vector<painted_rect> record;
    QSize size;
    {
        // Record and size are copied together and drawn after the lock is released, so a slow file
        // write does not hold up a painting thread.
        std::lock_guard lock(mutex_);
        record = record_;
        size = image_.size();
    }
    QSvgGenerator generator;
    generator.setFileName(file_name);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Quorvane plot"));
    QPainter painter;
    if (!painter.begin(&generator)) return QStringLiteral("cannot write %1").arg(file_name);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(QRect(QPoint(0, 0), size));
    painter.setPen(Qt::NoPen);
    // The same order and rules as paint_locked, so that the vector picture overlaps as the pixels
    // do.
    for (const painted_rect& p : record) {
        if (p.solid) painter.fillRect(p.area, QColor(p.fill));
        if (!p.solid || p.outline != p.fill)
            for (const QRect& side : outline_ring(p.area)) painter.fillRect(side, QColor(p.outline));
    }
    // The drawing is ended explicitly so that its failure can be reported and the file looked for
    // afterwards.
    if (!painter.end()) return QStringLiteral("cannot write %1").arg(file_name);
    if (!QFileInfo(file_name).exists()) return QStringLiteral("cannot write %1").arg(file_name);
    return {};
}

QString PlotWidget::saveFigure(const QString& file_name, const figure_info& figure) const {
    std::vector<recorded_rectangle> rectangles;
    QSize size;
    {
        std::lock_guard lock(mutex_);
        size = image_.size();
        rectangles.reserve(record_.size());
        // The record holds each rectangle as painted: ordered, clipped, inclusive corners.
        for (const painted_rect& p : record_) {
            const QRect& a = p.area;
            const auto colour = [](QRgb c) {
                return rgb{static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                           static_cast<std::uint8_t>(qBlue(c))};
            };
            // The inclusive corners go back to the form rectangle() takes: columns 10 to 14 become
            // x1 = 10, x2 = 15.
            rectangles.push_back({pixel_rect{a.left(), a.top(), a.right() + 1, a.bottom() + 1}, colour(p.fill),
                                  colour(p.outline), p.solid ? fill_style::solid : fill_style::clear});
        }
    }
    std::string error;
    if (!write_figure(size.width(), size.height(), rectangles, figure, std::filesystem::path(file_name.toStdString()),
                      error))
        return QString::fromStdString(error);
    return {};
}

void PlotWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // While the view is dragged the picture follows the mouse, on white.
    const QPoint shift = drag_ == drag_kind::view ? drag_to_ - drag_from_ : QPoint();
    if (!shift.isNull()) painter.fillRect(rect(), Qt::white);
    QSize picture_size;
    {
        std::lock_guard lock(mutex_);
        picture_size = image_.size();
        // At equal sizes and with no drag only the exposed part is copied, pixel for pixel.
        if (image_.size() == size() && shift.isNull()) {
            painter.drawImage(event->rect(), image_, event->rect());
        } else {
            // A run paints at the size it started with: show it scaled meanwhile.
            painter.drawImage(rect().translated(shift), image_);
        }
    }
    if (!marked_layer_.isNull()) painter.drawImage(rect().translated(shift), marked_layer_);
    // A rectangle being dragged out, or the one a zoom will show.
    std::optional<QRect> outline;
    if (drag_ == drag_kind::area) {
        outline = dragged_area(drag_from_, drag_to_);
    } else if (preview_ && picture_size.width() > 0 && picture_size.height() > 0) {
        // The preview is in picture pixels: in a 400-pixel picture shown 800 wide, sx is 2 and a
        // left edge of 50 is drawn at 100.
        const double sx = double(width()) / picture_size.width(), sy = double(height()) / picture_size.height();
        outline = QRect(QPoint(int(preview_->left() * sx), int(preview_->top() * sy)),
                        QPoint(int(preview_->right() * sx), int(preview_->bottom() * sy)));
    }
    if (outline) {
        painter.setPen(QPen(QColor(0, 90, 200), 1, Qt::DashLine));
        painter.setBrush(QColor(0, 90, 200, 30));
        painter.drawRect(outline->adjusted(0, 0, -1, -1));
    }
    // Crosses are kept in world coordinates and converted at each paint, so they need a frame that
    // belongs to this plot and a picture with a size to scale from.
    if (!crosses_.empty() && frame_ && frame_->surface == this && picture_size.width() > 0 &&
        picture_size.height() > 0) {
        const double sx = double(width()) / picture_size.width(), sy = double(height()) / picture_size.height();
        painter.setPen(QPen(QColor(crosses_colour_.r, crosses_colour_.g, crosses_colour_.b), 1));
        painter.setBrush(Qt::NoBrush);
        // Faults are cleared before the loop and after each catch, so that a cross which faults is
        // left out without spoiling the next.
        clear_fp_faults();
        for (const cross_mark& c : crosses_) {
            try {
                const pixel_rect p = box_rectangle(*frame_, make_box(interval(c.x), interval(c.y)));
                const QPoint centre = QPoint(int(p.x1 * sx), int(p.y1 * sy)) + shift;
                if (c.extent.size() == 2) {
                    const pixel_rect r = box_rectangle(*frame_, c.extent);
                    const QRect area(QPoint(int(std::min(r.x1, r.x2) * sx), int(std::min(r.y1, r.y2) * sy)),
                                     QPoint(int(std::max(r.x1, r.x2) * sx) - 1, int(std::max(r.y1, r.y2) * sy) - 1));
                    // A strip's box spans its height: outlined only when wider than a pixel.
                    if (area.width() > 1 || (!x_only_ && area.height() > 1))
                        painter.drawRect(area.translated(shift));
                }
                // Each diagonal runs from 6 pixels before the centre to 6 after it, a cross 13
                // pixels across.
                constexpr int arm = 6;
                painter.drawLine(centre - QPoint(arm, arm), centre + QPoint(arm, arm));
                painter.drawLine(centre - QPoint(arm, -arm), centre + QPoint(arm, -arm));
            } catch (const floating_point_fault&) {
                clear_fp_faults();  // a frame of width 0 has nothing to mark
            }
        }
    }
}

void PlotWidget::setCrosses(std::vector<cross_mark> crosses, rgb colour) {
    crosses_ = std::move(crosses);
    crosses_colour_ = colour;
    update();
}

void PlotWidget::place(const QRect& geometry) {
    setGeometry(geometry);
    resize_picture(geometry.size());
}

void PlotWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While frozen the picture keeps its size whatever the widget does; setFrozen(false) fits it
    // afterwards.
    if (frozen_) return;
    bool painted;
    {
        std::lock_guard lock(world_mutex_);
        painted = world_.size() > 0;
    }
    // A picture made through the frame is painted again at the new size once
    // the resize settles; until then it is shown scaled.
    if (painted && frame_)
        refit_timer_.start();
    else
        resize_picture(event->size());
}

void PlotWidget::fitPictureToWidget() { fit_picture_and_marks(false); }

void PlotWidget::fit_picture(bool blank) {
    refit_timer_.stop();
    if (frozen_ || width() <= 0 || height() <= 0) return;
    // A picture of the right size is kept unless blank asks for it to be made again.
    if (!blank && client_width() == width() && client_height() == height()) return;
    // Held through the replay, so that no piece is recorded between the blanking and the end of
    // the repainting.
    std::lock_guard world_lock(world_mutex_);
    {
        std::lock_guard lock(mutex_);
        image_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        // A plot that has been painted has a white background: the rectangle of
        // the whole frame can fall a pixel short of an edge at some sizes.
        image_.fill(blank || world_.size() > 0 ? Qt::white : Qt::transparent);
        // The replay paints the rectangles anew; old ones left here would be saved at places
        // belonging to the former size. The inner lock ends before the replay because rectangle()
        // takes mutex_ itself.
        record_.clear();
    }
    if (frame_ && frame_->surface == this) {
        try {
            world_.replay(*frame_);
        } catch (const floating_point_fault&) {
            // The ranges painted once already; they cannot fault now. Keep what is drawn.
        }
    }
    update();
}

void PlotWidget::fit_picture_and_marks(bool blank) {
    fit_picture(blank);
    // The marks come second because their layer takes the size of the picture just fitted.
    rebuild_marked();
}

void PlotWidget::setFrozen(bool frozen) {
    if (frozen == frozen_) return;
    if (frozen) {
        marked_.clear();  // a run paints on white at the plot's size when it starts
        // This must come before frozen_ is set, since fit_picture does nothing on a frozen plot.
        // Thawing goes the other way round: the flag is dropped first, then the picture is fitted.
        fit_picture_and_marks(true);
    }
    frozen_ = frozen;
    if (!frozen) fitPictureToWidget();
}

namespace {

// Adds what entry e shows to `kinds`; the first entry of a record is the
// blanking of the whole plot and shows nothing.
void note_kind(PlotWidget::painted_kinds& kinds, const paint_record::entry& e) {
    // A positive degree outranks the colour: a yellow entry of degree 2 counts as degree 2 and
    // does not set checking.
    if (e.degree > 0)
        kinds.degrees.insert(e.degree);
    else if (e.colour == yellow)
        kinds.checking = true;
    else if (e.colour == black)
        kinds.undecided = true;
    else if (e.colour == white)
        kinds.enclosed = true;
}

}  // namespace

void PlotWidget::record(const box& b, rgb colour, int degree) {
    std::lock_guard lock(world_mutex_);
    world_.add(b, colour, degree);
    // The size is read after the add: it is 1 for the blanking, which is skipped, and 2 for the
    // first piece, which is noted.
    if (world_.size() > 1) note_kind(kinds_, world_.entries().back());
}

// Only the world record and its kinds are emptied; the pixels and record_ stay as they are.
void PlotWidget::clearRecord() {
    std::lock_guard lock(world_mutex_);
    world_.clear();
    kinds_ = {};
}

PlotWidget::painted_kinds PlotWidget::paintedKinds() const {
    std::lock_guard lock(world_mutex_);
    return kinds_;
}

paint_record PlotWidget::takeRecord() {
    std::lock_guard lock(world_mutex_);
    paint_record taken = std::move(world_);
    // A moved-from record need not be empty, so it is cleared to give the next paint a known
    // start.
    world_.clear();
    kinds_ = {};
    return taken;
}

void PlotWidget::restoreRecord(paint_record record) {
    bool painted;
    {
        std::lock_guard lock(world_mutex_);
        world_ = std::move(record);
        kinds_ = {};
        // The kinds are not part of the record, so they are counted again, from index 1 to pass
        // over the blanking.
        for (std::size_t i = 1; i < world_.size(); ++i) note_kind(kinds_, world_.entries()[i]);
        painted = world_.size() > 0;
    }
    // On a frozen plot only the record and its kinds change; the picture is left alone.
    if (frozen_) return;
    if (painted) {
        fit_picture_and_marks(true);
        return;
    }
    // Nothing to show: the picture goes back to untouched.
    {
        std::lock_guard lock(mutex_);
        // The size is raised to at least 1 by 1, because a QImage with a zero side is null and
        // could not be filled.
        image_ = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        record_.clear();
    }
    rebuild_marked();
    update();
}

void PlotWidget::setMarked(std::vector<box> boxes, rgb colour) {
    marked_ = std::move(boxes);
    marked_colour_ = colour;
    rebuild_marked();
    update();
}

void PlotWidget::rebuild_marked() {
    // Dropped first, so that each early return below leaves no stale marks on the plot.
    marked_layer_ = QImage();
    if (marked_.empty() || !frame_ || frame_->surface != this) return;
    // The layer has the picture's size, not the widget's, because box_rectangle gives picture
    // pixels; paintEvent stretches it along with the picture.
    const int w = client_width(), h = client_height();
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) return;
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    const QColor colour(marked_colour_.r, marked_colour_.g, marked_colour_.b);
    clear_fp_faults();
    for (const box& b : marked_) {
        try {
            const pixel_rect r = box_rectangle(*frame_, b);
            // The far corner is exclusive: x1 = 10, x2 = 15 fills columns 10 to 14. A box one
            // pixel wide still shows, while one of no width gives an empty area.
            const QRect area(QPoint(std::min(r.x1, r.x2), std::min(r.y1, r.y2)),
                             QPoint(std::max(r.x1, r.x2) - 1, std::max(r.y1, r.y2) - 1));
            painter.fillRect(area.intersected(layer.rect()), colour);
        } catch (const floating_point_fault&) {
            clear_fp_faults();  // a frame of width 0 has nothing to mark
        }
    }
    // The painter must let go of the layer before it is moved away.
    painter.end();
    marked_layer_ = std::move(layer);
}

void PlotWidget::setPreview(const std::optional<QRect>& area) {
    preview_ = area;
    update();
}

void PlotWidget::setExploring(bool on, bool x_only) {
    exploring_ = on;
    x_only_ = x_only;
    // Turning exploration off in mid-drag drops the drag, so the later release chooses nothing.
    if (!on) drag_ = drag_kind::none;
    setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

std::optional<PlotWidget::piece> PlotWidget::pieceAt(double x, double y) const {
    std::lock_guard lock(world_mutex_);
    // The index holds only while the record is unchanged, so the kind and the degree are read
    // under the same lock.
    const auto index = world_.index_at(x, y);
    if (!index) return std::nullopt;
    return piece{kind_of(world_, *index), world_.entries()[*index].degree};
}

std::size_t PlotWidget::degreePieces() const {
    std::lock_guard lock(world_mutex_);
    return static_cast<std::size_t>(std::count_if(world_.entries().begin(), world_.entries().end(),
                                                  [](const paint_record::entry& e) { return e.degree > 0; }));
}

// Old pixels keep their scale and their place at the top left: growing adds transparent space,
// shrinking cuts. Unlike fit_picture, nothing is painted again and record_ is kept.
void PlotWidget::resize_picture(QSize size) {
    std::lock_guard lock(mutex_);
    if (image_.size() == size || size.width() <= 0 || size.height() <= 0) return;
    QImage resized(size, QImage::Format_ARGB32_Premultiplied);
    resized.fill(Qt::transparent);
    QPainter painter(&resized);
    painter.drawImage(0, 0, image_);
    painter.end();
    image_ = std::move(resized);
}

QPoint PlotWidget::to_picture(const QPointF& widget_point) const {
    QPoint p = widget_point.toPoint();
    const QSize picture_size = QSize(client_width(), client_height());
    // Multiplying before dividing keeps the integers exact enough: x = 101 in an 800-pixel widget
    // over a 400-pixel picture gives 40400 / 800 = 50, where 400 / 800 alone would give 0.
    if (picture_size != size() && width() > 0 && height() > 0)
        p = QPoint(p.x() * picture_size.width() / width(), p.y() * picture_size.height() / height());
    return p;
}

QRect PlotWidget::dragged_area(const QPoint& from, const QPoint& to) const {
    QRect area = QRect(from, to).normalized();
    // When only x can be chosen, the area takes the full height whatever the mouse did vertically.
    if (x_only_) area = QRect(area.left(), 0, area.width(), height());
    return area;
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ != drag_kind::none) {
        drag_to_ = event->position().toPoint();
        update();
    }
    const QPoint p = to_picture(event->position());
    emit mouseMoved(event->modifiers(), p.x(), p.y());
}

void PlotWidget::mousePressEvent(QMouseEvent* event) {
    const bool view = event->button() == Qt::MiddleButton ||
                      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    // Any press forgets an earlier one, so a second button pressed before the release cancels the
    // click. Only a plain left press can begin one, whether or not exploring is on.
    click_from_.reset();
    if (event->button() == Qt::LeftButton && !view) click_from_ = event->position().toPoint();
    if (!exploring_ || (event->button() != Qt::LeftButton && !view)) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_ = view ? drag_kind::view : drag_kind::area;
    drag_from_ = drag_to_ = event->position().toPoint();
    event->accept();
}

void PlotWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A click, or a drag of a pixel or two.
    constexpr int least = 4;
    const std::optional<QPoint> click_from = std::exchange(click_from_, std::nullopt);
    // The distance is |dx| + |dy|: a move of (2, 1) gives 3 and is still a click, (2, 2) gives 4
    // and is not.
    const bool click = click_from && event->button() == Qt::LeftButton &&
                       (event->position().toPoint() - *click_from).manhattanLength() < least;
    if (click) {
        const QPoint p = to_picture(event->position());
        emit clicked(p.x(), p.y());
    }
    if (drag_ == drag_kind::none) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The kind is kept aside because drag_ is reset before the signals go out; a slot that
    // repaints then finds no drag in progress.
    const drag_kind ended = drag_;
    drag_to_ = event->position().toPoint();
    drag_ = drag_kind::none;
    update();
    event->accept();
    // A click, or a drag of a pixel or two, chooses nothing.
    if (ended == drag_kind::area) {
        const QRect area = dragged_area(drag_from_, drag_to_);
        // The limit is in widget pixels, what the hand moved: from x = 10 to 12 is 3 wide and
        // refused, to 13 is 4 and accepted. Height counts only when y can be chosen.
        if (area.width() < least || (!x_only_ && area.height() < least)) return;
        const QPoint a = to_picture(area.topLeft()), b = to_picture(area.bottomRight());
        emit areaChosen(QRect(a, b).normalized());
    } else {
        // Both ends are converted before subtracting, so the offset is in picture pixels like the
        // other signals.
        const QPoint offset = to_picture(drag_to_) - to_picture(drag_from_);
        if (offset.manhattanLength() < least) return;
        emit dragged(offset);
    }
}

void PlotWidget::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units: 240 gives 2 steps, -120 gives -1, and 60 gives 0, which is
    // ignored below and so can pass to the parent widget.
    const int steps = event->angleDelta().y() / 120;
    if (!exploring_ || !(event->modifiers() & Qt::ControlModifier) || steps == 0) {
        event->ignore();
        return;
    }
    const QPoint p = to_picture(event->position());
    event->accept();
    emit wheelZoomed(p.x(), p.y(), steps);
}

}  // namespace quorvane

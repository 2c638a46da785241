#pragma once
// A plotting area of the main window: a widget that is also the canvas a plot
// frame paints on.
//
// What is painted goes into a picture (a backing image), so the plot survives
// the window being covered or minimised; paintEvent only copies it to the
// screen, at most about ten times a second however fast a run paints.
// rectangle() may be called from the worker thread that paves a run: the
// picture is guarded by a mutex and the repaint is requested on the widget's
// own thread.
//
// The widget also keeps, in world coordinates, what its plot frame painted, so
// that it can paint the picture again at another size and tell which piece lies
// under a point. While a run paints (setFrozen(true)) the picture keeps the size
// it had when the run started and is shown scaled to the widget; once the run
// has ended, a resize paints the picture again at the widget's size.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "render/picture.h"
#include "render/canvas.h"
#include "render/plot_frame.h"
#include "app/run_view.h"

namespace quorvane {

class PlotWidget : public QWidget, public canvas {
    Q_OBJECT
public:
    explicit PlotWidget(QWidget* parent = nullptr);

    int client_width() const override;
    int client_height() const override;
    void rectangle(const pixel_rect& r, rgb fill, rgb outline, fill_style style) override;

    /// Sets the widget's geometry and sizes the picture to it at once (a hidden
    /// widget gets its resize event only when first shown).
    void place(const QRect& geometry);

    /// A copy of the picture as painted so far.
    QImage picture() const;
    /// Writes the picture: SVG (one rectangle per painted box) when the file name
    /// ends in ".svg", else a raster image in the format of its extension (PNG
    /// when it has none). Returns an empty string on success, else the reason.
    QString save(const QString& file_name) const;
    /// Writes the picture framed as `figure` says (render/figure_info.h): SVG when the
    /// file name ends in ".svg", else PNG. Empty on success, else the reason.
    QString saveFigure(const QString& file_name, const figure_info& figure) const;

    /// The frame that paints on this widget (its ranges are read when the
    /// picture is painted again at another size); not owned.
    void setFrame(plot_frame* frame) { frame_ = frame; }
    /// Remembers a box painted through the frame (any thread).
    void record(const box& b, rgb colour, int degree = 0);
    /// Forgets the boxes remembered (a run starts, the plot is cleared).
    void clearRecord();
    /// The kind and degree of the piece painted last at the world point (x, y).
    struct piece {
        piece_kind kind;
        int degree;
    };
    std::optional<piece> pieceAt(double x, double y) const;
    /// Number of boxes remembered with a degree.
    std::size_t degreePieces() const;
    /// What the boxes remembered since the record was last cleared show (the
    /// first, the blanking of the whole plot, aside): the degrees painted, and
    /// whether small boxes were painted white, yellow or black.
    struct painted_kinds {
        std::set<int> degrees;
        bool enclosed = false, checking = false, undecided = false;
    };
    painted_kinds paintedKinds() const;
    /// Hands over the boxes remembered, leaving none (to keep a run for later).
    paint_record takeRecord();
    /// Remembers `record` in place of what is remembered, and paints the
    /// picture again from it through the frame, at the widget's size.
    void restoreRecord(paint_record record);

    /// Boxes (world) shown over the picture in `colour`; they are not part of
    /// the picture, its record or its files. None by default.
    void setMarked(std::vector<box> boxes, rgb colour);
    /// A dashed rectangle over the picture (picture pixels), or none.
    void setPreview(const std::optional<QRect>& area);
    /// Points (world) shown over the picture as crosses, each with the box that
    /// holds it outlined when that is wider than a pixel; not part of the
    /// picture, its record or its files. None by default.
    struct cross_mark {
        double x = 0, y = 0;
        box extent;  ///< two components; an empty box (no components) for none
    };
    void setCrosses(std::vector<cross_mark> crosses, rgb colour);
    const std::vector<cross_mark>& crosses() const { return crosses_; }

    /// Lets the mouse choose what to show next: a left drag chooses a rectangle
    /// (areaChosen), a Shift+left or a middle drag moves the view (dragged), the
    /// wheel with Ctrl zooms about the mouse (wheelZoomed). With `x_only` a
    /// rectangle spans the whole height (a one-dimensional upper plot).
    void setExploring(bool on, bool x_only);

    /// While frozen the picture keeps its size; unfreezing paints it again at the
    /// widget's size if they differ. Freezing blanks the picture white at the
    /// widget's size: call it when a run starts, before it paints.
    void setFrozen(bool frozen);
    bool isFrozen() const { return frozen_; }
    /// Brings the picture to the widget's size now (painting the record again).
    void fitPictureToWidget();

signals:
    /// The mouse moved over the widget, at (x, y) in the picture's pixel
    /// coordinates (the widget's, unless a run paints at another size).
    void mouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
    /// A rectangle was dragged out (picture pixels, at least a few pixels across).
    void areaChosen(const QRect& area);
    /// The view was dragged by `offset` (picture pixels; the picture moves with the mouse).
    void dragged(const QPoint& offset);
    /// The wheel turned with Ctrl at (x, y) (picture pixels): `steps` notches,
    /// positive away from the user (zoom in).
    void wheelZoomed(int x, int y, int steps);
    /// A left click (pressed and released within a few pixels) at (x, y),
    /// picture pixels.
    void clicked(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct painted_rect {
        QRect area;  // already ordered and clipped
        QRgb fill;
        QRgb outline;
        bool solid;
    };

    void paint_locked(const painted_rect& p);
    void fit_picture(bool blank);
    void fit_picture_and_marks(bool blank);
    void resize_picture(QSize size);
    void schedule_update();
    QPoint to_picture(const QPointF& widget_point) const;
    void rebuild_marked();
    // The rectangle a drag from `from` to `to` chooses (picture pixels).
    QRect dragged_area(const QPoint& from, const QPoint& to) const;

    mutable std::mutex mutex_;
    QImage image_;                      // guarded by mutex_
    std::vector<painted_rect> record_;  // guarded by mutex_; what the SVG holds
    std::atomic<bool> update_pending_{false};

    mutable std::mutex world_mutex_;
    paint_record world_;  // guarded by world_mutex_
    plot_frame* frame_ = nullptr;
    bool frozen_ = false;
    QTimer refit_timer_;  // paints again once a resize has settled
    painted_kinds kinds_;  // guarded by world_mutex_

    // Shown over the picture, window thread only.
    std::vector<box> marked_;
    rgb marked_colour_{0, 0, 0};
    QImage marked_layer_;  // the marked boxes at the picture's size, transparent elsewhere
    std::optional<QRect> preview_;
    std::vector<cross_mark> crosses_;
    rgb crosses_colour_{0, 0, 0};
    std::optional<QPoint> click_from_;  // a left press not taken by a drag (widget pixels)

    // The mouse's drag, window thread only (picture pixels).
    enum class drag_kind { none, area, view };
    bool exploring_ = false;
    bool x_only_ = false;
    drag_kind drag_ = drag_kind::none;
    QPoint drag_from_, drag_to_;
};

}  // namespace quorvane

#pragma once
// A plotting area of the main window: a widget that is also the canvas a plot
// frame paints on.
//
// What is painted goes into a backing image, so the picture survives the window
// being covered, minimised or resized; paintEvent only copies it to the screen.
// rectangle() may be called from the worker thread that paves a run: the image
// is guarded by a mutex and the repaint is requested on the widget's own thread.

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <vector>

#include "plot/canvas.h"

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

signals:
    /// The mouse moved over the widget, at (x, y) in its pixel coordinates.
    void mouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct painted_rect {
        QRect area;  // already ordered and clipped
        QRgb fill;
        QRgb outline;
        bool solid;
    };

    void paint_locked(const painted_rect& p);
    void resize_picture(QSize size);
    void schedule_update();

    mutable std::mutex mutex_;
    QImage image_;                      // guarded by mutex_
    std::vector<painted_rect> record_;  // guarded by mutex_; what the SVG holds
    std::atomic<bool> update_pending_{false};
};

}  // namespace quorvane

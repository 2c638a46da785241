#pragma once
// A plot with its axes: the plotting widget framed by a left and a bottom
// margin carrying tick marks, tick labels and the names of the axes.

#include <QWidget>
#include <optional>

#include "interval/interval.h"
#include "ui/widgets/plot_widget.h"

namespace quorvane {

class PlotPanel : public QWidget {
    Q_OBJECT
public:
    /// The panel owns `plot` (made with this panel as parent).
    explicit PlotPanel(QWidget* parent = nullptr);

    PlotWidget* plot() const { return plot_; }

    /// The world ranges the axes show; no y range hides the y tick labels (the
    /// upper plot of a one-dimensional run is a strip with no y of its own).
    void setRanges(const interval& x, const std::optional<interval>& y);
    /// Names written at the end of each axis ("x", "f(x)", ...).
    void setAxisNames(const QString& x, const QString& y);
    /// Tick labels as drawn, left to right then bottom to top (for tests).
    QStringList tickLabels() const;

    static constexpr int left_margin = 58;
    static constexpr int bottom_margin = 20;
    static constexpr int top_margin = 14;
    static constexpr int right_margin = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct tick {
        int pixel;
        QString label;
    };
    /// Ticks of `range` laid along `pixels` pixels from `first_pixel`, the
    /// values growing in `direction` (1 rightwards, -1 upwards).
    static std::vector<tick> ticks_along(const std::optional<interval>& range, int first_pixel, int pixels,
                                         int direction, int count);
    std::vector<tick> x_ticks() const;
    std::vector<tick> y_ticks() const;

    PlotWidget* plot_;
    std::optional<interval> x_, y_;
    QString x_name_, y_name_;
};

}  // namespace quorvane

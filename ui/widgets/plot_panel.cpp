/*
 * Draws the frame, tick marks, labels and axis names around a child plot widget that fills the
 * panel inside fixed margins. Tick places are not stored: they are worked out from the ranges and
 * the child's present geometry whenever they are painted or listed, so they follow a resize. The
 * ranges set here move the axes only and are not passed on to the plot.
 */
#include "ui/widgets/plot_panel.h"

#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "render/axis_ticks.h"
#include "ui/widgets/fonts.h"
#include "ui/widgets/number_text.h"

namespace quorvane {

PlotPanel::PlotPanel(QWidget* parent) : QWidget(parent) {
    setFont(ms_sans_serif(11));
    set_plain_background(this);
    plot_ = new PlotWidget(this);
    // This leaves the plot at least 120 by 80 pixels inside the margins, a panel of 186 by 114.
    setMinimumSize(left_margin + right_margin + 120, top_margin + bottom_margin + 80);
}

void PlotPanel::setRanges(const interval& x, const std::optional<interval>& y) {
    x_ = x;
    y_ = y;
    update();
}

void PlotPanel::setAxisNames(const QString& x, const QString& y) {
    x_name_ = x;
    y_name_ = y;
    update();
}

void PlotPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    plot_->setGeometry(left_margin, top_margin, std::max(1, width() - left_margin - right_margin),
                       std::max(1, height() - top_margin - bottom_margin));
}

std::vector<PlotPanel::tick> PlotPanel::ticks_along(const std::optional<interval>& range, int first_pixel,
                                                    int pixels, int direction, int count) {
    std::vector<tick> ticks;
    // No range, or one without positive width, gives no ticks; this also keeps the division by hi
    // - lo below from dividing by zero.
    if (!range || !(quorvane::width(*range) > 0)) return ticks;
    const double lo = quorvane::lower(*range), hi = quorvane::upper(*range);
    // The scale is pixels - 1 so that hi falls on the last pixel. For 0 to 10 over 101 pixels from
    // pixel 58, the value 5 lands on 58 + 50 = 108.
    for (const axis_tick& t : axis_ticks(lo, hi, count))
        ticks.push_back({first_pixel + direction * static_cast<int>(std::lround((t.value - lo) / (hi - lo) * (pixels - 1))),
                         with_locale_separator(t.label)});
    return ticks;
}

std::vector<PlotPanel::tick> PlotPanel::x_ticks() const {
    const QRect area = plot_->geometry();
    // About one tick per 90 pixels is asked for, and never fewer than two: a width of 450 asks for
    // 5.
    return ticks_along(x_, area.left(), area.width(), 1, std::max(2, area.width() / 90));
}

std::vector<PlotPanel::tick> PlotPanel::y_ticks() const {
    const QRect area = plot_->geometry();
    // Pixel rows grow downwards, so the values start at the bottom row and run with direction -1.
    return ticks_along(y_, area.bottom(), area.height(), -1, std::max(2, area.height() / 40));
}

QStringList PlotPanel::tickLabels() const {
    QStringList labels;
    for (const tick& t : x_ticks()) labels << t.label;
    for (const tick& t : y_ticks()) labels << t.label;
    return labels;
}

void PlotPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = plot_->geometry();
    painter.setPen(QColor(90, 90, 90));
    // With its one-pixel pen this rectangle falls just outside the plot on all four sides, where
    // the child does not cover it.
    painter.drawRect(area.adjusted(-1, -1, 0, 0));
    const QFontMetrics metrics(font());
    painter.setPen(Qt::black);
    for (const tick& t : x_ticks()) {
        painter.drawLine(t.pixel, area.bottom() + 1, t.pixel, area.bottom() + 4);
        const int w = metrics.horizontalAdvance(t.label);
        // The label is centred on its tick, then pushed back inside the panel if it would pass an
        // edge.
        const int x = std::clamp(t.pixel - w / 2, area.left() - left_margin + 2, width() - w - 2);
        painter.drawText(x, area.bottom() + 5 + metrics.ascent(), t.label);
    }
    for (const tick& t : y_ticks()) {
        painter.drawLine(area.left() - 5, t.pixel, area.left() - 2, t.pixel);
        const int w = metrics.horizontalAdvance(t.label);
        const int y = std::clamp(t.pixel + metrics.ascent() / 2, metrics.ascent(), height() - 2);
        painter.drawText(area.left() - 7 - w, y, t.label);
    }
    QFont names = font();
    names.setItalic(true);
    painter.setFont(names);
    const QFontMetrics name_metrics(names);
    if (!x_name_.isEmpty() && x_)
        painter.drawText(2, area.bottom() + 5 + name_metrics.ascent(), x_name_ + QStringLiteral(" \u2192"));
    if (!y_name_.isEmpty() && y_) painter.drawText(2, area.top() - 3, y_name_);
}

}  // namespace quorvane

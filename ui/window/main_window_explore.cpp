// Moving through a map: a rectangle dragged on the upper plot, a drag of the
// view or the wheel with Ctrl choose the domain of a run that starts at once;
// Back, Forward and Home walk the history of views, each a domain with its run
// kept as it ended, so that going back shows the earlier map without a run. The
// legend, the marks of unreached pieces and the shares of the domain follow
// the view shown.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>
#include <utility>
#include <vector>

#include "app/run_figures.h"
#include "ui/widgets/legend_widget.h"
#include "ui/widgets/number_text.h"
#include "ui/widgets/plot_panel.h"
#include "ui/widgets/plot_widget.h"
#include "ui/window/main_window.h"
#include "ui/window/window_text.h"

using namespace quorvane;

namespace {

// Pieces a run did not reach (it was stopped, hit its budget or a fault), in a
// colour no piece of a run is painted in.
constexpr rgb unreached_colour{255, 190, 150};

// The most views the history keeps, and the most memory the runs kept off
// screen may take (about: a robot run at 0.01 takes some 100 MB); past either,
// the oldest views go, the first (Home) last.
constexpr std::size_t most_views = 16;
constexpr std::size_t most_kept_bytes = std::size_t(768) << 20;

QColor to_qcolor(rgb c) { return QColor(c.r, c.g, c.b); }

// The fraction of the way from the first to the last of `extent` pixels, as the
// readout maps the mouse.
double pixel_fraction(int p, int extent) { return extent <= 1 ? 0.0 : static_cast<double>(p) / (extent - 1); }

// v on a grid a thousandth of `span` fine (a power of ten), so that the bound
// fields read 1.5236 rather than fifteen digits; the domain moves by less than
// a thousandth of its width.
double rounded_bound(double v, double span) {
    if (!(span > 0) || !std::isfinite(v)) return v;
    const double step = std::pow(10.0, std::floor(std::log10(span)) - 3);
    const double r = std::round(v / step) * step;
    return std::isfinite(r) ? r : v;
}

// p to two significant digits (0.000637 -> 0.00064).
double two_digits(double p) {
    if (!(p > 0) || !std::isfinite(p)) return p;
    const double step = std::pow(10.0, std::floor(std::log10(p)) - 1);
    const double r = std::round(p / step) * step;
    return r > 0 && std::isfinite(r) ? r : p;
}

}  // namespace

void MainWindow::zoomTo(const QRect& area) {
    if (shown_.dimension == 0) return;
    const int w = upperPlot->client_width(), h = upperPlot->client_height();
    const interval& fx = state_.upper_plot.x_range;
    const interval& fy = state_.upper_plot.y_range;
    const interval x(quorvane::lower(fx) + pixel_fraction(area.left(), w) * quorvane::width(fx),
                     quorvane::lower(fx) + pixel_fraction(area.right(), w) * quorvane::width(fx));
    // The top row of the picture is the upper bound of y.
    const interval y(quorvane::upper(fy) - pixel_fraction(area.bottom(), h) * quorvane::width(fy),
                     quorvane::upper(fy) - pixel_fraction(area.top(), h) * quorvane::width(fy));
    runOnDomain(x, shown_.dimension == 2 ? y : fy);
}

void MainWindow::panBy(const QPoint& offset) {
    if (shown_.dimension == 0) return;
    const int w = upperPlot->client_width(), h = upperPlot->client_height();
    const interval& fx = state_.upper_plot.x_range;
    const interval& fy = state_.upper_plot.y_range;
    // The picture follows the mouse: the domain moves the other way.
    const double dx = -offset.x() * (w > 1 ? quorvane::width(fx) / (w - 1) : 0.0);
    const double dy = offset.y() * (h > 1 ? quorvane::width(fy) / (h - 1) : 0.0);
    runOnDomain(interval(quorvane::lower(fx) + dx, quorvane::upper(fx) + dx),
                shown_.dimension == 2 ? interval(quorvane::lower(fy) + dy, quorvane::upper(fy) + dy) : fy);
}

std::pair<interval, interval> MainWindow::wheelTarget() const {
    const double factor = std::pow(0.5, wheel_steps_);
    const interval& fx = state_.upper_plot.x_range;
    const interval& fy = state_.upper_plot.y_range;
    const auto about = [factor](const interval& r, double m) {
        return interval(m - (m - quorvane::lower(r)) * factor, m + (quorvane::upper(r) - m) * factor);
    };
    return {about(fx, wheel_x_), shown_.dimension == 2 ? about(fy, wheel_y_) : fy};
}

void MainWindow::onWheelZoomed(int x, int y, int steps) {
    if (shown_.dimension == 0) return;
    const int w = upperPlot->client_width(), h = upperPlot->client_height();
    const interval& fx = state_.upper_plot.x_range;
    const interval& fy = state_.upper_plot.y_range;
    if (wheel_steps_ == 0) {
        wheel_x_ = quorvane::lower(fx) + pixel_fraction(x, w) * quorvane::width(fx);
        wheel_y_ = quorvane::upper(fy) - pixel_fraction(y, h) * quorvane::width(fy);
    }
    // Each notch halves (or doubles) the domain about the point under the mouse;
    // the run starts once the wheel has rested.
    wheel_steps_ = std::clamp(wheel_steps_ + steps, -8, 8);
    if (wheel_steps_ == 0) {
        wheel_timer_->stop();
        upperPlot->setPreview(std::nullopt);
        return;
    }
    const auto [tx, ty] = wheelTarget();
    const auto column = [&](double v) { return static_cast<int>(std::lround((v - quorvane::lower(fx)) / quorvane::width(fx) * (w - 1))); };
    const auto row = [&](double v) { return static_cast<int>(std::lround((quorvane::upper(fy) - v) / quorvane::width(fy) * (h - 1))); };
    upperPlot->setPreview(QRect(QPoint(column(quorvane::lower(tx)), row(quorvane::upper(ty))), QPoint(column(quorvane::upper(tx)), row(quorvane::lower(ty)))));
    wheel_timer_->start();
}

void MainWindow::zoomOut() {
    if (shown_.dimension == 0) return;
    const auto twice = [](const interval& r) {
        const double m = 0.5 * (quorvane::lower(r) + quorvane::upper(r)), half = quorvane::width(r);
        return interval(m - half, m + half);
    };
    const interval& fy = state_.upper_plot.y_range;
    runOnDomain(twice(state_.upper_plot.x_range), shown_.dimension == 2 ? twice(fy) : fy);
}

void MainWindow::runOnDomain(const interval& x, const interval& y) {
    const int dimension = shown_.dimension;
    const double x_lo = rounded_bound(quorvane::lower(x), quorvane::width(x)), x_hi = rounded_bound(quorvane::upper(x), quorvane::width(x));
    const double y_lo = rounded_bound(quorvane::lower(y), quorvane::width(y)), y_hi = rounded_bound(quorvane::upper(y), quorvane::width(y));
    if (!(x_hi > x_lo) || (dimension == 2 && !(y_hi > y_lo))) return;
    xMinEdit->setText(number_text(x_lo));
    xMaxEdit->setText(number_text(x_hi));
    if (dimension == 2) {
        yMinEdit->setText(number_text(y_lo));
        yMaxEdit->setText(number_text(y_hi));
    }
    // The same detail on the new domain: the precision follows its widest side.
    const interval& fx = state_.upper_plot.x_range;
    const interval& fy = state_.upper_plot.y_range;
    const double old_side = dimension == 2 ? std::max(quorvane::width(fx), quorvane::width(fy)) : quorvane::width(fx);
    const double new_side = dimension == 2 ? std::max(x_hi - x_lo, y_hi - y_lo) : x_hi - x_lo;
    const double ratio = new_side / old_side;
    if (std::isfinite(ratio) && ratio > 0 && std::fabs(ratio - 1) > 1e-6) {
        const double precision = two_digits(settings_.precision * ratio);
        if (precision > 0 && std::isfinite(precision)) {
            settings_.precision = precision;
            precision_scaled_ = true;
        }
    }
    settings_.dimension = dimension;
    onSettingsChanged();
    if (running_) {
        // The run in progress stops first; the new one starts when it has
        // (unless Stop is pressed meanwhile).
        run_after_stop_ = true;
        worker_->requestStop();
        progressLabel->setText(QStringLiteral("Stopping, to run on the new domain..."));
        return;
    }
    onRunClicked();
}

void MainWindow::goBack() {
    if (current_ > 0) showView(current_ - 1);
}

void MainWindow::goForward() {
    if (current_ + 1 < history_.size()) showView(current_ + 1);
}

void MainWindow::goHome() {
    if (!history_.empty()) showView(0);
}

void MainWindow::openViewForRun() {
    const bool same_function = !history_.empty() && history_[current_].dimension == settings_.dimension &&
                               history_[current_].f1 == f1Edit->text() &&
                               (settings_.dimension == 1 || history_[current_].f2 == f2Edit->text());
    if (same_function) {
        // A run on another domain of the same function: a view after the one
        // shown, in place of those that came after it.
        stashShownView();
        history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(current_) + 1, history_.end());
    } else {
        // Another function: a history of its own, whose first view Home shows.
        history_.clear();
    }
    kept_view view;
    view.f1 = f1Edit->text();
    view.f2 = f2Edit->text();
    view.x_min = xMinEdit->text();
    view.x_max = xMaxEdit->text();
    view.y_min = yMinEdit->text();
    view.y_max = yMaxEdit->text();
    view.dimension = settings_.dimension;
    view.precision = settings_.precision;
    view.precision_scaled = precision_scaled_;
    view.method = settings_.method;
    history_.push_back(std::move(view));
    current_ = history_.size() - 1;
    trimHistory();
}

std::size_t MainWindow::kept_view::bytes() const {
    // Heap blocks of a box of two components, with the allocator's overhead.
    constexpr std::size_t per_box = sizeof(box) + 2 * sizeof(interval) + 16;
    return (upper.size() + lower.size()) * sizeof(paint_record::entry) +
           result.pieces().size() * sizeof(final_piece) +
           (small_boxes.size() + black_boxes.size() + unsplittable_boxes.size()) * per_box +
           (run.image ? run.image->pieces.size() * sizeof(image_piece) : 0) +
           (run.certificates ? run.certificates->log.body().size() : 0);
}

void MainWindow::trimHistory() {
    const auto kept_bytes = [this] {
        std::size_t total = 0;
        for (const kept_view& v : history_) total += v.bytes();
        return total;
    };
    while (history_.size() > 1 && (history_.size() > most_views || kept_bytes() > most_kept_bytes)) {
        // The oldest after the first, then the first; never the view on screen.
        std::size_t drop = history_.size() > 2 && current_ != 1 ? 1 : 0;
        if (drop == current_) drop = current_ == 0 ? 1 : 0;
        history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(drop));
        if (drop < current_) --current_;
    }
}

void MainWindow::stashShownView() {
    // An image map still being computed is for the view that goes.
    stopImageMap();
    clearPreimages();
    if (history_.empty()) return;
    kept_view& v = history_[current_];
    v.run = std::move(shown_);
    shown_ = shown_run{};
    v.bounds = settings_;
    v.expression_table = std::exchange(state_.expression_table, {});
    v.small_boxes = std::exchange(state_.small_boxes, {});
    v.black_boxes = std::exchange(state_.black_boxes, {});
    v.unsplittable_boxes = std::exchange(state_.unsplittable_boxes, {});
    v.upper_x = state_.upper_plot.x_range;
    v.upper_y = state_.upper_plot.y_range;
    v.lower_x = state_.lower_plot.x_range;
    v.lower_y = state_.lower_plot.y_range;
    v.result = std::exchange(state_.result, paving_result{});
    v.upper = upperPlot->takeRecord();
    v.lower = lowerPlot->takeRecord();
}

void MainWindow::restoreView(std::size_t index) {
    kept_view& v = history_[index];
    shown_ = std::move(v.run);
    v.run = shown_run{};
    settings_.upper_x_min = v.bounds.upper_x_min;
    settings_.upper_x_max = v.bounds.upper_x_max;
    settings_.upper_y_min = v.bounds.upper_y_min;
    settings_.upper_y_max = v.bounds.upper_y_max;
    settings_.lower_x_min = v.bounds.lower_x_min;
    settings_.lower_x_max = v.bounds.lower_x_max;
    settings_.lower_y_min = v.bounds.lower_y_min;
    settings_.lower_y_max = v.bounds.lower_y_max;
    state_.expression_table = std::exchange(v.expression_table, {});
    state_.small_boxes = std::exchange(v.small_boxes, {});
    state_.black_boxes = std::exchange(v.black_boxes, {});
    state_.unsplittable_boxes = std::exchange(v.unsplittable_boxes, {});
    // The frames first: the plots are painted again through them.
    state_.upper_plot.x_range = v.upper_x;
    state_.upper_plot.y_range = v.upper_y;
    state_.lower_plot.x_range = v.lower_x;
    state_.lower_plot.y_range = v.lower_y;
    state_.result = std::exchange(v.result, paving_result{});
    upperPlot->restoreRecord(std::exchange(v.upper, {}));
    lowerPlot->restoreRecord(std::exchange(v.lower, {}));
}

void MainWindow::showView(std::size_t index) {
    if (running_ || index >= history_.size() || index == current_) return;
    wheel_timer_->stop();
    wheel_steps_ = 0;
    upperPlot->setPreview(std::nullopt);
    stashShownView();
    restoreView(index);
    current_ = index;

    // The inputs of the view's run, for the next run.
    const kept_view& v = history_[index];
    f1Edit->setText(v.f1);
    f2Edit->setText(v.f2);
    xMinEdit->setText(v.x_min);
    xMaxEdit->setText(v.x_max);
    yMinEdit->setText(v.y_min);
    yMaxEdit->setText(v.y_max);
    settings_.precision = v.precision;
    settings_.dimension = v.dimension;
    precision_scaled_ = v.precision_scaled;
    (v.method == degree_method::certified ? certifiedMethodAction : classicMethodAction)->setChecked(true);
    settings_.method = v.method;
    onSettingsChanged();

    // What the window tells of the view's run.
    setWindowTitle(shown_.title.isEmpty() ? window_caption() : shown_.title);
    runInfoLabel->setText(shown_.run_info);
    showStatus(shown_.status);
    QLabel* captions[] = {lowerXMinLabel, lowerXMaxLabel, lowerYMinLabel, lowerYMaxLabel};
    for (int i = 0; i < 4; ++i)
        captions[i]->setText(i < shown_.lower_captions.size() ? shown_.lower_captions[i] : QString());
    saveResultAction->setEnabled(shown_.saveable);
    saveCertificatesAction->setEnabled(shown_.certificates != nullptr);
    showAxes();
    clearReadout();
    updateStaleHint();
    markUnreached();
    updateLegend();
    showShares();
    updateNavigation();
}

void MainWindow::updateNavigation() {
    const bool shown = shown_.dimension != 0;
    backAction->setEnabled(!running_ && current_ > 0);
    forwardAction->setEnabled(!running_ && current_ + 1 < history_.size());
    homeAction->setEnabled(!running_ && current_ > 0);
    zoomOutAction->setEnabled(shown);
    upperPlot->setExploring(shown, shown_.dimension == 1);
}

void MainWindow::markUnreached() {
    std::vector<box> unreached;
    const paving_result& r = state_.result;
    if (!running_ && r.started() && !r.complete()) {
        for (const final_piece& p : r.pieces()) {
            if (p.kind != piece_class::not_reached) continue;
            const interval x(p.x_lower, p.x_upper);
            // In one dimension a piece is painted as the strip of its x.
            unreached.push_back(r.dimension() == 2 ? make_box(x, interval(p.y_lower, p.y_upper))
                                                   : make_box(x, state_.upper_plot.y_range));
        }
    }
    upperPlot->setMarked(std::move(unreached), unreached_colour);
}

void MainWindow::updateLegend() {
    std::vector<LegendSection> sections;
    if (shown_.dimension != 0) {
        LegendSection upper;
        upper.title = shown_.method == degree_method::certified
                          ? QStringLiteral("Upper plot: degrees proved by the certified method")
                          : QStringLiteral("Upper plot: degrees by the classic tests");
        if (running_) {
            // What has been painted so far.
            const PlotWidget::painted_kinds kinds = upperPlot->paintedKinds();
            for (const int d : kinds.degrees)
                upper.entries.push_back({to_qcolor(grey_for_degree(d)), QStringLiteral("degree %1").arg(d)});
            if (kinds.enclosed) upper.entries.push_back({to_qcolor(white), QStringLiteral("enclosed at the precision")});
            if (kinds.checking)
                upper.entries.push_back({to_qcolor(yellow), QStringLiteral("small pieces being checked")});
            if (kinds.undecided) upper.entries.push_back({to_qcolor(black), QStringLiteral("undecided")});
            upper.entries.push_back({to_qcolor(white), QStringLiteral("not reached yet")});
        } else if (state_.result.started()) {
            // The final paving, as the saved figures' legend has it; pieces not
            // reached in their own colour.
            for (const legend_entry& e : paving_legend(state_.result)) {
                if (e.text == "not reached")
                    upper.entries.push_back({to_qcolor(unreached_colour), QStringLiteral("not reached (run ended early)")});
                else
                    upper.entries.push_back({to_qcolor(e.colour), QString::fromStdString(e.text)});
            }
            // A run that ended while checking its small pieces left those it
            // found undecided yellow: they are painted black only at the end.
            const PlotWidget::painted_kinds kinds = upperPlot->paintedKinds();
            if (!state_.result.complete() && kinds.checking) {
                if (!kinds.undecided)
                    std::erase_if(upper.entries, [](const LegendEntry& e) { return e.colour == to_qcolor(black); });
                upper.entries.push_back({to_qcolor(yellow), QStringLiteral("undecided, not yet painted black")});
            }
        }
        sections.push_back(std::move(upper));
        LegendSection lower;
        lower.title = QStringLiteral("Lower plot");
        if (shown_.image) {
            // Two lines at most in the legend's width; the status bar says which arithmetic.
            lower.title = shown_.image->proved ? QStringLiteral("Lower plot: preimages of each value, proved")
                                               : QStringLiteral("Lower plot: preimages of each value, not proved");
            for (const legend_entry& e : image_legend(*shown_.image))
                lower.entries.push_back({to_qcolor(e.colour), QString::fromStdString(e.text)});
        }
        lower.entries.push_back({to_qcolor(blue), shown_.dimension == 2 ? QStringLiteral("f(x, y) at the points hovered")
                                                                        : QStringLiteral("f(x) at the points hovered")});
        sections.push_back(std::move(lower));
    }
    legend->setSections(std::move(sections));
}

void MainWindow::showShares() {
    const paving_result& r = state_.result;
    const result_summary s = r.started() && !running_ ? r.summary() : result_summary{};
    if (!(s.domain_measure > 0)) {
        shareLabel->clear();
        return;
    }
    const double grey = s.by_class[static_cast<int>(piece_class::degree)].measure;
    shareLabel->setText(QStringLiteral("grey: %1% of the domain")
                            .arg(QLocale().toString(100.0 * grey / s.domain_measure, 'f', 1)));
}

QString MainWindow::certifiedHint() const {
    const paving_result& r = state_.result;
    if (shown_.method != degree_method::classic || !r.started()) return {};
    const result_summary s = r.summary();
    const double open = s.by_class[static_cast<int>(piece_class::enclosed)].measure +
                        s.by_class[static_cast<int>(piece_class::undecided)].measure;
    if (!(s.domain_measure > 0) || !(open > 0.5 * s.domain_measure)) return {};
    return QStringLiteral("Hint: Method \u2192 Certified can decide much of the %1% white or black")
        .arg(QLocale().toString(100.0 * open / s.domain_measure, 'f', 1));
}

/*
 * Paints titled sections of colour swatches from top to bottom, then a note in the space left
 * under them. The setters replace the stored contents and ask for a repaint; the layout is worked
 * out again in paintEvent, where one running y places each item below the last. The lookups read
 * the same stored sections, so they need no paint first.
 */
#include "ui/widgets/legend_widget.h"

#include <QPainter>
#include <QTextOption>

#include "ui/widgets/fonts.h"

namespace quorvane {

namespace {

constexpr int margin = 8;
constexpr int swatch = 12;
constexpr int line = 17;
constexpr int legend_width = 210;

}  // namespace

LegendWidget::LegendWidget(QWidget* parent) : QWidget(parent) {
    setFont(ms_sans_serif(13));
    set_plain_background(this);
    // As tall as the plots beside it: its contents never change their size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
}

void LegendWidget::setSections(std::vector<LegendSection> sections) {
    sections_ = std::move(sections);
    update();
}

void LegendWidget::setNote(const QString& note) {
    note_ = note;
    update();
}

QStringList LegendWidget::entryTexts() const {
    QStringList texts;
    for (const LegendSection& s : sections_)
        for (const LegendEntry& e : s.entries) texts << e.text;
    return texts;
}

// The search goes in display order and the first match wins, so a prefix shared by two entries
// gives the colour of the upper one.
QColor LegendWidget::colourOf(const QString& text) const {
    for (const LegendSection& s : sections_)
        for (const LegendEntry& e : s.entries)
            if (e.text.startsWith(text)) return e.colour;
    return {};
}

QSize LegendWidget::sizeHint() const { return {legend_width, 200}; }

QSize LegendWidget::minimumSizeHint() const { return {legend_width, 0}; }

void LegendWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(font());
    // Text starts at 8 + 12 + 6 = 26 pixels; at the fixed width of 210 that leaves 210 - 26 - 4 =
    // 180 for an entry, and a longer one is cut.
    const int text_left = margin + swatch + 6;
    const int text_width = width() - text_left - 4;
    int y = margin;
    for (const LegendSection& s : sections_) {
        painter.setFont(bold);
        painter.setPen(Qt::black);
        // As many lines as the title takes.
        const QRect title(margin, y, width() - 2 * margin, std::max(line, height() - y));
        // The title is measured before it is drawn, because its wrapped height decides where the
        // entries start.
        const QRect used = painter.boundingRect(title, Qt::TextWordWrap, s.title);
        painter.drawText(used, Qt::TextWordWrap, s.title);
        y += used.height() + 3;
        painter.setFont(font());
        for (const LegendEntry& e : s.entries) {
            // A 12-pixel swatch in a 17-pixel line starts (17 - 12) / 2 = 2 pixels down.
            painter.fillRect(margin, y + (line - swatch) / 2, swatch, swatch, e.colour);
            painter.setPen(QColor(90, 90, 90));
            // drawRect with a one-pixel pen covers one pixel more than the size given, hence
            // swatch - 1 to stay on the filled square.
            painter.drawRect(margin, y + (line - swatch) / 2, swatch - 1, swatch - 1);
            painter.setPen(Qt::black);
            painter.drawText(text_left, y, text_width, line, Qt::AlignVCenter | Qt::AlignLeft,
                             metrics.elidedText(e.text, Qt::ElideRight, text_width));
            y += line;
        }
        y += 8;
    }
    if (!note_.isEmpty()) {
        QFont small = font();
        small.setPixelSize(11);
        painter.setFont(small);
        painter.setPen(QColor(70, 70, 70));
        const QRect area(margin, y, width() - 2 * margin, std::max(0, height() - y - margin));
        painter.drawText(area, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note_);
    }
}

}  // namespace quorvane

#pragma once
// The legend beside the plots: sections with a title and entries, each a colour
// swatch and what it means. The window fills it after each run (and while one
// paints); other parts of the window can add sections of their own.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace quorvane {

struct LegendEntry {
    QColor colour;
    QString text;
};

struct LegendSection {
    QString title;
    std::vector<LegendEntry> entries;
};

class LegendWidget : public QWidget {
    Q_OBJECT
public:
    explicit LegendWidget(QWidget* parent = nullptr);

    /// Shows these sections, in order, in place of the ones shown.
    void setSections(std::vector<LegendSection> sections);
    const std::vector<LegendSection>& sections() const { return sections_; }
    /// A line of help written under the sections, in small type.
    void setNote(const QString& note);
    /// Every entry's text, section by section (for tests and scripts).
    QStringList entryTexts() const;
    /// The colour of the entry whose text starts with `text` (invalid if none).
    QColor colourOf(const QString& text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<LegendSection> sections_;
    QString note_;
};

}  // namespace quorvane

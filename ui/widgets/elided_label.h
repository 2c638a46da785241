#pragma once
// A one-line label that never widens its layout: a text too long for its place
// is shown cut with "…", so that a cut number cannot pass for a whole one
// (1.99215254458377 cut to "1.9921" would read as another value). The text
// itself, and its tooltip where the owner sets one, stay whole.

#include <QLabel>

namespace quorvane {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    /// The text as painted at the present width: whole, or cut and ended by "…".
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quorvane

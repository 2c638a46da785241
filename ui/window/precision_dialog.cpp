/*
 * Builds a dialog that hands back a precision and a dimension through one signal. The constructor
 * lays out the controls with placeholder texts, openAs fills them and hides those the form does
 * not need, and onOkClicked reads both settings back, so openAs has to run before OK has
 * meaningful values to send. The precision is kept both as a double and as the text shown, which
 * lets OK tell an edited field from an untouched one.
 */
#include "ui/window/precision_dialog.h"

#include <QVBoxLayout>
#include <cmath>

#include "ui/widgets/fonts.h"
#include "ui/widgets/messages.h"
#include "ui/widgets/number_text.h"

using quorvane::ms_sans_serif;

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(2);
    for (const QString& text : items) {
        // The group owns the button as its parent; buttons_ only keeps the pointer, in the order
        // of items, so a position there is the selected index.
        auto* button = new QRadioButton(text, this);
        layout->addWidget(button);
        buttons_.push_back(button);
    }
}

int RadioGroup::selectedIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void RadioGroup::setSelectedIndex(int index) {
    // Radio buttons of one parent are exclusive; unchecking needs that lifted.
    for (auto* b : buttons_) b->setAutoExclusive(false);
    // An index outside the list, such as -1, matches no button and clears them all.
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(static_cast<int>(i) == index);
    for (auto* b : buttons_) b->setAutoExclusive(true);
}

PrecisionDialog::PrecisionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setModal(false);
    setFixedSize(392, 294);
    setFont(ms_sans_serif(11));
    QPalette face = palette();
    // Only the Window role changes, so the dialog's background takes the button face colour.
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    dimensionChoice = new RadioGroup(QStringLiteral("Dimension choice"),
                                  {QStringLiteral("function R --> R"), QStringLiteral("function R^2 --> R^2")}, this);
    dimensionChoice->setObjectName(QStringLiteral("RadioGroup1"));
    dimensionChoice->setGeometry(104, 56, 145, 65);

    precisionLabel = new QLabel(QStringLiteral("Label1"), this);
    precisionLabel->setObjectName(QStringLiteral("Label1"));
    precisionLabel->setFont(ms_sans_serif(16));
    precisionLabel->setGeometry(72, 120, 48, 20);

    precisionEdit = new QLineEdit(QStringLiteral("Edit1"), this);
    precisionEdit->setObjectName(QStringLiteral("Edit1"));
    precisionEdit->setFont(ms_sans_serif(16));
    precisionEdit->setGeometry(160, 120, 121, 28);

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("Button1"));
    okButton->setGeometry(136, 184, 75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &PrecisionDialog::onOkClicked);

    // Beside OK: closes and changes nothing.
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(224, 184, 75, 25);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::close);
}

void PrecisionDialog::openAs(Form form, double precision, int dimension) {
    const bool precision_form = form == Form::Precision;
    dimensionChoice->setVisible(!precision_form);
    // Dimension 1 selects item 0 and 2 selects item 1; 0 becomes -1, which clears the group, and
    // onOkClicked turns that back into 0.
    dimensionChoice->setSelectedIndex(dimension - 1);
    precisionLabel->setText(QStringLiteral("Precision"));
    precisionLabel->adjustSize();
    precisionLabel->setVisible(precision_form);
    // Both forms store the value and its text, since OK compares and sends them even while the
    // field is hidden.
    shown_precision_ = precision;
    shown_precision_text_ = quorvane::number_text(precision);
    precisionEdit->setText(shown_precision_text_);
    precisionEdit->setVisible(precision_form);
    show();
    raise();
    activateWindow();
}

void PrecisionDialog::onOkClicked() {
    double precision = shown_precision_;
    // The text shown holds 15 digits; read back unchanged it keeps the exact value.
    if (precisionEdit->text() != shown_precision_text_) {
        const auto typed = quorvane::read_number(precisionEdit->text());
        // The negated comparison also refuses NaN, which is not greater than 0; infinity passes it
        // and is caught by isfinite.
        if (!typed || !(*typed > 0) || !std::isfinite(*typed)) {
            quorvane::show_message(this, QMessageBox::Warning, QStringLiteral("Precision"),
                                   QStringLiteral("Precision: \"%1\" is not a positive number. "
                                                  "Type a number greater than 0, for example %2.")
                                       .arg(precisionEdit->text(), quorvane::number_text(0.01)));
            precisionEdit->setFocus();
            return;
        }
        precision = *typed;
    }
    // Read only after the precision is accepted, so a refused entry emits nothing.
    const int index = dimensionChoice->selectedIndex();
    emit settingsChosen(precision, index >= 0 ? index + 1 : 0);
    close();
}

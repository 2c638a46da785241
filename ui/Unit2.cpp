/*
 * Implements a radio group addressed by index and a small dialog that edits the precision and the
 * dimension in its owner's settings. open_as copies the settings into the controls and shows the
 * ones asked for; Button1Click reads the controls back into the same settings and closes. open_as
 * has to run before OK is pressed, since it also stores the text and the exact value that
 * Button1Click compares against.
 */
#include "ui/Unit2.h"

#include <QVBoxLayout>
#include <cmath>

#include "ui/Unit1.h"
#include "ui/fonts.h"
#include "ui/messages.h"
#include "ui/number_text.h"

QPointer<TForm2> Form2;

using quorvane::ms_sans_serif;

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 2);
    layout->setSpacing(2);
    // Buttons are stored in the order of the items, so a position in buttons_ is the index that
    // ItemIndex returns and setItemIndex takes.
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        layout->addWidget(button);
        buttons_.push_back(button);
    }
}

int TRadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void TRadioGroup::setItemIndex(int index) {
    // Radio buttons of one parent are exclusive; unchecking needs that lifted.
    for (auto* b : buttons_) b->setAutoExclusive(false);
    // An index that matches no button, such as -1, leaves the whole group unchecked.
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(static_cast<int>(i) == index);
    for (auto* b : buttons_) b->setAutoExclusive(true);
}

TForm2::TForm2(TForm1& owner) : QDialog(&owner), owner_(owner) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setModal(false);
    setFixedSize(392, 294);
    setFont(ms_sans_serif(11));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    RadioGroup1 = new TRadioGroup(QStringLiteral("Dimension choice"),
                                  {QStringLiteral("function R --> R"), QStringLiteral("function R^2 --> R^2")}, this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(104, 56, 145, 65);

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(ms_sans_serif(16));
    Label1->setGeometry(72, 120, 48, 20);

    Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(ms_sans_serif(16));
    Edit1->setGeometry(160, 120, 121, 28);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(136, 184, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::open_as(form_kind form) {
    const quorvane::run_settings& settings = owner_.settings;
    const bool precision_form = form == form_kind::precision;
    RadioGroup1->setVisible(!precision_form);
    // Dimension 1 is index 0 and dimension 2 is index 1. The group is filled even when it is
    // hidden, because Button1Click writes both settings back whichever form was opened.
    RadioGroup1->setItemIndex(settings.dimension - 1);
    Label1->setText(QStringLiteral("Precision"));
    Label1->adjustSize();
    Label1->setVisible(precision_form);
    shown_precision_ = settings.precision;
    shown_precision_text_ = quorvane::number_text(settings.precision);
    Edit1->setText(shown_precision_text_);
    Edit1->setVisible(precision_form);
    show();
    raise();
    activateWindow();
}

void TForm2::Button1Click() {
    double precision = shown_precision_;
    // The text shown holds 15 digits; read back unchanged it keeps the exact value.
    if (Edit1->text() != shown_precision_text_) {
        const auto typed = quorvane::read_number(Edit1->text());
        // The negated comparison also refuses NaN, for which "> 0" is false, and isfinite refuses
        // infinity.
        if (!typed || !(*typed > 0) || !std::isfinite(*typed)) {
            quorvane::show_message(this, QMessageBox::Warning, QStringLiteral("Precision"),
                                   QStringLiteral("Precision: \"%1\" is not a positive number. "
                                                  "Type a number greater than 0, for example %2.")
                                       .arg(Edit1->text(), quorvane::number_text(0.01)));
            Edit1->setFocus();
            return;
        }
        precision = *typed;
    }
    // Nothing is written before this point, so a refused entry leaves both settings as they were.
    owner_.settings.precision = precision;
    const int index = RadioGroup1->ItemIndex();
    // With no button checked the index is -1 and the dimension stays unchanged.
    if (index >= 0) owner_.settings.dimension = index + 1;
    close();
}

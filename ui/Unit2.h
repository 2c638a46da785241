#pragma once
// The precision and dimension dialog.

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <vector>

class TForm1;

/// A framed group of radio buttons with a selected index (-1 for none).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    int count() const { return static_cast<int>(buttons_.size()); }

private:
    std::vector<QRadioButton*> buttons_;
};

class TForm2 : public QDialog {
    Q_OBJECT
public:
    enum class form_kind { precision, dimension };

    /// A hidden dialog editing the settings of `owner`, which owns it.
    explicit TForm2(TForm1& owner);

    /// Fills the controls from the main window's settings, shows the pair of
    /// controls of that form and hides the other, and shows the dialog without
    /// blocking.
    void open_as(form_kind form);

    TRadioGroup* RadioGroup1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;

public slots:
    /// "OK": writes the precision and the dimension back and closes; a precision
    /// that is not a positive number is refused with a message and the dialog
    /// stays open.
    void Button1Click();

private:
    TForm1& owner_;
    QString shown_precision_text_;
    double shown_precision_ = 0;
};

/// The dialog most recently opened (or the one made at start-up).
extern QPointer<TForm2> Form2;

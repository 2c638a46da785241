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

class MainWindow;

/// A framed group of radio buttons with a selected index (-1 for none).
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int selectedIndex() const;
    void setSelectedIndex(int index);
    QRadioButton* item(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    int count() const { return static_cast<int>(buttons_.size()); }

private:
    std::vector<QRadioButton*> buttons_;
};

class PrecisionDialog : public QDialog {
    Q_OBJECT
public:
    enum class Form { Precision, Dimension };

    /// A hidden dialog editing the settings of `owner`, which owns it.
    explicit PrecisionDialog(MainWindow& owner);

    /// Fills the controls from the main window's settings, shows the pair of
    /// controls of that form and hides the other, and shows the dialog without
    /// blocking.
    void openAs(Form form);

    RadioGroup* dimensionChoice;
    QLabel* precisionLabel;
    QLineEdit* precisionEdit;
    QPushButton* okButton;

public slots:
    /// "OK": writes the precision and the dimension back and closes; a precision
    /// that is not a positive number is refused with a message and the dialog
    /// stays open.
    void onOkClicked();

private:
    MainWindow& owner_;
    QString shown_precision_text_;
    double shown_precision_ = 0;
};

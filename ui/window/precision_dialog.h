#pragma once
// The precision and dimension dialog. It is opened with the settings in force
// and tells its opener what was chosen by a signal, so that it knows nothing of
// the window.

#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <vector>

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

    /// A hidden dialog; it writes nothing itself but emits settingsChosen.
    explicit PrecisionDialog(QWidget* parent = nullptr);

    /// Fills the controls with the settings now in force, shows the pair of
    /// controls of that form and hides the other, and shows the dialog without
    /// blocking.
    void openAs(Form form, double precision, int dimension);

public slots:
    /// "OK": emits the precision and the dimension chosen and closes; a
    /// precision that is not a positive number is refused with a message and
    /// the dialog stays open.
    void onOkClicked();

signals:
    /// OK was pressed: the precision and the dimension (1 or 2; 0 when no
    /// dimension is selected) of the next run. Both controls are sent whichever
    /// form is shown, the hidden one with the value it was opened with.
    void settingsChosen(double precision, int dimension);

private:
    RadioGroup* dimensionChoice;
    QLabel* precisionLabel;
    QLineEdit* precisionEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;
    QString shown_precision_text_;
    double shown_precision_ = 0;
};

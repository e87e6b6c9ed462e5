#pragma once
// The network settings dialog: writes the instrument's IP address, gateway and mask ("设定") or
// reads them back ("回读"). A new dialog is made for every use, so its fields always start at
// the instrument's factory settings.

#include <QDialog>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Tfmmain;
class TQM720;

class Tfmxhxg : public QDialog {
    Q_OBJECT
public:
    // `main` shows the link state after a write; its device is the one written to.
    Tfmxhxg(Tfmmain &main, TQM720 &device);

    QLineEdit *RzEdit1; // machine number, read-only
    // RzNumericEdit1..12 at [1..12]: IP address, gateway, mask; index 0 unused.
    std::array<QSpinBox *, 13> RzNumericEdit{};
    QPushButton *RzBitBtn1; // "设定"
    QPushButton *RzBitBtn2; // "回读"
    QPushButton *BitBtn2;   // "关闭"

    void FormShow();
    void RzBitBtn1Click();
    void ActcancelExecute() { reject(); }
    void RzBitBtn2Click();

    // Shows the dialog modally.
    int RunModal();
    // Replaces the modal loop of RunModal (tests: a function that works the dialog and
    // returns). An empty function restores the modal loop.
    using ModalRunner = std::function<int(Tfmxhxg &)>;
    static void SetModalRunner(ModalRunner runner);

protected:
    void showEvent(QShowEvent *event) override;

private:
    Tfmmain &main_;
    TQM720 &device_;
};

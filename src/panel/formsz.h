#pragma once
// The pulse/frequency parameter dialog: peak voltage and pulse count of a "50000Hz" output.
// A new dialog is made for every use, so it always opens as "频率", 5 V, count 0.

#include "device/ChannelOps.h"

#include <QDialog>

#include <functional>
#include <optional>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

class Tfmsz : public QDialog {
    Q_OBJECT
public:
    explicit Tfmsz(QWidget *parent = nullptr);

    QTabWidget *RzPageControl1;
    QWidget *TabSheet1;     // "参数设定"
    QRadioButton *cpl;      // "频率"
    QRadioButton *cmc;      // "脉冲"
    QDoubleSpinBox *edy;    // peak voltage, 0..9.9 V
    QSpinBox *esl;          // pulse count, 0..999999, 0 = continuous frequency
    QPushButton *RzBitBtn1; // "开始"

    void cplClick(); // frequency: no count
    void cmcClick(); // pulses: the count can be typed
    void RzBitBtn1Click();

    // Shows the dialog modally; Accepted when it was closed with "开始".
    int RunModal();

    // Replaces the modal loop of RunModal (tests: a function that works the dialog's controls
    // and returns its result). An empty function restores the modal loop.
    using ModalRunner = std::function<int(Tfmsz &)>;
    static void SetModalRunner(ModalRunner runner);
};

// The pulse parameters of channel n from a new dialog centred on `parent`. The group output
// names the channel in the caption. No value when the dialog was not closed with "开始".
std::optional<ops::PulseParams> AskPulseParams(QWidget *parent, int channel, bool fromGroup);

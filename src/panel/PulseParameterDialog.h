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

class PulseParameterDialog : public QDialog {
    Q_OBJECT
public:
    explicit PulseParameterDialog(QWidget *parent = nullptr);

    QTabWidget *pages;
    QWidget *settingsPage;     // "参数设定"
    QRadioButton *frequencyRadio;      // "频率"
    QRadioButton *pulsesRadio;      // "脉冲"
    QDoubleSpinBox *peakVoltageEdit;    // peak voltage, 0..9.9 V
    QSpinBox *pulseCountEdit;          // pulse count, 0..999999, 0 = continuous frequency
    QPushButton *startButton; // "开始"

    void chooseFrequency(); // frequency: no count
    void choosePulses(); // pulses: the count can be typed
    void confirmStart();

    // Shows the dialog modally; Accepted when it was closed with "开始".
    int runModal();

    // Replaces the modal loop of runModal (tests: a function that works the dialog's controls
    // and returns its result). An empty function restores the modal loop.
    using ModalRunner = std::function<int(PulseParameterDialog &)>;
    static void setModalRunner(ModalRunner runner);
};

// The pulse parameters of channel n from a new dialog centred on `parent`. The group output
// names the channel in the caption. No value when the dialog was not closed with "开始".
std::optional<ops::PulseParams> askPulseParams(QWidget *parent, int channel, bool fromGroup);

#include "panel/PulseParameterDialog.h"

#include "device/ChannelOps.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QCoreApplication>

namespace {
PulseParameterDialog::ModalRunner &modalRunner() {
    static PulseParameterDialog::ModalRunner runner;
    return runner;
}

template <class W> W *make(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *text(QWidget *parent, const QString &text, int x, int y, int w) {
    auto *label = new QLabel(text, parent);
    label->setGeometry(x, y, w, 22);
    return label;
}
} // namespace

PulseParameterDialog::PulseParameterDialog(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fmsz"));
    setWindowTitle(QCoreApplication::translate("PulseParameterDialog", "参数设置"));
    setModal(true);
    setFixedSize(300, 200);

    pages = make<QTabWidget>(this, "RzPageControl1", 0, 0, 300, 200);
    settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("TabSheet1"));
    pages->addTab(settingsPage, QCoreApplication::translate("PulseParameterDialog", "参数设定"));
    QWidget *page = settingsPage;

    text(page, QCoreApplication::translate("PulseParameterDialog", "输出信号"), 12, 12, 64);
    frequencyRadio = make<QRadioButton>(page, "cpl", 84, 12, 70, 22);
    frequencyRadio->setText(QCoreApplication::translate("PulseParameterDialog", "频率"));
    frequencyRadio->setChecked(true);
    pulsesRadio = make<QRadioButton>(page, "cmc", 160, 12, 70, 22);
    pulsesRadio->setText(QCoreApplication::translate("PulseParameterDialog", "脉冲"));

    text(page, QCoreApplication::translate("PulseParameterDialog", "峰值电压"), 12, 46, 64);
    peakVoltageEdit = make<QDoubleSpinBox>(page, "edy", 84, 44, 100, 24);
    peakVoltageEdit->setLocale(QLocale::c()); // the decimal point is "."
    peakVoltageEdit->setDecimals(2);
    peakVoltageEdit->setSingleStep(0.1);
    peakVoltageEdit->setRange(0, ops::PulseVoltMax);
    peakVoltageEdit->setValue(5);
    peakVoltageEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    text(page, QStringLiteral("0.1-9.9 V"), 190, 46, 80);

    text(page, QCoreApplication::translate("PulseParameterDialog", "脉冲数量"), 12, 80, 64);
    pulseCountEdit = make<QSpinBox>(page, "esl", 84, 78, 100, 24);
    pulseCountEdit->setRange(0, ops::PulseCountMax);
    pulseCountEdit->setSingleStep(1);
    pulseCountEdit->setValue(0);
    pulseCountEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    pulseCountEdit->setEnabled(false);
    text(page, QCoreApplication::translate("PulseParameterDialog", "0－999999"), 190, 80, 80);
    text(page, QCoreApplication::translate("PulseParameterDialog", "0为频率"), 84, 104, 100);

    startButton = make<QPushButton>(page, "RzBitBtn1", 100, 134, 90, 30);
    startButton->setText(QCoreApplication::translate("PulseParameterDialog", "开始"));
    startButton->setDefault(true);

    connect(frequencyRadio, &QRadioButton::clicked, this, &PulseParameterDialog::chooseFrequency);
    connect(pulsesRadio, &QRadioButton::clicked, this, &PulseParameterDialog::choosePulses);
    connect(startButton, &QPushButton::clicked, this, &PulseParameterDialog::confirmStart);
}

void PulseParameterDialog::chooseFrequency() {
    pulseCountEdit->setEnabled(false);
    pulseCountEdit->setValue(0);
}

void PulseParameterDialog::choosePulses() {
    pulseCountEdit->setEnabled(true);
}

void PulseParameterDialog::confirmStart() {
    accept();
}

int PulseParameterDialog::runModal() {
    if (modalRunner()) return modalRunner()(*this);
    return exec();
}

void PulseParameterDialog::setModalRunner(ModalRunner runner) {
    modalRunner() = std::move(runner);
}

std::optional<ops::PulseParams> askPulseParams(QWidget *parent, int channel, bool fromGroup) {
    PulseParameterDialog dialog(parent);
    if (fromGroup)
        dialog.setWindowTitle(dialog.windowTitle() + QCoreApplication::translate("PulseParameterDialog", " 通道：") + QString::number(channel));
    if (dialog.runModal() != QDialog::Accepted) return std::nullopt;
    // A value typed but not yet committed counts as the field shows it once left.
    dialog.peakVoltageEdit->interpretText();
    dialog.pulseCountEdit->interpretText();
    return ops::PulseParams{dialog.peakVoltageEdit->value(), dialog.pulseCountEdit->value()};
}

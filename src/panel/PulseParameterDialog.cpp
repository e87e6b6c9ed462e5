/*
 * Asks for the parameters of a pulse output in a modal frameless dialog: frequency or pulse mode,
 * a peak voltage and a pulse count. Choosing frequency disables the count and sets it to 0, which
 * the hint calls frequency; choosing pulses enables it again. askPulseParams builds the dialog,
 * adds the channel to the title when asked from a group, runs it through runModal (an installed
 * runner if there is one, otherwise exec) and reads both fields only when the dialog was accepted.
 * The layout is drawn for the form's font, scaled for a larger one and widened for longer
 * captions.
 */
#include "panel/PulseParameterDialog.h"

#include "device/ChannelOps.h"
#include "form/Form.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

namespace {
PulseParameterDialog::ModalRunner &modalRunner() {
    // One runner for every dialog of this kind, empty at first so runModal falls back to exec;
    // setModalRunner replaces it for all dialogs shown afterwards.
    static PulseParameterDialog::ModalRunner runner;
    return runner;
}

using form::make;

QLabel *text(QWidget *parent, const QString &text) {
    return new QLabel(text, parent);
}
} // namespace

PulseParameterDialog::PulseParameterDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fmsz"));
    setWindowTitle(QCoreApplication::translate("PulseParameterDialog", "参数设置"));
    setModal(true);

    pages = make<QTabWidget>(this, QStringLiteral("RzPageControl1"), QRect());
    settingsPage = new QWidget;
    settingsPage->setObjectName(QStringLiteral("TabSheet1"));
    pages->addTab(settingsPage, QCoreApplication::translate("PulseParameterDialog", "参数设定"));
    pages->setAccessibleName(pages->tabText(0));
    QWidget *page = settingsPage;

    QLabel *signalLabel = text(page, QCoreApplication::translate("PulseParameterDialog", "输出信号"));
    frequencyRadio = make<QRadioButton>(page, QStringLiteral("cpl"), QRect());
    frequencyRadio->setText(QCoreApplication::translate("PulseParameterDialog", "频率"));
    frequencyRadio->setChecked(true);
    pulsesRadio = make<QRadioButton>(page, QStringLiteral("cmc"), QRect());
    pulsesRadio->setText(QCoreApplication::translate("PulseParameterDialog", "脉冲"));

    QLabel *voltageLabel = text(page, QCoreApplication::translate("PulseParameterDialog", "峰值电压"));
    peakVoltageEdit = make<QDoubleSpinBox>(page, QStringLiteral("edy"), QRect());
    // The C locale makes the decimal point "." whatever the system's locale.
    peakVoltageEdit->setLocale(QLocale::c()); // the decimal point is "."
    peakVoltageEdit->setDecimals(2);
    peakVoltageEdit->setSingleStep(0.1);
    peakVoltageEdit->setRange(0, ops::PulseVoltMax);
    peakVoltageEdit->setValue(5);
    // A typed value outside the range is corrected to the nearest bound instead of going back to
    // the last valid value.
    peakVoltageEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    QLabel *voltageHint = text(page, QStringLiteral("0.1-9.9 V"));

    QLabel *countLabel = text(page, QCoreApplication::translate("PulseParameterDialog", "脉冲数量"));
    pulseCountEdit = make<QSpinBox>(page, QStringLiteral("esl"), QRect());
    pulseCountEdit->setRange(0, ops::PulseCountMax);
    pulseCountEdit->setSingleStep(1);
    pulseCountEdit->setValue(0);
    pulseCountEdit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // Disabled at first because frequency is the checked mode.
    pulseCountEdit->setEnabled(false);
    QLabel *countHint = text(page, QCoreApplication::translate("PulseParameterDialog", "0－999999"));
    QLabel *zeroHint = text(page, QCoreApplication::translate("PulseParameterDialog", "0为频率"));

    startButton = make<QPushButton>(page, QStringLiteral("RzBitBtn1"), QRect());
    startButton->setText(QCoreApplication::translate("PulseParameterDialog", "开始"));
    // As the default button, Enter in the dialog starts.
    startButton->setDefault(true);
    // Without a title bar there is no close button: "取消" (and Esc) close without starting.
    auto *cancelButton = make<QPushButton>(page, QStringLiteral("cancelButton"), QRect());
    cancelButton->setText(QCoreApplication::translate("PulseParameterDialog", "取消"));
    // Rejecting makes runModal return something other than Accepted, so askPulseParams returns no
    // parameters.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Read by their captions.
    voltageLabel->setBuddy(peakVoltageEdit);
    countLabel->setBuddy(pulseCountEdit);

    // Drawn for the form's font: captions from x 12, fields from 84, their ranges from 190;
    // the two radio buttons share the first line. A larger font scales it; a longer caption
    // widens its column.
    const form::Scale s = form::Scale::forFont(font());
    // One caption width, the widest of the three, is used by both column sets so the radio buttons
    // start at the same x as the fields.
    const int captionW = form::textWidth(
        signalLabel, QStringList{signalLabel->text(), voltageLabel->text(), countLabel->text()});
    form::Columns c(s);
    const int captions = c.add(12, 64), fields = c.add(84, 100), hints = c.add(190, 80);
    c.need(captions, captionW);
    // The zero hint sits under the fields, so the field column is at least as wide as that hint.
    c.need(fields, form::textWidth(zeroHint, zeroHint->text()));
    c.need(hints, form::textWidth(voltageHint, QStringList{voltageHint->text(), countHint->text()}));
    form::Columns radios(s);
    const int radioCaptions = radios.add(12, 64), frequency = radios.add(84, 70),
              pulses = radios.add(160, 70);
    radios.need(radioCaptions, captionW);
    radios.need(frequency, form::textWidth(frequencyRadio, frequencyRadio->text()));
    radios.need(pulses, form::textWidth(pulsesRadio, pulsesRadio->text()));

    // Labels and edits grow with the font's line height when it exceeds the scaled 22 and 24 px.
    const int lineH = std::max(s(22), form::textHeight(signalLabel) + 4);
    const int editH = std::max(s(24), form::textHeight(signalLabel) + 8);
    signalLabel->setGeometry(c.x(captions), s(12), c.width(captions), lineH);
    frequencyRadio->setGeometry(radios.x(frequency), s(12), radios.width(frequency), lineH);
    pulsesRadio->setGeometry(radios.x(pulses), s(12), radios.width(pulses), lineH);
    voltageLabel->setGeometry(c.x(captions), s(46), c.width(captions), lineH);
    peakVoltageEdit->setGeometry(c.x(fields), s(44), c.width(fields), editH);
    voltageHint->setGeometry(c.x(hints), s(46), c.width(hints), lineH);
    countLabel->setGeometry(c.x(captions), s(80), c.width(captions), lineH);
    pulseCountEdit->setGeometry(c.x(fields), s(78), c.width(fields), editH);
    countHint->setGeometry(c.x(hints), s(80), c.width(hints), lineH);
    zeroHint->setGeometry(c.x(fields), s(104), c.width(fields), lineH);
    const int buttonW = std::max(s(90), form::textWidth(startButton, startButton->text()));
    const int buttonH = std::max(s(30), form::textHeight(startButton) + 10);
    startButton->setGeometry(c.x(fields) + s(16), s(134), buttonW, buttonH);
    const int cancelW = std::max(s(90), form::textWidth(cancelButton, cancelButton->text()));
    // Cancel sits s(8) right of the start button, on the same line and at the same height.
    cancelButton->setGeometry(startButton->geometry().right() + s(8), s(134), cancelW, buttonH);

    // The page below the tab: room for the button and as much right of the fields as drawn.
    const int w = std::max({s(300), c.right() + s(30), radios.right() + s(30),
                            cancelButton->geometry().right() + s(12)});
    const int tabH = pages->tabBar()->sizeHint().height();
    // The tab bar's own height is added, since the page content is placed below it; the total is
    // at least the scaled 200 px.
    const int h = std::max(s(200), tabH + s(134) + buttonH + s(6));
    setFixedSize(w, h);
    pages->setGeometry(0, 0, w, h);

    // clicked, not toggled, so the count is changed only when the operator chooses a mode.
    connect(frequencyRadio, &QRadioButton::clicked, this, &PulseParameterDialog::chooseFrequency);
    connect(pulsesRadio, &QRadioButton::clicked, this, &PulseParameterDialog::choosePulses);
    connect(startButton, &QPushButton::clicked, this, &PulseParameterDialog::confirmStart);
}

void PulseParameterDialog::chooseFrequency() {
    pulseCountEdit->setEnabled(false);
    // The count goes back to 0 so frequency mode always returns a count of 0.
    pulseCountEdit->setValue(0);
}

void PulseParameterDialog::choosePulses() {
    pulseCountEdit->setEnabled(true);
}

void PulseParameterDialog::confirmStart() {
    accept();
}

int PulseParameterDialog::runModal() {
    // An installed runner decides the result in place of exec.
    if (modalRunner()) return modalRunner()(*this);
    return exec();
}

void PulseParameterDialog::setModalRunner(ModalRunner runner) {
    modalRunner() = std::move(runner);
}

std::optional<ops::PulseParams> askPulseParams(QWidget *parent, int channel, bool fromGroup) {
    PulseParameterDialog dialog(parent);
    if (fromGroup)
        dialog.setWindowTitle(dialog.windowTitle() +
                              QCoreApplication::translate("PulseParameterDialog", " 通道：") +
                              QString::number(channel));
    if (dialog.runModal() != QDialog::Accepted) return std::nullopt;
    // A value typed but not yet committed counts as the field shows it once left.
    dialog.peakVoltageEdit->interpretText();
    dialog.pulseCountEdit->interpretText();
    // Voltage and count are read after interpretText, so a value still being typed counts.
    return ops::PulseParams{dialog.peakVoltageEdit->value(), dialog.pulseCountEdit->value()};
}

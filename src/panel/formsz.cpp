/*
 * Builds a fixed-size, frameless, modal dialog with a frequency/pulse choice, a peak-voltage field
 * and a pulse-count field, and returns both values once "开始" closes it. Choosing frequency
 * disables the count and sets it to zero; choosing pulses enables it. RunModal calls a runner
 * shared by the whole process when one is set, and exec() otherwise. AskPulseParams makes a dialog
 * on the stack, runs it, and returns values only on Accepted.
 */
#include "panel/formsz.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

namespace {
// A function-local static, so there is one runner for every dialog: SetModalRunner writes it and
// RunModal reads it. It is empty until it is set.
Tfmsz::ModalRunner &Runner() {
    static Tfmsz::ModalRunner runner;
    return runner;
}

// The widget is a child of parent, so the parent deletes it. Its object name lets it be found by
// name, and its geometry is absolute.
template <class W> W *Make(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *Text(QWidget *parent, const QString &text, int x, int y, int w) {
    auto *label = new QLabel(text, parent);
    label->setGeometry(x, y, w, 22);
    return label;
}
} // namespace

Tfmsz::Tfmsz(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("fmsz"));
    setWindowTitle(QStringLiteral("参数设置"));
    setModal(true);
    setFixedSize(300, 200);

    RzPageControl1 = Make<QTabWidget>(this, "RzPageControl1", 0, 0, 300, 200);
    // The page has no parent until addTab puts it into the tab widget, which then owns it.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    RzPageControl1->addTab(TabSheet1, QStringLiteral("参数设定"));
    QWidget *page = TabSheet1;

    Text(page, QStringLiteral("输出信号"), 12, 12, 64);
    cpl = Make<QRadioButton>(page, "cpl", 84, 12, 70, 22);
    cpl->setText(QStringLiteral("频率"));
    cpl->setChecked(true);
    cmc = Make<QRadioButton>(page, "cmc", 160, 12, 70, 22);
    cmc->setText(QStringLiteral("脉冲"));

    Text(page, QStringLiteral("峰值电压"), 12, 46, 64);
    edy = Make<QDoubleSpinBox>(page, "edy", 84, 44, 100, 24);
    edy->setLocale(QLocale::c()); // the decimal point is "."
    edy->setDecimals(2);
    edy->setSingleStep(0.1);
    edy->setRange(0, 9.9);
    edy->setValue(5);
    // Typed text outside the range is corrected to the nearest bound when it is interpreted, so 12
    // is read as 9.9.
    edy->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    Text(page, QStringLiteral("0.1-9.9 V"), 190, 46, 80);

    Text(page, QStringLiteral("脉冲数量"), 12, 80, 64);
    esl = Make<QSpinBox>(page, "esl", 84, 78, 100, 24);
    esl->setRange(0, 999999);
    esl->setSingleStep(1);
    esl->setValue(0);
    esl->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // The count starts disabled because "频率" starts checked; cmcClick enables it.
    esl->setEnabled(false);
    Text(page, QStringLiteral("0－999999"), 190, 80, 80);
    Text(page, QStringLiteral("0为频率"), 84, 104, 100);

    RzBitBtn1 = Make<QPushButton>(page, "RzBitBtn1", 100, 134, 90, 30);
    RzBitBtn1->setText(QStringLiteral("开始"));
    RzBitBtn1->setDefault(true);

    connect(cpl, &QRadioButton::clicked, this, &Tfmsz::cplClick);
    connect(cmc, &QRadioButton::clicked, this, &Tfmsz::cmcClick);
    connect(RzBitBtn1, &QPushButton::clicked, this, &Tfmsz::RzBitBtn1Click);
}

void Tfmsz::cplClick() {
    esl->setEnabled(false);
    // Switching back to frequency drops any typed count, so the returned count is 0, which means a
    // continuous frequency.
    esl->setValue(0);
}

void Tfmsz::cmcClick() {
    esl->setEnabled(true);
}

void Tfmsz::RzBitBtn1Click() {
    // Closes with Accepted, the only result for which AskPulseParams returns values.
    accept();
}

int Tfmsz::RunModal() {
    // While a runner is set, the dialog is not shown, and the runner's return value stands in for
    // the result of exec().
    if (Runner()) return Runner()(*this);
    return exec();
}

void Tfmsz::SetModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

std::optional<ops::PulseParams> AskPulseParams(QWidget *parent, int channel, bool fromGroup) {
    Tfmsz dialog(parent);
    if (fromGroup)
        dialog.setWindowTitle(dialog.windowTitle() + QStringLiteral(" 通道：") + QString::number(channel));
    if (dialog.RunModal() != QDialog::Accepted) return std::nullopt;
    // A value typed but not yet committed counts as the field shows it once left.
    dialog.edy->interpretText();
    dialog.esl->interpretText();
    // In frequency mode this count is 0, because the field starts at 0 and cplClick resets it to
    // 0.
    return ops::PulseParams{dialog.edy->value(), dialog.esl->value()};
}

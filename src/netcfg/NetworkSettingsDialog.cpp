#include "netcfg/NetworkSettingsDialog.h"

#include "device/ChannelOps.h"
#include "device/Device.h"
#include "base/Helpers.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QCoreApplication>

namespace {
NetworkSettingsDialog::ModalRunner &modalRunner() {
    static NetworkSettingsDialog::ModalRunner runner;
    return runner;
}

template <class W> W *make(QWidget *parent, const QString &name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *text(QWidget *parent, const QString &name, const QString &text, int x, int y, int w) {
    QLabel *label = make<QLabel>(parent, name, x, y, w, 24);
    label->setText(text);
    return label;
}

// The factory settings: 192.168.1.225, gateway 192.168.1.1, mask 255.255.255.0.
constexpr std::array<int, 12> Defaults{192, 168, 1, 225, 192, 168, 1, 1, 255, 255, 255, 0};
constexpr int EditLeft = 110, EditWidth = 48, DotWidth = 10;
} // namespace

NetworkSettingsDialog::NetworkSettingsDialog(QWidget &parent, Device &device, std::function<void()> afterWrite)
    : QDialog(&parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_afterWrite(std::move(afterWrite)), m_device(device) {
    setObjectName(QStringLiteral("fmxhxg"));
    setWindowTitle(QCoreApplication::translate("NetworkSettingsDialog", "QM720 网络信息修改"));
    setModal(true);
    setFixedSize(480, 230); // room for the note beside the IP line

    text(this, QStringLiteral("Label2"), QCoreApplication::translate("NetworkSettingsDialog", "主机编号"), 16, 16, 90);
    machineNumberEdit = make<QLineEdit>(this, QStringLiteral("RzEdit1"), EditLeft, 16, 160, 24);
    machineNumberEdit->setReadOnly(true);
    machineNumberEdit->setMaxLength(14);
    machineNumberEdit->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 193)"));

    const std::array<QString, 3> lineLabels{QCoreApplication::translate("NetworkSettingsDialog", "设备IP地址修改"), QCoreApplication::translate("NetworkSettingsDialog", "网关"),
                                            QCoreApplication::translate("NetworkSettingsDialog", "掩码")};
    const std::array<QString, 3> lineNames{QStringLiteral("Label4"), QStringLiteral("Label15"),
                                           QStringLiteral("Label16")};
    // The dots between the numbers: Label5..7 on the IP line, Label9..14 on the others.
    const std::array<int, 9> dotNumbers{5, 6, 7, 9, 10, 11, 12, 13, 14};
    int dot = 0;
    for (int line = 0; line < 3; ++line) {
        const int y = 56 + line * 36;
        text(this, lineNames[line], lineLabels[line], 16, y, 92);
        for (int k = 0; k < 4; ++k) {
            const int i = line * 4 + k + 1;
            const int x = EditLeft + k * (EditWidth + DotWidth);
            QSpinBox *edit =
                make<QSpinBox>(this, QStringLiteral("RzNumericEdit%1").arg(i), x, y, EditWidth, 24);
            edit->setRange(0, 255);
            edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
            edit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            edit->setValue(Defaults[i - 1]);
            addressEdits[i] = edit;
            if (k < 3)
                text(this, QStringLiteral("Label%1").arg(dotNumbers[dot++]), QStringLiteral("."),
                     x + EditWidth + 2, y, DotWidth - 2);
        }
    }
    text(this, QStringLiteral("Label8"), QCoreApplication::translate("NetworkSettingsDialog", "需要重新开关设备"),
         EditLeft + 4 * (EditWidth + DotWidth), 56, 120);

    writeButton = make<QPushButton>(this, QStringLiteral("RzBitBtn1"), 90, 180, 90, 30);
    writeButton->setText(QCoreApplication::translate("NetworkSettingsDialog", "设定"));
    readBackButton = make<QPushButton>(this, QStringLiteral("RzBitBtn2"), 195, 180, 90, 30);
    readBackButton->setText(QCoreApplication::translate("NetworkSettingsDialog", "回读"));
    closeButton = make<QPushButton>(this, QStringLiteral("BitBtn2"), 300, 180, 90, 30);
    closeButton->setText(QCoreApplication::translate("NetworkSettingsDialog", "关闭"));
    connect(writeButton, &QPushButton::clicked, this, &NetworkSettingsDialog::writeSettings);
    connect(readBackButton, &QPushButton::clicked, this, &NetworkSettingsDialog::readBack);
    connect(closeButton, &QPushButton::clicked, this, &NetworkSettingsDialog::cancel);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void NetworkSettingsDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    showMachineNumber();
}

void NetworkSettingsDialog::showMachineNumber() {
    machineNumberEdit->setText(m_device.machineNumber());
}

void NetworkSettingsDialog::writeSettings() {
    ops::NetBytes settings{};
    for (int i = 1; i <= 12; ++i)
        settings[i - 1] = static_cast<std::uint8_t>(addressEdits[i]->value());
    QString why;
    if (!ops::writeNetSettings(m_device, settings, &why)) {
        // Nothing reached the instrument: it keeps its settings and the link state stays.
        showInfo(QCoreApplication::translate("NetworkSettingsDialog", "写入失败：%1，网络设置没有发出，请检查连接并重新联机后再试！").arg(why));
        return;
    }
    showInfo(QCoreApplication::translate("NetworkSettingsDialog", "写入成功，请重新启动设备并修改本软件设备连接的IP地址再次进行联机操作！"));
    if (m_afterWrite) m_afterWrite();
}

void NetworkSettingsDialog::readBack() {
    showBusyPopup();
    const bool answered = ops::readNetSettings(m_device);
    for (int i = 1; i <= 12; ++i)
        addressEdits[i]->setValue(m_device.netInfo()[i - 1]);
    hideBusyPopup();
    // Without a reply the edits show the last settings read (0 before any): not a success.
    showInfo(answered ? QCoreApplication::translate("NetworkSettingsDialog", "读取成功！")
                      : QCoreApplication::translate("NetworkSettingsDialog", "读取失败：设备没有回应，请检查连接后重试！"));
}

int NetworkSettingsDialog::runModal() {
    if (modalRunner()) {
        showMachineNumber(); // a runner does not show the dialog
        return modalRunner()(*this);
    }
    return exec();
}

void NetworkSettingsDialog::setModalRunner(ModalRunner runner) {
    modalRunner() = std::move(runner);
}

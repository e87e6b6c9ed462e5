/*
 * Dialog for viewing and changing the instrument's network settings: IP, gateway and mask, each as
 * four spin boxes from 0 to 255. The constructor builds the widgets and places them in columns
 * scaled to the font. The write button sends the twelve values through ops::writeNetSettings. Read
 * back requests them with ops::readNetSettings and copies the device's netInfo into the boxes.
 * Both report their outcome with showInfo when the PendingResult finishes. runModal uses a runner
 * registered with setModalRunner in place of exec when one is set.
 */
#include "netcfg/NetworkSettingsDialog.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/Device.h"
#include "form/Form.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>

namespace {
// A function-local static: one runner shared by every dialog, created on first use.
NetworkSettingsDialog::ModalRunner &modalRunner() {
    static NetworkSettingsDialog::ModalRunner runner;
    return runner;
}

using form::make;

QLabel *text(QWidget *parent, const QString &name, const QString &text) {
    QLabel *label = make<QLabel>(parent, name, QRect());
    label->setText(text);
    return label;
}

// The factory settings: 192.168.1.225, gateway 192.168.1.1, mask 255.255.255.0.
constexpr std::array<int, 12> Defaults{192, 168, 1, 225, 192, 168, 1, 1, 255, 255, 255, 0};
constexpr int EditLeft = 110, EditWidth = 48, DotWidth = 10;
} // namespace

NetworkSettingsDialog::NetworkSettingsDialog(QWidget &parent, Device &device,
                                             std::function<void()> afterWrite)
    : QDialog(&parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_afterWrite(std::move(afterWrite)),
      m_device(device) {
    setObjectName(QStringLiteral("fmxhxg"));
    setWindowTitle(QCoreApplication::translate("NetworkSettingsDialog", "QM720 网络信息修改"));
    setModal(true);

    // Drawn for the form's font: labels from x 16, the four numbers of a line from EditLeft
    // with the dots between them, the note right of the IP line, the buttons below. A larger
    // font scales it; a longer label or note widens its column.
    QLabel *numberLabel = text(this, QStringLiteral("Label2"),
                               QCoreApplication::translate("NetworkSettingsDialog", "主机编号"));
    // Read-only. showMachineNumber fills it from the device each time the dialog is shown or run
    // through a runner.
    machineNumberEdit = make<QLineEdit>(this, QStringLiteral("RzEdit1"), QRect());
    machineNumberEdit->setReadOnly(true);
    numberLabel->setBuddy(machineNumberEdit);
    machineNumberEdit->setMaxLength(14);
    machineNumberEdit->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 193)"));

    const std::array<QString, 3> lineLabels{
        QCoreApplication::translate("NetworkSettingsDialog", "设备IP地址修改"),
        QCoreApplication::translate("NetworkSettingsDialog", "网关"),
        QCoreApplication::translate("NetworkSettingsDialog", "掩码")};
    const std::array<QString, 3> lineNames{QStringLiteral("Label4"), QStringLiteral("Label15"),
                                           QStringLiteral("Label16")};
    // The dots between the numbers: Label5..7 on the IP line, Label9..14 on the others.
    const std::array<int, 9> dotNumbers{5, 6, 7, 9, 10, 11, 12, 13, 14};
    std::array<QLabel *, 3> lineLabel{};
    std::array<QLabel *, 9> dots{};
    for (int line = 0; line < 3; ++line) {
        lineLabel[line] = text(this, lineNames[line], lineLabels[line]);
        for (int k = 0; k < 4; ++k) {
            const int i = line * 4 + k + 1;
            QSpinBox *edit = make<QSpinBox>(this, QStringLiteral("RzNumericEdit%1").arg(i), QRect());
            edit->setRange(0, 255);
            edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
            // A typed value out of range is corrected to the nearest bound, so 300 becomes 255.
            edit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            edit->setValue(Defaults[i - 1]);
            addressEdits[i] = edit;
            edit->setAccessibleName(lineLabels[line] + QStringLiteral(" %1").arg(k + 1));
            if (k < 3) {
                const int d = line * 3 + k;
                dots[d] = text(this, QStringLiteral("Label%1").arg(dotNumbers[d]), QStringLiteral("."));
            }
        }
    }
    QLabel *note = text(this, QStringLiteral("Label8"),
                        QCoreApplication::translate("NetworkSettingsDialog", "需要重新开关设备"));

    writeButton = make<QPushButton>(this, QStringLiteral("RzBitBtn1"), QRect());
    writeButton->setText(QCoreApplication::translate("NetworkSettingsDialog", "设定"));
    readBackButton = make<QPushButton>(this, QStringLiteral("RzBitBtn2"), QRect());
    readBackButton->setText(QCoreApplication::translate("NetworkSettingsDialog", "回读"));
    closeButton = make<QPushButton>(this, QStringLiteral("BitBtn2"), QRect());
    closeButton->setText(QCoreApplication::translate("NetworkSettingsDialog", "关闭"));

    const form::Scale s = form::Scale::forFont(font());
    form::Columns c(s);
    // The columns start from the design positions and widths. need() widens a column to fit its
    // text, and the columns after it are placed accordingly.
    const int labels = c.add(16, 92);
    // The captions keep a little room before the numbers.
    c.need(labels, form::textWidth(numberLabel, numberLabel->text()) + s(6));
    for (QLabel *label : lineLabel)
        c.need(labels, form::textWidth(label, label->text()) + s(6));
    std::array<int, 4> edits{};
    std::array<int, 3> dotColumns{};
    for (int k = 0; k < 4; ++k) {
        // Design x of the four numbers: 110, 168, 226 and 284. Each dot column starts 2 units
        // after its number and is 8 wide.
        const int x = EditLeft + k * (EditWidth + DotWidth);
        edits[k] = c.add(x, EditWidth);
        // "255" is the widest value a box can show.
        c.need(edits[k], form::textWidth(addressEdits[1], QStringLiteral("255")));
        if (k < 3) {
            dotColumns[k] = c.add(x + EditWidth + 2, DotWidth - 2);
            c.need(dotColumns[k], form::textWidth(dots[0], QStringLiteral(".")));
        }
    }
    // Design x 342, just past the fourth number.
    const int noteColumn = c.add(EditLeft + 4 * (EditWidth + DotWidth), 120);
    c.need(noteColumn, form::textWidth(note, note->text()));

    // At least 24 design units, more when the font's text is taller.
    const int lineH = std::max(s(24), form::textHeight(note) + 4);
    numberLabel->setGeometry(c.x(labels), s(16), c.width(labels) - s(2), lineH);
    machineNumberEdit->setGeometry(
        c.x(edits[0]), s(16),
        std::max(s(160), form::textWidth(machineNumberEdit, QStringLiteral("00000000000000"))), lineH);
    int dot = 0;
    for (int line = 0; line < 3; ++line) {
        // Design y 56, 92 and 128 for the IP, gateway and mask lines.
        const int y = s(56 + line * 36);
        lineLabel[line]->setGeometry(c.x(labels), y, c.width(labels), lineH);
        for (int k = 0; k < 4; ++k) {
            addressEdits[line * 4 + k + 1]->setGeometry(c.x(edits[k]), y, c.width(edits[k]), lineH);
            if (k < 3) dots[dot++]->setGeometry(c.x(dotColumns[k]), y, c.width(dotColumns[k]), lineH);
        }
    }
    note->setGeometry(c.x(noteColumn), s(56), c.width(noteColumn), lineH);

    form::Columns buttons(s);
    QPushButton *const row[3] = {writeButton, readBackButton, closeButton};
    for (int i = 0; i < 3; ++i)
        buttons.need(buttons.add(90 + 105 * i, 90), form::textWidth(row[i], row[i]->text()));
    const int buttonH = std::max(s(30), form::textHeight(writeButton) + 10);
    for (int i = 0; i < 3; ++i)
        row[i]->setGeometry(buttons.x(i), s(180), buttons.width(i), buttonH);
    // Room for the note beside the IP line, and as much on the right of the buttons as on their left.
    setFixedSize(std::max({s(480), c.right() + s(18), buttons.right() + buttons.x(0)}),
                 std::max(s(230), s(180) + buttonH + s(20)));

    connect(writeButton, &QPushButton::clicked, this, &NetworkSettingsDialog::writeSettings);
    connect(readBackButton, &QPushButton::clicked, this, &NetworkSettingsDialog::readBack);
    connect(closeButton, &QPushButton::clicked, this, &NetworkSettingsDialog::cancel);

    // Centred on the primary screen; the position is left unchanged when there is none.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void NetworkSettingsDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Runs after the base class, so the dialog shows the device's number at the moment it opens.
    showMachineNumber();
}

void NetworkSettingsDialog::showMachineNumber() {
    machineNumberEdit->setText(m_device.machineNumber());
}

void NetworkSettingsDialog::writeSettings() {
    ops::NetBytes settings{};
    // Same order as Defaults: four IP numbers, then the gateway, then the mask.
    for (int i = 1; i <= 12; ++i)
        settings[i - 1] = static_cast<std::uint8_t>(addressEdits[i]->value());
    const ops::Pending pending = ops::writeNetSettings(m_device, settings);
    // The dialog is the context object, so the handler does not run after the dialog is destroyed.
    connect(pending.get(), &PendingResult::finished, this, [this, r = pending.get()] {
        const ops::OpResult &result = r->result();
        if (result.error == ops::OpError::NotSent || result.error == ops::OpError::Cancelled) {
            // Nothing reached the instrument: it keeps its settings and the link state stays.
            showInfo(QCoreApplication::translate("NetworkSettingsDialog",
                                                 "写入失败：%1，网络设置没有发出，请检查连接并重新联机后再试！")
                         .arg(result.reason));
            return;
        }
        // Any outcome other than NotSent or Cancelled shows this message and runs m_afterWrite,
        // including other errors.
        showInfo(QCoreApplication::translate(
            "NetworkSettingsDialog", "写入成功，请重新启动设备并修改本软件设备连接的IP地址再次进行联机操作！"));
        if (m_afterWrite) m_afterWrite();
    });
}

void NetworkSettingsDialog::readBack() {
    // Hidden again in the finished handler, whatever the result.
    showBusyPopup();
    const ops::Pending pending = ops::readNetSettings(m_device);
    connect(pending.get(), &PendingResult::finished, this, [this, r = pending.get()] {
        const bool answered = r->result().ok();
        // The boxes take the device's netInfo whether or not the instrument answered.
        for (int i = 1; i <= 12; ++i)
            addressEdits[i]->setValue(m_device.netInfo()[i - 1]);
        hideBusyPopup();
        // Without a reply the edits show the last settings read (0 before any): not a success.
        showInfo(answered ? QCoreApplication::translate("NetworkSettingsDialog", "读取成功！")
                          : QCoreApplication::translate("NetworkSettingsDialog",
                                                        "读取失败：设备没有回应，请检查连接后重试！"));
    });
}

int NetworkSettingsDialog::runModal() {
    // With a runner set, exec is not called: the runner gets the dialog, and its return value is
    // returned.
    if (modalRunner()) {
        showMachineNumber(); // a runner does not show the dialog
        return modalRunner()(*this);
    }
    return exec();
}

void NetworkSettingsDialog::setModalRunner(ModalRunner runner) {
    // Replaces the runner for all later runModal calls on any dialog. An empty function brings
    // back exec.
    modalRunner() = std::move(runner);
}

/*
 * Builds a fixed-size modal dialog with a read-only machine number, twelve spin boxes (IP address,
 * gateway, mask, four per line) that start at the factory settings, and write, read-back and close
 * buttons. Showing the dialog fills in the machine number from the device. Writing packs the
 * twelve box values into bytes for ops::WriteNetSettings and, on success, marks the main window's
 * link caption as lost. Reading back calls ops::ReadNetSettings and copies the device's NetInfo
 * into the boxes. RunModal either runs exec() or hands the dialog to a static runner that every
 * dialog shares.
 */
#include "netcfg/formxhxg.h"

#include "device/ChannelOps.h"
#include "device/TQM720.h"
#include "shell/mainform.h"
#include "shell/publicfun.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>

namespace {
// A function-local static, so one runner serves every dialog and can be set before any dialog
// exists; it starts empty, which makes RunModal use exec().
Tfmxhxg::ModalRunner &Runner() {
    static Tfmxhxg::ModalRunner runner;
    return runner;
}

// The new widget gets `parent` as its Qt parent, which deletes it; the geometry is in fixed
// pixels.
template <class W> W *Make(QWidget *parent, const QString &name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *Text(QWidget *parent, const QString &name, const QString &text, int x, int y, int w) {
    QLabel *label = Make<QLabel>(parent, name, x, y, w, 24);
    label->setText(text);
    return label;
}

// The factory settings: 192.168.1.225, gateway 192.168.1.1, mask 255.255.255.0.
constexpr std::array<int, 12> Defaults{192, 168, 1, 225, 192, 168, 1, 1, 255, 255, 255, 0};
constexpr int EditLeft = 110, EditWidth = 48, DotWidth = 10;
} // namespace

Tfmxhxg::Tfmxhxg(Tfmmain &main, TQM720 &device)
    : QDialog(&main, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), main_(main), device_(device) {
    setObjectName(QStringLiteral("fmxhxg"));
    setWindowTitle(QStringLiteral("QM720 网络信息修改"));
    setModal(true);
    setFixedSize(480, 230); // room for the note beside the IP line

    Text(this, QStringLiteral("Label2"), QStringLiteral("主机编号"), 16, 16, 90);
    RzEdit1 = Make<QLineEdit>(this, QStringLiteral("RzEdit1"), EditLeft, 16, 160, 24);
    RzEdit1->setReadOnly(true);
    RzEdit1->setMaxLength(14);
    RzEdit1->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 193)"));

    const std::array<QString, 3> lineLabels{QStringLiteral("设备IP地址修改"), QStringLiteral("网关"),
                                            QStringLiteral("掩码")};
    const std::array<QString, 3> lineNames{QStringLiteral("Label4"), QStringLiteral("Label15"),
                                           QStringLiteral("Label16")};
    // The dots between the numbers: Label5..7 on the IP line, Label9..14 on the others.
    const std::array<int, 9> dotNumbers{5, 6, 7, 9, 10, 11, 12, 13, 14};
    // Runs across all three lines: three dots per line use the nine entries of dotNumbers in
    // order.
    int dot = 0;
    for (int line = 0; line < 3; ++line) {
        const int y = 56 + line * 36;
        Text(this, lineNames[line], lineLabels[line], 16, y, 92);
        for (int k = 0; k < 4; ++k) {
            const int i = line * 4 + k + 1;
            const int x = EditLeft + k * (EditWidth + DotWidth);
            QSpinBox *edit =
                Make<QSpinBox>(this, QStringLiteral("RzNumericEdit%1").arg(i), x, y, EditWidth, 24);
            edit->setRange(0, 255);
            edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
            // A typed value outside 0..255, such as 300, becomes 255 when editing finishes.
            edit->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
            edit->setValue(Defaults[i - 1]);
            RzNumericEdit[i] = edit;
            if (k < 3)
                Text(this, QStringLiteral("Label%1").arg(dotNumbers[dot++]), QStringLiteral("."),
                     x + EditWidth + 2, y, DotWidth - 2);
        }
    }
    // x = 110 + 4·58 = 342, just right of the fourth IP box; this is why the dialog is 480 wide.
    Text(this, QStringLiteral("Label8"), QStringLiteral("需要重新开关设备"),
         EditLeft + 4 * (EditWidth + DotWidth), 56, 120);

    RzBitBtn1 = Make<QPushButton>(this, QStringLiteral("RzBitBtn1"), 90, 180, 90, 30);
    RzBitBtn1->setText(QStringLiteral("设定"));
    RzBitBtn2 = Make<QPushButton>(this, QStringLiteral("RzBitBtn2"), 195, 180, 90, 30);
    RzBitBtn2->setText(QStringLiteral("回读"));
    BitBtn2 = Make<QPushButton>(this, QStringLiteral("BitBtn2"), 300, 180, 90, 30);
    BitBtn2->setText(QStringLiteral("关闭"));
    connect(RzBitBtn1, &QPushButton::clicked, this, &Tfmxhxg::RzBitBtn1Click);
    connect(RzBitBtn2, &QPushButton::clicked, this, &Tfmxhxg::RzBitBtn2Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tfmxhxg::ActcancelExecute);

    // Centres on the primary screen; without a screen the dialog keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Tfmxhxg::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tfmxhxg::FormShow() {
    RzEdit1->setText(device_.MachineNo);
}

void Tfmxhxg::RzBitBtn1Click() {
    ops::NetBytes settings{};
    // The spin box range of 0..255 means each value fits the byte cast.
    for (int i = 1; i <= 12; ++i)
        settings[i - 1] = static_cast<std::uint8_t>(RzNumericEdit[i]->value());
    QString why;
    if (!ops::WriteNetSettings(device_, settings, &why)) {
        // Nothing reached the instrument: it keeps its settings and the link state stays.
        ShowInfo(QStringLiteral("写入失败：%1，网络设置没有发出，请检查连接并重新联机后再试！").arg(why));
        return;
    }
    ShowInfo(QStringLiteral("写入成功，请重新启动设备并修改本软件设备连接的IP地址再次进行联机操作！"));
    // After a successful write the main window's connect caption shows the link as failed, because
    // the instrument needs a restart at its new address.
    main_.RzToolButton5->setText(QStringLiteral("720:失败  "));
}

void Tfmxhxg::RzBitBtn2Click() {
    ShowWaitPopup();
    const bool answered = ops::ReadNetSettings(device_);
    // The boxes are filled from NetInfo whether or not the instrument answered; only the message
    // tells the two cases apart.
    for (int i = 1; i <= 12; ++i)
        RzNumericEdit[i]->setValue(device_.NetInfo[i - 1]);
    HideWaitPopup();
    // Without a reply the edits show the last settings read (0 before any): not a success.
    ShowInfo(answered ? QStringLiteral("读取成功！")
                      : QStringLiteral("读取失败：设备没有回应，请检查连接后重试！"));
}

int Tfmxhxg::RunModal() {
    if (Runner()) {
        // The dialog is never shown on this path, so showEvent does not run and the machine number
        // must be filled in here.
        FormShow(); // a runner does not show the dialog
        return Runner()(*this);
    }
    return exec();
}

void Tfmxhxg::SetModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

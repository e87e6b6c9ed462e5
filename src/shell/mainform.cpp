/*
 * Builds the main window, connects the device's reports to its widgets and runs the connect action
 * over USB, TCP or serial. All controls are made at fixed pixel positions in BuildControls and
 * wired to handlers there. The device and the HID controller are created at the first show. Device
 * reports arrive through the DeviceView overrides, which only store the latest state in pending
 * arrays, set dirty bits and arm one single-shot timer. FlushView then applies that state per
 * channel and appends the waiting trace lines in one batch, to both the TraceStore (kept for
 * export) and the memo (newest tail only). The connect handlers share connecting_ so a second
 * press cannot start another handshake.
 */
#include "shell/mainform.h"

#include "device/TQM720.h"
#include "link/HidController.h"
#include "link/SerialPorts.h"
#include "panel/ChannelPanel.h"
#include "recording/TraceStore.h"
#include "shell/AboutForm.h"
#include "shell/DesktopEntry.h"
#include "shell/LinkFactory.h"
#include "shell/PortComboBox.h"
#include "shell/publicfun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {
// Used as the window title, and as the name for the desktop shortcut that FormShow checks for and
// creates.
const QString AppTitle = QStringLiteral("QM724控制&开发工具");
constexpr int TraceLeft = 700;                            // the trace panel sits right of the channel rows
constexpr int PanelLeftWide = 824, PanelLeftNarrow = 632; // "关于" / "关闭"

// Creates a child widget with an object name and absolute geometry. The Qt parent owns and deletes
// it.
template <class W> W *Make(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}
// Overload for widgets that take a caption through setText.
template <class W>
W *Make(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h) {
    W *widget = Make<W>(parent, name, x, y, w, h);
    widget->setText(text);
    return widget;
}
} // namespace

// trace_ starts in the default folder; SetTraceFolder replaces it. portLister_ defaults to the
// system's serial ports until SetSerialPortLister replaces it.
Tfmmain::Tfmmain(QWidget *parent) : QWidget(parent), trace_(std::make_unique<TraceStore>()) {
    setObjectName(QStringLiteral("fmmain"));
    setWindowTitle(AppTitle);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(WideWidth, FormHeight);
    portLister_ = ListSerialPorts;
    BuildControls();

    // Single-shot and never restarted while running, so the first pending update fixes the flush
    // time. Example: readings at 0, 10 and 30 ms give one FlushView at 40 ms showing the 30 ms
    // reading.
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(ViewRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &Tfmmain::FlushView);
}

Tfmmain::~Tfmmain() {
    // The device and its links go while the window is whole: a socket that closes on the way
    // out must not report to a half-destroyed window.
    // The HID controller stops its read threads before the device it reports to goes.
    delete hid_;
    hid_ = nullptr;
    if (Device) {
        // Detaches the window as the device's view before deleting the device.
        Device->SetView(nullptr);
        delete Device;
        Device = nullptr;
    }
}

void Tfmmain::BuildControls() {
    // --- connection line --------------------------------------------------------------
    RzRadioButton1 = Make<QRadioButton>(this, "RzRadioButton1", QStringLiteral("USB  "), 8, 6, 58, 28);
    RzRadioButton2 = Make<QRadioButton>(this, "RzRadioButton2", QStringLiteral("RJ45  "), 66, 6, 64, 28);
    RzRadioButton3 = Make<QRadioButton>(this, "RzRadioButton3", QStringLiteral("串口 "), 130, 6, 54, 28);
    // The device does not exist yet, so Device->Transport is set later, when FormShow calls
    // RzRadioButton1Click.
    RzRadioButton1->setChecked(true);
    connect(RzRadioButton1, &QRadioButton::clicked, this, &Tfmmain::RzRadioButton1Click);
    connect(RzRadioButton2, &QRadioButton::clicked, this, &Tfmmain::RzRadioButton2Click);
    connect(RzRadioButton3, &QRadioButton::clicked, this, &Tfmmain::RzRadioButton3Click);

    ccom = Make<PortComboBox>(this, "ccom", 186, 7, 112, 26); // a device path such as /dev/ttyUSB0 whole
    // Stays as the only entry when the lister returns no ports, because FormShow replaces the list
    // only when it has ports.
    ccom->addItem(QStringLiteral("1")); // the form's default port
    // Reads portLister_ at call time, so a lister set after construction is used. An empty
    // function gives an empty list.
    ccom->SetLister([this] { return portLister_ ? portLister_() : QStringList(); });
    // The whole name also shows as the tooltip, for longer paths.
    connect(ccom, &QComboBox::currentTextChanged, ccom,
            [this](const QString &text) { ccom->setToolTip(text); });

    auto *ipLabel = Make<QLabel>(this, "Label170", QStringLiteral("设备IP"), 302, 6, 40, 28);
    ipLabel->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    RzEdit133 = Make<QLineEdit>(this, "RzEdit133", QStringLiteral("192.168.1.225"), 346, 7, 116, 26);

    RzToolButton5 = Make<QToolButton>(this, "RzToolButton5", QStringLiteral("联机"), 468, 4, 158, 32);
    QFont bold = RzToolButton5->font();
    bold.setBold(true);
    RzToolButton5->setFont(bold);
    connect(RzToolButton5, &QToolButton::clicked, this, &Tfmmain::RzToolButton5Click);

    // Holds "关于" and "关闭" so both move together when ApplyTraceVisibility changes the form width.
    RzPanel1 = Make<QFrame>(this, "RzPanel1", PanelLeftWide, 4, 150, 32);
    RzBitBtn155 = Make<QPushButton>(RzPanel1, "RzBitBtn155", QStringLiteral("关于"), 0, 0, 72, 32);
    RzBitBtn3333 = Make<QPushButton>(RzPanel1, "RzBitBtn3333", QStringLiteral("关闭"), 76, 0, 72, 32);
    connect(RzBitBtn155, &QPushButton::clicked, this, &Tfmmain::RzBitBtn155Click);
    connect(RzBitBtn3333, &QPushButton::clicked, this, &Tfmmain::RzBitBtn3333Click);

    // --- options line -----------------------------------------------------------------
    czl = Make<QCheckBox>(this, "czl", QStringLiteral("显示通讯指令(HEX)"), 8, 40, 150, 24);
    // The state, not the click: keyboard, accessibility tools and code change it too.
    connect(czl, &QCheckBox::toggled, this, &Tfmmain::ApplyTraceVisibility);
    RzCheckBox4 = Make<QCheckBox>(this, "RzCheckBox4", QStringLiteral("测量信号手动切档"), 162, 40, 136, 24);
    RzCheckBox4->setChecked(true);
    // clicked fires only on user action, not on setChecked, so changes made in code do not refresh
    // the range buttons.
    connect(RzCheckBox4, &QCheckBox::clicked, this, &Tfmmain::UpdateRangeButtons);
    rtc = Make<QCheckBox>(this, "rtc", QStringLiteral("热电偶内置温补"), 300, 40, 124, 24);
    Cjlwd = Make<QCheckBox>(this, "Cjlwd", QStringLiteral("记录分文档存储"), 426, 40, 124, 24);
    connect(Cjlwd, &QCheckBox::toggled, this, &Tfmmain::CjlwdClick);
    pjlwd = Make<QFrame>(this, "pjlwd", 552, 38, 140, 28);
    RzNumericEdit2 = Make<QDoubleSpinBox>(pjlwd, "RzNumericEdit2", 0, 1, 80, 26);
    RzNumericEdit2->setDecimals(0);
    // Zero decimals and a very wide range let the operator type any whole count. RecordsPerFile
    // rounds the value with qRound64.
    RzNumericEdit2->setRange(-1e12, 1e12);
    RzNumericEdit2->setButtonSymbols(QAbstractSpinBox::NoButtons);
    RzNumericEdit2->setValue(50000);
    Make<QLabel>(pjlwd, "Label171", QStringLiteral("条/文件"), 84, 0, 56, 28);
    clianxu = Make<QCheckBox>(this, "clianxu", QStringLiteral("测量连续读取"), 8, 40, 120, 24);
    clianxu->setStyleSheet(QStringLiteral("color: red"));
    clianxu->hide(); // the running mark of continuous reading

    // --- channel rows -------------------------------------------------------------------
    GroupBox1 = new ChannelPanel(this);
    GroupBox1->move(4, 66);
    connect(GroupBox1, &ChannelPanel::rangeChosen, this, &Tfmmain::RzComboBoxChange);
    connect(GroupBox1, &ChannelPanel::rangeSwitchClicked, this, &Tfmmain::SwitchRange);
    connect(GroupBox1, &ChannelPanel::outputClicked, this, &Tfmmain::OutputChannel);
    connect(GroupBox1, &ChannelPanel::rateChanged, this, &Tfmmain::SetSamplingRate);
    connect(GroupBox1, &ChannelPanel::compensationClicked, this, &Tfmmain::ReadCompensation);
    connect(GroupBox1, &ChannelPanel::chooseFolderClicked, this, &Tfmmain::ChooseLogFolder);
    connect(GroupBox1, &ChannelPanel::openFolderClicked, this, &Tfmmain::OpenLogFolder);

    // --- group commands -----------------------------------------------------------------
    const int by = 66 + ChannelPanel::PanelHeight() + 6;
    RzCheckBox2 = Make<QCheckBox>(this, "RzCheckBox2", QStringLiteral("输出全选"), 8, by, 84, 28);
    RzCheckBox3 = Make<QCheckBox>(this, "RzCheckBox3", QStringLiteral("测量全选"), 94, by, 84, 28);
    RzBitBtn17 = Make<QPushButton>(this, "RzBitBtn17", QStringLiteral("选中输出"), 182, by, 86, 28);
    RzBitBtn20 = Make<QPushButton>(this, "RzBitBtn20", QStringLiteral("选中切档"), 272, by, 86, 28);
    RzBitBtn18 = Make<QPushButton>(this, "RzBitBtn18", QStringLiteral("选中连续读取"), 362, by, 106, 28);
    RzBitBtn21 = Make<QPushButton>(this, "RzBitBtn21", QStringLiteral("多通道步级"), 472, by, 96, 28);
    RzBitBtn21->hide(); // shown after a successful connect
    RzBitBtn2222 =
        Make<QPushButton>(this, "RzBitBtn2222", QStringLiteral("写入设备网络信息"), 572, by, 124, 28);
    connect(RzCheckBox2, &QCheckBox::clicked, this, &Tfmmain::RzCheckBox2Click);
    connect(RzCheckBox3, &QCheckBox::clicked, this, &Tfmmain::RzCheckBox3Click);
    connect(RzBitBtn17, &QPushButton::clicked, this, &Tfmmain::RzBitBtn17Click);
    connect(RzBitBtn20, &QPushButton::clicked, this, &Tfmmain::RzBitBtn20Click);
    connect(RzBitBtn18, &QPushButton::clicked, this, &Tfmmain::RzBitBtn18Click);
    connect(RzBitBtn21, &QPushButton::clicked, this, &Tfmmain::RzBitBtn21Click);
    connect(RzBitBtn2222, &QPushButton::clicked, this, &Tfmmain::RzBitBtn2222Click);

    // Nothing is connected to it here. "关闭" stops it before closing.
    Timer2 = new QTimer(this); // the step sequencer's timer
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(200);

    // --- USB device choice (filled by the USB link code) --------------------------------
    GroupBox2 = Make<QGroupBox>(this, "GroupBox2", 200, 120, 300, 220);
    GroupBox2->setTitle(QStringLiteral("选择USB 端口"));
    ListBox1 = Make<QListWidget>(GroupBox2, "ListBox1", 10, 26, 280, 146);
    Button1 = Make<QPushButton>(GroupBox2, "Button1", QStringLiteral("确定"), 210, 180, 80, 28);
    connect(Button1, &QPushButton::clicked, this, &Tfmmain::Button1Click);
    GroupBox2->hide();

    // --- communication trace ------------------------------------------------------------
    RzPageControl1 =
        Make<QTabWidget>(this, "RzPageControl1", TraceLeft, 40, WideWidth - TraceLeft - 6, FormHeight - 46);
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet2"));
    RzPageControl1->addTab(tab, QStringLiteral("通讯指令显示"));
    RzBitBtn133 = Make<QPushButton>(tab, "RzBitBtn133", QStringLiteral("清屏"), 4, 4, 70, 28);
    RzBitBtn144 = Make<QPushButton>(tab, "RzBitBtn144", QStringLiteral("导出"), 78, 4, 70, 28);
    connect(RzBitBtn133, &QPushButton::clicked, this, &Tfmmain::RzBitBtn133Click);
    connect(RzBitBtn144, &QPushButton::clicked, this, &Tfmmain::RzBitBtn144Click);
    // Sized from the tab widget: 278 − 12 = 266 wide and 645 − 70 = 575 high, below the two
    // buttons.
    RzMemo1 = Make<QPlainTextEdit>(tab, "RzMemo1", 4, 36, RzPageControl1->width() - 12,
                                   RzPageControl1->height() - 70);
    RzMemo1->setReadOnly(true);
    RzMemo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(8);
    RzMemo1->setFont(mono);
    RzMemo1->setMaximumBlockCount(TraceTailLines); // also ends the memo's undo history
    // Following the newest line stops while the operator scrolls up to read, and starts
    // again once they are back at the bottom (also after "清屏").
    QScrollBar *bar = RzMemo1->verticalScrollBar();
    // Appending text raises the maximum without changing the value, so no signal fires. The flag
    // only changes when the scroll position itself moves.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { traceFollows_ = value >= bar->maximum(); });
}

void Tfmmain::SetTraceTail(int lines) {
    // Zero or negative counts become 1.
    RzMemo1->setMaximumBlockCount(std::max(1, lines));
}

void Tfmmain::SetTraceFolder(const QString &folder) {
    // The old store and its lines are dropped with the replaced pointer.
    trace_ = std::make_unique<TraceStore>(folder);
}

ChannelRow &Tfmmain::Row(int n) {
    return GroupBox1->Row(n);
}

// --- lifecycle -------------------------------------------------------------------------------

void Tfmmain::showEvent(QShowEvent *event) {
    // shown_ makes the centering and FormShow run only on the first show, not again after a
    // minimize or hide.
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Centers the window on the usable area of its screen. This is skipped when the window has no
    // screen.
    if (QScreen *screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void Tfmmain::FormShow() {
    // Must come first: RzRadioButton1Click does nothing without Device, and StartUsb hands Device
    // to the HID controller.
    Device = new TQM720(this, this);
    Device->SetLinkFactory(CreateLink);
    RzRadioButton1Click(); // USB is checked in the form: Transport becomes USB
    StartUsb();
    if (!DesktopShortcutExists(DesktopEntryFileName(AppTitle))) CreateDesktopShortcut(AppTitle);
    const QStringList ports = portLister_ ? portLister_() : QStringList();
    // The placeholder entry is replaced only when the lister returns ports. The first one becomes
    // current.
    if (!ports.isEmpty()) {
        ccom->clear();
        ccom->addItems(ports);
        ccom->setCurrentIndex(0);
    }
    // Applies the initial checkbox states: czl starts unchecked, so the form narrows to 790, and
    // manual range switching starts checked.
    ApplyTraceVisibility();
    UpdateRangeButtons();
}

// The HID controller lives with the window; its first scan follows shortly, so one attached
// instrument is chosen and read from before the operator connects.
void Tfmmain::StartUsb() {
    // Does nothing without a backend, and does nothing a second time once the controller exists.
    if (!hidBackend_ || hid_) return;
    hid_ = new HidController(hidBackend_, this);
    hid_->SetDevice(Device);
    connect(hid_, &HidController::traceLine, this, &Tfmmain::AddTraceLine);
    connect(hid_, &HidController::instrumentRemoved, this, &Tfmmain::UsbInstrumentRemoved);
    // An instrument that is attached but cannot be opened (usually missing access rights)
    // would otherwise only show as "no instrument": the reason goes to the trace.
    connect(hid_, &HidController::deviceNotOpened, this,
            [this](const QString &reason) { AddTraceLine(QStringLiteral("USB设备无法打开：") + reason); });
    hid_->Start();
}

void Tfmmain::RzRadioButton1Click() {
    // Each radio handler changes Transport only when its button is checked and the device exists.
    if (Device && RzRadioButton1->isChecked()) Device->Transport = qm::TransportUsb;
}
void Tfmmain::RzRadioButton2Click() {
    if (Device && RzRadioButton2->isChecked()) Device->Transport = qm::TransportTcp;
}
void Tfmmain::RzRadioButton3Click() {
    if (Device && RzRadioButton3->isChecked()) Device->Transport = qm::TransportSerial;
}

QString Tfmmain::ChosenSerialPort() const {
    return ccom->currentText().trimmed();
}

void Tfmmain::RzToolButton5Click() {
    if (!Device) return;
    // A second press while the handshake still waits would interleave two handshakes over
    // the one command buffer; the running connect finishes first.
    if (connecting_) return;
    // Empty unless serial is chosen. An empty port also keeps portFailed false for TCP.
    const QString port = RzRadioButton3->isChecked() ? ChosenSerialPort() : QString();
    // USB takes its own path through the HID controller. connecting_ is held only while that path
    // runs.
    if (RzRadioButton1->isChecked()) {
        connecting_ = true;
        UsbConnect();
        connecting_ = false;
        return;
    }
    connecting_ = true;
    // The wait popup brackets the blocking Connect call.
    ShowWaitPopup();
    Device->Connect(port);
    HideWaitPopup();
    // A serial port that did not open: the handshake did not run; the operator is told why.
    const bool portFailed = !port.isEmpty() && !(Device->Comm() && Device->Comm()->isOpen());
    // A connection counts only with Connected set and a non-blank machine number. Otherwise
    // Connected is forced false and the channel rows are disabled.
    if (!Device->Connected || IsBlank(Device->MachineNo)) {
        RzToolButton5->setText(QStringLiteral("通讯失败"));
        Device->Connected = false;
        GroupBox1->setEnabled(false);
    } else {
        RzToolButton5->setText(QStringLiteral("机器编号：") + Device->MachineNo);
        GroupBox1->setEnabled(true);
        RzBitBtn21->show();
    }
    // The panel and range buttons are rebuilt after both outcomes, so a failed connect also
    // refreshes the rows.
    RebuildChannelPanel();
    UpdateRangeButtons();
    connecting_ = false;
    // The failure box comes last, after the caption and the panel already show the failure.
    if (portFailed) ShowInfo(SerialOpenFailureMessage(port, Device->LinkError));
}

// The reason goes on a second line only when it is non-empty. With an empty reason, only the
// sentence naming the port is returned.
QString SerialOpenFailureMessage(const QString &port, const QString &reason) {
    QString text = QStringLiteral("串口 %1 打开失败，未能联机。").arg(port);
    if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
    return text;
}

void Tfmmain::UsbConnect() {
    // With no HID backend there is no controller. The operator is told, and events keep being
    // processed for one second.
    if (!hid_) {
        ShowInfo(HidController::NoDeviceMessage());
        DelayPumping(1000);
        return;
    }
    const HidController::ConnectPlan plan = hid_->PlanConnect();
    // Several instruments: the choice box waits for "确定". One: it is selected and connected at
    // once. None: nothing happens here.
    switch (plan.kind) {
    case HidController::ConnectKind::Several:
        ListBox1->clear();
        ListBox1->addItems(plan.lines);
        GroupBox2->show();
        GroupBox2->raise();
        break; // the operator chooses and presses "确定"
    case HidController::ConnectKind::One:
        GroupBox2->hide();
        ListBox1->clear();
        ListBox1->addItems(plan.lines);
        // Selects the only entry so ConnectChosenUsb finds a selected row.
        ListBox1->setCurrentRow(0);
        ConnectChosenUsb();
        break;
    case HidController::ConnectKind::None:
        break; // the controller told the operator and looks again
    }
}

void Tfmmain::Button1Click() {
    // Has the same re-entry guard as "联机", so "确定" cannot start a handshake while one runs.
    if (!Device || connecting_) return;
    connecting_ = true;
    ConnectChosenUsb();
    connecting_ = false;
}

void Tfmmain::ConnectChosenUsb() {
    if (!hid_) return;
    const QList<QListWidgetItem *> selected = ListBox1->selectedItems();
    // Gives -1 when nothing is selected. The first selected item's row is used otherwise.
    const int row = selected.isEmpty() ? -1 : ListBox1->row(selected.first());
    const QString port = RzRadioButton3->isChecked() ? ChosenSerialPort() : QString();
    // The callback hides the choice box. The controller decides when to call it.
    const auto result = hid_->ConnectChosen(row, port, [this] { GroupBox2->hide(); });
    // A missing selection leaves the captions and panel as they are.
    if (result != HidController::ConnectResult::NoSelection) ShowUsbConnectOutcome();
}

void Tfmmain::ShowUsbConnectOutcome() {
    // Uses the same success rule as the serial and TCP branch, with the "724：" caption prefix.
    if (!Device->Connected || IsBlank(Device->MachineNo)) {
        RzToolButton5->setText(QStringLiteral("724：失败"));
        Device->Connected = false;
        GroupBox1->setEnabled(false);
    } else {
        RzToolButton5->setText(QStringLiteral("724：") + Device->MachineNo);
        GroupBox1->setEnabled(true);
        RzBitBtn21->show();
    }
    RebuildChannelPanel(); // the USB branch does not update the range buttons afterwards
}

void Tfmmain::UsbInstrumentRemoved() {
    RzToolButton5->setText(QStringLiteral("724：失败"));
    // Clearing the machine number makes the connection count as failed by the blank-number rule
    // used above.
    if (Device) Device->MachineNo.clear();
    RzBitBtn21->hide();
}

void Tfmmain::RzBitBtn3333Click() {
    // Stops the step timer before closing the window.
    if (Timer2->isActive()) Timer2->stop();
    close();
}

void Tfmmain::RzBitBtn155Click() {
    // Shown modally, and destroyed when exec returns.
    TFmabout about(this);
    about.exec();
}

// --- channel panel ---------------------------------------------------------------------------

void Tfmmain::RebuildChannelPanel() {
    if (Device) GroupBox1->RebuildChannelPanel(*Device);
}
void Tfmmain::ShowChosenRange(int n) {
    GroupBox1->ShowChosenRange(n);
}
void Tfmmain::UpdateRangeButtons() {
    GroupBox1->UpdateRangeButtons(RzCheckBox4->isChecked());
}

void Tfmmain::RzComboBoxChange(int n) {
    ShowChosenRange(n);
    // With manual range switching on, choosing a range also switches it. Otherwise the choice is
    // only shown.
    if (RzCheckBox4->isChecked()) SwitchRange(n);
}

void Tfmmain::CjlwdClick() {
    pjlwd->setVisible(Cjlwd->isChecked());
}

// --- communication trace ---------------------------------------------------------------------

void Tfmmain::ApplyTraceVisibility() {
    // The form is widened before the panel appears and narrowed only after it is hidden. The
    // "关于"/"关闭" panel follows the right edge.
    if (czl->isChecked()) {
        setFixedSize(WideWidth, FormHeight);
        RzPanel1->move(PanelLeftWide, RzPanel1->y());
        RzPageControl1->show();
    } else {
        RzPanel1->move(PanelLeftNarrow, RzPanel1->y());
        RzPageControl1->hide();
        setFixedSize(NarrowWidth, FormHeight);
    }
}

void Tfmmain::RzBitBtn133Click() {
    // Waiting lines are dropped as well, so they cannot appear after the clear. Following restarts
    // with the empty memo.
    pendingTrace_.clear();
    trace_->Clear();
    RzMemo1->clear();
    traceFollows_ = true;
}

void Tfmmain::RzBitBtn144Click() {
    const QString path =
        QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("文本文件 (*.txt)"));
    if (path.isEmpty()) return;
    ExportTrace(path);
}

bool Tfmmain::ExportTrace(const QString &path) {
    // Flushes waiting lines first, so the export includes lines still waiting for the timer.
    ShowPendingTrace();
    QString error;
    if (!trace_->Export(path, &error)) {
        ShowInfo(error);
        return false;
    }
    // The file was written, but the store lost lines earlier. The operator gets the count and the
    // store's error.
    if (trace_->Lost() > 0)
        ShowInfo(QStringLiteral("已导出，但缺少 %1 行通讯指令：暂存文件写入失败（%2）。")
                     .arg(trace_->Lost())
                     .arg(trace_->Error()));
    return true;
}

QStringList Tfmmain::TraceLines() {
    // Kept lines come first, then those still waiting, which keeps the order in which they
    // arrived.
    return trace_->Lines() + pendingTrace_;
}

// One write to the store and one append to the memo for the whole batch. The memo drops its
// oldest lines past its tail; the store still has them.
void Tfmmain::ShowPendingTrace() {
    // An empty queue leaves the memo and the store untouched.
    if (pendingTrace_.isEmpty()) return;
    QStringList batch;
    // Swapping empties pendingTrace_ in the same step as taking the batch.
    batch.swap(pendingTrace_);
    // The warning is added only on the first failed write, while Lost is still zero. It goes to
    // the memo only, because the batch was already handed to the store.
    const bool keptBefore = trace_->Lost() == 0;
    if (!trace_->Append(batch) && keptBefore)
        batch << QStringLiteral("通讯指令暂存文件写入失败，导出将缺少部分行：") + trace_->Error();
    // The follow flag is read before the append, because the append itself changes the scroll
    // range.
    const bool follow = traceFollows_;
    RzMemo1->appendPlainText(batch.join(QLatin1Char('\n')));
    if (follow) RzMemo1->verticalScrollBar()->setValue(RzMemo1->verticalScrollBar()->maximum());
}

void Tfmmain::ScheduleRefresh() {
    // Not restarting a running timer keeps a steady stream of updates from postponing the flush
    // forever.
    if (!refresh_->isActive()) refresh_->start();
}

void Tfmmain::FlushView() {
    // Stopping the timer lets a direct call replace the pending timed flush instead of running
    // twice.
    refresh_->stop();
    ShowPendingTrace();
    // Channels are numbered 1 to 16; index 0 of each pending array is unused.
    for (int n = 1; n <= 16; ++n) {
        if (!dirty_[n]) continue;
        ChannelRow &r = Row(n);
        if (dirty_[n] & 1) r.value->setText(pendingReading_[n]);
        if (dirty_[n] & 2) r.recordNo->setText(QString::number(pendingRecordNo_[n]));
        if (dirty_[n] & 4)
            for (int k = 1; k <= 16; ++k)
                r.switches[k]->setChecked(pendingSwitches_[n][k] == 1);
        // Clearing the bits means the next flush skips this row until a new report arrives.
        dirty_[n] = 0;
    }
}

// --- DeviceView ----------------------------------------------------------------------------

bool Tfmmain::TraceOn() const {
    return czl->isChecked();
}
bool Tfmmain::ThermoCompensation() const {
    return rtc->isChecked();
}
bool Tfmmain::ContinuousRunning() const {
    return clianxu->isChecked();
}
bool Tfmmain::SplitLogs() const {
    return Cjlwd->isChecked();
}
qint64 Tfmmain::RecordsPerFile() const {
    return qRound64(RzNumericEdit2->value()); // the box goes far beyond the range of int
}
QString Tfmmain::HostText() const {
    return RzEdit133->text();
}

void Tfmmain::AddTraceLine(const QString &line) {
    // Lines are queued whatever the trace checkbox says.
    pendingTrace_.append(line);
    ScheduleRefresh();
}

void Tfmmain::ShowReading(int channel, const QString &text) {
    // Channels outside 1 to 16 are ignored, which keeps the pending array indexes in range.
    if (channel < 1 || channel > 16) return;
    pendingReading_[channel] = text;
    // A later reading before the flush overwrites the earlier one, so only the latest is shown.
    dirty_[channel] |= 1;
    ScheduleRefresh();
}

void Tfmmain::ShowRecordNo(int channel, qint64 recordNo) {
    if (channel < 1 || channel > 16) return;
    pendingRecordNo_[channel] = recordNo;
    dirty_[channel] |= 2;
    ScheduleRefresh();
}

void Tfmmain::ShowSwitches(int channel, const std::array<std::uint8_t, 17> &switches) {
    if (channel < 1 || channel > 16) return;
    pendingSwitches_[channel] = switches;
    dirty_[channel] |= 4;
    ScheduleRefresh();
}

void Tfmmain::PeerClosed() {
    // Only the caption and the step button change. Device state is left as it is.
    RzBitBtn21->hide();
    RzToolButton5->setText(QStringLiteral("724:失败"));
}

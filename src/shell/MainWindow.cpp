#include "shell/MainWindow.h"

#include "base/Helpers.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "link/HidController.h"
#include "link/LinkFactory.h"
#include "link/SerialPorts.h"
#include "panel/ChannelPanel.h"
#include "plot/TrendHistory.h"
#include "plot/TrendPanel.h"
#include "recording/TraceStore.h"
#include "recording/TraceView.h"
#include "shell/AboutBox.h"
#include "shell/DesktopEntry.h"
#include "shell/KeyboardAccess.h"
#include "shell/PortComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {
// The tool's name: the desktop shortcut's file is named after it, in every language.
const QString AppTitle = QStringLiteral("QM724控制&开发工具");
constexpr int TraceLeft = 700;                            // the trace panel sits right of the channel rows
constexpr int PanelLeftWide = 824, PanelLeftNarrow = 632; // "关于" / "关闭"

template <class W> W *make(QWidget *parent, const char *name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}
template <class W>
W *make(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h) {
    W *widget = make<W>(parent, name, x, y, w, h);
    widget->setText(text);
    return widget;
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent), m_trace(std::make_unique<TraceStore>()), m_trendHistory(std::make_unique<TrendHistory>()) {
    setObjectName(QStringLiteral("fmmain"));
    setWindowTitle(tr("QM724控制&开发工具"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(WideWidth, FormHeight);
    m_portLister = listSerialPorts;
    buildControls();

    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(ViewRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &MainWindow::flushView);
    installKeyboardAccess(*this);
}

MainWindow::~MainWindow() {
    // The device and its links go while the window is whole: a socket that closes on the way
    // out must not report to a half-destroyed window.
    // The HID controller stops its read threads before the device it reports to goes.
    delete m_hid;
    m_hid = nullptr;
    if (device) {
        device->setView(nullptr);
        delete device;
        device = nullptr;
    }
}

void MainWindow::buildControls() {
    // --- connection line --------------------------------------------------------------
    usbRadio = make<QRadioButton>(this, "RzRadioButton1", QStringLiteral("USB  "), 8, 6, 58, 28);
    tcpRadio = make<QRadioButton>(this, "RzRadioButton2", QStringLiteral("RJ45  "), 66, 6, 64, 28);
    serialRadio = make<QRadioButton>(this, "RzRadioButton3", tr("串口 "), 130, 6, 54, 28);
    usbRadio->setChecked(true);
    connect(usbRadio, &QRadioButton::clicked, this, &MainWindow::chooseUsb);
    connect(tcpRadio, &QRadioButton::clicked, this, &MainWindow::chooseTcp);
    connect(serialRadio, &QRadioButton::clicked, this, &MainWindow::chooseSerial);

    portBox = make<PortComboBox>(this, "ccom", 186, 7, 112, 26); // a device path such as /dev/ttyUSB0 whole
    portBox->addItem(QStringLiteral("1")); // the form's default port
    portBox->setLister([this] { return m_portLister ? m_portLister() : QStringList(); });
    // The whole name also shows as the tooltip, for longer paths.
    connect(portBox, &QComboBox::currentTextChanged, portBox,
            [this](const QString &text) { portBox->setToolTip(text); });

    auto *ipLabel = make<QLabel>(this, "Label170", tr("设备IP"), 302, 6, 40, 28);
    ipLabel->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    hostEdit = make<QLineEdit>(this, "RzEdit133", QStringLiteral("192.168.1.225"), 346, 7, 116, 26);

    connectButton = make<QToolButton>(this, "RzToolButton5", tr("联机"), 468, 4, 158, 32);
    QFont bold = connectButton->font();
    bold.setBold(true);
    connectButton->setFont(bold);
    connect(connectButton, &QToolButton::clicked, this, &MainWindow::connectToInstrument);

    windowButtons = make<QFrame>(this, "RzPanel1", PanelLeftWide, 4, 150, 32);
    aboutButton = make<QPushButton>(windowButtons, "RzBitBtn155", tr("关于"), 0, 0, 72, 32);
    closeButton = make<QPushButton>(windowButtons, "RzBitBtn3333", tr("关闭"), 76, 0, 72, 32);
    connect(aboutButton, &QPushButton::clicked, this, &MainWindow::showAboutBox);
    connect(closeButton, &QPushButton::clicked, this, &MainWindow::closeWindow);

    // --- options line -----------------------------------------------------------------
    traceBox = make<QCheckBox>(this, "czl", tr("显示通讯指令(HEX)"), 8, 40, 150, 24);
    // The state, not the click: keyboard, accessibility tools and code change it too.
    connect(traceBox, &QCheckBox::toggled, this, &MainWindow::applyTraceVisibility);
    manualRangeBox = make<QCheckBox>(this, "RzCheckBox4", tr("测量信号手动切档"), 162, 40, 136, 24);
    manualRangeBox->setChecked(true);
    connect(manualRangeBox, &QCheckBox::clicked, this, &MainWindow::updateRangeButtons);
    thermoCompensationBox = make<QCheckBox>(this, "rtc", tr("热电偶内置温补"), 300, 40, 124, 24);
    splitLogsBox = make<QCheckBox>(this, "Cjlwd", tr("记录分文档存储"), 426, 40, 124, 24);
    connect(splitLogsBox, &QCheckBox::toggled, this, &MainWindow::updateRecordsPerFileBox);
    recordsPerFilePanel = make<QFrame>(this, "pjlwd", 552, 38, 140, 28);
    recordsPerFileEdit = make<QDoubleSpinBox>(recordsPerFilePanel, "RzNumericEdit2", 0, 1, 80, 26);
    recordsPerFileEdit->setDecimals(0);
    recordsPerFileEdit->setRange(-1e12, 1e12);
    recordsPerFileEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    recordsPerFileEdit->setValue(50000);
    make<QLabel>(recordsPerFilePanel, "Label171", tr("条/文件"), 84, 0, 56, 28);
    continuousRunningMark = make<QCheckBox>(this, "clianxu", tr("测量连续读取"), 8, 40, 120, 24);
    continuousRunningMark->setStyleSheet(QStringLiteral("color: red"));
    continuousRunningMark->hide(); // the running mark of continuous reading

    // --- channel rows -------------------------------------------------------------------
    channelPanel = new ChannelPanel(this);
    channelPanel->move(4, 66);
    connect(channelPanel, &ChannelPanel::rangeChosen, this, &MainWindow::onRangeChosen);
    connect(channelPanel, &ChannelPanel::rangeSwitchClicked, this, &MainWindow::switchRange);
    connect(channelPanel, &ChannelPanel::outputClicked, this, &MainWindow::outputChannel);
    connect(channelPanel, &ChannelPanel::rateChanged, this, &MainWindow::setSamplingRate);
    connect(channelPanel, &ChannelPanel::compensationClicked, this, &MainWindow::readCompensation);
    connect(channelPanel, &ChannelPanel::chooseFolderClicked, this, &MainWindow::chooseLogFolder);
    connect(channelPanel, &ChannelPanel::openFolderClicked, this, &MainWindow::openLogFolder);

    // --- group commands -----------------------------------------------------------------
    const int by = 66 + ChannelPanel::panelHeight() + 6;
    // The row is full: "趋势图" takes its room from the widths the texts did not need.
    selectAllOutputsBox = make<QCheckBox>(this, "RzCheckBox2", tr("输出全选"), 8, by, 78, 28);
    selectAllMeasuringBox = make<QCheckBox>(this, "RzCheckBox3", tr("测量全选"), 88, by, 78, 28);
    outputTickedButton = make<QPushButton>(this, "RzBitBtn17", tr("选中输出"), 168, by, 80, 28);
    switchTickedButton = make<QPushButton>(this, "RzBitBtn20", tr("选中切档"), 250, by, 80, 28);
    continuousButton = make<QPushButton>(this, "RzBitBtn18", tr("选中连续读取"), 332, by, 96, 28);
    trendButton = make<QPushButton>(this, "trendButton", tr("趋势图"), 430, by, 56, 28);
    stepsButton = make<QPushButton>(this, "RzBitBtn21", tr("多通道步级"), 488, by, 80, 28);
    stepsButton->hide(); // shown after a successful connect
    networkButton =
        make<QPushButton>(this, "RzBitBtn2222", tr("写入设备网络信息"), 572, by, 124, 28);
    connect(selectAllOutputsBox, &QCheckBox::clicked, this, &MainWindow::selectAllOutputs);
    connect(selectAllMeasuringBox, &QCheckBox::clicked, this, &MainWindow::selectAllMeasuring);
    connect(outputTickedButton, &QPushButton::clicked, this, &MainWindow::outputTickedRows);
    connect(switchTickedButton, &QPushButton::clicked, this, &MainWindow::switchTickedRanges);
    connect(continuousButton, &QPushButton::clicked, this, &MainWindow::toggleContinuousReading);
    connect(stepsButton, &QPushButton::clicked, this, &MainWindow::showStepPanel);
    connect(networkButton, &QPushButton::clicked, this, &MainWindow::openNetworkSettings);
    trendButton->setCheckable(true);
    trendButton->setToolTip(tr("显示或隐藏读数的趋势图"));
    connect(trendButton, &QPushButton::clicked, this, &MainWindow::toggleTrendPanel);
    trendPanel(); // hidden until "趋势图"

    stepTimer = new QTimer(this); // the step sequencer's timer
    stepTimer->setObjectName(QStringLiteral("Timer2"));
    stepTimer->setInterval(200);

    // --- USB device choice (filled by the USB link code) --------------------------------
    usbChoiceBox = make<QGroupBox>(this, "GroupBox2", 200, 120, 300, 220);
    usbChoiceBox->setTitle(tr("选择USB 端口"));
    usbDeviceList = make<QListWidget>(usbChoiceBox, "ListBox1", 10, 26, 280, 146);
    usbChoiceButton = make<QPushButton>(usbChoiceBox, "Button1", tr("确定"), 210, 180, 80, 28);
    connect(usbChoiceButton, &QPushButton::clicked, this, &MainWindow::confirmUsbChoice);
    usbChoiceBox->hide();

    // --- communication trace ------------------------------------------------------------
    traceTabs =
        make<QTabWidget>(this, "RzPageControl1", TraceLeft, 40, WideWidth - TraceLeft - 6, FormHeight - 46);
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet2"));
    traceTabs->addTab(tab, tr("通讯指令显示"));
    clearTraceButton = make<QPushButton>(tab, "RzBitBtn133", tr("清屏"), 4, 4, 70, 28);
    exportTraceButton = make<QPushButton>(tab, "RzBitBtn144", tr("导出"), 78, 4, 70, 28);
    connect(clearTraceButton, &QPushButton::clicked, this, &MainWindow::clearTrace);
    connect(exportTraceButton, &QPushButton::clicked, this, &MainWindow::exportTraceAs);
    traceRateLabel = make<QLabel>(tab, "traceRate", 152, 2, traceTabs->width() - 164, 32);
    QFont small = traceRateLabel->font();
    small.setPointSize(8);
    traceRateLabel->setFont(small);
    traceRateLabel->setStyleSheet(QStringLiteral("color: rgb(160, 80, 0)"));
    // Only the newest lines are laid out and drawn (the store keeps every line for "导出"), so
    // a fast stream costs the window a repaint per refresh, not a layout per line. Following
    // the newest line stops while the operator scrolls up to read, and starts again once they
    // are back at the bottom (also after "清屏").
    traceView = make<TraceView>(tab, "RzMemo1", 4, 36, traceTabs->width() - 12, traceTabs->height() - 70);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(8);
    traceView->setFont(mono);
    traceView->setTailLines(TraceTailLines);
    traceView->setFrameShape(QFrame::StyledPanel);
    traceView->setRateLabel(traceRateLabel);
}

void MainWindow::setTraceTail(int lines) {
    traceView->setTailLines(lines);
}

void MainWindow::setTraceFolder(const QString &folder) {
    m_trace = std::make_unique<TraceStore>(folder);
}

ChannelRow &MainWindow::row(int n) {
    return channelPanel->row(n);
}

// --- lifecycle -------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    if (QScreen *screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    startUp();
}

void MainWindow::startUp() {
    device = new Device(this, this);
    device->setLinkFactory(createLink);
    chooseUsb(); // USB is checked in the form: transport becomes USB
    startUsb();
    if (!desktopShortcutExists(desktopEntryFileName(AppTitle))) createDesktopShortcut(AppTitle);
    const QStringList ports = m_portLister ? m_portLister() : QStringList();
    if (!ports.isEmpty()) {
        portBox->clear();
        portBox->addItems(ports);
        portBox->setCurrentIndex(0);
    }
    applyTraceVisibility();
    updateRangeButtons();
}

// The HID controller lives with the window; its first scan follows shortly, so one attached
// instrument is chosen and read from before the operator connects.
void MainWindow::startUsb() {
    if (!m_hidBackend || m_hid) return;
    m_hid = new HidController(m_hidBackend, this);
    m_hid->setDevice(device);
    connect(m_hid, &HidController::traceLine, this, &MainWindow::addTraceLine);
    connect(m_hid, &HidController::instrumentRemoved, this, &MainWindow::usbInstrumentRemoved);
    // An instrument that is attached but cannot be opened (usually missing access rights)
    // would otherwise only show as "no instrument": the reason goes to the trace.
    connect(m_hid, &HidController::deviceNotOpened, this,
            [this](const QString &reason) { addTraceLine(QStringLiteral("USB设备无法打开：") + reason); });
    m_hid->start();
}

void MainWindow::chooseUsb() {
    if (device && usbRadio->isChecked()) device->setTransport(qm::TransportUsb);
}
void MainWindow::chooseTcp() {
    if (device && tcpRadio->isChecked()) device->setTransport(qm::TransportTcp);
}
void MainWindow::chooseSerial() {
    if (device && serialRadio->isChecked()) device->setTransport(qm::TransportSerial);
}

QString MainWindow::chosenSerialPort() const {
    return portBox->currentText().trimmed();
}

void MainWindow::connectToInstrument() {
    if (!device) return;
    // A second press while the handshake still waits would interleave two handshakes over
    // the one command buffer; the running connect finishes first.
    if (m_connecting) return;
    const QString port = serialRadio->isChecked() ? chosenSerialPort() : QString();
    if (usbRadio->isChecked()) {
        m_connecting = true;
        usbConnect();
        m_connecting = false;
        return;
    }
    m_connecting = true;
    showBusyPopup();
    device->connectInstrument(port);
    hideBusyPopup();
    // A serial port that did not open: the handshake did not run; the operator is told why.
    const bool portFailed = !port.isEmpty() && !(device->comm() && device->comm()->isOpen());
    if (!device->isConnected()) {
        connectButton->setText(tr("通讯失败"));
        channelPanel->setEnabled(false);
    } else {
        connectButton->setText(tr("机器编号：") + device->machineNumber());
        channelPanel->setEnabled(true);
        stepsButton->show();
    }
    rebuildChannelPanel();
    updateRangeButtons();
    m_connecting = false;
    if (portFailed) showInfo(serialOpenFailureMessage(port, device->linkError()));
}

QString serialOpenFailureMessage(const QString &port, const QString &reason) {
    QString text = MainWindow::tr("串口 %1 打开失败，未能联机。").arg(port);
    if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
    return text;
}

// The context stays "HidController": the translation file knows the USB texts under that name.
QString noUsbInstrumentMessage() {
    return QCoreApplication::translate("HidController",
                                       "USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！");
}

void MainWindow::usbConnect() {
    if (!m_hid) {
        showInfo(noUsbInstrumentMessage());
        waitProcessingEvents(1000);
        return;
    }
    const HidController::ConnectPlan plan = m_hid->planConnect();
    switch (plan.kind) {
    case HidController::ConnectKind::Several:
        usbDeviceList->clear();
        usbDeviceList->addItems(plan.lines);
        usbChoiceBox->show();
        usbChoiceBox->raise();
        break; // the operator chooses and presses "确定"
    case HidController::ConnectKind::One:
        usbChoiceBox->hide();
        usbDeviceList->clear();
        usbDeviceList->addItems(plan.lines);
        usbDeviceList->setCurrentRow(0);
        connectChosenUsb();
        break;
    case HidController::ConnectKind::None:
        // Told, and a second later the controller looks again (an instrument plugged in while
        // the box was open is found then).
        showInfo(noUsbInstrumentMessage());
        waitProcessingEvents(1000);
        m_hid->rescan();
        break;
    }
}

void MainWindow::confirmUsbChoice() {
    if (!device || m_connecting) return;
    m_connecting = true;
    connectChosenUsb();
    m_connecting = false;
}

void MainWindow::connectChosenUsb() {
    if (!m_hid) return;
    const QList<QListWidgetItem *> selected = usbDeviceList->selectedItems();
    const int row = selected.isEmpty() ? -1 : usbDeviceList->row(selected.first());
    const QString port = serialRadio->isChecked() ? chosenSerialPort() : QString();
    if (!m_hid->isChoice(row)) {
        showInfo(QCoreApplication::translate("HidController", "请选择正确的"));
        return;
    }
    showBusyPopup();
    const auto result = m_hid->connectChosen(row, port, [this] { usbChoiceBox->hide(); });
    hideBusyPopup();
    if (result != HidController::ConnectResult::NoSelection) showUsbConnectOutcome();
}

void MainWindow::showUsbConnectOutcome() {
    if (!device->isConnected()) {
        connectButton->setText(tr("724：失败"));
        channelPanel->setEnabled(false);
    } else {
        connectButton->setText(tr("724：") + device->machineNumber());
        channelPanel->setEnabled(true);
        stepsButton->show();
    }
    rebuildChannelPanel(); // the USB branch does not update the range buttons afterwards
}

void MainWindow::usbInstrumentRemoved() {
    connectButton->setText(tr("724：失败"));
    if (device) device->forgetMachineNumber();
    stepsButton->hide();
}

void MainWindow::closeWindow() {
    if (stepTimer->isActive()) stepTimer->stop();
    close();
}

void MainWindow::showAboutBox() {
    AboutBox about(this);
    about.exec();
}

// --- channel panel ---------------------------------------------------------------------------

void MainWindow::rebuildChannelPanel() {
    if (device) channelPanel->rebuildChannelPanel(*device);
}
void MainWindow::showChosenRange(int n) {
    channelPanel->showChosenRange(n);
}
void MainWindow::updateRangeButtons() {
    channelPanel->updateRangeButtons(manualRangeBox->isChecked());
}

void MainWindow::onRangeChosen(int n) {
    showChosenRange(n);
    if (manualRangeBox->isChecked()) switchRange(n);
}

void MainWindow::updateRecordsPerFileBox() {
    recordsPerFilePanel->setVisible(splitLogsBox->isChecked());
}

// --- communication trace ---------------------------------------------------------------------

void MainWindow::applyTraceVisibility() {
    if (traceBox->isChecked()) {
        setFixedSize(WideWidth, windowHeight());
        windowButtons->move(PanelLeftWide, windowButtons->y());
        traceTabs->show();
    } else {
        windowButtons->move(PanelLeftNarrow, windowButtons->y());
        traceTabs->hide();
        setFixedSize(NarrowWidth, windowHeight());
    }
}

void MainWindow::clearTrace() {
    m_pendingTrace.clear();
    m_unshownTrace.clear();
    m_trace->clear();
    traceView->clear();
}

void MainWindow::exportTraceAs() {
    const QString path =
        QFileDialog::getSaveFileName(this, QString(), QString(), tr("文本文件 (*.txt)"));
    if (path.isEmpty()) return;
    exportTrace(path);
}

bool MainWindow::exportTrace(const QString &path) {
    showPendingTrace();
    QString error;
    if (!m_trace->exportTo(path, &error)) {
        showInfo(error);
        return false;
    }
    if (m_trace->lost() > 0)
        showInfo(tr("已导出，但缺少 %1 行通讯指令：暂存文件写入失败（%2）。")
                     .arg(m_trace->lost())
                     .arg(m_trace->lastError()));
    return true;
}

QStringList MainWindow::traceLines() {
    return m_trace->lines() + m_pendingTrace;
}

// One write to the store for each batch of waiting lines; they then wait for the panel. The
// panel drops its oldest lines past its tail; the store still has them.
void MainWindow::storePendingTrace() {
    if (m_pendingTrace.isEmpty()) return;
    QStringList batch;
    batch.swap(m_pendingTrace);
    const bool keptBefore = m_trace->lost() == 0;
    if (!m_trace->append(batch) && keptBefore)
        batch << tr("通讯指令暂存文件写入失败，导出将缺少部分行：") + m_trace->lastError();
    if (m_unshownTrace.isEmpty())
        m_unshownTrace.swap(batch);
    else
        m_unshownTrace << batch;
}

// One append to the panel for everything stored since the last refresh.
void MainWindow::showPendingTrace() {
    storePendingTrace();
    if (m_unshownTrace.isEmpty()) return;
    QStringList batch;
    batch.swap(m_unshownTrace);
    traceView->appendLines(batch);
}

void MainWindow::scheduleRefresh() {
    if (!m_refresh->isActive()) m_refresh->start();
}

void MainWindow::flushView() {
    m_refresh->stop();
    showPendingTrace();
    for (int n = 1; n <= 16; ++n) {
        if (!m_dirty[n]) continue;
        ChannelRow &r = row(n);
        if (m_dirty[n] & 1) r.value->setText(m_pendingReading[n]);
        if (m_dirty[n] & 2) r.recordNo->setText(QString::number(m_pendingRecordNo[n]));
        if (m_dirty[n] & 4)
            for (int k = 1; k <= 16; ++k)
                r.switches[k]->setChecked(m_pendingSwitches[n][k] == 1);
        m_dirty[n] = 0;
    }
}

// --- DeviceView ----------------------------------------------------------------------------

bool MainWindow::traceOn() const {
    return traceBox->isChecked();
}
bool MainWindow::thermoCompensation() const {
    return thermoCompensationBox->isChecked();
}
bool MainWindow::continuousRunning() const {
    return continuousRunningMark->isChecked();
}
bool MainWindow::splitLogs() const {
    return splitLogsBox->isChecked();
}
qint64 MainWindow::recordsPerFile() const {
    return qRound64(recordsPerFileEdit->value()); // the box goes far beyond the range of int
}
QString MainWindow::hostText() const {
    return hostEdit->text();
}

void MainWindow::addTraceLine(const QString &line) {
    m_pendingTrace.append(line);
    // A fast stream fills a refresh with thousands of lines: stored a batch at a time as they
    // come, the writes are spread between the readings instead of holding up one refresh.
    if (m_pendingTrace.size() >= TraceStoreBatchLines) storePendingTrace();
    scheduleRefresh();
}

void MainWindow::showReading(int channel, const QString &text) {
    if (channel < 1 || channel > 16) return;
    m_pendingReading[channel] = text;
    m_dirty[channel] |= 1;
    addTrendReading(channel); // every reading, in order: the plot draws the ones between refreshes
    scheduleRefresh();
}

void MainWindow::showRecordNo(int channel, qint64 recordNo) {
    if (channel < 1 || channel > 16) return;
    m_pendingRecordNo[channel] = recordNo;
    m_dirty[channel] |= 2;
    scheduleRefresh();
}

void MainWindow::showSwitches(int channel, const std::array<std::uint8_t, 17> &switches) {
    if (channel < 1 || channel > 16) return;
    m_pendingSwitches[channel] = switches;
    m_dirty[channel] |= 4;
    scheduleRefresh();
}

void MainWindow::peerClosed() {
    stepsButton->hide();
    // A pulled-out USB instrument keeps the caption of a USB loss.
    const bool usb = device && device->transport() == qm::TransportUsb;
    connectButton->setText(usb ? tr("724：失败") : tr("724:失败"));
    // Continuous reading ends with the link. Left from the event loop, not from inside the
    // transport's notification (closing the logs may wait for a split, and the HID controller
    // is in the middle of its device change).
    QMetaObject::invokeMethod(this, &MainWindow::leaveContinuousReadingAfterLoss, Qt::QueuedConnection);
}

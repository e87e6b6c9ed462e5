#include "shell/MainWindow.h"

#include "base/Helpers.h"
#include "base/UserPlaces.h"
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
#include "shell/WindowParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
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
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The tool's name: the desktop shortcut's file is named after it, in every language.
const QString AppTitle = QStringLiteral("QM724控制&开发工具");
// Right of "关于" / "关闭": the form keeps 10 px in its wide layout, 8 in its narrow one.
constexpr int WideRightMargin = 10, NarrowRightMargin = 8;
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), m_trace(std::make_unique<TraceStore>()),
      m_trendHistory(std::make_unique<TrendHistory>()) {
    setObjectName(QStringLiteral("fmmain"));
    setWindowTitle(tr("QM724控制&开发工具"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    m_portLister = listSerialPorts;
    buildControls();
    connectControls();
    buildMenus();
    buildStatusBar();
    // The form's height for its parts; the menu and status bars come on top of it.
    resize(std::max(NarrowWidth, minimumSizeHint().width()), std::max(FormHeight + barsHeight(), sizeHint().height()));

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

// The window's parts in layouts: the connection bar across the top; below it the options
// line, the rows and the group commands on the left, the trace on the right taking the width
// the window has beyond them. The trend panel is a dock below (MainWindowTrend.cpp).
void MainWindow::buildControls() {
    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("windowParts"));
    m_connectionBar = new ConnectionBar(m_central);
    m_options = new OptionsLine(m_central);
    m_channelPanel = new ChannelPanel;
    auto *rows = new RowsArea(m_channelPanel, m_central);
    m_groupBar = new GroupCommandBar(m_central);
    m_tracePanel = new TracePanel(m_central);
    layOutParts(rows);
    setCentralWidget(m_central);

    traceView()->setTailLines(TraceTailLines);
    m_tracePanel->hide();
    traceTabs()->hide();

    // The USB device choice floats over the rows (filled by the USB link code).
    m_usbChoice = new UsbChoiceBox(this);
    m_usbChoice->setGeometry(200, 120, 300, 220);

    m_stepTimer = new QTimer(this); // the step sequencer's timer
    m_stepTimer->setObjectName(QStringLiteral("Timer2"));
    m_stepTimer->setInterval(200);
    buildTrendDock();
}

// The form's spacing: the options line right below the connection bar, the rows below it, the
// group commands 6 px under the rows and 15 px above the window's bottom edge; the trace 4 px
// right of the rows.
void MainWindow::layOutParts(QWidget *rows) {
    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(m_options);
    auto *rowsLine = new QHBoxLayout;
    rowsLine->setContentsMargins(4, 0, 0, 0);
    rowsLine->addWidget(rows);
    rowsLine->addStretch(1);
    left->addLayout(rowsLine, 1);
    left->addSpacing(6);
    left->addWidget(m_groupBar);
    left->addSpacing(15);
    left->addStretch(0);
    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);
    body->addLayout(left, 0);
    body->addWidget(m_tracePanel, 1);
    auto *all = new QVBoxLayout(m_central);
    all->setContentsMargins(0, 4, 0, 0);
    all->setSpacing(2);
    all->addWidget(m_connectionBar);
    all->addLayout(body, 1);
}

void MainWindow::connectControls() {
    connect(usbRadio(), &QRadioButton::clicked, this, &MainWindow::chooseUsb);
    connect(tcpRadio(), &QRadioButton::clicked, this, &MainWindow::chooseTcp);
    connect(serialRadio(), &QRadioButton::clicked, this, &MainWindow::chooseSerial);
    portBox()->setLister([this] { return m_portLister ? m_portLister() : QStringList(); });
    // The whole name also shows as the tooltip, for longer paths.
    connect(portBox(), &QComboBox::currentTextChanged, portBox(),
            [this](const QString &text) { portBox()->setToolTip(text); });
    connect(connectButton(), &QToolButton::clicked, this, &MainWindow::connectToInstrument);
    connect(m_connectionBar->aboutButton(), &QPushButton::clicked, this, &MainWindow::showAboutBox);
    connect(closeButton(), &QPushButton::clicked, this, &MainWindow::closeWindow);
    // The state, not the click: keyboard, accessibility tools and code change it too.
    connect(traceBox(), &QCheckBox::toggled, this, &MainWindow::applyTraceVisibility);
    connect(manualRangeBox(), &QCheckBox::clicked, this, &MainWindow::updateRangeButtons);
    connect(splitLogsBox(), &QCheckBox::toggled, this, &MainWindow::updateRecordsPerFileBox);
    connect(channelPanel(), &ChannelPanel::rangeChosen, this, &MainWindow::onRangeChosen);
    connect(channelPanel(), &ChannelPanel::rangeSwitchClicked, this, &MainWindow::switchRange);
    connect(channelPanel(), &ChannelPanel::outputClicked, this, &MainWindow::outputChannel);
    connect(channelPanel(), &ChannelPanel::rateChanged, this, &MainWindow::setSamplingRate);
    connect(channelPanel(), &ChannelPanel::compensationClicked, this, &MainWindow::readCompensation);
    connect(channelPanel(), &ChannelPanel::chooseFolderClicked, this, &MainWindow::chooseLogFolder);
    connect(channelPanel(), &ChannelPanel::openFolderClicked, this, &MainWindow::openLogFolder);
    connect(usbChoiceButton(), &QPushButton::clicked, this, &MainWindow::confirmUsbChoice);
    connect(clearTraceButton(), &QPushButton::clicked, this, &MainWindow::clearTrace);
    connect(m_tracePanel->exportButton(), &QPushButton::clicked, this, &MainWindow::exportTraceAs);
    connectGroupCommands();
}

void MainWindow::connectGroupCommands() {
    connect(selectAllOutputsBox(), &QCheckBox::clicked, this, &MainWindow::selectAllOutputs);
    connect(selectAllMeasuringBox(), &QCheckBox::clicked, this, &MainWindow::selectAllMeasuring);
    connect(outputTickedButton(), &QPushButton::clicked, this, &MainWindow::outputTickedRows);
    connect(switchTickedButton(), &QPushButton::clicked, this, &MainWindow::switchTickedRanges);
    connect(continuousButton(), &QPushButton::clicked, this, &MainWindow::toggleContinuousReading);
    connect(stepsButton(), &QPushButton::clicked, this, &MainWindow::showStepPanel);
    connect(networkButton(), &QPushButton::clicked, this, &MainWindow::openNetworkSettings);
    connect(trendButton(), &QPushButton::clicked, this, &MainWindow::toggleTrendPanel);
}

void MainWindow::setTraceTail(int lines) {
    traceView()->setTailLines(lines);
}

void MainWindow::setTraceFolder(const QString &folder) {
    m_trace = std::make_unique<TraceStore>(folder);
}

ChannelRow &MainWindow::row(int n) {
    return channelPanel()->row(n);
}

// --- lifecycle -------------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (m_shown) return;
    m_shown = true;
    fitIntoScreen();
    const QRect area = availableArea();
    if (area.isValid()) move(area.center() - rect().center());
    startUp();
}

QRect MainWindow::availableArea() const {
    if (m_availableArea.isValid()) return m_availableArea;
    const QScreen *screen = this->screen();
    return screen ? screen->availableGeometry() : QRect();
}

// Never taller or wider than the screen has room for (the frame the window manager adds
// included); the rows scroll when even their part does not fit.
void MainWindow::fitIntoScreen() {
    const QRect area = availableArea();
    if (!area.isValid() || isMaximized() || isFullScreen()) return;
    const QSize frame = frameGeometry().size() - geometry().size();
    const int w = std::min(width(), area.width() - frame.width());
    const int h = std::min(height(), area.height() - frame.height());
    if (w != width() || h != height()) resize(w, h);
    QRect placed = frameGeometry();
    if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
    if (placed.right() > area.right()) placed.moveRight(area.right());
    if (placed.top() < area.top()) placed.moveTop(area.top());
    if (placed.left() < area.left()) placed.moveLeft(area.left());
    if (placed.topLeft() != frameGeometry().topLeft()) move(placed.topLeft());
}

void MainWindow::resizeWithin(const QSize &size) {
    if (isMaximized() || isFullScreen()) return;
    // The minimum of the parts shown now, not of those before a part was shown or hidden.
    m_central->layout()->activate();
    layout()->activate();
    resize(size.expandedTo(minimumSizeHint()));
    fitIntoScreen();
}

void MainWindow::startUp() {
    device = new Device(this, this);
    device->setLinkFactory(createLink);
    watchLink();
    chooseUsb(); // USB is checked in the form: transport becomes USB
    startUsb();
    if (!desktopShortcutExists(desktopEntryFileName(AppTitle))) createDesktopShortcut(AppTitle);
    const QStringList ports = m_portLister ? m_portLister() : QStringList();
    if (!ports.isEmpty()) {
        portBox()->clear();
        portBox()->addItems(ports);
        portBox()->setCurrentIndex(0);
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
    if (device && usbRadio()->isChecked()) device->setTransport(qm::TransportUsb);
}
void MainWindow::chooseTcp() {
    if (device && tcpRadio()->isChecked()) device->setTransport(qm::TransportTcp);
}
void MainWindow::chooseSerial() {
    if (device && serialRadio()->isChecked()) device->setTransport(qm::TransportSerial);
}

QString MainWindow::chosenSerialPort() const {
    return portBox()->currentText().trimmed();
}

void MainWindow::connectToInstrument() {
    if (!device) return;
    // The button is disabled while a handshake runs; a second press (Return in the host field)
    // waits for the running one.
    if (device->handshakeRunning()) return;
    const QString port = serialRadio()->isChecked() ? chosenSerialPort() : QString();
    if (usbRadio()->isChecked()) {
        usbConnect();
        return;
    }
    showBusyPopup();
    const bool hadFocus = connectButton()->hasFocus();
    connectButton()->setEnabled(false);
    const std::shared_ptr<PendingResult> handshake = device->connectInstrument(port);
    connect(handshake.get(), &PendingResult::finished, this, [this, port, hadFocus] {
        showConnectOutcome(port);
        // Disabled while it ran, the button gave its focus away: it gets it back.
        if (hadFocus) connectButton()->setFocus(Qt::OtherFocusReason);
    });
}

void MainWindow::showConnectOutcome(const QString &port) {
    hideBusyPopup();
    connectButton()->setEnabled(true);
    // A serial port that did not open: the handshake did not run; the operator is told why.
    const bool portFailed = !port.isEmpty() && !(device->comm() && device->comm()->isOpen());
    if (!device->isConnected()) {
        connectButton()->setText(tr("通讯失败"));
        channelPanel()->setEnabled(false);
    } else {
        connectButton()->setText(tr("机器编号：") + device->machineNumber());
        channelPanel()->setEnabled(true);
        stepsButton()->show();
    }
    rebuildChannelPanel();
    updateRangeButtons();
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
        return;
    }
    const HidController::ConnectPlan plan = m_hid->planConnect();
    switch (plan.kind) {
    case HidController::ConnectKind::Several:
        usbDeviceList()->clear();
        usbDeviceList()->addItems(plan.lines);
        usbChoiceBox()->show();
        usbChoiceBox()->raise();
        break; // the operator chooses and presses "确定"
    case HidController::ConnectKind::One:
        usbChoiceBox()->hide();
        usbDeviceList()->clear();
        usbDeviceList()->addItems(plan.lines);
        usbDeviceList()->setCurrentRow(0);
        connectChosenUsb();
        break;
    case HidController::ConnectKind::None:
        // Told, and a second later the controller looks again (an instrument plugged in while
        // the box was open is found then).
        showInfo(noUsbInstrumentMessage());
        QTimer::singleShot(UsbRescanMs, m_hid, &HidController::rescan);
        break;
    }
}

void MainWindow::confirmUsbChoice() {
    if (!device || device->handshakeRunning()) return;
    connectChosenUsb();
}

void MainWindow::connectChosenUsb() {
    if (!m_hid) return;
    const QList<QListWidgetItem *> selected = usbDeviceList()->selectedItems();
    const int row = selected.isEmpty() ? -1 : usbDeviceList()->row(selected.first());
    const QString port = serialRadio()->isChecked() ? chosenSerialPort() : QString();
    if (!m_hid->isChoice(row)) {
        showInfo(QCoreApplication::translate("HidController", "请选择正确的"));
        return;
    }
    std::shared_ptr<PendingResult> handshake;
    const auto result = m_hid->connectChosen(row, port, [this] { usbChoiceBox()->hide(); }, &handshake);
    if (result == HidController::ConnectResult::NoSelection) return;
    if (!handshake) {
        showUsbConnectOutcome();
        return;
    }
    showBusyPopup();
    const bool hadFocus = connectButton()->hasFocus();
    connectButton()->setEnabled(false);
    connect(handshake.get(), &PendingResult::finished, this, [this, hadFocus] {
        hideBusyPopup();
        connectButton()->setEnabled(true);
        if (hadFocus) connectButton()->setFocus(Qt::OtherFocusReason);
        showUsbConnectOutcome();
    });
}

void MainWindow::showUsbConnectOutcome() {
    if (!device->isConnected()) {
        connectButton()->setText(tr("724：失败"));
        channelPanel()->setEnabled(false);
    } else {
        connectButton()->setText(tr("724：") + device->machineNumber());
        channelPanel()->setEnabled(true);
        stepsButton()->show();
    }
    rebuildChannelPanel(); // the USB branch does not update the range buttons afterwards
}

void MainWindow::usbInstrumentRemoved() {
    connectButton()->setText(tr("724：失败"));
    if (device) device->forgetMachineNumber();
    stepsButton()->hide();
}

void MainWindow::closeWindow() {
    if (stepTimer()->isActive()) stepTimer()->stop();
    close();
}

void MainWindow::showAboutBox() {
    AboutBox about(this);
    about.exec();
}

// --- channel panel ---------------------------------------------------------------------------

void MainWindow::rebuildChannelPanel() {
    if (device) channelPanel()->rebuildChannelPanel(*device);
}
void MainWindow::showChosenRange(int n) {
    channelPanel()->showChosenRange(n);
}
void MainWindow::updateRangeButtons() {
    channelPanel()->updateRangeButtons(manualRangeBox()->isChecked());
}

void MainWindow::onRangeChosen(int n) {
    showChosenRange(n);
    if (manualRangeBox()->isChecked()) switchRange(n);
}

void MainWindow::updateRecordsPerFileBox() {
    recordsPerFilePanel()->setVisible(splitLogsBox()->isChecked());
}

// --- communication trace ---------------------------------------------------------------------

// A restored window widens by the trace's width to show it and narrows again without it; a
// maximised one gives the trace the width the rows leave.
void MainWindow::applyTraceVisibility() {
    const bool shown = traceBox()->isChecked();
    setWideLayout(shown);
    if (shown == m_tracePanel->isVisibleTo(this)) return;
    const QSize before = size(); // showing the trace may already widen the window to its minimum
    m_tracePanel->setVisible(shown);
    traceTabs()->setVisible(shown); // what tests and accessibility tools look at
    resizeWithin(before + QSize(shown ? WideWidth - NarrowWidth : NarrowWidth - WideWidth, 0));
}

void MainWindow::setWideLayout(bool wide) {
    m_connectionBar->setRightMargin(wide ? WideRightMargin : NarrowRightMargin);
}

void MainWindow::clearTrace() {
    m_pendingTrace.clear();
    m_unshownTrace.clear();
    m_trace->clear();
    traceView()->clear();
}

void MainWindow::exportTraceAs() {
    const QString path =
        QFileDialog::getSaveFileName(this, QString(), dialogFolder(FileKind::Trace), tr("文本文件 (*.txt)"));
    if (path.isEmpty()) return;
    rememberDialogChoice(FileKind::Trace, path);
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
    traceView()->appendLines(batch);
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
    return traceBox()->isChecked();
}
bool MainWindow::thermoCompensation() const {
    return thermoCompensationBox()->isChecked();
}
bool MainWindow::splitLogs() const {
    return splitLogsBox()->isChecked();
}
qint64 MainWindow::recordsPerFile() const {
    return qRound64(recordsPerFileEdit()->value()); // the box goes far beyond the range of int
}
QString MainWindow::hostText() const {
    return hostEdit()->text();
}

void MainWindow::addTraceLine(const QString &line) {
    m_pendingTrace.append(line);
    // A fast stream fills a refresh with thousands of lines: stored a batch at a time as they
    // come, the writes are spread between the readings instead of holding up one refresh.
    if (m_pendingTrace.size() >= TraceStoreBatchLines) storePendingTrace();
    scheduleRefresh();
}

void MainWindow::showReading(int channel, const QString &text, ReadingKind) {
    if (channel < 1 || channel > 16) return;
    m_pendingReading[channel] = text;
    m_dirty[channel] |= 1;
    ++m_readingsSeen;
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
    stepsButton()->hide();
    // A pulled-out USB instrument keeps the caption of a USB loss.
    const bool usb = device && device->transport() == qm::TransportUsb;
    connectButton()->setText(usb ? tr("724：失败") : tr("724:失败"));
    // Continuous reading ends with the link. Left from the event loop, not from inside the
    // transport's notification (closing the logs may wait for a split, and the HID controller
    // is in the middle of its device change).
    QMetaObject::invokeMethod(this, &MainWindow::leaveContinuousReadingAfterLoss, Qt::QueuedConnection);
}

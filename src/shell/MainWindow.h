#pragma once
// The main window: transport choice and the connect action, the 16 channel rows, the
// communication trace and the window-level buttons. It owns the one device object and
// shows what the device reports (DeviceView). Readings and trace lines are gathered and
// shown on a timer, so a fast stream of readings never turns into one widget update each.
// It is made of parts (WindowParts.h) in layouts: at its default size it is the form as it
// was drawn; it can be resized and maximised (the rows keep their natural height, the trace
// takes the extra width), and the trend panel is a dock below the rows that can be torn off.

#include "device/ChannelOps.h"
#include "device/DeviceView.h"
#include "shell/WindowParts.h"
#include "steps/StepPanelHost.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class ChannelPanel;
class ContinuousReading;
class StepPanel;
struct ChannelRow;
class HidBackend;
class HidController;
class PortComboBox;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class Device;
class TraceStore;
class TraceView;
class TrendHistory;
class TrendPanel;
class ConnectionBar;
class OptionsLine;
class GroupCommandBar;
class TracePanel;
class UsbChoiceBox;
class QAction;
class QMenu;

class MainWindow : public QMainWindow, public DeviceView, public StepPanelHost {
    Q_OBJECT
public:
    // The default size: 984 x 691 with the trace panel, 790 without. A restored window widens
    // and narrows by the difference when the trace is switched.
    static constexpr int WideWidth = 984;
    static constexpr int NarrowWidth = 790;
    static constexpr int FormHeight = 691;
    // Rows and trace are shown from the latest state at most this often.
    static constexpr int ViewRefreshMs = 40;
    // The trace panel shows the newest lines only; every line stays exportable (TraceStore).
    static constexpr int TraceTailLines = 1000;
    // Waiting trace lines go to the store (a file write) once this many have gathered, and at
    // every refresh.
    static constexpr int TraceStoreBatchLines = 256;
    // The trend panel, when shown docked below the rows, makes a restored window this much
    // taller, as far as the screen has room.
    static constexpr int TrendPanelHeight = 340;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The device object; created when the window is first shown.
    Device *device = nullptr;

    // The part of the screen the window may take (the screen's available geometry unless
    // set): it never opens taller, and the trend panel gets what is left of it.
    void setAvailableArea(const QRect &area) { m_availableArea = area; }
    QRect availableArea() const;

    // --- controls (named as in the window's form; each part owns its own) -----------------
    // What tests and the window's own code reach; the parts lay them out.
    QRadioButton *usbRadio() const { return m_connectionBar->usbRadio(); }
    QRadioButton *tcpRadio() const { return m_connectionBar->tcpRadio(); }
    QRadioButton *serialRadio() const { return m_connectionBar->serialRadio(); }
    // Editable: port names, or a typed device path.
    PortComboBox *portBox() const { return m_connectionBar->portBox(); }
    QLineEdit *hostEdit() const { return m_connectionBar->hostEdit(); }
    QToolButton *connectButton() const { return m_connectionBar->connectButton(); }
    QFrame *windowButtons() const { return m_connectionBar->windowButtons(); }
    QPushButton *closeButton() const { return m_connectionBar->closeButton(); }
    ChannelPanel *channelPanel() const { return m_channelPanel; }
    QCheckBox *traceBox() const { return m_options->traceBox(); }
    QCheckBox *manualRangeBox() const { return m_options->manualRangeBox(); }
    QCheckBox *thermoCompensationBox() const { return m_options->thermoCompensationBox(); }
    QCheckBox *splitLogsBox() const { return m_options->splitLogsBox(); }
    QCheckBox *continuousRunningMark() const { return m_options->continuousRunningMark(); }
    QFrame *recordsPerFilePanel() const { return m_options->recordsPerFilePanel(); }
    QDoubleSpinBox *recordsPerFileEdit() const { return m_options->recordsPerFileEdit(); }
    QCheckBox *selectAllOutputsBox() const { return m_groupBar->selectAllOutputsBox(); }
    QCheckBox *selectAllMeasuringBox() const { return m_groupBar->selectAllMeasuringBox(); }
    QPushButton *outputTickedButton() const { return m_groupBar->outputTickedButton(); }
    QPushButton *switchTickedButton() const { return m_groupBar->switchTickedButton(); }
    QPushButton *continuousButton() const { return m_groupBar->continuousButton(); }
    QPushButton *trendButton() const { return m_groupBar->trendButton(); }
    QPushButton *stepsButton() const { return m_groupBar->stepsButton(); }
    QPushButton *networkButton() const { return m_groupBar->networkButton(); }
    QTabWidget *traceTabs() const { return m_tracePanel->tabs(); }
    QPushButton *clearTraceButton() const { return m_tracePanel->clearButton(); }
    TraceView *traceView() const { return m_tracePanel->view(); }
    // USB device choice when several instruments are attached.
    QGroupBox *usbChoiceBox() const { return m_usbChoice; }
    QListWidget *usbDeviceList() const { return m_usbChoice->deviceList(); }
    QPushButton *usbChoiceButton() const { return m_usbChoice->confirmButton(); }
    QTimer *stepTimer() const { return m_stepTimer; }

    ChannelRow &row(int n);

    // --- lifecycle and connection -------------------------------------------------------
    void startUp(); // the start-up steps; runs once, at the first show
    void chooseUsb();
    void chooseTcp();
    void chooseSerial();
    void connectToInstrument(); // "联机"
    void closeWindow();  // "关闭"
    void showAboutBox();   // "关于"

    // The HID devices to look among for instruments (the system's through hidapi, or a
    // simulated bus). Set before the window is shown; not owned, it must outlive the window.
    // Without one, "联机" over USB finds no instrument.
    void setHidBackend(HidBackend *backend) { m_hidBackend = backend; }
    // The USB side: which instruments are attached and which one is in use. Created when the
    // window is first shown; nullptr without a HID backend.
    HidController *hid() const { return m_hid; }
    void confirmUsbChoice(); // "确定" in the USB device choice
    // The outcome alone, for USB code that ran the handshake itself: captions, panel, rows.
    void showUsbConnectOutcome();
    // The chosen USB instrument was pulled out.
    void usbInstrumentRemoved();
    // Where portBox's port names come from, at start-up and each time its list is opened (the
    // system's serial ports unless set; tests and the demo set their own before the window
    // is shown).
    void setSerialPortLister(std::function<QStringList()> lister) { m_portLister = std::move(lister); }

    // --- channel panel (rules that send nothing) ---------------------------------------
    void rebuildChannelPanel();
    void showChosenRange(int n);
    void updateRangeButtons();
    void onRangeChosen(int n); // shows the chosen range, then switches to it when switching by hand

    // --- channel commands, one operation per family (MainWindowChannels.cpp) ----------------
    void outputChannel(int n);    // "输出" / "读取", Enter in the row's value edit
    void switchRange(int n);      // "切档"
    void setSamplingRate(int n);  // ccy + n changed
    void readCompensation(int n); // "补偿温度"
    void chooseLogFolder(int n);  // clear + n
    void openLogFolder(int n);    // RzBitBtn + (54 + n)
    void outputTickedRows();       // "选中输出"
    void switchTickedRanges();       // "选中切档"
    void toggleContinuousReading();       // "选中连续读取" / "终止"
    void startContinuousReading(); // (MainWindowReading.cpp)
    void stopContinuousReading();
    void selectAllOutputs();      // "输出全选"
    void selectAllMeasuring();      // "测量全选"
    // --- other windows (WindowCommands.cpp) ---------------------------------------------
    void showStepPanel();   // "多通道步级": the step sequencer
    // The step panel of the window, created the first time it is asked for.
    StepPanel &stepPanel();
    void openNetworkSettings(); // "写入设备网络信息": the network settings dialog
    void updateRecordsPerFileBox();        // shows the records-per-file box with "记录分文档存储"
    void tellRunStarted();                 // whether and where a run that started logs
    // "趋势图": shows or hides the trend panel, docked below the rows (a restored window grows
    // to hold it, as far as the screen has room) or in a window of its own (torn off).
    void toggleTrendPanel();
    void setTrendPanelShown(bool shown);
    bool trendPanelShown() const;
    // The trend panel, created the first time it is asked for, and the dock it sits in.
    TrendPanel &trendPanel();
    QDockWidget &trendDock();
    // Every reading of the measuring channels and every value sent to an output channel,
    // as the trend panel draws them.
    const TrendHistory &trendHistory() const { return *m_trendHistory; }
    // Shows the trend panel and starts loading these log files into it (`qm724 --open`); the
    // panel's logsOpened tells the end. False when none could even be tried.
    bool openLogFiles(const QStringList &paths);

    // --- menus and status bar (MainWindowDesk.cpp) -------------------------------------------
    // The menus hold what the window's buttons do (and a few things only they do); the status
    // bar says in words how the link is, how continuous reading goes, and the last event until
    // the next one. The buttons and their captions stay as they are. A field too narrow for its
    // text shows its start; its tooltip holds the whole text.
    QLabel *linkStatusLabel() const { return m_linkStatus; }
    QLabel *runStatusLabel() const { return m_runStatus; }
    QLabel *eventStatusLabel() const { return m_eventStatus; }
    // The menu action of this object name ("actionOpenLogs", ...), nullptr when there is none.
    QAction *menuAction(const QString &name) const;
    // Brings the status bar up to date now (it follows on its own, once a second and at every
    // change of the link or of continuous reading).
    void updateStatusBar();
    // "恢复默认布局": the trend panel docked below the rows, the window at its default size.
    void resetLayout();
    // The height the menu bar and the status bar add to the form's.
    int barsHeight() const;

    // --- communication trace -------------------------------------------------------------
    void applyTraceVisibility(); // traceBox: a restored window widens by the trace (984 / 790)
    void clearTrace();     // "清屏"
    void exportTraceAs();     // "导出": asks for the file, then exportTrace
    // Writes every trace line since the last "清屏" to `path`; tells the operator what failed
    // or is missing. True when the file was written.
    bool exportTrace(const QString &path);
    // Every trace line (kept and waiting), in order.
    QStringList traceLines();
    // How many of the newest lines the trace panel shows, and where the trace keeps its
    // lines (the system's temporary folder unless set). Set before lines come.
    void setTraceTail(int lines);
    void setTraceFolder(const QString &folder);
    // Shows at once what is waiting for the next refresh (trace lines, readings).
    void flushView();

    // --- DeviceView ----------------------------------------------------------------------
    bool traceOn() const override;
    bool thermoCompensation() const override;
    // Continuous reading is starting or runs (a stop on its way does not count).
    bool continuousRunning() const;
    bool splitLogs() const override;
    qint64 recordsPerFile() const override;
    QString hostText() const override;
    void addTraceLine(const QString &line) override;
    void showReading(int channel, const QString &text, ReadingKind kind) override;
    void showRecordNo(int channel, qint64 recordNo) override;
    void showSwitches(int channel, const std::array<std::uint8_t, 17> &switches) override;
    void peerClosed() override;
    void logFailed(int channel, const QString &reason) override; // (MainWindowReading.cpp)
    void logReopened(int channel, const QString &lostFile, const QString &newFile) override;
    void readingsDropped(int channel, quint64 total) override;   // (MainWindowReading.cpp)
    void bytesDiscarded(quint64 total) override;                 // (MainWindowReading.cpp)
    void outputSent(int channel, double value) override;

    // --- StepPanelHost (WindowCommands.cpp) ----------------------------------------------
    QTimer *stepRunTimer() override { return m_stepTimer; }
    QList<int> outputModuleChannels() const override;
    bool hasChannelRow(int n) const override;
    bool channelTicked(int n) const override;
    bool channelRangeBlank(int n) const override;
    void setChannelValueText(int n, const QString &text) override;
    QString stepValueRefusal(int n, const QString &value) const override;
    ops::Pending outputTickedRowsAsStep(const QList<int> &toldBefore) override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildControls();
    void layOutParts(QWidget *rows);
    void buildTrendDock();
    void connectControls();
    void connectGroupCommands();
    // "关于" / "关闭" as the form has them in its wide layout (trace or step panel shown).
    void setWideLayout(bool wide);
    // A restored window resized to `size`, at least its minimum and within the screen; a
    // maximised or full-screen window stays as it is.
    void resizeWithin(const QSize &size);
    void fitIntoScreen();
    void trendDockClosed();
    void giveTrendRoomBack(int panelPart);
    // Docked and shown, the rows part keeps its natural height and the panel takes the rest.
    void updateCentralLimit();
    void scheduleRefresh();
    void storePendingTrace();
    void showPendingTrace();
    QString chosenSerialPort() const;
    void startUsb();
    void usbConnect();       // the USB branch of "联机"
    void connectChosenUsb(); // confirmUsbChoice without its guard
    void showConnectOutcome(const QString &serialPort);
    // After "no USB instrument" the controller looks again this much later (an instrument
    // plugged in while the box was open is found then).
    static constexpr int UsbRescanMs = 1000;
    void setContinuousState(bool running); // caption, locked boxes and the running mark
    // The link was lost while continuous reading ran: the window leaves it, its logs closed.
    void leaveContinuousReadingAfterLoss();

    // Continuous reading and its logs, for the device; made at the first start.
    std::unique_ptr<ContinuousReading> m_continuous;

    bool m_shown = false;
    // "终止" was pressed and the stop has not finished (it waits for the instrument): the
    // running mark is still set, the button already offers a new start.
    std::function<QStringList()> m_portLister;
    HidBackend *m_hidBackend = nullptr;
    HidController *m_hid = nullptr;
    QRect m_availableArea;
    ConnectionBar *m_connectionBar = nullptr;
    OptionsLine *m_options = nullptr;
    GroupCommandBar *m_groupBar = nullptr;
    TracePanel *m_tracePanel = nullptr;
    QWidget *m_central = nullptr;
    ChannelPanel *m_channelPanel = nullptr;
    UsbChoiceBox *m_usbChoice = nullptr;
    QTimer *m_stepTimer = nullptr;
    QDockWidget *m_trendDock = nullptr;

    // Waiting for the next refresh: the latest state per channel, trace lines in order.
    QTimer *m_refresh;
    std::unique_ptr<TraceStore> m_trace; // every line since the last "清屏"
    QStringList m_pendingTrace; // not yet in the store
    QStringList m_unshownTrace; // in the store, not yet in the panel
    std::array<QString, 17> m_pendingReading;
    std::array<qint64, 17> m_pendingRecordNo{};
    std::array<std::array<std::uint8_t, 17>, 17> m_pendingSwitches{};
    std::array<std::uint8_t, 17> m_dirty{}; // bit 1 reading, 2 record number, 4 switches

    // What the trend panel draws; kept while the panel is closed, so opening it shows the past.
    std::unique_ptr<TrendHistory> m_trendHistory;
    TrendPanel *m_trendPanel = nullptr;
    std::array<std::pair<int, int>, 17> m_trendRange{}; // module type and range code of each label
    void addTrendReading(int channel);

    // Menus and status bar (MainWindowDesk.cpp).
    void buildMenus();
    void buildStatusBar();
    void fitBarHeights();
    void watchLink(); // once the device exists
    void linkStateChanged();
    void runStateChanged(bool running);
    void setLastEvent(const QString &text);
    void showKeyboardHelp();
    QLabel *m_linkStatus = nullptr;
    QLabel *m_runStatus = nullptr;
    QLabel *m_eventStatus = nullptr;
    QTimer *m_statusTimer = nullptr;
    quint64 m_readingsSeen = 0;      // every reading shown, for the rate
    quint64 m_readingsAtTick = 0;
    qint64 m_readingsPerSecond = 0;
    quint64 m_droppedTold = 0;
    int m_linkStateTold = 0;
    bool m_runStartToTell = false;   // a start whose channels are not known yet         // Device::LinkState last seen (Closed)       // readings dropped, as the status bar last told them
    QElapsedTimer m_rateClock;

    // The trend dock (MainWindowTrend.cpp): placed below or beside the rows by the window's
    // shape until the operator moves it; torn off, it opens on the screen at a sensible size.
    void trendDockTornOff(bool floating);
    void placeFloatingTrendPanel();
    void checkTrendDockVisibility();
    void fitTrendDockToWindow();
    bool m_placingTrendDock = false;
    bool m_trendDockMovedByHand = false;
    Qt::DockWidgetArea m_trendDockPlacedArea = Qt::BottomDockWidgetArea; // where the window put it
    bool m_trendDockClosing = false; // closed by its own button: the hide that follows is a close
};

// What the operator is told when the serial port cannot be opened: the port and the reason.
QString serialOpenFailureMessage(const QString &port, const QString &reason);
// What the operator is told when "联机" over USB finds no instrument (the window looks again
// a second later).
QString noUsbInstrumentMessage();

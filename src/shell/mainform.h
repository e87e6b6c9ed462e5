#pragma once
// The main window: transport choice and the connect action, the 16 channel rows, the
// communication trace and the window-level buttons. It owns the one device object and
// shows what the device reports (DeviceView). Readings and trace lines are gathered and
// shown on a timer, so a fast stream of readings never turns into one widget update each.

#include "device/ChannelOps.h"
#include "device/DeviceView.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class ChannelPanel;
struct ChannelRow;
class HidBackend;
class HidController;
class PortComboBox;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TQM720;
class TraceStore;

class Tfmmain : public QWidget, public DeviceView {
    Q_OBJECT
public:
    static constexpr int WideWidth = 984;   // with the trace panel
    static constexpr int NarrowWidth = 790; // without it
    static constexpr int FormHeight = 691;
    // Rows and trace are shown from the latest state at most this often.
    static constexpr int ViewRefreshMs = 40;
    // The trace panel shows the newest lines only; every line stays exportable (TraceStore).
    static constexpr int TraceTailLines = 2000;

    explicit Tfmmain(QWidget *parent = nullptr);
    ~Tfmmain() override;

    // The device object; created when the window is first shown.
    TQM720 *Device = nullptr;

    // --- controls (named as in the window's form) ---------------------------------------
    QRadioButton *RzRadioButton1, *RzRadioButton2, *RzRadioButton3;
    PortComboBox *ccom; // editable: port names, or a typed device path
    QLineEdit *RzEdit133;
    QToolButton *RzToolButton5;
    ChannelPanel *GroupBox1;
    QPushButton *RzBitBtn21, *RzBitBtn3333, *RzBitBtn155, *RzBitBtn2222;
    QFrame *RzPanel1;
    QCheckBox *czl;
    QTabWidget *RzPageControl1;
    QPushButton *RzBitBtn133, *RzBitBtn144;
    QPlainTextEdit *RzMemo1;
    QTimer *Timer2;
    QCheckBox *RzCheckBox2, *RzCheckBox3, *RzCheckBox4, *rtc, *clianxu, *Cjlwd;
    QPushButton *RzBitBtn17, *RzBitBtn18, *RzBitBtn20;
    QFrame *pjlwd;
    QDoubleSpinBox *RzNumericEdit2;
    // USB device choice when several instruments are attached.
    QGroupBox *GroupBox2;
    QListWidget *ListBox1;
    QPushButton *Button1;

    ChannelRow &Row(int n);

    // --- lifecycle and connection -------------------------------------------------------
    void FormShow(); // the start-up steps; runs once, at the first show
    void RzRadioButton1Click();
    void RzRadioButton2Click();
    void RzRadioButton3Click();
    void RzToolButton5Click(); // "联机"
    void RzBitBtn3333Click();  // "关闭"
    void RzBitBtn155Click();   // "关于"

    // The HID devices to look among for instruments (the system's through hidapi, or a
    // simulated bus). Set before the window is shown; not owned, it must outlive the window.
    // Without one, "联机" over USB finds no instrument.
    void SetHidBackend(HidBackend *backend) { hidBackend_ = backend; }
    // The USB side: which instruments are attached and which one is in use. Created when the
    // window is first shown; nullptr without a HID backend.
    HidController *Hid() const { return hid_; }
    void Button1Click(); // "确定" in the USB device choice
    // The outcome alone, for USB code that ran the handshake itself: captions, panel, rows.
    void ShowUsbConnectOutcome();
    // The chosen USB instrument was pulled out.
    void UsbInstrumentRemoved();
    // Where ccom's port names come from, at start-up and each time its list is opened (the
    // system's serial ports unless set; tests and the demo set their own before the window
    // is shown).
    void SetSerialPortLister(std::function<QStringList()> lister) { portLister_ = std::move(lister); }

    // --- channel panel (rules that send nothing) ---------------------------------------
    void RebuildChannelPanel();
    void ShowChosenRange(int n);
    void UpdateRangeButtons();
    void RzComboBoxChange(int n); // ShowChosenRange, then SwitchRange when switching by hand

    // --- channel commands, one operation per family (ChannelCommands.cpp) ----------------
    void OutputChannel(int n);    // "输出" / "读取", Enter in RzEdit + n
    void SwitchRange(int n);      // "切档"
    void SetSamplingRate(int n);  // ccy + n changed
    void ReadCompensation(int n); // "补偿温度"
    void ChooseLogFolder(int n);  // clear + n
    void OpenLogFolder(int n);    // RzBitBtn + (54 + n)
    void RzBitBtn17Click();       // "选中输出"
    void RzBitBtn20Click();       // "选中切档"
    void RzBitBtn18Click();       // "选中连续读取" / "终止"
    void StartContinuousReading(); // (ContinuousReading.cpp)
    void StopContinuousReading();
    void RzCheckBox2Click();      // "输出全选"
    void RzCheckBox3Click();      // "测量全选"
    // --- other windows (WindowCommands.cpp) ---------------------------------------------
    void RzBitBtn21Click();   // "多通道步级": the step sequencer
    void RzBitBtn2222Click(); // "写入设备网络信息": the network settings dialog
    void CjlwdClick();        // shows the records-per-file box with "记录分文档存储"

    // --- communication trace -------------------------------------------------------------
    void ApplyTraceVisibility(); // czl: width 984 with the trace, 790 without
    void RzBitBtn133Click();     // "清屏"
    void RzBitBtn144Click();     // "导出": asks for the file, then ExportTrace
    // Writes every trace line since the last "清屏" to `path`; tells the operator what failed
    // or is missing. True when the file was written.
    bool ExportTrace(const QString &path);
    // Every trace line (kept and waiting), in order.
    QStringList TraceLines();
    // How many of the newest lines the trace panel shows, and where the trace keeps its
    // lines (the system's temporary folder unless set). Set before lines come.
    void SetTraceTail(int lines);
    void SetTraceFolder(const QString &folder);
    // Shows at once what is waiting for the next refresh (trace lines, readings).
    void FlushView();

    // --- DeviceView ----------------------------------------------------------------------
    bool TraceOn() const override;
    bool ThermoCompensation() const override;
    bool ContinuousRunning() const override;
    bool SplitLogs() const override;
    qint64 RecordsPerFile() const override;
    QString HostText() const override;
    void AddTraceLine(const QString &line) override;
    void ShowReading(int channel, const QString &text) override;
    void ShowRecordNo(int channel, qint64 recordNo) override;
    void ShowSwitches(int channel, const std::array<std::uint8_t, 17> &switches) override;
    void PeerClosed() override;
    void LogFailed(int channel, const QString &reason) override; // (ContinuousReading.cpp)
    void ReadingsDropped(int channel, quint64 total) override;   // (DroppedReadings.cpp)

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void ScheduleRefresh();
    void ShowPendingTrace();
    QString ChosenSerialPort() const;
    void StartUsb();
    void UsbConnect();       // the USB branch of "联机"
    void ConnectChosenUsb(); // Button1Click without its guard
    void SetContinuousState(bool running); // caption, locked boxes and the running mark

    // The channels the running continuous reading started, each with its range: the stop
    // ends every one of them.
    QList<ops::StartedChannel> continuousStarted_;

    bool shown_ = false;
    bool connecting_ = false;
    std::function<QStringList()> portLister_;
    HidBackend *hidBackend_ = nullptr;
    HidController *hid_ = nullptr;

    // Waiting for the next refresh: the latest state per channel, trace lines in order.
    QTimer *refresh_;
    std::unique_ptr<TraceStore> trace_; // every line since the last "清屏"
    QStringList pendingTrace_;
    bool traceFollows_ = true; // the panel keeps its newest line in view
    std::array<QString, 17> pendingReading_;
    std::array<qint64, 17> pendingRecordNo_{};
    std::array<std::array<std::uint8_t, 17>, 17> pendingSwitches_{};
    std::array<std::uint8_t, 17> dirty_{}; // bit 1 reading, 2 record number, 4 switches
};

// What the operator is told when the serial port cannot be opened: the port and the reason.
QString SerialOpenFailureMessage(const QString &port, const QString &reason);

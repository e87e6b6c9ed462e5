#pragma once
// The main window: transport choice and the connect action, the 16 channel rows, the
// communication trace and the window-level buttons. It owns the one device object and
// shows what the device reports (DeviceView). Readings and trace lines are gathered and
// shown on a timer, so a fast stream of readings never turns into one widget update each.

#include "device/DeviceView.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class ChannelPanel;
struct ChannelRow;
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

class Tfmmain : public QWidget, public DeviceView {
    Q_OBJECT
public:
    static constexpr int WideWidth = 984;   // with the trace panel
    static constexpr int NarrowWidth = 790; // without it
    static constexpr int FormHeight = 691;
    // Rows and trace are shown from the latest state at most this often.
    static constexpr int ViewRefreshMs = 40;

    explicit Tfmmain(QWidget *parent = nullptr);
    ~Tfmmain() override;

    // The device object; created when the window is first shown.
    TQM720 *Device = nullptr;

    // --- controls (named as in the window's form) ---------------------------------------
    QRadioButton *RzRadioButton1, *RzRadioButton2, *RzRadioButton3;
    QComboBox *ccom;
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
    // USB device choice when several instruments are attached (filled by the USB link code).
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

    // Seams for the USB link code. The USB branch of "联机" runs this action (it chooses the
    // HID device, sets the device's USB link and then calls ConnectOverUsb).
    void SetUsbConnectAction(std::function<void()> action) { usbConnectAction_ = std::move(action); }
    // Handshake over the chosen USB device and its outcome ("724：" + number or "724：失败").
    void ConnectOverUsb();
    // The outcome alone, for USB code that ran the handshake itself: captions, panel, rows.
    void ShowUsbConnectOutcome();
    // The chosen USB instrument was pulled out.
    void UsbInstrumentRemoved();
    // Where ccom's port names come from at start-up (the system's serial ports unless set;
    // tests set their own before the window is shown).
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
    void RzCheckBox2Click();      // "输出全选"
    void RzCheckBox3Click();      // "测量全选"
    // --- other windows (WindowCommands.cpp) ---------------------------------------------
    void RzBitBtn21Click();   // "多通道步级": the step sequencer
    void RzBitBtn2222Click(); // "写入设备网络信息": the network settings dialog
    void CjlwdClick();        // shows the records-per-file box with "记录分文档存储"

    // --- communication trace -------------------------------------------------------------
    void ApplyTraceVisibility(); // czl: width 984 with the trace, 790 without
    void RzBitBtn133Click();     // "清屏"
    void RzBitBtn144Click();     // "导出"
    // Every trace line (shown and waiting), in order.
    QStringList TraceLines();
    // Shows at once what is waiting for the next refresh (trace lines, readings).
    void FlushView();

    // --- DeviceView ----------------------------------------------------------------------
    bool TraceOn() const override;
    bool ThermoCompensation() const override;
    bool ContinuousRunning() const override;
    bool SplitLogs() const override;
    int RecordsPerFile() const override;
    QString HostText() const override;
    void AddTraceLine(const QString &line) override;
    void ShowReading(int channel, const QString &text) override;
    void ShowRecordNo(int channel, int recordNo) override;
    void ShowSwitches(int channel, const std::array<std::uint8_t, 17> &switches) override;
    void PeerClosed() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void ScheduleRefresh();
    QString ChosenSerialPort() const;

    bool shown_ = false;
    bool connecting_ = false;
    std::function<void()> usbConnectAction_;
    std::function<QStringList()> portLister_;

    // Waiting for the next refresh: the latest state per channel, trace lines in order.
    QTimer *refresh_;
    QStringList traceLines_; // every line since the last "清屏", as added
    QStringList pendingTrace_;
    std::array<QString, 17> pendingReading_;
    std::array<int, 17> pendingRecordNo_{};
    std::array<std::array<std::uint8_t, 17>, 17> pendingSwitches_{};
    std::array<std::uint8_t, 17> dirty_{}; // bit 1 reading, 2 record number, 4 switches
};

#pragma once
// The parts the main window is made of, each owning its controls and laying them out: the
// connection bar, the options line, the group-command bar, the trace panel, the scrolling
// area of the channel rows and the USB device choice. They only build and arrange; what a
// control starts is connected by the window. At the default font every control keeps the size
// the form gave it; a larger font or a longer text makes it (and the window's minimum) grow.

#include <QGroupBox>
#include <QScrollArea>
#include <QWidget>

class PortComboBox;
class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class TraceView;

// Transport choice, serial port, host and "联机"; "关于" / "关闭" at its right end.
class ConnectionBar : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionBar(QWidget *parent = nullptr);

    QRadioButton *usbRadio() const { return m_usb; }
    QRadioButton *tcpRadio() const { return m_tcp; }
    QRadioButton *serialRadio() const { return m_serial; }
    PortComboBox *portBox() const { return m_port; }
    QLineEdit *hostEdit() const { return m_host; }
    QToolButton *connectButton() const { return m_connect; }
    QFrame *windowButtons() const { return m_windowButtons; }
    QPushButton *aboutButton() const { return m_about; }
    QPushButton *closeButton() const { return m_close; }
    // The space right of "关于" / "关闭": the form keeps 10 px in its wide layout, 8 otherwise.
    void setRightMargin(int px);

private:
    QRadioButton *m_usb, *m_tcp, *m_serial;
    PortComboBox *m_port;
    QLineEdit *m_host;
    QToolButton *m_connect;
    QFrame *m_windowButtons;
    QPushButton *m_about, *m_close;
    QHBoxLayout *m_layout;
};

// The trace switch, manual switching, compensation, split logs and the records per file; the
// mark of continuous reading covers the trace switch while it runs.
class OptionsLine : public QWidget {
    Q_OBJECT
public:
    explicit OptionsLine(QWidget *parent = nullptr);

    QCheckBox *traceBox() const { return m_trace; }
    QCheckBox *manualRangeBox() const { return m_manual; }
    QCheckBox *thermoCompensationBox() const { return m_thermo; }
    QCheckBox *splitLogsBox() const { return m_split; }
    QCheckBox *continuousRunningMark() const { return m_running; }
    QFrame *recordsPerFilePanel() const { return m_recordsPanel; }
    QDoubleSpinBox *recordsPerFileEdit() const { return m_records; }

private:
    QCheckBox *m_trace, *m_manual, *m_thermo, *m_split, *m_running;
    QFrame *m_recordsPanel;
    QDoubleSpinBox *m_records;
};

// The commands on the ticked rows and the buttons that open other windows and panels.
class GroupCommandBar : public QWidget {
    Q_OBJECT
public:
    explicit GroupCommandBar(QWidget *parent = nullptr);

    QCheckBox *selectAllOutputsBox() const { return m_allOutputs; }
    QCheckBox *selectAllMeasuringBox() const { return m_allMeasuring; }
    QPushButton *outputTickedButton() const { return m_output; }
    QPushButton *switchTickedButton() const { return m_switch; }
    QPushButton *continuousButton() const { return m_continuous; }
    QPushButton *trendButton() const { return m_trend; }
    QPushButton *stepsButton() const { return m_steps; }
    QPushButton *networkButton() const { return m_network; }

private:
    QCheckBox *m_allOutputs, *m_allMeasuring;
    QPushButton *m_output, *m_switch, *m_continuous, *m_trend, *m_steps, *m_network;
};

// The communication trace: "清屏", "导出", the rate note and the view of the newest lines.
class TracePanel : public QWidget {
    Q_OBJECT
public:
    explicit TracePanel(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    QPushButton *clearButton() const { return m_clear; }
    QPushButton *exportButton() const { return m_export; }
    TraceView *view() const { return m_view; }
    QLabel *rateLabel() const { return m_rate; }

private:
    QTabWidget *m_tabs;
    QPushButton *m_clear, *m_export;
    TraceView *m_view;
    QLabel *m_rate;
};

// The channel rows at their natural size; when the window has less height than they need
// (a small screen with the trend panel open) they scroll instead of being squeezed.
class RowsArea : public QScrollArea {
    Q_OBJECT
public:
    explicit RowsArea(QWidget *rows, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // With less height than the rows need, the area widens by the scroll bar.
    void resizeEvent(QResizeEvent *event) override;
    // The rows' natural size may change (font, texts): the limits follow.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateLimits(bool laidOut = true);
};

// The USB device choice when several instruments are attached; floats over the rows.
class UsbChoiceBox : public QGroupBox {
    Q_OBJECT
public:
    explicit UsbChoiceBox(QWidget *parent = nullptr);

    QListWidget *deviceList() const { return m_list; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    QListWidget *m_list;
    QPushButton *m_confirm;
};

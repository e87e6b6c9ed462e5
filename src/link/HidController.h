#pragma once
// The USB HID side of the main window without its widgets: which HID devices are present,
// which are instruments, which one is in use, the reading of their input reports into the
// device object, and the USB branch of the connect action. The controller shows nothing and
// waits for nothing: it returns or signals outcomes, and the window shows the boxes, the busy
// popup and the wait between "no instrument" and the next scan. The window fills the chooser
// from chooserLines().
//
//   HidController hid(&backend);
//   hid.setDevice(device);              // reports go to device->onHidData; its USB link follows hidDevice()
//   connect(&hid, &HidController::traceLine, ...addTraceLine);
//   hid.start();                        // first scan shortly after
//   // "联机" with USB: plan = hid.planConnect(); then by plan.kind:
//   //   None    - the window tells the operator, waits a second, then hid.rescan()
//   //   One     - usbDeviceList = plan.lines, select 0, confirmUsbChoice
//   //   Several - usbChoiceBox shown, usbDeviceList = plan.lines
//   // confirmUsbChoice: no hid.isChoice(row): the window says so; otherwise, behind the busy
//   // popup, result = hid.connectChosen(usbDeviceList row, port, hide usbChoiceBox);

#include "link/HidBackend.h"
#include "link/QmHidDevice.h"
#include "link/UsbLink.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include "device/PendingResult.h"

#include <functional>
#include <memory>
#include <vector>

class Device;

class HidController : public QObject {
    Q_OBJECT
public:
    explicit HidController(HidBackend *backend, QObject *parent = nullptr);
    ~HidController() override;

    // The device object: input reports go to its onHidData, its USB link writes to hidDevice().
    void setDevice(Device *device);
    // Schedules the first scan, as the controller's start-up notification.
    void start();

    // --- state ------------------------------------------------------------------------
    // Every device the latest enumeration checked out, in enumeration order (owning).
    const std::vector<std::unique_ptr<QmHidDevice>> &hidSeen() const { return m_hidSeen; }
    // The accepted instruments among them, in enumeration order.
    const QList<QmHidDevice *> &hidDevices() const { return m_hidDevices; }
    // The device in use: reports written by the device object go here. nullptr when none.
    QmHidDevice *hidDevice() const { return m_hidDevice; }
    InstrumentLink *link() { return &m_usbLink; }
    // "VID:72A0  PID:1234" per accepted device, in list order.
    QStringList chooserLines() const;

    // --- connect action, USB branch ---------------------------------------------------
    enum class ConnectKind { None, One, Several };
    struct ConnectPlan {
        ConnectKind kind = ConnectKind::None;
        QStringList lines; // chooser lines (One: the single line, selected and confirmed at once)
    };
    // Decides the USB branch by the number of accepted devices. One: writes the "连接USB的："
    // trace line. None: nothing changes and nothing is connected (the window tells the operator
    // and calls rescan after its wait).
    ConnectPlan planConnect();
    // Empties the accepted list and enumerates again (after "no instrument").
    void rescan();

    // True when `row` of the chooser names an accepted device now (the list may have been
    // emptied by a removal since the chooser was filled).
    bool isChoice(int row) const { return row >= 0 && row < m_hidDevices.size(); }

    enum class ConnectResult {
        NoSelection, // no valid row: nothing changed
        Failed,      // there is no device object
        Started,     // the handshake runs: its result finishes when it ended
    };
    // "确定": with a valid row makes the row's device hidDevice() and reads it, calls
    // `hideChooser`, starts the handshake (connectInstrument with `serialPort`), whose pending
    // result goes to `handshake` when given. When it ended without a machine number the window
    // shows "724：失败" and disables the channel rows (Device::isConnected is false; the reason is
    // Device::handshakeFailure); connected, "724：" + the machine number, rows enabled, step
    // button shown.
    ConnectResult connectChosen(int row, const QString &serialPort, const std::function<void()> &hideChooser = {},
                                std::shared_ptr<PendingResult> *handshake = nullptr);
    // Part of the above alone: the row's device becomes hidDevice() and is read from.
    bool confirmChoice(int row);

    // --- notifications, public so the window and tests can raise them ---------------
    // device change: removal handling for devices gone, release of all, enumeration.
    void hidDeviceChange();

    // Retries when an instrument's node could not be opened yet, and how often.
    static constexpr int RetryMs = 1000;
    static constexpr int MaxRetries = 10;

signals:
    // A line for the communication trace, written whatever the trace check box says.
    void traceLine(const QString &line);
    // An instrument was pulled out: the machine number is cleared already
    // (Device::forgetMachineNumber); the window
    // shows "724：失败" and hides the step button. When it was the one in use, link()'s
    // peerClosed follows (the device object then ends the link).
    void instrumentRemoved();
    // The lists were emptied and refilled by an enumeration.
    void devicesChanged();
    // An instrument is present but could not be opened (its node not yet set up, or no
    // access: see the udev rules). It is tried again at later scans.
    void deviceNotOpened(const QString &reason);

private:
    void release();
    void enumerate(const QList<HidDeviceInfo> &present);
    bool hidEnumerate(const HidDeviceInfo &info, int index);
    void hidRemoval(const QmHidDevice &device);
    void startReading(QmHidDevice *device);
    void onHidData(const QByteArray &report);

    HidBackend *m_backend;
    QPointer<Device> m_device;
    UsbLink m_usbLink;
    std::vector<std::unique_ptr<QmHidDevice>> m_hidSeen;
    QList<QmHidDevice *> m_hidDevices;
    QmHidDevice *m_hidDevice = nullptr;
    // Devices whose data handler was set: they keep it across release and re-enumeration.
    QSet<QString> m_reading;
    QTimer m_retry;
    int m_retries = 0;
    bool m_skipped = false;
};

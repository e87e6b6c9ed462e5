#pragma once
// HID devices that live in this process: simulated instruments (see SimUsbInstrument.h) and
// stand-ins for unrelated devices. Devices are plugged in and pulled out at run time, which
// raises the same change notification a real bus does; tests and the demo use it.

#include "link/HidBackend.h"

#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class SimHidBackend : public HidBackend {
    Q_OBJECT
public:
    // Receives each output report written to the device (report number first), on the UI thread.
    using OutputFn = std::function<void(const QByteArray &report)>;
    // Queues one input report (its data, without a report number) for every open handle of
    // the device. Callable from any thread, also after the device was pulled out.
    using InputFn = std::function<void(const QByteArray &report)>;

    struct Attached {
        QString path;
        InputFn input;
    };

    explicit SimHidBackend(QObject *parent = nullptr);
    ~SimHidBackend() override;

    // Plugs a device in ("sim:1", "sim:2", ... in plugging order).
    Attached attach(HidDeviceInfo info, OutputFn onOutput = {});
    // An unrelated device: vendor 0x046D, "USB Optical Mouse".
    Attached attachMouse();
    // Pulls a device out: its handles fail from then on.
    void remove(const QString &path);
    int deviceCount() const { return int(m_devices.size()); }
    // A device whose node is not yet set up refuses to open, as a hidraw node does before
    // udev has given it its permissions. Raises no change notification.
    void setOpenable(const QString &path, bool openable);

    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidHandle> open(const HidDeviceInfo &info, QString *error) override;

    // Input reports kept per open handle before further ones are dropped (a device's report
    // buffer, as the HID services keep one).
    static constexpr int QueueLimit = 256;

private:
    struct SimDevice;
    class Handle;
    void notifyChange();

    std::map<int, std::shared_ptr<SimDevice>> m_devices; // by plugging number: enumeration order
    int m_nextId = 1;
    QTimer m_changeTimer;
};

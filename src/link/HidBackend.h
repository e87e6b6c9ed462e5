#pragma once
// The HID services the USB link needs, behind one small interface: enumerate the devices
// present, open one, write output reports, read input reports, and a notification when the
// set of devices changes. hidapi (hidraw) serves real devices; a simulated backend serves
// in-process instruments for tests and the demo.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

struct HidDeviceInfo {
    QString path;    // the backend's address of the device (hidraw node, "sim:N")
    QString product; // product string as the device reports it
    quint16 vendorId = 0;
    quint16 productId = 0;
    // Bytes written per output report, report number included (a 64-byte report of an
    // unnumbered device is 65 bytes long on the wire of the HID services).
    int outputReportLength = 65;
};

// One opened device. write() runs on the UI thread, read() on the device's read thread; the
// two may run at the same time.
class HidHandle {
public:
    virtual ~HidHandle() = default;
    // Writes one output report, report number first. False when the device refused it.
    virtual bool write(const QByteArray &report) = 0;
    // Waits at most timeoutMs for one input report. Returns the number of bytes placed in
    // `report` (the report's data without its report number), 0 when nothing arrived in
    // time, -1 on a read error.
    virtual int read(QByteArray *report, int timeoutMs) = 0;
};

class HidBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HidBackend() override = default;

    // The devices present now, in the backend's order.
    virtual QList<HidDeviceInfo> enumerate() = 0;
    // Opens a device for reading and writing; nullptr with a reason when it cannot be opened
    // (gone, or its node not yet accessible).
    virtual std::unique_ptr<HidHandle> open(const HidDeviceInfo &info, QString *error) = 0;

signals:
    // The set of devices present may have changed. Raised on the backend's thread (the UI
    // thread), coalesced: one notification for a burst of changes.
    void devicesChanged();
};

// The instrument rule: the product string contains "724", or the vendor id written as four
// upper-case hexadecimal digits begins with "72".
bool isQm724Device(const QString &product, quint16 vendorId);
// "72A0" for 0x72A0, "0072" for 0x72.
QString hexId(quint16 id);
// "VID:72A0  PID:1234": a line of the device chooser.
QString chooserLine(quint16 vendorId, quint16 productId);
// Bytes of the largest output report a report descriptor declares, report number included
// (one byte even for an unnumbered report, as the HID services expect it); 0 when the
// descriptor declares no output report or cannot be read.
int outputReportLength(const QByteArray &descriptor);

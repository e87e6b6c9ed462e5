/*
 * Implements HidBackend over hidapi. Enumeration turns each hid_device_info into a HidDeviceInfo
 * and takes its output report length from the node's sysfs report descriptor. Open wraps a
 * hid_device in a handle that closes it when destroyed. A mutex-guarded count of live backends
 * makes only the first one call hid_init and the last one call hid_exit. Hot-plug changes reach
 * devicesChanged through a HidHotplug whose snapshot is this backend's own enumeration.
 */
#include "link/HidapiBackend.h"

#include "link/HidHotplug.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <hidapi/hidapi.h>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
// Guards initCount, so that the increment in the constructor and the decrement in the destructor
// are never interleaved.
QMutex initMutex;
int initCount = 0;

QString fromWide(const wchar_t *text) {
    return text ? QString::fromWCharArray(text) : QString();
}

// Linux keeps each hidraw node's report descriptor in sysfs.
QByteArray reportDescriptor(const QString &path) {
#ifdef Q_OS_LINUX
    // The node's file name, such as hidraw3 from /dev/hidraw3, picks its sysfs directory; a file
    // that cannot be opened gives an empty array.
    QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(QFileInfo(path).fileName()));
    if (f.open(QIODevice::ReadOnly)) return f.readAll();
#else
    (void)path;
#endif
    return {};
}

class HidapiHandle : public HidHandle {
public:
    explicit HidapiHandle(hid_device *dev) : m_dev(dev) {}
    ~HidapiHandle() override { hid_close(m_dev); }
    bool write(const QByteArray &report) override {
        return hid_write(m_dev, reinterpret_cast<const unsigned char *>(report.constData()),
                         size_t(report.size())) >= 0;
    }
    int read(QByteArray *report, int timeoutMs) override {
        // Reads into a 4096-byte buffer, then shrinks it to the bytes read; a timeout (0) or an
        // error (-1) leaves it empty.
        report->resize(4096);
        const int n = hid_read_timeout(m_dev, reinterpret_cast<unsigned char *>(report->data()),
                                       size_t(report->size()), timeoutMs);
        report->resize(std::max(n, 0));
        return n;
    }

private:
    hid_device *m_dev;
};
} // namespace

HidapiBackend::HidapiBackend(QObject *parent) : HidBackend(parent) {
    {
        QMutexLocker lock(&initMutex);
        if (initCount++ == 0) hid_init();
    }
    m_hotplug = new HidHotplug(
        [this] {
            QStringList paths;
            for (const auto &d : enumerate())
                paths << d.path;
            return paths;
        },
        this);
    connect(m_hotplug, &HidHotplug::changed, this, &HidBackend::devicesChanged);
}

HidapiBackend::~HidapiBackend() {
    QMutexLocker lock(&initMutex);
    if (--initCount == 0) hid_exit();
}

bool HidapiBackend::usesUdev() const {
    return m_hotplug->usesUdev();
}

QList<HidDeviceInfo> HidapiBackend::enumerate() {
    QList<HidDeviceInfo> list;
    hid_device_info *all = hid_enumerate(0, 0);
    for (hid_device_info *d = all; d; d = d->next) {
        HidDeviceInfo info;
        info.path = QString::fromLocal8Bit(d->path);
        info.product = fromWide(d->product_string);
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        const int len = outputReportLength(reportDescriptor(info.path));
        // A descriptor that is absent or declares no output report gives 0, which falls back to 65
        // bytes.
        info.outputReportLength = len > 0 ? len : DefaultOutputReportLength;
        list << info;
    }
    hid_free_enumeration(all);
    return list;
}

std::unique_ptr<HidHandle> HidapiBackend::open(const HidDeviceInfo &info, QString *error) {
    const QByteArray path = info.path.toLocal8Bit();
#ifdef Q_OS_UNIX
    // A node that udev has not finished setting up is not yet ours to open; it is skipped
    // now and taken at a later scan.
    if (::access(path.constData(), R_OK | W_OK) != 0) {
        if (error)
            *error = tr("%1 is not accessible (yet); see the udev rules in the README.").arg(info.path);
        return nullptr;
    }
#endif
    hid_device *dev = hid_open_path(path.constData());
    if (!dev) {
        // hid_error(nullptr) returns hidapi's last error not tied to a device, since no device
        // handle exists yet.
        if (error) *error = tr("Cannot open %1: %2").arg(info.path, fromWide(hid_error(nullptr)));
        return nullptr;
    }
    return std::make_unique<HidapiHandle>(dev);
}

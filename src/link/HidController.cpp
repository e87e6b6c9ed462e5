#include "link/HidController.h"

#include "base/Helpers.h"
#include "device/Device.h"

namespace {
bool sameDevice(const HidDeviceInfo &a, const HidDeviceInfo &b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId;
}
} // namespace

HidController::HidController(HidBackend *backend, QObject *parent)
    : QObject(parent), m_backend(backend), m_usbLink([this] { return m_hidDevice; }) {
    connect(m_backend, &HidBackend::devicesChanged, this, &HidController::hidDeviceChange);
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &HidController::hidDeviceChange);
}

HidController::~HidController() {
    if (m_device && m_device->usbLink() == &m_usbLink) m_device->setUsbLink(nullptr);
    release();
}

void HidController::setDevice(Device *device) {
    if (m_device && m_device->usbLink() == &m_usbLink) m_device->setUsbLink(nullptr);
    m_device = device;
    if (m_device) m_device->setUsbLink(&m_usbLink);
}

void HidController::start() {
    QTimer::singleShot(0, this, &HidController::hidDeviceChange);
}

QStringList HidController::chooserLines() const {
    QStringList lines;
    for (const QmHidDevice *d : m_hidDevices)
        lines << chooserLine(d->vendorId(), d->productId());
    return lines;
}

// One enumeration per change: the devices that went away get their removal handling, then
// everything checked out is released and what is present is enumerated again.
void HidController::hidDeviceChange() {
    m_retry.stop();
    const QList<HidDeviceInfo> present = m_backend->enumerate();
    for (const auto &seen : m_hidSeen) {
        const bool stillThere = std::any_of(present.begin(), present.end(), [&](const HidDeviceInfo &p) {
            return sameDevice(p, seen->info());
        });
        if (!stillThere) hidRemoval(*seen);
    }
    release();
    enumerate(present);
}

void HidController::release() {
    m_hidDevice = nullptr;
    m_hidDevices.clear();
    m_hidSeen.clear(); // stops the read threads, closes the handles
}

void HidController::enumerate(const QList<HidDeviceInfo> &present) {
    m_skipped = false;
    for (int i = 0; i < present.size(); ++i)
        if (!hidEnumerate(present[i], i)) break;
    // An instrument whose node could not be opened yet (udev still setting it up) is taken
    // at a later scan; a few slow retries, never a tight loop.
    if (m_skipped && m_retries < MaxRetries) {
        ++m_retries;
        m_retry.start();
    } else if (!m_skipped) {
        m_retries = 0;
    }
    emit devicesChanged();
}

bool HidController::hidEnumerate(const HidDeviceInfo &info, int) {
    emit traceLine(QStringLiteral("USB检测信息：") + info.product + QStringLiteral(" VID:") +
                   hexId(info.vendorId));
    // Check-out: instruments are opened for reading and writing; other devices are only
    // listed, never opened, so that nothing disturbs them.
    const bool accepted = isQm724Device(info.product, info.vendorId);
    std::unique_ptr<HidHandle> handle;
    if (accepted) {
        QString why;
        handle = m_backend->open(info, &why);
        if (!handle) {
            m_skipped = true; // cannot be checked out: nothing is added for it
            emit deviceNotOpened(why);
            return true;
        }
    }
    auto device = std::make_unique<QmHidDevice>(info, std::move(handle), this);
    QmHidDevice *d = device.get();
    m_hidSeen.push_back(std::move(device));
    if (accepted) {
        m_hidDevices << d;
        if (m_hidDevices.size() == 1) {
            m_hidDevice = d;
            startReading(d);
        } else if (m_reading.contains(info.path)) {
            startReading(d); // a device still plugged in keeps its data handler
        }
    }
    return true;
}

// An accepted instrument that goes away leaves no machine number and no accepted list.
// Any instrument counts, not only those whose product string names it: one accepted for
// its vendor id must not leave the link shown as connected. The one in use also ends the
// link (the link's peerClosed), as every transport ends it.
void HidController::hidRemoval(const QmHidDevice &device) {
    m_reading.remove(device.info().path);
    if (!isQm724Device(device.productName(), device.vendorId())) return;
    const bool inUse = &device == m_hidDevice;
    if (m_device) m_device->forgetMachineNumber();
    m_hidDevices.clear();
    emit instrumentRemoved();
    if (inUse) m_usbLink.reportLost();
}

void HidController::startReading(QmHidDevice *device) {
    m_reading.insert(device->info().path);
    if (device->hasDataHandler()) return; // already reading: a restart could drop a report
    device->setDataHandler([this](const QByteArray &report) { onHidData(report); });
}

void HidController::onHidData(const QByteArray &report) {
    if (m_device) m_device->onHidData(report);
}

HidController::ConnectPlan HidController::planConnect() {
    ConnectPlan plan;
    plan.lines = chooserLines();
    if (m_hidDevices.size() >= 2) {
        plan.kind = ConnectKind::Several;
    } else if (m_hidDevices.size() == 1) {
        plan.kind = ConnectKind::One;
        emit traceLine(QStringLiteral("连接USB的：") + plan.lines.first() + QLatin1Char('\r'));
    } else {
        plan.kind = ConnectKind::None;
    }
    return plan;
}

void HidController::rescan() {
    m_hidDevices.clear();
    hidDeviceChange();
}

bool HidController::confirmChoice(int row) {
    if (!isChoice(row)) return false;
    m_hidDevice = m_hidDevices[row];
    startReading(m_hidDevice);
    return true;
}

HidController::ConnectResult HidController::connectChosen(int row, const QString &serialPort,
                                                          const std::function<void()> &hideChooser,
                                                          std::shared_ptr<PendingResult> *handshake) {
    // A row that no longer names a device (the list was emptied by a removal meanwhile)
    // counts as no choice.
    if (!confirmChoice(row)) return ConnectResult::NoSelection;
    if (hideChooser) hideChooser();
    if (!m_device) return ConnectResult::Failed;
    const std::shared_ptr<PendingResult> started = m_device->connectInstrument(serialPort);
    if (handshake) *handshake = started;
    return ConnectResult::Started;
}

/*
 * Keeps simulated HID devices in a map ordered by plugging number and hands out handles that each
 * read from their own report queue. Input goes from an Attached input function into
 * SimDevice::push, which copies each report into every live reader Queue, where Handle::read waits
 * for it. Output goes from Handle::write to the device's OutputFn. Unplugging marks the device and
 * its queues gone and wakes blocked reads. Where both locks are held, the device mutex is taken
 * before the queue mutex.
 */
#include "simusb/SimHidBackend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {
// One open handle's inbox. The device holds it weakly and the handle owns it, so closing a handle
// frees its queue and the next push erases the entry.
struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<QByteArray> reports;
    bool gone = false;
};
} // namespace

struct SimHidBackend::SimDevice {
    HidDeviceInfo info;
    OutputFn onOutput;
    std::mutex mutex;
    std::vector<std::weak_ptr<Queue>> readers;
    bool gone = false;
    bool openable = true;

    // Callable from any thread. Once a queue holds QueueLimit reports, a new report is dropped and
    // the older ones are kept. The reader is woken after the queue lock is released.
    void push(const QByteArray &report) {
        std::lock_guard lock(mutex);
        if (gone) return;
        for (auto it = readers.begin(); it != readers.end();) {
            auto q = it->lock();
            if (!q) {
                it = readers.erase(it);
                continue;
            }
            {
                std::lock_guard ql(q->mutex);
                if (int(q->reports.size()) < QueueLimit) q->reports.push_back(report);
            }
            q->ready.notify_one();
            ++it;
        }
    }
    // Because gone is set under the device lock, a later push does nothing. Every reader is woken,
    // so a blocked read returns -1 once its queue is empty.
    void unplug() {
        std::lock_guard lock(mutex);
        gone = true;
        for (auto &w : readers) {
            if (auto q = w.lock()) {
                {
                    std::lock_guard ql(q->mutex);
                    q->gone = true;
                }
                q->ready.notify_all();
            }
        }
        readers.clear();
    }
};

class SimHidBackend::Handle : public HidHandle {
public:
    Handle(std::shared_ptr<SimDevice> device, std::shared_ptr<Queue> queue)
        : m_device(std::move(device)), m_queue(std::move(queue)) {}
    // The callback is copied under the device lock but called outside it. An OutputFn that pushes
    // an input report back would otherwise relock the same non-recursive mutex. A device attached
    // without onOutput accepts writes and discards them.
    bool write(const QByteArray &report) override {
        OutputFn out;
        {
            std::lock_guard lock(m_device->mutex);
            if (m_device->gone) return false;
            out = m_device->onOutput;
        }
        if (out) out(report);
        return true;
    }
    // Returns the report's size, 0 when timeoutMs passes with nothing queued, or -1 once the
    // device is gone and its queue is drained. Reports queued before the unplug still come first.
    int read(QByteArray *report, int timeoutMs) override {
        std::unique_lock lock(m_queue->mutex);
        m_queue->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_queue->gone || !m_queue->reports.empty(); });
        if (!m_queue->reports.empty()) {
            *report = m_queue->reports.front();
            m_queue->reports.pop_front();
            return int(report->size());
        }
        return m_queue->gone ? -1 : 0;
    }

private:
    std::shared_ptr<SimDevice> m_device;
    std::shared_ptr<Queue> m_queue;
};

SimHidBackend::SimHidBackend(QObject *parent) : HidBackend(parent) {
    // Plugging several devices at once gives one notification, as the bus does.
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(0);
    connect(&m_changeTimer, &QTimer::timeout, this, &HidBackend::devicesChanged);
}

// Handles share their device and can outlive the backend, so each device is unplugged here to make
// their reads and writes fail.
SimHidBackend::~SimHidBackend() {
    for (auto &[id, d] : m_devices)
        d->unplug();
}

SimHidBackend::Attached SimHidBackend::attach(HidDeviceInfo info, OutputFn onOutput) {
    // The path is assigned here, whatever info.path held. Ids are never reused: a removed device
    // plugged in again gets a new number.
    const int id = m_nextId++;
    info.path = QStringLiteral("sim:%1").arg(id);
    auto device = std::make_shared<SimDevice>();
    device->info = info;
    device->onOutput = std::move(onOutput);
    m_devices[id] = device;
    notifyChange();
    // The input function holds the device only weakly. Once the device is removed and its last
    // handle is closed, input is ignored.
    std::weak_ptr<SimDevice> weak = device;
    return {info.path, [weak](const QByteArray &report) {
                if (auto d = weak.lock()) d->push(report);
            }};
}

SimHidBackend::Attached SimHidBackend::attachMouse() {
    HidDeviceInfo info;
    info.product = QStringLiteral("USB Optical Mouse");
    info.vendorId = 0x046D;
    info.productId = 0xC077;
    info.outputReportLength = 0;
    return attach(info);
}

void SimHidBackend::remove(const QString &path) {
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->second->info.path != path) continue;
        it->second->unplug();
        m_devices.erase(it);
        notifyChange();
        return;
    }
}

QList<HidDeviceInfo> SimHidBackend::enumerate() {
    QList<HidDeviceInfo> list;
    for (const auto &[id, d] : m_devices)
        list << d->info;
    return list;
}

std::unique_ptr<HidHandle> SimHidBackend::open(const HidDeviceInfo &info, QString *error) {
    for (const auto &[id, d] : m_devices) {
        if (d->info.path != info.path) continue;
        if (!d->openable) {
            if (error) *error = tr("%1 is not accessible (yet).").arg(info.path);
            return nullptr;
        }
        // Registered under the device lock because push may be walking readers on another thread.
        // A new handle does not see reports pushed before it opened.
        auto queue = std::make_shared<Queue>();
        {
            std::lock_guard lock(d->mutex);
            d->readers.push_back(queue);
        }
        return std::make_unique<Handle>(d, queue);
    }
    if (error) *error = tr("The device %1 is no longer attached.").arg(info.path);
    return nullptr;
}

void SimHidBackend::setOpenable(const QString &path, bool openable) {
    for (auto &[id, d] : m_devices)
        if (d->info.path == path) d->openable = openable;
}

void SimHidBackend::notifyChange() {
    // Starting only an idle timer folds every change made before control returns to the event loop
    // into one devicesChanged.
    if (!m_changeTimer.isActive()) m_changeTimer.start();
}

/*
 * A simulated HID bus. Attach registers a Device under the path "sim:N" and returns a function
 * that feeds input reports into it. open gives each handle its own Queue, which the device tracks
 * weakly; Push copies each report into every live queue, Handle::read waits on its own queue, and
 * Handle::write calls the device's output callback. Remove and the destructor unplug devices,
 * which marks their queues gone and wakes the readers. Attach and Remove calls made in one pass of
 * the event loop produce a single devicesChanged.
 */
#include "link/SimHidBackend.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {
// One per open handle. The handle owns it and the device only holds a weak pointer. gone is set
// once the device is unplugged.
struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<QByteArray> reports;
    bool gone = false;
};
} // namespace

struct SimHidBackend::Device {
    HidDeviceInfo info;
    OutputFn onOutput;
    std::mutex mutex;
    // Weak pointers, so a destroyed handle's queue simply expires. Push prunes expired entries.
    std::vector<std::weak_ptr<Queue>> readers;
    bool gone = false;
    bool openable = true;

    // Takes the device mutex, then each queue mutex; Unplug uses the same order.
    void Push(const QByteArray &report) {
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
                // A reader whose queue already holds QueueLimit reports loses this one; the
                // producer never waits.
                if (int(q->reports.size()) < QueueLimit) q->reports.push_back(report);
            }
            q->ready.notify_one();
            ++it;
        }
    }
    void Unplug() {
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
        // Once unplugged the device has no readers, and Push returns early because gone is set.
        readers.clear();
    }
};

class SimHidBackend::Handle : public HidHandle {
public:
    Handle(std::shared_ptr<Device> device, std::shared_ptr<Queue> queue)
        : device_(std::move(device)), queue_(std::move(queue)) {}
    bool write(const QByteArray &report) override {
        // The callback is copied under the lock and called after the lock is released, so the
        // callback may push input back into the same device without relocking the non-recursive
        // mutex.
        OutputFn out;
        {
            std::lock_guard lock(device_->mutex);
            if (device_->gone) return false;
            out = device_->onOutput;
        }
        if (out) out(report);
        return true;
    }
    int read(QByteArray *report, int timeoutMs) override {
        std::unique_lock lock(queue_->mutex);
        // Returns on timeout or when a report or the unplug arrives. Reports queued before the
        // unplug are still handed out before -1 is returned; a timeout with nothing queued returns
        // 0.
        queue_->ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return queue_->gone || !queue_->reports.empty(); });
        if (!queue_->reports.empty()) {
            *report = queue_->reports.front();
            queue_->reports.pop_front();
            return int(report->size());
        }
        return queue_->gone ? -1 : 0;
    }

private:
    std::shared_ptr<Device> device_;
    std::shared_ptr<Queue> queue_;
};

SimHidBackend::SimHidBackend(QObject *parent) : HidBackend(parent) {
    // Plugging several devices at once gives one notification, as the bus does.
    changeTimer_.setSingleShot(true);
    // A zero interval fires on the next event loop pass, and NotifyChange does not restart an
    // active timer.
    changeTimer_.setInterval(0);
    connect(&changeTimer_, &QTimer::timeout, this, &HidBackend::devicesChanged);
}

// Handles can outlive the backend because they share the Device. Unplugging makes their writes
// fail and their reads end with -1.
SimHidBackend::~SimHidBackend() {
    for (auto &[id, d] : devices_)
        d->Unplug();
}

SimHidBackend::Attached SimHidBackend::Attach(HidDeviceInfo info, OutputFn onOutput) {
    // Ids are never reused, so each path stays unique after removals.
    const int id = nextId_++;
    info.path = QStringLiteral("sim:%1").arg(id);
    auto device = std::make_shared<Device>();
    device->info = info;
    device->onOutput = std::move(onOutput);
    devices_[id] = device;
    NotifyChange();
    // The input function captures a weak pointer, so it does not keep the device alive. After
    // Unplug, Push ignores reports because gone is set.
    std::weak_ptr<Device> weak = device;
    return {info.path, [weak](const QByteArray &report) {
                if (auto d = weak.lock()) d->Push(report);
            }};
}

SimHidBackend::Attached SimHidBackend::AttachMouse() {
    HidDeviceInfo info;
    info.product = QStringLiteral("USB Optical Mouse");
    info.vendorId = 0x046D;
    info.productId = 0xC077;
    info.outputReportLength = 0;
    return Attach(info);
}

// Only the first device with this path is removed. An unknown path changes nothing and sends no
// notification.
void SimHidBackend::Remove(const QString &path) {
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second->info.path != path) continue;
        it->second->Unplug();
        devices_.erase(it);
        NotifyChange();
        return;
    }
}

QList<HidDeviceInfo> SimHidBackend::enumerate() {
    QList<HidDeviceInfo> list;
    for (const auto &[id, d] : devices_)
        list << d->info;
    return list;
}

std::unique_ptr<HidHandle> SimHidBackend::open(const HidDeviceInfo &info, QString *error) {
    for (const auto &[id, d] : devices_) {
        if (d->info.path != info.path) continue;
        // SetOpenable lets a device stay listed while open fails, until it is set openable again.
        if (!d->openable) {
            if (error) *error = tr("%1 is not accessible (yet).").arg(info.path);
            return nullptr;
        }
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

// Changes only future open calls; it sends no notification.
void SimHidBackend::SetOpenable(const QString &path, bool openable) {
    for (auto &[id, d] : devices_)
        if (d->info.path == path) d->openable = openable;
}

void SimHidBackend::NotifyChange() {
    if (!changeTimer_.isActive()) changeTimer_.start();
}

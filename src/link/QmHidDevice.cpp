#include "link/QmHidDevice.h"

#include <QMetaObject>
#include <QSemaphore>

#include <chrono>

struct QmHidDevice::ReadState {
    DataHandler handler;
    std::atomic<bool> stop{false};
    QSemaphore handled; // released by the UI thread when a report has been handled
};

QmHidDevice::QmHidDevice(HidDeviceInfo info, std::unique_ptr<HidHandle> handle, QObject *uiContext)
    : info_(std::move(info)), handle_(std::move(handle)), context_(uiContext) {}

QmHidDevice::~QmHidDevice() {
    StopReading();
}

bool QmHidDevice::WriteReport(const QByteArray &report) {
    if (!handle_) return false;
    QByteArray out = report;
    if (info_.outputReportLength > out.size()) out.append(info_.outputReportLength - out.size(), '\0');
    return handle_->write(out);
}

void QmHidDevice::SetDataHandler(DataHandler handler) {
    StopReading();
    if (!handler || !handle_) return;
    state_ = std::make_shared<ReadState>();
    state_->handler = std::move(handler);
    thread_ = std::thread(&QmHidDevice::ReadLoop, state_, handle_.get(), context_);
}

bool QmHidDevice::HasDataHandler() const { return state_ && state_->handler; }

void QmHidDevice::StopReading() {
    if (state_) state_->stop = true;
    if (thread_.joinable()) thread_.join();
    state_.reset();
}

// Each report is handed to the UI thread and the thread waits until the handler has returned
// before it reads again, so the reply buffer is only ever touched by the UI thread. The wait
// is sliced and gives up on a stop request: the UI thread may stop this device from inside a
// handler (a device change dispatched during a pumping wait) and must not wait for a thread
// that waits for it.
void QmHidDevice::ReadLoop(std::shared_ptr<ReadState> state, HidHandle *handle, QPointer<QObject> context) {
    QByteArray report;
    while (!state->stop) {
        const int n = handle->read(&report, ReadSliceMs);
        if (n < 0) {
            // A failed read is not reported; reading goes on, without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(ReadSliceMs));
            continue;
        }
        if (n == 0) continue;
        QObject *target = context.data();
        if (!target) return;
        const QByteArray data = report.left(n);
        QMetaObject::invokeMethod(
            target,
            [state, data] {
                if (!state->stop && state->handler) {
                    const DataHandler handler = state->handler; // survives a stop from inside
                    handler(data);
                }
                state->handled.release();
            },
            Qt::QueuedConnection);
        while (!state->handled.tryAcquire(1, ReadSliceMs))
            if (state->stop) return;
    }
}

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
    : m_info(std::move(info)), m_handle(std::move(handle)), m_context(uiContext) {}

QmHidDevice::~QmHidDevice() {
    stopReading();
}

bool QmHidDevice::writeReport(const QByteArray &report) {
    if (!m_handle) return false;
    QByteArray out = report;
    if (m_info.outputReportLength > out.size()) out.append(m_info.outputReportLength - out.size(), '\0');
    return m_handle->write(out);
}

void QmHidDevice::setDataHandler(DataHandler handler) {
    stopReading();
    if (!handler || !m_handle) return;
    m_state = std::make_shared<ReadState>();
    m_state->handler = std::move(handler);
    m_thread = std::thread(&QmHidDevice::readLoop, m_state, m_handle.get(), m_context);
}

bool QmHidDevice::hasDataHandler() const { return m_state && m_state->handler; }

void QmHidDevice::stopReading() {
    if (m_state) m_state->stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_state.reset();
}

// Each report is handed to the UI thread and the thread waits until the handler has returned
// before it reads again, so the reply buffer is only ever touched by the UI thread. The wait
// is sliced and gives up on a stop request: the UI thread may stop this device from inside a
// handler (a device change dispatched during a pumping wait) and must not wait for a thread
// that waits for it.
void QmHidDevice::readLoop(std::shared_ptr<ReadState> state, HidHandle *handle, QPointer<QObject> context) {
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

#pragma once
// One HID device checked out by the USB link: what it reports about itself, its opened
// handle, and its read thread once a data handler is set.

#include "link/HidBackend.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QmHidDevice {
public:
    // Called on the UI thread with one input report (without its report number).
    using DataHandler = std::function<void(const QByteArray &report)>;

    // `handle` may be null for a device that is only listed, never read or written.
    // `uiContext` is the object whose thread runs the data handler.
    QmHidDevice(HidDeviceInfo info, std::unique_ptr<HidHandle> handle, QObject *uiContext);
    ~QmHidDevice(); // stops the read thread
    QmHidDevice(const QmHidDevice &) = delete;
    QmHidDevice &operator=(const QmHidDevice &) = delete;

    const HidDeviceInfo &info() const { return m_info; }
    const QString &productName() const { return m_info.product; }
    quint16 vendorId() const { return m_info.vendorId; }
    quint16 productId() const { return m_info.productId; }
    bool isOpen() const { return m_handle != nullptr; }

    // Writes one output report synchronously, padded with zeros to the device's output
    // report length when that is longer.
    bool writeReport(const QByteArray &report);
    // Installs the handler and starts the read thread (again, if it was stopped).
    void setDataHandler(DataHandler handler);
    bool hasDataHandler() const;
    // Stops the read thread; a report read but not yet handled is dropped.
    void stopReading();

    // The read thread waits for each report in slices of this many milliseconds, so that it
    // notices a stop request promptly.
    static constexpr int ReadSliceMs = 40;

private:
    struct ReadState;
    static void readLoop(std::shared_ptr<ReadState> state, HidHandle *handle, QPointer<QObject> context);

    HidDeviceInfo m_info;
    std::unique_ptr<HidHandle> m_handle;
    QPointer<QObject> m_context;
    std::shared_ptr<ReadState> m_state;
    std::thread m_thread;
};

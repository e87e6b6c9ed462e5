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

    const HidDeviceInfo &Info() const { return info_; }
    const QString &ProductName() const { return info_.product; }
    quint16 VendorId() const { return info_.vendorId; }
    quint16 ProductId() const { return info_.productId; }
    bool IsOpen() const { return handle_ != nullptr; }

    // Writes one output report synchronously, padded with zeros to the device's output
    // report length when that is longer.
    bool WriteReport(const QByteArray &report);
    // Installs the handler and starts the read thread (again, if it was stopped).
    void SetDataHandler(DataHandler handler);
    bool HasDataHandler() const;
    // Stops the read thread; a report read but not yet handled is dropped.
    void StopReading();

    // The read thread waits for each report in slices of this many milliseconds, so that it
    // notices a stop request promptly.
    static constexpr int ReadSliceMs = 40;

private:
    struct ReadState;
    static void ReadLoop(std::shared_ptr<ReadState> state, HidHandle *handle, QPointer<QObject> context);

    HidDeviceInfo info_;
    std::unique_ptr<HidHandle> handle_;
    QPointer<QObject> context_;
    std::shared_ptr<ReadState> state_;
    std::thread thread_;
};

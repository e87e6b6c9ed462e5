#pragma once
// The USB side of the device object's sending: each report goes to the device the HID
// controller has chosen at that moment, or nowhere when none is chosen. Input reports do not
// pass through here: the controller hands them to the device object directly.

#include "device/InstrumentLink.h"

#include <functional>

class QmHidDevice;

class UsbLink : public InstrumentLink {
    Q_OBJECT
public:
    // `chosen` tells which device is in use now (may return nullptr).
    explicit UsbLink(std::function<QmHidDevice *()> chosen, QObject *parent = nullptr);

    bool open(const QString &target, QString *error) override; // nothing to open: the device is chosen
    void close() override {}
    bool isOpen() const override;
    bool send(const QByteArray &report, QString *error) override; // one output report, report number first
    // The device in use went away (told by the HID controller, which notices removals).
    void reportLost() { emit peerClosed(); }

private:
    std::function<QmHidDevice *()> m_chosen;
};

/*
 * Sends through whichever HID device the chosen callback returns at the moment of each call. The
 * link keeps no connection state: open and isOpen only report whether a device is chosen, and send
 * writes one report to it.
 */
#include "link/UsbLink.h"

#include "link/QmHidDevice.h"

UsbLink::UsbLink(std::function<QmHidDevice *()> chosen, QObject *parent)
    : InstrumentLink(parent), m_chosen(std::move(chosen)) {}

bool UsbLink::open(const QString &, QString *error) {
    if (isOpen()) return true;
    if (error) *error = tr("No USB instrument is chosen.");
    return false;
}

bool UsbLink::isOpen() const {
    return m_chosen && m_chosen();
}

bool UsbLink::send(const QByteArray &report, QString *error) {
    QmHidDevice *device = m_chosen ? m_chosen() : nullptr;
    if (!device) {
        if (error) *error = tr("No USB instrument is chosen.");
        return false;
    }
    // A refused report goes to the caller through error and also to listeners through
    // errorOccurred.
    if (!device->writeReport(report)) {
        const QString why = tr("The USB instrument refused a report.");
        if (error) *error = why;
        emit errorOccurred(why);
        return false;
    }
    return true;
}

#include "link/UsbLink.h"

#include "link/QmHidDevice.h"

UsbLink::UsbLink(std::function<QmHidDevice *()> chosen, QObject *parent)
    : QmLink(parent), chosen_(std::move(chosen)) {}

bool UsbLink::open(const QString &, QString *error) {
    if (isOpen()) return true;
    if (error) *error = tr("No USB instrument is chosen.");
    return false;
}

bool UsbLink::isOpen() const {
    return chosen_ && chosen_();
}

bool UsbLink::send(const QByteArray &report, QString *error) {
    QmHidDevice *device = chosen_ ? chosen_() : nullptr;
    if (!device) {
        if (error) *error = tr("No USB instrument is chosen.");
        return false;
    }
    if (!device->WriteReport(report)) {
        const QString why = tr("The USB instrument refused a report.");
        if (error) *error = why;
        emit errorOccurred(why);
        return false;
    }
    return true;
}

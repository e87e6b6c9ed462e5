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

void UsbLink::send(const QByteArray &report) {
    QmHidDevice *device = chosen_ ? chosen_() : nullptr;
    if (device && !device->WriteReport(report))
        emit errorOccurred(tr("The USB instrument refused a report."));
}

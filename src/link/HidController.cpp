#include "link/HidController.h"

#include "device/TQM720.h"
#include "shell/publicfun.h"

namespace {
bool SameDevice(const HidDeviceInfo &a, const HidDeviceInfo &b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId;
}
} // namespace

HidController::HidController(HidBackend *backend, QObject *parent)
    : QObject(parent), backend_(backend), usbLink_([this] { return hidDevice_; }) {
    connect(backend_, &HidBackend::devicesChanged, this, &HidController::hidDeviceChange);
    retry_.setSingleShot(true);
    retry_.setInterval(RetryMs);
    connect(&retry_, &QTimer::timeout, this, &HidController::hidDeviceChange);
}

HidController::~HidController() {
    if (device_ && device_->UsbLink() == &usbLink_) device_->SetUsbLink(nullptr);
    Release();
}

void HidController::SetDevice(TQM720 *device) {
    if (device_ && device_->UsbLink() == &usbLink_) device_->SetUsbLink(nullptr);
    device_ = device;
    if (device_) device_->SetUsbLink(&usbLink_);
}

void HidController::Start() {
    QTimer::singleShot(0, this, &HidController::hidDeviceChange);
}

QStringList HidController::ChooserLines() const {
    QStringList lines;
    for (const QmHidDevice *d : hidDevices_)
        lines << ChooserLine(d->VendorId(), d->ProductId());
    return lines;
}

QString HidController::NoDeviceMessage() {
    return QStringLiteral("USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！");
}

// One enumeration per change: the devices that went away get their removal handling, then
// everything checked out is released and what is present is enumerated again.
void HidController::hidDeviceChange() {
    retry_.stop();
    const QList<HidDeviceInfo> present = backend_->enumerate();
    for (const auto &seen : hidSeen_) {
        const bool stillThere = std::any_of(present.begin(), present.end(), [&](const HidDeviceInfo &p) {
            return SameDevice(p, seen->Info());
        });
        if (!stillThere) hidRemoval(*seen);
    }
    Release();
    Enumerate(present);
}

void HidController::Release() {
    hidDevice_ = nullptr;
    hidDevices_.clear();
    hidSeen_.clear(); // stops the read threads, closes the handles
}

void HidController::Enumerate(const QList<HidDeviceInfo> &present) {
    skipped_ = false;
    for (int i = 0; i < present.size(); ++i)
        if (!hidEnumerate(present[i], i)) break;
    // An instrument whose node could not be opened yet (udev still setting it up) is taken
    // at a later scan; a few slow retries, never a tight loop.
    if (skipped_ && retries_ < MaxRetries) {
        ++retries_;
        retry_.start();
    } else if (!skipped_) {
        retries_ = 0;
    }
    emit devicesChanged();
}

bool HidController::hidEnumerate(const HidDeviceInfo &info, int) {
    emit traceLine(QStringLiteral("USB检测信息：") + info.product + QStringLiteral(" VID:") +
                   HexId(info.vendorId));
    // Check-out: instruments are opened for reading and writing; other devices are only
    // listed, never opened, so that nothing disturbs them.
    const bool accepted = IsQm724Device(info.product, info.vendorId);
    std::unique_ptr<HidHandle> handle;
    if (accepted) {
        QString why;
        handle = backend_->open(info, &why);
        if (!handle) {
            skipped_ = true; // cannot be checked out: nothing is added for it
            emit deviceNotOpened(why);
            return true;
        }
    }
    auto device = std::make_unique<QmHidDevice>(info, std::move(handle), this);
    QmHidDevice *d = device.get();
    hidSeen_.push_back(std::move(device));
    if (accepted) {
        hidDevices_ << d;
        if (hidDevices_.size() == 1) {
            hidDevice_ = d;
            StartReading(d);
        } else if (reading_.contains(info.path)) {
            StartReading(d); // a device still plugged in keeps its data handler
        }
    }
    return true;
}

// An accepted instrument that goes away leaves no machine number and no accepted list.
// Any instrument counts, not only those whose product string names it: one accepted for
// its vendor id must not leave the link shown as connected.
void HidController::hidRemoval(const QmHidDevice &device) {
    reading_.remove(device.Info().path);
    if (!IsQm724Device(device.ProductName(), device.VendorId())) return;
    if (device_) device_->MachineNo.clear();
    hidDevices_.clear();
    emit instrumentRemoved();
}

void HidController::StartReading(QmHidDevice *device) {
    reading_.insert(device->Info().path);
    if (device->HasDataHandler()) return; // already reading: a restart could drop a report
    device->SetDataHandler([this](const QByteArray &report) { OnHidData(report); });
}

void HidController::OnHidData(const QByteArray &report) {
    if (device_) device_->OnHidData(report);
}

HidController::ConnectPlan HidController::PlanConnect() {
    ConnectPlan plan;
    plan.lines = ChooserLines();
    if (hidDevices_.size() >= 2) {
        plan.kind = ConnectKind::Several;
    } else if (hidDevices_.size() == 1) {
        plan.kind = ConnectKind::One;
        emit traceLine(QStringLiteral("连接USB的：") + plan.lines.first() + QLatin1Char('\r'));
    } else {
        plan.kind = ConnectKind::None;
        ShowInfo(NoDeviceMessage());
        DelayPumping(1000);
        hidDevices_.clear();
        hidDeviceChange();
    }
    return plan;
}

bool HidController::ConfirmChoice(int row) {
    if (row < 0 || row >= hidDevices_.size()) return false;
    hidDevice_ = hidDevices_[row];
    StartReading(hidDevice_);
    return true;
}

HidController::ConnectResult HidController::ConnectChosen(int row, const QString &serialPort,
                                                          const std::function<void()> &hideChooser) {
    // A row that no longer names a device (the list was emptied by a removal meanwhile)
    // counts as no choice.
    if (row < 0 || row >= hidDevices_.size()) {
        ShowInfo(QStringLiteral("请选择正确的"));
        return ConnectResult::NoSelection;
    }
    ShowWaitPopup();
    ConfirmChoice(row);
    if (hideChooser) hideChooser();
    if (!device_) {
        HideWaitPopup();
        return ConnectResult::Failed;
    }
    device_->Connect(serialPort);
    HideWaitPopup();
    if (!device_->Connected || IsBlank(device_->MachineNo)) {
        device_->Connected = false;
        return ConnectResult::Failed;
    }
    return ConnectResult::Connected;
}

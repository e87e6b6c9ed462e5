#include "link/HidHotplug.h"

#include "link/UdevHidWatch.h"

HidHotplug::HidHotplug(std::function<QStringList()> snapshot, QObject *parent)
    : HidHotplug(std::move(snapshot), true, parent) {}

HidHotplug::HidHotplug(std::function<QStringList()> snapshot, bool allowUdev, QObject *parent)
    : QObject(parent), snapshot_(std::move(snapshot)) {
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(SettleMs);
    connect(&settleTimer_, &QTimer::timeout, this, &HidHotplug::changed);
    if (allowUdev) udev_ = UdevHidWatch::Create([this] { settleTimer_.start(); });
    if (!udev_) {
        if (snapshot_) last_ = snapshot_();
        last_.sort();
        pollTimer_.setInterval(PollIntervalMs);
        connect(&pollTimer_, &QTimer::timeout, this, &HidHotplug::Poll);
        pollTimer_.start();
    }
}

HidHotplug::~HidHotplug() = default;

void HidHotplug::Poll() {
    if (!snapshot_) return;
    QStringList now = snapshot_();
    now.sort();
    if (now == last_) return;
    last_ = now;
    emit changed();
}

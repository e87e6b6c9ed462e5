/*
 * Turns either udev hidraw events or periodic snapshot comparisons into one changed() signal; each
 * udev event restarts the settle timer, so a burst within SettleMs gives one signal.
 */
#include "link/HidHotplug.h"

#include "link/UdevHidWatch.h"

HidHotplug::HidHotplug(std::function<QStringList()> snapshot, QObject *parent)
    : HidHotplug(std::move(snapshot), true, parent) {}

HidHotplug::HidHotplug(std::function<QStringList()> snapshot, bool allowUdev, QObject *parent)
    : QObject(parent), m_snapshot(std::move(snapshot)) {
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(SettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &HidHotplug::changed);
    if (allowUdev) m_udev = UdevHidWatch::create([this] { m_settleTimer.start(); });
    if (!m_udev) {
        if (m_snapshot) m_last = m_snapshot();
        m_last.sort();
        m_pollTimer.setInterval(PollIntervalMs);
        connect(&m_pollTimer, &QTimer::timeout, this, &HidHotplug::poll);
        m_pollTimer.start();
    }
}

HidHotplug::~HidHotplug() = default;

void HidHotplug::poll() {
    if (!m_snapshot) return;
    QStringList now = m_snapshot();
    // Sorting makes the comparison ignore enumeration order: the same paths in another order raise
    // no signal.
    now.sort();
    if (now == m_last) return;
    m_last = now;
    emit changed();
}

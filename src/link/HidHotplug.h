#pragma once
// Notices HID devices being plugged in and pulled out. On Linux with libudev it listens to
// udev's events of the hidraw subsystem; elsewhere it compares the list of devices every two
// seconds. Either way a burst of events gives one notification, and nothing enumerates in a
// tight loop (enumerating disturbs other HID devices on some systems).

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class UdevHidWatch;

class HidHotplug : public QObject {
    Q_OBJECT
public:
    // `snapshot` lists the devices present (their paths); only the polling fallback calls it.
    explicit HidHotplug(std::function<QStringList()> snapshot, QObject *parent = nullptr);
    // Forces the polling fallback, as on a system without udev.
    HidHotplug(std::function<QStringList()> snapshot, bool allowUdev, QObject *parent);
    ~HidHotplug() override;

    bool usesUdev() const { return m_udev != nullptr; }

    static constexpr int PollIntervalMs = 2000;
    // Events within this time of each other are reported together.
    static constexpr int SettleMs = 250;

signals:
    void changed();

private:
    void poll();

    std::function<QStringList()> m_snapshot;
    QStringList m_last;
    QTimer m_pollTimer;
    QTimer m_settleTimer;
    std::unique_ptr<UdevHidWatch> m_udev;
};

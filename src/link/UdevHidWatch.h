#pragma once
// Linux: a udev monitor on the hidraw subsystem, its socket watched by the event loop.
// Events arrive after udev has applied its rules, so the node's permissions are final.

#include <QObject>

#include <functional>
#include <memory>

class UdevHidWatch {
public:
    // Null when udev is not available (not built with libudev, or no udev on this system).
    static std::unique_ptr<UdevHidWatch> create(std::function<void()> onEvent);
    ~UdevHidWatch();
    UdevHidWatch(const UdevHidWatch &) = delete;
    UdevHidWatch &operator=(const UdevHidWatch &) = delete;

private:
    UdevHidWatch() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

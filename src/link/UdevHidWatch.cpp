/*
 * Watches hidraw device events through a udev monitor. The monitor's socket is wrapped in a
 * QSocketNotifier, and onEvent runs once per batch of events read. Without QM724_HAVE_UDEV, create
 * returns null and nothing is watched.
 */
#include "link/UdevHidWatch.h"

#ifdef QM724_HAVE_UDEV
#include <QSocketNotifier>
#include <libudev.h>

struct UdevHidWatch::Impl {
    udev *ctx = nullptr;
    udev_monitor *monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Impl() {
        // The notifier is destroyed first, so it stops watching the descriptor before the monitor
        // that owns it is released.
        notifier.reset();
        if (monitor) udev_monitor_unref(monitor);
        if (ctx) udev_unref(ctx);
    }
};

std::unique_ptr<UdevHidWatch> UdevHidWatch::create(std::function<void()> onEvent) {
    auto impl = std::make_unique<UdevHidWatch::Impl>();
    impl->ctx = udev_new();
    // On each early return, Impl's destructor releases whatever was created so far.
    if (!impl->ctx) return nullptr;
    impl->monitor = udev_monitor_new_from_netlink(impl->ctx, "udev");
    if (!impl->monitor) return nullptr;
    if (udev_monitor_filter_add_match_subsystem_devtype(impl->monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(impl->monitor) < 0)
        return nullptr;
    const int fd = udev_monitor_get_fd(impl->monitor);
    if (fd < 0) return nullptr;
    impl->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // A raw pointer is enough: the notifier that runs the lambda is destroyed before the monitor.
    udev_monitor *monitor = impl->monitor;
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, impl->notifier.get(),
                     [monitor, onEvent = std::move(onEvent)] {
                         // Take every queued event; the caller coalesces them.
                         bool any = false;
                         // Draining until null turns many queued events into one onEvent call per
                         // activation.
                         while (udev_device *dev = udev_monitor_receive_device(monitor)) {
                             udev_device_unref(dev);
                             any = true;
                         }
                         if (any) onEvent();
                     });
    // The constructor is private, so make_unique cannot be used here.
    std::unique_ptr<UdevHidWatch> watch(new UdevHidWatch);
    watch->m_impl = std::move(impl);
    return watch;
}

#else

struct UdevHidWatch::Impl {};

std::unique_ptr<UdevHidWatch> UdevHidWatch::create(std::function<void()>) {
    return nullptr;
}

#endif

UdevHidWatch::~UdevHidWatch() = default;

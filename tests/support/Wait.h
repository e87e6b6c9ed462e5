#pragma once
// Waiting in tests and benchmarks (the program itself never waits: it reacts when a result
// finishes). A test waits for an event; the time given is only the longest it is willing to wait.

#include "device/ChannelOps.h"
#include "device/Device.h"
#include "device/PendingResult.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

// Lets the event loop run for `ms`.
inline void waitProcessingEvents(int ms) {
    if (ms <= 0 || !QCoreApplication::instance()) return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::AllEvents);
}

// Runs the event loop until `pending` finished and its finished() handlers ran, or `ms` passed
// (then false).
inline bool awaitFinished(const std::shared_ptr<PendingResult> &pending, int ms = 30000) {
    if (!pending) return false;
    QEventLoop loop;
    if (pending->isFinished()) {
        // Its finished() may still be on its way (or went already): one round of events.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }
    bool emitted = false;
    // Quit after the emission, so that its other handlers ran too.
    QObject::connect(pending.get(), &PendingResult::finished, &loop, [&] {
        emitted = true;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(ms);
    while (!emitted && guard.isActive())
        loop.exec();
    return pending->isFinished();
}

// The outcome of an operation once it finished.
inline ops::OpResult finished(const ops::Pending &pending, int ms = 30000) {
    awaitFinished(pending, ms);
    return pending->result();
}

// Runs the event loop until `done` holds or `ms` passed; true when it holds.
inline bool waitUntil(const std::function<bool()> &done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms) return false;
        waitProcessingEvents(5);
    }
    return true;
}

// Sends a frame outside the device's queue and lets the event loop run for `ms`.
inline bool sendAndWait(Device &d, const Frame &frame, int ms) {
    const bool sent = d.send(frame);
    waitProcessingEvents(ms);
    return sent;
}

#include "device/PendingResult.h"

#include <QCoreApplication>
#include <QTimer>

bool PendingResult::markFinished() {
    if (m_finished) return false;
    m_finished = true;
    if (!QCoreApplication::instance()) return true; // no event loop: nobody can be waiting
    // The call keeps the object alive until its handlers have run. It is not delivered to the
    // object itself, which may go with the last reference as the call ends.
    std::shared_ptr<PendingResult> self = shared_from_this();
    QTimer::singleShot(0, [self] { emit self->finished(); });
    return true;
}

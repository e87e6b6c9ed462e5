// Turning Ctrl+C and SIGTERM into a mark the event loop sees.
#include "StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ctl {

namespace {
// The handler cannot reach the object, so it writes the signal number into this pipe. The notifier
// then reads it in the event loop.
int pipeFds[2] = {-1, -1};
struct sigaction previousInt, previousTerm;

// Writing one byte to a non-blocking pipe is safe inside a handler. errno is saved and restored so
// the interrupted code sees its own value.
extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

StopSignals::StopSignals() {
    // If the pipe fails, no notifier and no handlers are set up. The destructor then returns at
    // once because m_notifier is null.
    if (::pipe(pipeFds) != 0) return;
    for (int fd : pipeFds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        const int before = m_received;
        // Drains every byte waiting in the pipe. Only the first signal is kept in m_received, and
        // arrived is emitted once.
        while (::read(pipeFds[0], &byte, 1) == 1)
            if (m_received == 0) m_received = byte;
        if (before == 0 && m_received != 0) emit arrived(m_received);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks for an orderly stop; the next one finds the default action again.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    if (!m_notifier) return;
    // The previous handlers come back before the pipe closes, so a late signal never writes to a
    // closed descriptor.
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    delete m_notifier;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

const char *StopSignals::name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

} // namespace ctl

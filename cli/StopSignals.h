#pragma once
// Ctrl+C (SIGINT) and SIGTERM while a command runs that the operator ends: the signal only
// sets a mark that the event loop sees (a self-pipe watched by a socket notifier), so the
// command can send its stop frame, write out what it has and exit in order. A second signal
// ends the program at once, as it would without this watch.

#include <QObject>

class QSocketNotifier;

namespace ctl {

class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // The signal that arrived (SIGINT, SIGTERM), 0 while none did.
    int received() const { return m_received; }
    // "SIGINT" or "SIGTERM".
    static const char *name(int signal);

signals:
    // The first signal arrived (received() tells which).
    void arrived(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};

} // namespace ctl

#pragma once
// What the window's status bar says, in the program's language: the link (state in words,
// transport, address, machine number), continuous reading (channels, readings a second, logging
// and where, readings dropped) and the last event. Plain functions of plain facts, so that the
// words are tested without a window.

#include "device/Device.h"

#include <QString>

struct LinkFacts {
    int transport = 0;     // qm::TransportKind
    QString address;       // host (TCP), port (serial); empty for USB
    QString machineNumber; // empty when not known
    Device::LinkState state = Device::LinkState::Closed;
};

struct RunFacts {
    bool running = false;
    int channels = 0; // channels read continuously
    qint64 readingsPerSecond = 0;
    bool logging = false;
    QString logFolder;   // where the first channel's log goes
    quint64 dropped = 0; // readings dropped since the program started
};

namespace status {
QString transportName(int transport);
QString linkStateName(Device::LinkState state);
QString linkText(const LinkFacts &facts);
QString runText(const RunFacts &facts);
// The last event, as the status bar keeps it until the next one.
QString linkLostEvent(const QString &time);
QString connectedEvent(const QString &machineNumber, const QString &time);
QString connectFailedEvent(const QString &time);
QString runStartedEvent(const RunFacts &facts, const QString &time);
QString runEndedEvent(const QString &time);
// The link went while continuous reading ran: both in one event.
QString runEndedByLossEvent(const QString &time);
QString droppedEvent(quint64 total, const QString &time);
} // namespace status

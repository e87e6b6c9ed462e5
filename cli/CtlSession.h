#pragma once
// One connection of qm724ctl to an instrument: the device object, the link it talks through
// (or the built-in simulated instrument) and what the device reports while a command runs.

#include "CtlArgs.h"

#include "device/DeviceView.h"
#include "device/Device.h"

#include <QString>

#include <functional>
#include <memory>
#include <set>

namespace qmsim {
class SimHost;
}

namespace ctl {

// The device's view for a program without a window: trace lines and the reports of log files
// and discarded bytes go to standard error, each reading to onReading, and what the command
// needs afterwards (the peer closed, the last log failure) is remembered.
class CliView : public DeviceView {
public:
    bool trace = false;
    QString host;
    bool peerHasClosed = false;
    // Continuous reading ("stream"): the log settings the device reads, and where each reading
    // goes as it arrives.
    bool splitLogsSetting = false;
    qint64 recordsPerFileSetting = 50000;
    std::function<void(int channel, const QString &text)> onReading;
    QString logError; // the last log file that failed while readings were decoded

    bool traceOn() const override { return trace; }
    bool splitLogs() const override { return splitLogsSetting; }
    qint64 recordsPerFile() const override { return recordsPerFileSetting; }
    void logFailed(int channel, const QString &reason) override;
    void logReopened(int channel, const QString &lostFile, const QString &newFile) override;
    QString hostText() const override { return host; }
    void addTraceLine(const QString &line) override;
    // Readings of a run only: the answer to a single read is taken from the channel record.
    void showReading(int channel, const QString &text, ReadingKind kind) override;
    void peerClosed() override { peerHasClosed = true; }
    void bytesDiscarded(quint64 total) override;
};

class Session {
public:
    Session();
    ~Session();

    // Opens the link the invocation names and runs the handshake of "联机". False with a
    // one-line reason when the link cannot be opened or the instrument does not answer.
    bool connectInstrument(const Invocation &inv, QString *reason);
    // Runs the handshake again over the link connectInstrument opened (a batch's "reconnect").
    bool reconnectInstrument(QString *reason);
    // The same without waiting (serve): the handshake's pending result, null when no connection
    // was ever opened.
    std::shared_ptr<PendingResult> startReconnect();
    // The link is still up after a command was sent.
    bool linkUp(QString *reason) const;
    // Lets the last frame leave before the program ends: every command queued has ended, and
    // serial bytes (written by the event loop) had FinishMs to go.
    void finish();
    // The one place below main() that waits: runs the event loop until `pending` finished.
    static void await(const std::shared_ptr<PendingResult> &pending);
    // A result that finishes after `ms` (a pause that waits for nothing to answer).
    static std::shared_ptr<PendingResult> after(int ms);

    Device &device() { return *m_device; }
    CliView &view() { return m_view; }
    // Where the device is: "127.0.0.1:8080", "/dev/ttyUSB0", "USB instrument 1", ...
    QString where() const { return m_where; }
    // Called after every reply the device decoded, with the reply still in device().reply.

private:
    struct Usb;
    CliView m_view;
    std::unique_ptr<qmsim::SimHost> m_sim;
    std::unique_ptr<Usb> m_usb;
    std::unique_ptr<Device> m_device;
    QString m_where;
    QString m_serialPort;
    bool handshake(QString *reason);
};

} // namespace ctl

#pragma once
// One connection of qm724ctl to an instrument: the device object, the link it talks through
// (or the built-in simulated instrument) and what the device reports while a command runs.

#include "CtlArgs.h"

#include "device/DeviceView.h"
#include "device/TQM720.h"

#include <QString>

#include <functional>
#include <memory>
#include <set>

namespace qmsim {
class SimHost;
}

namespace ctl {

// The device's view for a program without a window: trace lines go to standard error, the
// rest is remembered for the command to print.
class CliView : public DeviceView {
public:
    bool trace = false;
    QString host;
    std::set<int> readChannels; // channels a reading arrived for
    bool peerClosed = false;
    // Continuous reading ("stream"): the running mark and the log settings the device reads,
    // and where each reading goes as it arrives.
    bool running = false;
    bool splitLogs = false;
    qint64 recordsPerFile = 50000;
    std::function<void(int channel, const QString &text)> onReading;
    QString logError; // the last log file that failed while readings were decoded

    bool TraceOn() const override { return trace; }
    bool ContinuousRunning() const override { return running; }
    bool SplitLogs() const override { return splitLogs; }
    qint64 RecordsPerFile() const override { return recordsPerFile; }
    void LogFailed(int channel, const QString &reason) override;
    QString HostText() const override { return host; }
    void AddTraceLine(const QString &line) override;
    void ShowReading(int channel, const QString &text) override;
    void PeerClosed() override { peerClosed = true; }
};

class Session {
public:
    Session();
    ~Session();

    // Opens the link the invocation names and runs the handshake of "联机". False with a
    // one-line reason when the link cannot be opened or the instrument does not answer.
    bool Connect(const Invocation &inv, QString *reason);
    // The link is still up after a command was sent.
    bool LinkUp(QString *reason) const;
    // Lets the last frame leave before the program ends: serial bytes are written by the
    // event loop, and a TCP send is followed by a pause of its own already.
    void Finish();
    // Dispatches events until `done` holds or `ms` have passed; true when it holds.
    static bool WaitUntil(const std::function<bool()> &done, int ms);

    TQM720 &Device() { return *device_; }
    CliView &View() { return view_; }
    // Where the device is: "127.0.0.1:8080", "/dev/ttyUSB0", "USB instrument 1", ...
    QString Where() const { return where_; }
    // Called after every reply the device decoded, with the reply still in Device().Reply.
    void OnReply(std::function<void()> callback) { onReply_ = std::move(callback); }

private:
    struct Usb;
    CliView view_;
    std::unique_ptr<qmsim::SimHost> sim_;
    std::unique_ptr<Usb> usb_;
    std::unique_ptr<TQM720> device_;
    std::function<void()> onReply_;
    QString where_;
};

} // namespace ctl

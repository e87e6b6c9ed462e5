#pragma once
// Runs a whole simulated instrument (model, TCP server, pseudo-terminal) on a thread of its own,
// so that heavy continuous streaming does not compete with the caller's event loop. Every
// method is called from the thread that created the host; the snapshot getters read the
// model's state under its lock.
//
//   qmsim::SimHost sim;                                  // Config::defaults()
//   sim.startTcp(QHostAddress::LocalHost, 0);
//   connectTo("127.0.0.1", sim.tcpPort());
//   ...
//   sim.outputValue(1);                                  // what channel 1 outputs now

#include "sim/Config.h"
#include "sim/Instrument.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QThread;

namespace qmsim {

class TcpServer;
class PtyServer;

class SimHost : public QObject {
    Q_OBJECT
public:
    explicit SimHost(const Config &config = Config::defaults(), QObject *parent = nullptr);
    ~SimHost() override;

    // Listens for the tool; port 0 picks a free port. False (see errorString) when it cannot bind.
    bool startTcp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    // Opens a pseudo-terminal (and the optional symbolic link to it); ptyPath() is the device.
    bool startPty(const QString &linkPath = {});
    quint16 tcpPort() const { return m_tcpPort; }
    QString ptyPath() const { return m_ptyPath; }
    QString errorString() const { return m_error; }
    // Closes the transports and ends continuous readings; the model and its counters stay
    // readable until the host is destroyed.
    void stop();

    // USB seam: a device object hands each 64-byte output report here (report number first);
    // the replies come back through usbInput as 64 data bytes without a report id.
    void sendUsbReport(const QByteArray &report);

    // Snapshots of the model, channel 1-16.
    ChannelState channel(int ch) const { return m_instrument->channel(ch); }
    double outputValue(int ch) const { return channel(ch).value; }
    int rangeCode(int ch) const { return channel(ch).range; }
    quint16 switches(int ch) const { return channel(ch).switches; }
    double sampleRate(int ch) const { return channel(ch).rate; }
    bool continuous(int ch) const { return channel(ch).continuous; }
    quint64 readingsSent(int ch) const { return channel(ch).readingsSent; }
    quint64 totalReadingsSent() const { return m_instrument->totalReadingsSent(); }
    quint64 strayBytes() const { return m_instrument->strayBytes(); }
    NetSettings netSettings() const { return m_instrument->netSettings(); }
    quint64 framesReceived() const { return m_instrument->framesReceived(); }
    QJsonObject stats() const { return m_instrument->stats(); }
    bool writeStats(const QString &path) const;

    // The model itself, living on the host's thread: connect to its signals with queued
    // connections, call its input functions only through that thread.
    Instrument *instrument() const { return m_instrument; }

signals:
    // One USB input report's 64 data bytes; emitted on the host's thread.
    void usbInput(const QByteArray &payload);

private:
    QThread *m_thread;
    Instrument *m_instrument;
    TcpServer *m_tcp = nullptr;
    PtyServer *m_pty = nullptr;
    quint16 m_tcpPort = 0;
    QString m_ptyPath;
    QString m_error;
};

// Writes the model's counters as JSON (write to a temporary file, then rename).
bool writeStatsFile(const QString &path, const QJsonObject &stats);

} // namespace qmsim

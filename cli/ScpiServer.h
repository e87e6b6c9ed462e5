#pragma once
// The SCPI server of "qm724ctl serve": TCP clients, their lines queued and run one whole line
// at a time per client (the lines of different clients interleave; the device keeps the frames in
// order), their error queues and status bytes, and the commands of
// the tree (ScpiTree.h) run against the instrument (ScpiInstrument.h).

#include "ScpiInstrument.h"
#include "ScpiParser.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace ctl {

class ScpiServer : public QObject {
    Q_OBJECT
public:
    // Bounds that keep a hostile or stuck client from taking the memory.
    static constexpr int MaxLineBytes = 4096;          // longer lines are dropped with -223
    static constexpr int MaxPendingLines = 64;         // then the client's socket is not read on
    static constexpr qint64 MaxOutputBytes = 16 << 20; // answers not taken: the client is closed
    static constexpr int ErrorQueueSize = 20;          // the last entry becomes -350
    static constexpr int ReadingBufferSize = 200000;   // readings kept per client for FETCh:BUFFer?

    ScpiServer(ScpiInstrument &instrument, QObject *parent = nullptr);
    ~ScpiServer() override;

    bool listen(const QHostAddress &address, quint16 port, int maxClients, QString *why);
    quint16 port() const;
    // Ends the server once no line runs: continuous reading stopped, clients closed; then
    // finished(exitCode).
    void requestStop(int exitCode);

signals:
    void finished(int exitCode);

private:
    struct Client;
    struct Line;
    using ClientPtr = std::shared_ptr<Client>;
    using Outcome = ScpiInstrument::Outcome;

    void acceptClients();
    void takeInput(const ClientPtr &c);
    void dropClient(const ClientPtr &c, const QString &why);
    void dispatch();
    void postDispatch();
    void runNext(const std::shared_ptr<Line> &line);
    void commandDone(const std::shared_ptr<Line> &line, const Outcome &o);
    void finishLine(const std::shared_ptr<Line> &line);
    void pushError(Client &c, int code, const QString &info = {});
    void write(const ClientPtr &c, const QByteArray &bytes);
    void addReading(int channel, const QString &text);
    void onLinkLost(const QString &why);
    void stopNow();

    // Runs one command; true when it finished at once with `out`, false when commandDone follows.
    bool execute(Client &c, const scpi::Command &cmd, Outcome *out);
    bool executeChannelCommand(Client &c, const scpi::Command &cmd, Outcome *out);
    // The channel commands by family; each runs as execute does.
    struct ChannelCall;
    bool executeCatalogueCommand(ChannelCall &call);
    bool executeSourceCommand(ChannelCall &call);
    bool startOutput(ChannelCall &call);
    bool executeSenseCommand(ChannelCall &call);
    bool executeMeasureCommand(ChannelCall &call);
    bool executeContinuousCommand(ChannelCall &call);
    bool fetchBuffer(Client &c, const scpi::Command &cmd, Outcome *out);
    // Checks shared by the channel commands: false with `out` set when the command cannot run.
    bool linkUp(Outcome *out) const;
    bool outsideRun(const QList<int> &channels, Outcome *out) const;
    bool rangeParam(int channel, const scpi::Param &p, std::optional<RangeItem> *range, Outcome *out) const;
    bool readChannels(const QList<int> &channels);
    QString readingValue(int channel, const QString &text) const;
    int stb(const Client &c) const;

    ScpiInstrument &m_instrument;
    QTcpServer *m_server = nullptr;
    int m_maxClients = 4;
    quint64 m_nextId = 1;
    std::map<quint64, ClientPtr> m_clients;
    // The line whose command runs now (execute and the commands it calls add to it; a command
    // that finishes later keeps its line in its callback).
    std::shared_ptr<Line> m_line;
    bool m_dispatchPosted = false;
    bool m_stopRequested = false;
    bool m_stopping = false;
    int m_exitCode = 0;
    bool m_linkLost = false;
    qint64 m_outputLimit = MaxOutputBytes;

    // What the instrument's channels were set to through the server: shared by every client.
    struct ChannelSettings {
        std::optional<RangeItem> sourceRange;
        QString level;
        QString pattern;
        double pulseVolts = 5; // as the window's pulse dialog starts: 5 V, a continuous frequency
        int pulseCount = 0;
        std::optional<RangeItem> senseRange;
        QString rate;
    };
    std::array<ChannelSettings, 17> m_channels;
    std::array<quint64, 17> m_runCounts{}; // readings of the current run of continuous reading
};

} // namespace ctl

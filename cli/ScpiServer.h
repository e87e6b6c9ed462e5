#pragma once
// The SCPI server of "qm724ctl serve": TCP clients, their lines queued and run one whole line
// at a time per client (the lines of different clients interleave; the device keeps the frames in
// order), their error queues and status bytes, and the commands of
// the tree (ScpiTree.h) run against the instrument (ScpiInstrument.h).

#include "ScpiInstrument.h"
#include "ScpiParser.h"

#include "device/RangeChoice.h"

#include <QElapsedTimer>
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

// One reading kept for FETCh:BUFFer?: small and without heap, so the bound is memory.
struct BufferedReading {
    quint32 seq = 0;
    quint8 channel = 0;
    quint8 len = 0;
    char text[26] = {}; // the value in base units, NR3 ("+2.50000000E+00"), or a switch text
};

class ScpiServer : public QObject {
    Q_OBJECT
public:
    // Bounds that keep a hostile or stuck client from taking the memory.
    static constexpr int MaxLineBytes = 4096;          // longer lines are dropped with -223
    static constexpr int MaxPendingLines = 64;         // then the client's socket is not read on
    static constexpr qint64 MaxOutputBytes = 16 << 20; // answers not taken: the client is closed
    static constexpr int ErrorQueueSize = 20;          // the last entry becomes -350
    // Readings kept for FETCh:BUFFer?: one store for every client (each reads on from where it
    // last fetched), so its memory does not grow with the clients: 200 000 readings of 32 bytes.
    static constexpr int ReadingBufferSize = 200000;
    // A client that has sent no complete line for this long gives its place to a new client
    // when every place is taken (it is closed; one that sends lines keeps its place).
    static constexpr int IdleClientMs = 10000;
    // The scan buffer (ROUTe:SCAN, INITiate, R?): readings of 24 bytes, shared by the clients;
    // when full, the oldest reading goes.
    static constexpr int ScanBufferSize = 100000;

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
    // Closes the client idle longest to make room for a new one; false when none is idle.
    bool makeRoom();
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
    // The function-based forms: values and ranges in base units.
    bool executeFunctionCommand(ChannelCall &call);
    bool configureByFunction(ChannelCall &call, bool thenRead);
    bool senseRangeByFunction(ChannelCall &call);
    bool sourceByFunction(ChannelCall &call);
    bool sourceQueryByFunction(ChannelCall &call);
    void reset(Client &c);
    // A range of a channel by a function and the value parameter of CONFigure, MEASure? or
    // SENSe:<function>:RANGe (a number in base units, AUTO, DEF, MIN, MAX, or none).
    bool rangeForFunction(int channel, RangeFunction f, const scpi::Param *value, const RangeItem **range,
                          Outcome *out) const;
    // The answer texts that depend on the client's language.
    QString rangeNameFor(const Client &c, int channel, const RangeItem &r) const;
    QString configurationText(int channel) const;
    // A reading as the instrument's row shows it, in base units as NR3 (a switch text quoted).
    QString readingInBaseUnits(int channel, const std::optional<RangeItem> &range, const QString &text) const;
    void trimReadings();
    // The scan buffer: the commands, one reading as text, the stop after TRIGger:COUNt.
    bool executeScanCommand(ChannelCall &call);
    struct ScanReading;
    QString scanReadingText(const ScanReading &r) const;
    QString takeScanReadings(qsizetype count, bool remove);
    void addScanReading(int channel, const QString &text);
    void stopFinishedScan();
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
    qint64 m_idleClientMs = IdleClientMs;
    QElapsedTimer m_clock;

    // What the instrument's channels were set to through the server: shared by every client.
    struct ChannelSettings {
        std::optional<RangeItem> sourceRange;
        bool sourcePinned = false; // chosen by SOURce:RANGe: the function forms stay within it
        QString level;
        QString pattern;
        // The last value sent by a function form, in base units, and its function.
        double levelBase = 0;
        RangeFunction levelFunction = RangeFunction::None;
        bool currentLoop = false; // SOURce:CURRent:MODE LOOP: the module powers the loop
        double pulseVolts = 5;    // as the window's pulse dialog starts: 5 V, a continuous frequency
        int pulseCount = 0;
        std::optional<RangeItem> senseRange;
        QString rate;
    };
    std::array<ChannelSettings, 17> m_channels;
    std::array<quint64, 17> m_runCounts{};                // readings of the current run of continuous reading
    std::array<std::optional<RangeItem>, 17> m_runRanges; // the range each channel of the run reads in
    // The readings of continuous reading for FETCh:BUFFer?, shared by the clients; the oldest
    // has the number m_readingsBase (numbers count on over every run).
    std::deque<BufferedReading> m_readings;
    quint64 m_readingsBase = 0;

    // The scan: its list, how many readings per channel (0: no end), the reading format, the
    // buffer and when the scan started.
    struct ScanReading {
        double value = 0;
        qint64 ms = 0; // arrival, on m_clock
        quint16 switches = 0;
        quint8 channel = 0;
        bool isSwitch = false;
    };
    QList<int> m_scanList;
    QList<int> m_scanChannels; // the channels of the run that fills the buffer
    qint64 m_triggerCount = 0;
    bool m_formatTime = false, m_timeAbsolute = false, m_formatChannel = false, m_formatUnit = false;
    std::deque<ScanReading> m_scan;
    std::array<qint64, 17> m_scanCounts{};
    qint64 m_scanStartMs = 0;
    qint64 m_scanStartWallMs = 0;
    bool m_scanStopPending = false;
};

} // namespace ctl

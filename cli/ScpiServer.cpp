// The SCPI server: clients, the one dispatcher, and the commands of the tree.
#include "ScpiServer.h"

#include "ScpiTree.h"
#include "ScpiWords.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace ctl {

using scpi::Param;

namespace {

// Each client's socket gets this read buffer bound in acceptClients, so once it is full, further
// input waits in the network rather than in this process.
constexpr qint64 SocketReadBuffer = 64 * 1024;
// takeInput reads at most this many bytes into a client's inbox at a time, and cuts that piece
// into lines before it reads again.
constexpr qint64 ReadChunk = 4096;
// The first field of the *IDN? answer.
const char *const Maker = "QM724 Development Group";

// Server notes go to standard error with the tool's prefix, flushed at once so they keep their
// order even when standard error is redirected to a file.
void say(const QString &text) {
    std::fprintf(stderr, "qm724ctl: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// SCPI string data doubles an embedded double quote: a"b becomes "a""b", with the outer quotes
// added.
QString quoted(const QString &text) {
    QString t = text;
    t.replace(u'"', QStringLiteral("\"\""));
    return u'"' + t + u'"';
}

// The text of a number, a string or a word parameter (a range name, a rate, a value).
bool textOf(const Param &p, QString *text) {
    // A number gives its text as typed (so 10 gives "10"), which lets range names and rates be
    // given as numbers or words alike; only a channel list is refused.
    if (p.kind == Param::Kind::ChannelList) return false;
    *text = p.text;
    return true;
}

bool wholeNumber(const Param &p, double low, double high, int *value) {
    if (p.kind != Param::Kind::Number || p.number < low || p.number > high || p.number != qint64(p.number))
        return false;
    *value = int(p.number);
    return true;
}

// The short kind word of a channel's module, used by MODule kind answers and by module names that
// are not ASCII; Kind::None gives "NONE".
const char *kindWord(ScpiInstrument::Kind k) {
    switch (k) {
    case ScpiInstrument::Kind::Output:
        return "OUTP";
    case ScpiInstrument::Kind::SwitchOutput:
        return "SOUT";
    case ScpiInstrument::Kind::Measuring:
        return "MEAS";
    case ScpiInstrument::Kind::SwitchInput:
        return "SIN";
    case ScpiInstrument::Kind::None:
        break;
    }
    return "NONE";
}

// The rates a measuring channel takes, readings per second.
const QStringList &rateTexts() {
    // SENSe:RATE compares a typed rate with these texts, first as numbers and then as text.
    return ops::rateTexts();
}

} // namespace

// One per TCP connection, owned through shared_ptr by m_clients and by a running Line; the socket
// signal handlers hold only weak pointers to it.
struct ScpiServer::Client {
    quint64 id = 0;
    QTcpSocket *socket = nullptr;
    QString peer;
    bool closed = false;
    QByteArray inbox;   // read from the socket, not yet cut into lines
    QByteArray partial; // the start of a line whose end has not come
    // Set once an over-long line has been reported: bytes are then discarded, not collected, until
    // the next '\n' ends that line.
    bool skippingLongLine = false;
    // Complete lines waiting to be parsed and run, oldest first; takeInput keeps their number
    // under MaxPendingLines.
    std::deque<QByteArray> lines;
    // The error queue read by SYSTem:ERRor?, as code and extra text; pushError bounds it at
    // ErrorQueueSize.
    std::deque<std::pair<int, QString>> errors;
    // The event status register, its enable mask (*ESE) and the service request enable mask
    // (*SRE); stb derives the status byte from them and the error queue.
    int esr = 0, ese = 0, sre = 0;
    quint64 cursor = 0;    // the number of the next reading of the shared store it has not fetched
    quint64 lost = 0;      // readings that left the store unfetched, since the last FETCh:BUFFer?
    bool utf8 = false;     // SYSTem:LANGuage "UTF8": the catalog's own texts instead of ASCII
    qint64 lastLineMs = 0; // when its last complete line came (or it connected)
    std::shared_ptr<Line> line; // the line of this client that runs (one at a time per client)
};

// One parsed line being run for a client; shared_ptr because instrument callbacks capture it and
// must find it alive when they answer. `next` is the index of the command to run.
struct ScpiServer::Line {
    ClientPtr client;
    scpi::Parsed parsed;
    qsizetype next = 0;
    // The answers of the line's queries, joined with ';' into one output line when the line ends.
    QStringList answers;
    bool groupRefused = false; // a channel list's setter was refused: its other channels are not run
};

// Connects the instrument's signals: readings feed the shared store and scan buffer, a lost link
// marks every client, and a returned link lets instrument commands run again.
ScpiServer::ScpiServer(ScpiInstrument &instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &ScpiServer::acceptClients);
    connect(&m_instrument, &ScpiInstrument::readingArrived, this, &ScpiServer::addReading);
    connect(&m_instrument, &ScpiInstrument::linkLost, this, &ScpiServer::onLinkLost);
    connect(&m_instrument, &ScpiInstrument::reconnectNote, this, [](const QString &text) { say(text); });
    connect(&m_instrument, &ScpiInstrument::linkBack, this, [this] {
        m_linkLost = false;
        say(QStringLiteral("the instrument %1 answers again: instrument commands run again")
                .arg(m_instrument.machineNumber()));
    });
    // For tests of a client that does not read: a small bound instead of MaxOutputBytes.
    bool ok = false;
    // Only a positive value replaces the default; a missing, unreadable or non-positive variable
    // leaves it.
    const qint64 limit = qEnvironmentVariableIntValue("QM724_SCPI_OUTPUT_LIMIT", &ok);
    if (ok && limit > 0) m_outputLimit = limit;
    // For tests of idle clients: a shorter time than IdleClientMs.
    const int idle = qEnvironmentVariableIntValue("QM724_SCPI_IDLE_MS", &ok);
    if (ok && idle > 0) m_idleClientMs = idle;
    // A monotonic clock: client idleness and scan reading times are measured on it, not on wall
    // time.
    m_clock.start();
}

ScpiServer::~ScpiServer() = default;

// The client limit is stored before listening; on failure `why` receives the server's error text,
// so it must point to a string.
bool ScpiServer::listen(const QHostAddress &address, quint16 port, int maxClients, QString *why) {
    m_maxClients = maxClients;
    if (!m_server->listen(address, port)) {
        *why = m_server->errorString();
        return false;
    }
    return true;
}

quint16 ScpiServer::port() const {
    return m_server->serverPort();
}

// --- clients -----------------------------------------------------------------------------------

void ScpiServer::acceptClients() {
    // One newConnection signal can stand for several waiting connections, so all are taken here.
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        const QString peer = QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        // A full server first tries to drop an idle client to make room; while stopping nothing is
        // made room for.
        if (!m_stopRequested && int(m_clients.size()) >= m_maxClients) makeRoom();
        // Checked again after makeRoom: if no client was idle long enough, the new one is refused
        // and closed at once.
        if (m_stopRequested || int(m_clients.size()) >= m_maxClients) {
            say(m_stopRequested ? QStringLiteral("SCPI client %1 closed: the server is stopping").arg(peer)
                                : QStringLiteral("SCPI client %1 closed: %2 clients are connected already "
                                                 "(--max-clients %2)")
                                      .arg(peer)
                                      .arg(m_maxClients));
            // abort drops the connection without sending what is queued; deleteLater because this
            // runs inside the server's signal handling.
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_shared<Client>();
        c->id = m_nextId++;
        c->socket = s;
        c->peer = peer;
        // A new client's cursor starts at the end of the shared reading store, so FETCh:BUFFer?
        // gives it only readings that arrive after it connected.
        c->cursor = m_readingsBase + m_readings.size();
        c->lastLineMs = m_clock.elapsed();
        // Parented to the server object, so sockets still open when it is destroyed go with it.
        s->setParent(this);
        s->setReadBufferSize(SocketReadBuffer);
        m_clients[c->id] = c;
        say(QStringLiteral("SCPI client %1 connected").arg(peer));
        // The handlers lock a weak pointer, so they never keep a dropped client alive; when a
        // running Line still holds it, the closed flag stops takeInput and dropClient from acting
        // twice.
        const std::weak_ptr<Client> weak = c;
        connect(s, &QTcpSocket::readyRead, this, [this, weak] {
            if (ClientPtr c = weak.lock()) takeInput(c);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, weak] {
            if (ClientPtr c = weak.lock()) dropClient(c, QStringLiteral("disconnected"));
        });
        connect(s, &QTcpSocket::bytesWritten, this, [this, weak] {
            // Room again: take the lines waiting in the socket.
            if (ClientPtr c = weak.lock()) takeInput(c);
        });
        // Bytes can already be waiting when the connection is taken, and readyRead may not signal
        // them again.
        takeInput(c);
    }
}

// Drops the client silent the longest, among those with no queued line, no running line and no
// complete line for at least m_idleClientMs; false when none qualifies. With a 30 s limit and
// clients last heard 40 s and 90 s ago, the 90 s one goes.
bool ScpiServer::makeRoom() {
    const qint64 now = m_clock.elapsed();
    ClientPtr idlest;
    for (const auto &[id, c] : m_clients) {
        if (!c->lines.empty() || c->line) continue;
        if (now - c->lastLineMs < m_idleClientMs) continue;
        if (!idlest || c->lastLineMs < idlest->lastLineMs) idlest = c;
    }
    if (!idlest) return false;
    // The idle time is shown in seconds with one decimal: 95432 ms gives "95.4".
    dropClient(idlest, QStringLiteral("closed: no complete line for %1 s, and a new client wants its place")
                           .arg(double(now - idlest->lastLineMs) / 1000.0, 0, 'f', 1));
    return true;
}

// Idempotent through `closed`. Removing the socket's connections to this server before abort keeps
// its disconnected and other signals from calling back; the store is trimmed since this client's
// cursor no longer holds readings back.
void ScpiServer::dropClient(const ClientPtr &c, const QString &why) {
    if (c->closed) return;
    c->closed = true;
    say(QStringLiteral("SCPI client %1 %2").arg(c->peer, why));
    m_clients.erase(c->id);
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    // A Line of this client that is running stops at its next command, since runNext checks
    // `closed`.
    c->lines.clear();
    trimReadings();
}

// Cuts what the client sent into lines, as far as its queue has room; the rest stays in the
// socket (whose buffer is bounded), so a flood waits in the network, not here.
void ScpiServer::takeInput(const ClientPtr &c) {
    // Stops reading once MaxPendingLines lines wait; the rest stays in the socket until finishLine
    // or bytesWritten calls this again.
    while (!c->closed && int(c->lines.size()) < MaxPendingLines) {
        if (c->inbox.isEmpty()) {
            if (c->socket->bytesAvailable() <= 0) break;
            c->inbox = c->socket->read(ReadChunk);
            if (c->inbox.isEmpty()) break;
        }
        // Lines end at '\n'; a '\r' before it is removed in dispatch.
        const qsizetype end = c->inbox.indexOf('\n');
        if (end < 0) {
            if (!c->skippingLongLine) c->partial += c->inbox;
            c->inbox.clear();
            // Reported once per line: after this the line's remaining bytes are skipped, and the
            // flag is cleared at its '\n'.
            if (c->partial.size() > MaxLineBytes) {
                pushError(*c, scpi::TooMuchData,
                          QStringLiteral("line longer than %1 bytes: dropped").arg(MaxLineBytes));
                c->partial.clear();
                c->skippingLongLine = true;
            }
            continue;
        }
        // The line is whatever was collected in `partial` plus this piece up to the '\n', which is
        // consumed but not kept.
        QByteArray line = c->partial + c->inbox.left(end);
        c->inbox.remove(0, end + 1);
        c->partial.clear();
        // Updated even for dropped lines: a client sending over-long lines is not idle for
        // makeRoom.
        c->lastLineMs = m_clock.elapsed();
        if (c->skippingLongLine) { // the end of a line too long, already reported
            c->skippingLongLine = false;
            continue;
        }
        // A line can pass the bound here without passing it above: `partial` was under the bound
        // and the last piece, up to its '\n', took it over.
        if (line.size() > MaxLineBytes) {
            pushError(*c, scpi::TooMuchData,
                      QStringLiteral("line longer than %1 bytes: dropped").arg(MaxLineBytes));
            continue;
        }
        c->lines.push_back(std::move(line));
    }
    // Only a client with no running line needs a dispatch; one with a running line is taken on by
    // finishLine.
    if (!c->lines.empty() && !c->line) postDispatch();
}

// The answer is queued in the socket; a client whose unsent output grows past m_outputLimit is
// dropped, so one that never reads cannot make the server hold its answers without bound.
void ScpiServer::write(const ClientPtr &c, const QByteArray &bytes) {
    if (c->closed) return;
    c->socket->write(bytes);
    if (c->socket->bytesToWrite() > m_outputLimit)
        dropClient(c, QStringLiteral("closed: it does not read its answers (more than %1 bytes waiting)")
                          .arg(m_outputLimit));
}

// The event status bit is set even when the queue is full.
void ScpiServer::pushError(Client &c, int code, const QString &info) {
    const int bit = scpi::esrBitOf(code);
    if (bit >= 0) c.esr |= 1 << bit;
    // A full queue keeps its size: its newest entry becomes QueueOverflow without extra text, and
    // each further error overwrites it again the same way.
    if (int(c.errors.size()) >= ErrorQueueSize) {
        c.errors.back() = {scpi::QueueOverflow, QString()};
        return;
    }
    c.errors.emplace_back(code, info);
}

// Bit 2 when the error queue holds anything, bit 5 when an enabled event bit is set, bit 6 when
// any other set bit is enabled by *SRE. With errors queued and *SRE 4: s is 4, 4 & 4 is not zero,
// so the answer is 68.
int ScpiServer::stb(const Client &c) const {
    int s = 0;
    if (!c.errors.empty()) s |= 1 << 2;
    if (c.esr & c.ese) s |= 1 << 5;
    if (s & c.sre & ~(1 << 6)) s |= 1 << 6;
    return s;
}

// --- the dispatcher ----------------------------------------------------------------------------

// Every client runs one whole line at a time, its commands in order; the lines of different
// clients interleave. A command that needs the instrument queues its frames on the device, which
// keeps them in order on the wire, and the client's line goes on when it ended; meanwhile
// commands that need no instrument (*IDN?, SYST:ERR?, CONF?, FETC?) of other clients are
// answered at once.
void ScpiServer::dispatch() {
    // Cleared first, so a postDispatch made while this runs schedules one more pass.
    m_dispatchPosted = false;
    // A stop waits for running lines; each finishLine posts another dispatch, and the pass that
    // finds none running stops the server.
    if (m_stopRequested) {
        for (const auto &[id, c] : m_clients)
            if (c->line) return; // the running lines end after their current command
        return stopNow();
    }
    // The ready clients are gathered first because running a line can drop a client and erase it
    // from m_clients during the loop.
    std::vector<ClientPtr> ready;
    for (const auto &[id, c] : m_clients)
        if (!c->line && !c->lines.empty()) ready.push_back(c);
    for (const ClientPtr &c : ready) {
        // Checked again: running an earlier client's line may have closed or busied this one.
        if (c->closed || c->line || c->lines.empty()) continue;
        QByteArray text = std::move(c->lines.front());
        c->lines.pop_front();
        if (text.endsWith('\r')) text.chop(1);
        auto line = std::make_shared<Line>();
        line->client = c;
        // A line that fails to parse still becomes a Line: its commands before the error run, and
        // finishLine queues the error.
        line->parsed = scpi::parseLine(text, scpi::commandTree());
        c->line = line;
        runNext(line);
    }
}

void ScpiServer::postDispatch() {
    if (m_dispatchPosted) return;
    m_dispatchPosted = true;
    QTimer::singleShot(0, this, &ScpiServer::dispatch);
}

// Runs at most one command per call: true from execute means the outcome is final and commandDone
// takes it now; false means an instrument callback will call commandDone later. m_line tells the
// execute functions which line their callbacks belong to.
void ScpiServer::runNext(const std::shared_ptr<Line> &line) {
    m_line = line;
    while (line->next < line->parsed.commands.size()) {
        // Gone mid-line, or the server stops: the rest is not run.
        if (line->client->closed || m_stopRequested) break;
        const scpi::Command &cmd = line->parsed.commands[line->next];
        Outcome o;
        // m_line is reset for both paths, so only execute and the lambdas it built at once see it.
        if (!execute(*line->client, cmd, &o)) {
            m_line.reset();
            return; // commandDone goes on
        }
        commandDone(line, o);
        return;
    }
    // Every command ran, or the client closed, or the server stops: the line ends.
    m_line.reset();
    finishLine(line);
}

// Advances to the next command, records an error in the queue or a query's answer, and schedules
// the next command.
void ScpiServer::commandDone(const std::shared_ptr<Line> &line, const Outcome &o) {
    const scpi::Command &cmd = line->parsed.commands[line->next++];
    // Such a command was not run: executeChannelCommand returned true without setting an outcome,
    // and none is recorded here.
    if (cmd.listed && cmd.group.isEmpty() && line->groupRefused) {
        // A later channel of a list that was refused: not run, no answer.
    } else if (o.code != scpi::NoError) {
        pushError(*line->client, o.code, o.info);
        // The rest of its channel list is not run: a query's answer would lack a channel.
        if (cmd.listed) line->groupRefused = true;
    } else if (cmd.query && cmd.listed && cmd.group.isEmpty() && !line->answers.isEmpty())
        line->answers.last() += u',' + o.text; // the next channel of a list
    else if (cmd.query)
        line->answers << o.text;
    // From the event loop: a line of many commands does not pile up on the stack.
    QTimer::singleShot(0, this, [this, line] { runNext(line); });
}

// Queues the parse error after the errors of the commands that ran, writes all answers as one
// line, clears the client's running line and looks for more work.
void ScpiServer::finishLine(const std::shared_ptr<Line> &line) {
    const ClientPtr c = line->client;
    if (!c->closed) {
        if (line->parsed.error != scpi::NoError)
            pushError(*c, line->parsed.error, line->parsed.errorInfo);
        if (!line->answers.isEmpty()) {
            const QString answer = line->answers.join(u';');
            // Clients that have not chosen UTF8 get the answer made ASCII-only.
            write(c, (c->utf8 ? answer : scpi::asciiOnly(answer)).toUtf8() + '\n');
        }
        // Idleness for makeRoom is counted from the end of the client's last line.
        c->lastLineMs = m_clock.elapsed();
    }
    // Only cleared if the client's running line is still this one.
    if (c->line == line) c->line.reset();
    // With the link gone no frame can go out, so a continuous run is stopped after each line to
    // close its logs.
    if (m_linkLost && m_instrument.continuousRunning()) m_instrument.stopContinuous([](const Outcome &) {});
    // A scan that reached its TRIGger:COUNt is stopped here, between lines, never inside one.
    stopFinishedScan();
    // Reading may have paused because the client's queue was full.
    if (!c->closed) takeInput(c);
    postDispatch();
}

// --- stop, link ---------------------------------------------------------------------------------

void ScpiServer::requestStop(int exitCode) {
    // The larger code is kept, so a 1 left by a lost link survives a later request with 0.
    m_exitCode = std::max(m_exitCode, exitCode);
    m_stopRequested = true;
    postDispatch();
}

// m_stopping makes repeated calls return while the instrument shuts down. New connections are
// refused first; once the instrument has shut down, each client is flushed and dropped and
// finished carries the exit code.
void ScpiServer::stopNow() {
    if (m_stopping) return; // the stop of continuous reading is on its way
    m_stopping = true;
    m_server->close();
    m_instrument.shutDown([this](const Outcome &) {
        // Taken from begin() each time because dropClient erases the client from the map.
        while (!m_clients.empty()) {
            const ClientPtr c = m_clients.begin()->second;
            // Tries to send answers still queued before abort discards them.
            c->socket->flush();
            dropClient(c, QStringLiteral("closed: the server stops"));
        }
        emit finished(m_exitCode);
    });
}

// The server keeps running: the exit code becomes 1, and every client finds error 201 with the
// reason in its queue.
void ScpiServer::onLinkLost(const QString &why) {
    m_linkLost = true;
    m_exitCode = 1;
    say(QStringLiteral("%1: the SCPI server goes on; instrument commands fail with error %2 until the "
                       "instrument answers again")
            .arg(why)
            .arg(int(scpi::LinkLost)));
    for (auto &[id, c] : m_clients)
        pushError(*c, scpi::LinkLost, why);
    // Only the logs of continuous reading are closed: no frame can go out.
    if (m_instrument.continuousRunning()) m_instrument.stopContinuous([](const Outcome &) {});
    postDispatch();
}

// --- readings -----------------------------------------------------------------------------------

void ScpiServer::addReading(int channel, const QString &text) {
    // Readings of channels outside 1 to 16 are ignored; the per-channel arrays are indexed by
    // channel number.
    if (channel < 1 || channel > 16) return;
    BufferedReading r;
    // Numbered per channel from 1 within a run; INITiate resets the counts.
    r.seq = quint32(++m_runCounts[channel]);
    r.channel = quint8(channel);
    // Converted with the range the run started with, and cut to fit the fixed text field of a
    // stored reading.
    const QByteArray bytes = readingInBaseUnits(channel, m_runRanges[channel], text).toUtf8();
    r.len = quint8(std::min<qsizetype>(bytes.size(), sizeof r.text));
    std::memcpy(r.text, bytes.constData(), r.len);
    m_readings.push_back(r);
    if (m_readings.size() > std::size_t(ReadingBufferSize)) {
        m_readings.pop_front(); // a client that had not fetched it counts it lost
        ++m_readingsBase;
    }
    // The scan buffer gets the reading too, as the instrument's text.
    addScanReading(channel, text);
}

// Drops the readings every client has fetched.
void ScpiServer::trimReadings() {
    // Readings are numbered absolutely: the store's front is number m_readingsBase. With base 100,
    // 50 stored and client cursors 120 and 150, 20 are dropped and the base becomes 120; with no
    // clients all are dropped.
    quint64 oldestWanted = m_readingsBase + m_readings.size();
    for (const auto &[id, c] : m_clients)
        oldestWanted = std::min(oldestWanted, c->cursor);
    while (m_readingsBase < oldestWanted && !m_readings.empty()) {
        m_readings.pop_front();
        ++m_readingsBase;
    }
}

// An empty reading gives "", a switch input's pattern is quoted, anything else goes out in base
// units through the channel's current measuring range.
QString ScpiServer::readingValue(int channel, const QString &text) const {
    if (text.isEmpty()) return quoted(QString());
    if (m_instrument.kind(channel) == ScpiInstrument::Kind::SwitchInput) return quoted(text);
    return readingInBaseUnits(channel, m_channels[channel].senseRange, text);
}

// --- the commands -------------------------------------------------------------------------------

bool ScpiServer::execute(Client &c, const scpi::Command &cmd, Outcome *out) {
    using namespace scpi;
    const auto number = [](int v) { return QString::number(v); };
    switch (cmd.id) {
    // The answer's fields: maker, model, the instrument's machine number ("0" when it reports
    // none) and the application version.
    case Idn: {
        const QString machine = m_instrument.machineNumber().trimmed();
        *out = {NoError,
                {},
                QStringLiteral("%1,QM724,%2,%3")
                    .arg(QLatin1String(Maker), machine.isEmpty() ? QStringLiteral("0") : machine,
                         QCoreApplication::applicationVersion())};
        return true;
    }
    // Clears the error queue and the event status register; the enable masks stay.
    case Cls:
        c.errors.clear();
        c.esr = 0;
        return true;
    // Reading the event status register clears it.
    case Esr:
        *out = {NoError, {}, number(c.esr)};
        c.esr = 0;
        return true;
    case Ese:
    case Sre: {
        int v = 0;
        // DataOutOfRange for a number outside 0 to 255 or with a fraction, DataTypeError for any
        // other kind of parameter.
        if (!wholeNumber(cmd.params[0], 0, 255, &v)) {
            *out = {cmd.params[0].kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                    QStringLiteral("a whole number 0 to 255")};
            return true;
        }
        (cmd.id == Ese ? c.ese : c.sre) = v;
        return true;
    }
    case EseQuery:
        *out = {NoError, {}, number(c.ese)};
        return true;
    case SreQuery:
        *out = {NoError, {}, number(c.sre)};
        return true;
    case Stb:
        *out = {NoError, {}, number(stb(c))};
        return true;
    // Every command completes before the next starts, so the operation-complete bit (bit 0) is set
    // at once.
    case Opc:
        c.esr |= 1;
        return true;
    // For the same reason *OPC? answers 1 at once.
    case OpcQuery:
        *out = {NoError, {}, QStringLiteral("1")};
        return true;
    case Wai:
        return true; // every command is complete before the next one starts
    case Reset:
        reset(c);
        return true;
    case LanguageSet: {
        // A string or a word, in any case, is accepted as ASCII or UTF8; the choice affects only
        // this client's answers.
        const QString w = cmd.params[0].text.toUpper();
        if (cmd.params[0].kind == Param::Kind::ChannelList || cmd.params[0].kind == Param::Kind::Number ||
            (w != QLatin1String("UTF8") && w != QLatin1String("ASCII"))) {
            *out = {IllegalParameterValue, QStringLiteral("\"ASCII\" or \"UTF8\"")};
            return true;
        }
        c.utf8 = w == QLatin1String("UTF8");
        return true;
    }
    case LanguageQuery:
        *out = {NoError, {}, c.utf8 ? QStringLiteral("\"UTF8\"") : QStringLiteral("\"ASCII\"")};
        return true;
    // Takes the oldest queued error; its text is the standard text, followed by ';' and the extra
    // text when there is one: -113 with "FOO" answers -113,"Undefined header;FOO".
    case ErrorNext: {
        if (c.errors.empty()) {
            *out = {NoError, {}, QStringLiteral("0,\"No error\"")};
            return true;
        }
        const auto [code, info] = c.errors.front();
        c.errors.pop_front();
        const QString text = info.isEmpty() ? errorText(code) : errorText(code) + u';' + info;
        *out = {NoError, {}, QStringLiteral("%1,%2").arg(code).arg(quoted(text))};
        return true;
    }
    case ErrorCount:
        *out = {NoError, {}, number(int(c.errors.size()))};
        return true;
    case Version:
        *out = {NoError, {}, QStringLiteral("1999.0")};
        return true;
    // One module type number per channel, channels 1 to 16 in order.
    case ModuleCatalog: {
        QStringList types;
        for (int n = 1; n <= 16; ++n)
            types << number(m_instrument.moduleType(n));
        *out = {NoError, {}, types.join(u',')};
        return true;
    }
    // Everything else works on channels and goes through channel validation first.
    default:
        return executeChannelCommand(c, cmd, out);
    }
}

// A command on channels: the channel of its SOURce# or SENSe# header and the channel list among
// its parameters, both checked to be 1 to 16 before the command runs.
struct ScpiServer::ChannelCall {
    // The client that sent the command, for its UTF8 choice in answers.
    Client &client;
    const scpi::Command &cmd;
    // From the SOURce# or SENSe# suffix; a header without one addresses channel 1.
    int channel = 1; // 1 when the header has no suffix
    // The channels of the command's channel-list parameter, if it has one.
    QList<int> list;
    // Where the execute functions put a final outcome; left untouched when they return false and
    // answer through a callback.
    Outcome *out = nullptr;
};

namespace {

// An empty list, whether none was typed or an empty one, gives DataTypeError.
bool needList(const QList<int> &list, ScpiInstrument::Outcome *out) {
    if (!list.isEmpty()) return true;
    *out = {scpi::DataTypeError, QStringLiteral("a channel list such as (@7) was expected")};
    return false;
}

// Commands about one module take a list of exactly one channel.
bool needOne(const QList<int> &list, ScpiInstrument::Outcome *out) {
    if (!needList(list, out)) return false;
    if (list.size() == 1) return true;
    *out = {scpi::IllegalParameterValue, QStringLiteral("one channel only")};
    return false;
}

} // namespace

bool ScpiServer::executeChannelCommand(Client &c, const scpi::Command &cmd, Outcome *out) {
    using namespace scpi;
    // A suffix of 0 means none was typed, so channel 1.
    ChannelCall call{c, cmd, cmd.suffix == 0 ? 1 : cmd.suffix, {}, out};
    // The first command of a list clears the refusal left by any earlier list; later ones of a
    // refused list return at once with no outcome, and commandDone skips them.
    if (cmd.listed) {
        if (!cmd.group.isEmpty())
            m_line->groupRefused = false;
        else if (m_line->groupRefused)
            return true;
        // A list spread into suffixes reports a bad channel as DataOutOfRange, since it came from
        // the list, and refuses the whole list.
        if (cmd.suffix < 1 || cmd.suffix > 16) {
            *out = {DataOutOfRange, QStringLiteral("channel %1: channels are 1 to 16").arg(cmd.suffix)};
            m_line->groupRefused = true;
            return true;
        }
        // Every channel of a list is checked before the first of them gets a frame.
        for (int n : cmd.group)
            if (n < 1 || n > 16) {
                *out = {DataOutOfRange, QStringLiteral("channel %1: channels are 1 to 16").arg(n)};
                m_line->groupRefused = true;
                return true;
            }
    }
    // A typed header suffix above 16 is HeaderSuffixOutOfRange.
    if (call.channel > 16) {
        *out = {HeaderSuffixOutOfRange, QStringLiteral("channels are 1 to 16")};
        return true;
    }
    // If several channel-list parameters are given, the last one is used.
    for (const Param &p : cmd.params)
        if (p.kind == Param::Kind::ChannelList) call.list = p.channels;
    // The list is checked whole before anything runs, so a bad channel anywhere refuses the
    // command.
    for (int n : std::as_const(call.list))
        if (n < 1 || n > 16) {
            *out = {DataOutOfRange, QStringLiteral("channel %1: channels are 1 to 16").arg(n)};
            return true;
        }

    switch (cmd.id) {
    case ModuleName:
    case ModuleKind:
    case RangeCatalog:
    case RangeInfo:
    case LanGet:
    case LanSet:
        return executeCatalogueCommand(call);
    case SourceLevel:
    case SourcePattern:
        return startOutput(call);
    case SourceRange:
    case SourceRangeQuery:
    case SourceLevelQuery:
    case SourcePatternQuery:
    case PulseVolts:
    case PulseVoltsQuery:
    case PulseCount:
    case PulseCountQuery:
    case Compensation:
        return executeSourceCommand(call);
    case SenseRange:
    case SenseRangeQuery:
    case SenseRate:
    case SenseRateQuery:
        return executeSenseCommand(call);
    case Configure:
    case ConfigureQuery:
    case Measure:
    case Read:
        return executeMeasureCommand(call);
    case Initiate:
    case Abort:
    case Fetch:
    case FetchBuffer:
    case FetchCount:
    case FetchDropped:
        return executeContinuousCommand(call);
    case ConfigureVoltage:
    case ConfigureCurrent:
    case ConfigureResistance:
    case ConfigureFourWire:
    case ConfigureTemperature:
    case MeasureVoltage:
    case MeasureCurrent:
    case MeasureResistance:
    case MeasureFourWire:
    case MeasureTemperature:
    case SenseVoltageRange:
    case SenseVoltageRangeQuery:
    case SenseCurrentRange:
    case SenseCurrentRangeQuery:
    case SenseResistanceRange:
    case SenseResistanceRangeQuery:
    case SenseFourWireRange:
    case SenseFourWireRangeQuery:
    case SourceVoltage:
    case SourceVoltageQuery:
    case SourceCurrent:
    case SourceCurrentQuery:
    case SourceCurrentMode:
    case SourceCurrentModeQuery:
    case SourceResistance:
    case SourceResistanceQuery:
    case SourceFrequency:
    case SourceFrequencyQuery:
    case SourceDigital:
    case SourceDigitalQuery:
        return executeFunctionCommand(call);
    case RouteScan:
    case RouteScanQuery:
    case TriggerCount:
    case TriggerCountQuery:
    case ReadRemove:
    case DataPoints:
    case DataRemove:
    case FormatTime:
    case FormatTimeQuery:
    case FormatTimeType:
    case FormatTimeTypeQuery:
    case FormatChannel:
    case FormatChannelQuery:
    case FormatUnit:
    case FormatUnitQuery:
        return executeScanCommand(call);
    // An id in the tree that no group handles is reported as an undefined header.
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

// While the link is lost, commands that would send frames fail with error 201; the commands that
// only read kept state still answer.
bool ScpiServer::linkUp(Outcome *out) const {
    if (!m_linkLost) return true;
    *out = {scpi::LinkLost, QStringLiteral("the link to the instrument is gone")};
    return false;
}

// A range switch, a rate or a single read sent to a channel of the continuous reading that runs
// would end its continuous measurement on the instrument, or take one of its readings as the
// answer, under the client that started it: refused, nothing sent.
bool ScpiServer::outsideRun(const QList<int> &channels, Outcome *out) const {
    for (int n : channels)
        if (m_instrument.inContinuousReading(n)) {
            *out = {scpi::SettingsConflict,
                    QStringLiteral("channel %1 is in continuous reading: ABORt it first").arg(n)};
            return false;
        }
    return true;
}

// A range of a channel's module named by a parameter.
bool ScpiServer::rangeParam(int channel, const scpi::Param &p, std::optional<RangeItem> *range,
                            Outcome *out) const {
    using namespace scpi;
    QString text;
    if (!textOf(p, &text)) {
        *out = {DataTypeError, QStringLiteral("a range name such as \"PM10V\" was expected")};
        return false;
    }
    // A channel with a module of any of the four kinds passes; one without a module fails here.
    const ScpiInstrument::Outcome kind = m_instrument.requireKind(
        channel, {ScpiInstrument::Kind::Output, ScpiInstrument::Kind::SwitchOutput,
                  ScpiInstrument::Kind::Measuring, ScpiInstrument::Kind::SwitchInput});
    if (kind.code) {
        *out = kind;
        return false;
    }
    const RangeItem *r = findRangeByAscii(m_instrument.moduleType(channel), text);
    if (!r) r = m_instrument.findRange(channel, text);
    if (!r) {
        QStringList names;
        for (const RangeItem &item : m_instrument.ranges(channel))
            names << rangeWord(m_instrument.moduleType(channel), item).ascii;
        *out = {IllegalParameterValue, QStringLiteral("channel %1 has no range \"%2\": one of %3")
                                           .arg(channel)
                                           .arg(text, names.join(u','))};
        return false;
    }
    *range = *r;
    return true;
}

// The modules, their ranges and the instrument's network settings.
bool ScpiServer::executeCatalogueCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    const QList<int> &list = call.list;
    Outcome *out = call.out;
    switch (cmd.id) {
    case ModuleName:
    case ModuleKind: {
        if (!needList(list, out)) return true;
        QStringList answers;
        for (int n : list) {
            if (cmd.id == ModuleKind) {
                answers << QLatin1String(kindWord(m_instrument.kind(n)));
                continue;
            }
            // The module's own name, or where it is not ASCII (and the client did not ask for
            // UTF-8) the name of its kind.
            const QString name = m_instrument.moduleName(n);
            // The module's name is given when the client chose UTF8 or the name is ASCII already;
            // otherwise the kind word followed by the module type number, or only the number when
            // there is no module.
            answers << quoted(call.client.utf8 || scpi::asciiOnly(name) == name
                                  ? name
                                  : QLatin1String(m_instrument.kind(n) == ScpiInstrument::Kind::None
                                                      ? ""
                                                      : kindWord(m_instrument.kind(n))) +
                                        QString::number(m_instrument.moduleType(n)));
        }
        *out = {NoError, {}, answers.join(u',')};
        return true;
    }
    // Answers pairs of quoted range name and range code for every range of the one listed channel.
    case RangeCatalog: {
        if (!needOne(list, out)) return true;
        const ScpiInstrument::Outcome kind = m_instrument.requireKind(
            list[0], {ScpiInstrument::Kind::Output, ScpiInstrument::Kind::SwitchOutput,
                      ScpiInstrument::Kind::Measuring, ScpiInstrument::Kind::SwitchInput});
        if (kind.code) {
            *out = kind;
            return true;
        }
        QStringList names;
        for (const RangeItem &item : m_instrument.ranges(list[0]))
            names << quoted(rangeNameFor(call.client, list[0], item)) << QString::number(item.code);
        *out = {NoError, {}, names.join(u',')};
        return true;
    }
    case RangeInfo: {
        if (!needOne(list, out)) return true;
        std::optional<RangeItem> r;
        // The range name may come before or after the channel list; whichever parameter is not the
        // list is taken.
        const Param &name = cmd.params[0].kind == Param::Kind::ChannelList ? cmd.params[1] : cmd.params[0];
        if (!rangeParam(list[0], name, &r, out)) return true;
        const RangeWord w = rangeWord(m_instrument.moduleType(list[0]), *r);
        // UTF8 clients and ranges without a base unit get the catalog's own limits; others get
        // them in base units, so a range of 0 to 1500 in a unit with factor 0.001 answers 0 and
        // 1.5 with its base unit.
        if (call.client.utf8 || w.baseUnit.isEmpty()) // the catalog's own limits and unit
            *out = {NoError,
                    {},
                    QStringLiteral("%1,%2,%3,%4")
                        .arg(r->code)
                        .arg(floatToText(r->low), floatToText(r->high),
                             quoted(call.client.utf8 ? r->unit : QString()))};
        else
            *out = {NoError,
                    {},
                    QStringLiteral("%1,%2,%3,%4")
                        .arg(r->code)
                        .arg(scpi::nr3(r->low * w.toBase, 6), scpi::nr3(r->high * w.toBase, 6),
                             quoted(w.baseUnit))};
        return true;
    }
    case LanGet:
        if (!linkUp(out)) return true;
        // Returns false: the callback, with the line captured now, ends the command when the
        // instrument answers.
        m_instrument.readNetSettings([this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    case LanSet: {
        if (!linkUp(out)) return true;
        // Three IPv4 addresses, each four bytes, at offsets 0, 4 and 8 in the order of the
        // parameters.
        std::array<std::uint8_t, 12> bytes{};
        for (int i = 0; i < 3; ++i) {
            // Each of the three must be a quoted string that parses as an address; the first
            // failing one refuses the command before anything is sent.
            if (cmd.params[i].kind != Param::Kind::String ||
                !parseIPv4(cmd.params[i].text, bytes.data() + 4 * i)) {
                *out = {IllegalParameterValue,
                        QStringLiteral("three quoted addresses such as \"192.168.1.226\" were expected")};
                return true;
            }
        }
        m_instrument.writeNetSettings(bytes, [this, line = m_line](const Outcome &o) {
            if (o.code == NoError)
                say(QStringLiteral(
                    "network settings written: the instrument takes them when it is switched off and "
                    "on again, and then answers at its new address"));
            commandDone(line, o);
        });
        return false;
    }
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

// The output range, the settings kept for an output, the pulse and the compensation.
bool ScpiServer::executeSourceCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    Outcome *out = call.out;
    ChannelSettings &src = m_channels[call.channel];
    switch (cmd.id) {
    case SourceRange: {
        std::optional<RangeItem> r;
        // The range name is checked against the module before the kind, so a name the module does
        // not have fails first.
        if (!rangeParam(call.channel, cmd.params[0], &r, out)) return true;
        const ScpiInstrument::Outcome kind = m_instrument.requireKind(
            call.channel, {ScpiInstrument::Kind::Output, ScpiInstrument::Kind::SwitchOutput});
        if (kind.code) {
            *out = kind;
            return true;
        }
        // Pinned: the function forms of SOURce keep this range while their values fit it and the
        // function matches.
        src.sourceRange = r;
        src.sourcePinned = true;
        return true;
    }
    case SourceRangeQuery:
        *out = {
            NoError,
            {},
            quoted(src.sourceRange ? rangeNameFor(call.client, call.channel, *src.sourceRange) : QString())};
        return true;
    // The level as last sent, in the range's own unit; "0" before any was sent.
    case SourceLevelQuery:
        *out = {NoError, {}, src.level.isEmpty() ? QStringLiteral("0") : src.level};
        return true;
    case SourcePatternQuery:
        *out = {NoError, {}, quoted(src.pattern)};
        return true;
    case PulseVolts: {
        const Param &p = cmd.params[0];
        if (p.kind != Param::Kind::Number || p.number < 0 || p.number > 9.9) {
            *out = {p.kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                    QStringLiteral("0 to 9.9 V")};
            return true;
        }
        src.pulseVolts = p.number;
        return true;
    }
    case PulseVoltsQuery:
        *out = {NoError, {}, floatToText(src.pulseVolts)};
        return true;
    // The pulse count, 0 to 999999, is kept for the next output.
    case PulseCount: {
        int v = 0;
        if (!wholeNumber(cmd.params[0], 0, 999999, &v)) {
            *out = {cmd.params[0].kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                    QStringLiteral("a whole number 0 to 999999 (0: a continuous frequency)")};
            return true;
        }
        src.pulseCount = v;
        return true;
    }
    case PulseCountQuery:
        *out = {NoError, {}, QString::number(src.pulseCount)};
        return true;
    case Compensation:
        if (!linkUp(out)) return true;
        m_instrument.compensation(call.channel, [this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

// SOURce#:LEVel and SOURce#:PATTern: sends the level or the switch pattern in the chosen range.
bool ScpiServer::startOutput(ChannelCall &call) {
    using namespace scpi;
    Outcome *out = call.out;
    if (!linkUp(out)) return true;
    const int channel = call.channel;
    ChannelSettings &src = m_channels[channel];
    const bool pattern = call.cmd.id == SourcePattern;
    const Param &p = call.cmd.params[0];
    const bool switches = m_instrument.kind(channel) == ScpiInstrument::Kind::SwitchOutput;
    // LEVel on a switch output and PATTern on any other output module are refused; a channel
    // without a module passes this check.
    if (pattern != switches && m_instrument.kind(channel) != ScpiInstrument::Kind::None) {
        *out = {WrongModuleKind, pattern ? QStringLiteral("only a switch output takes a pattern: use LEVel")
                                         : QStringLiteral("a switch output takes a pattern: use PATTern")};
        return true;
    }
    if (pattern ? p.kind != Param::Kind::String : p.kind != Param::Kind::Number) {
        *out = {DataTypeError, pattern ? QStringLiteral("a quoted pattern of 16 characters 0 and 1")
                                       : QStringLiteral("a number")};
        return true;
    }
    // A pattern is exactly 16 characters, each 0 or 1.
    if (pattern && (p.text.size() != 16 || p.text.contains(QRegularExpression(QStringLiteral("[^01]"))))) {
        *out = {IllegalParameterValue, QStringLiteral("a pattern is 16 characters 0 and 1, switch 1 first")};
        return true;
    }
    if (!src.sourceRange) {
        *out = {SettingsConflict, QStringLiteral("no range chosen: SOURce%1:RANGe first").arg(channel)};
        return true;
    }
    QString value = p.text;
    if (!pattern) {
        // A value with a unit goes out in the range's own unit; none outside the range's limits.
        const RangeWord w = rangeWord(m_instrument.moduleType(channel), *src.sourceRange);
        double v = p.number;
        // A number without a unit is taken in the range's own unit and sent as typed. With a unit
        // it must be the range's base unit and is converted: 1.5 V in a range with factor 0.001
        // becomes 1500.
        if (!p.unit.isEmpty()) {
            if (p.unit != w.baseUnit) {
                *out = {SuffixNotAllowed,
                        QStringLiteral("range %1 takes %2, not %3")
                            .arg(rangeNameFor(call.client, channel, *src.sourceRange),
                                 w.baseUnit.isEmpty() ? QStringLiteral("no unit") : w.baseUnit, p.unit)};
                return true;
            }
            v = p.number / w.toBase;
            value = QString::number(v, 'g', 12);
        }
        // Checked in the range's own unit, before anything is sent.
        if (!valueFitsRange(*src.sourceRange, v)) {
            *out = {DataOutOfRange,
                    QStringLiteral("%1 is outside range %2: %3 to %4, nothing sent")
                        .arg(value, rangeNameFor(call.client, channel, *src.sourceRange),
                             floatToText(src.sourceRange->low), floatToText(src.sourceRange->high))};
            return true;
        }
    }
    m_instrument.output(channel, *src.sourceRange, value, src.pulseVolts, src.pulseCount,
                        [this, line = m_line, channel, value, pattern](const Outcome &o) {
                            // The kept level or pattern changes only after the instrument accepted
                            // it.
                            if (o.code == NoError)
                                (pattern ? m_channels[channel].pattern : m_channels[channel].level) = value;
                            commandDone(line, o);
                        });
    return false;
}

// The measuring range and rate of a SENSe# channel.
bool ScpiServer::executeSenseCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    Outcome *out = call.out;
    const int channel = call.channel;
    switch (cmd.id) {
    case SenseRange: {
        if (!linkUp(out)) return true;
        std::optional<RangeItem> r;
        if (!rangeParam(channel, cmd.params[0], &r, out)) return true;
        const ScpiInstrument::Outcome kind = m_instrument.requireKind(
            channel, {ScpiInstrument::Kind::Measuring, ScpiInstrument::Kind::SwitchInput});
        if (kind.code) {
            *out = kind;
            return true;
        }
        // A channel in the running continuous reading is refused before any frame goes out.
        if (!outsideRun({channel}, out)) return true;
        m_instrument.switchRange(channel, *r, [this, line = m_line, channel, r](const Outcome &o) {
            if (o.code == NoError) m_channels[channel].senseRange = r;
            commandDone(line, o);
        });
        return false;
    }
    case SenseRangeQuery:
        *out = {NoError,
                {},
                quoted(m_channels[channel].senseRange
                           ? rangeNameFor(call.client, channel, *m_channels[channel].senseRange)
                           : QString())};
        return true;
    case SenseRate: {
        if (!linkUp(out)) return true;
        QString text;
        if (!textOf(cmd.params[0], &text)) {
            *out = {DataTypeError, QStringLiteral("a rate in readings per second")};
            return true;
        }
        double perSecond = 0;
        // A typed number equal to a listed rate takes that rate's text, so 10.0 matches a listed
        // "10".
        if (textToFloat(text, &perSecond))
            for (const QString &r : rateTexts())
                if (r.toDouble() == perSecond) text = r;
        if (!rateTexts().contains(text)) {
            *out = {IllegalParameterValue, QStringLiteral("one of %1").arg(rateTexts().join(u','))};
            return true;
        }
        // The rate is sent together with the channel's measuring range, so a range must be chosen
        // first.
        if (!m_channels[channel].senseRange) {
            *out = {SettingsConflict,
                    QStringLiteral("no range chosen: SENSe%1:RANGe or CONFigure first").arg(channel)};
            return true;
        }
        if (!outsideRun({channel}, out)) return true;
        m_instrument.setRate(channel, *m_channels[channel].senseRange, text,
                             [this, line = m_line, channel, text](const Outcome &o) {
                                 if (o.code == NoError) m_channels[channel].rate = text;
                                 commandDone(line, o);
                             });
        return false;
    }
    case SenseRateQuery:
        *out = {
            NoError, {}, m_channels[channel].rate.isEmpty() ? QStringLiteral("0") : m_channels[channel].rate};
        return true;
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

// CONFigure, MEASure? and READ?: the range of listed channels and one reading of each.
bool ScpiServer::executeMeasureCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    const QList<int> &list = call.list;
    Outcome *out = call.out;
    switch (cmd.id) {
    case Configure:
    case Measure: {
        if (!needList(list, out)) return true;
        // Before it configures anything.
        if (cmd.id == Measure && (!linkUp(out) || !outsideRun(list, out))) return true;
        const Param *name = nullptr;
        // The last parameter that is not the channel list names the range.
        for (const Param &p : cmd.params)
            if (p.kind != Param::Kind::ChannelList) name = &p;
        if (cmd.id == Configure && !name) {
            *out = {MissingParameter, QStringLiteral("a range name")};
            return true;
        }
        if (name) {
            // Every channel is checked first and the ranges are stored only when all passed, so a
            // refusal leaves every channel as it was.
            std::vector<std::pair<int, RangeItem>> chosen;
            for (int n : list) {
                std::optional<RangeItem> r;
                if (!rangeParam(n, *name, &r, out)) return true;
                const ScpiInstrument::Outcome kind = m_instrument.requireKind(
                    n, {ScpiInstrument::Kind::Measuring, ScpiInstrument::Kind::SwitchInput});
                if (kind.code) {
                    *out = kind;
                    return true;
                }
                chosen.emplace_back(n, *r);
            }
            for (const auto &[n, r] : chosen)
                m_channels[n].senseRange = r;
        }
        if (cmd.id == Configure) return true;
        [[fallthrough]];
    }
    case Read:
        if (!needList(list, out)) return true;
        if (!linkUp(out)) return true;
        if (!outsideRun(list, out)) return true;
        // A channel without a module reports its kind error; one with a module but no range
        // reports the missing range.
        for (int n : list)
            if (!m_channels[n].senseRange) {
                const ScpiInstrument::Outcome kind = m_instrument.requireKind(
                    n, {ScpiInstrument::Kind::Measuring, ScpiInstrument::Kind::SwitchInput});
                *out = kind.code ? kind
                                 : Outcome{SettingsConflict,
                                           QStringLiteral("no range chosen for channel %1: CONFigure "
                                                          "it or give the range to MEASure?")
                                               .arg(n)};
                return true;
            }
        // readChannels relies on every listed channel having a range, checked just above.
        return readChannels(list);
    case ConfigureQuery: {
        if (!needList(list, out)) return true;
        QStringList names;
        for (int n : list)
            names << configurationText(n);
        *out = {NoError, {}, names.join(u',')};
        return true;
    }
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

// Continuous reading: INITiate, ABORt and what the FETCh? forms give of it.
bool ScpiServer::executeContinuousCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    const QList<int> &list = call.list;
    Outcome *out = call.out;
    switch (cmd.id) {
    case Initiate: {
        // Without a list: the scan list.
        const QList<int> list = call.list.isEmpty() ? m_scanList : call.list;
        if (list.isEmpty()) {
            *out = {SettingsConflict,
                    QStringLiteral("no channels: INITiate (@list), or ROUTe:SCAN (@list) first")};
            return true;
        }
        if (!linkUp(out)) return true;
        QList<QPair<int, RangeItem>> channels;
        // Every channel needs a range before anything of the old run is reset.
        for (int n : list) {
            if (!m_channels[n].senseRange) {
                *out = {SettingsConflict,
                        QStringLiteral("no range chosen for channel %1: CONFigure it first").arg(n)};
                return true;
            }
            channels << qMakePair(n, *m_channels[n].senseRange);
        }
        // Checked after the ranges, so a running reading is not disturbed by a refused INITiate.
        if (m_instrument.continuousRunning()) {
            *out = {SettingsConflict, QStringLiteral("continuous reading runs: ABORt it first")};
            return true;
        }
        // A new run: its readings are numbered from 1 and every client's buffer starts empty.
        m_runCounts.fill(0);
        // Advancing the base by the stored count empties the store while keeping the absolute
        // numbering rising, so every cursor stays valid.
        m_readingsBase += m_readings.size();
        m_readings.clear();
        for (auto &[id, other] : m_clients) {
            other->cursor = m_readingsBase;
            other->lost = 0;
        }
        // Only the channels of this run get a range; readings of other channels are stored
        // unconverted.
        for (auto &r : m_runRanges)
            r.reset();
        for (const auto &[n, range] : std::as_const(channels))
            m_runRanges[n] = range;
        // The scan buffer starts empty, its time from now.
        m_scan.clear();
        m_scanCounts.fill(0);
        m_scanChannels = list;
        m_scanStopPending = false;
        m_scanStartMs = m_clock.elapsed();
        m_scanStartWallMs = QDateTime::currentMSecsSinceEpoch();
        m_instrument.startContinuous(channels, [this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    }
    case Abort:
        // ABORt with nothing running succeeds at once without a frame.
        if (!m_instrument.continuousRunning()) return true;
        m_instrument.stopContinuous([this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    case Fetch: {
        // Without a list the whole scan buffer is formatted and left in place; with a list each
        // channel's latest reading is given.
        if (list.isEmpty()) { // the scan buffer, kept
            *out = {NoError, {}, takeScanReadings(qsizetype(m_scan.size()), false)};
            return true;
        }
        QStringList values;
        for (int n : list)
            values << readingValue(n, m_instrument.latestReading(n));
        *out = {NoError, {}, values.join(u',')};
        return true;
    }
    case FetchBuffer:
        return fetchBuffer(call.client, cmd, out);
    // The readings each listed channel has produced in this run.
    case FetchCount: {
        if (!needList(list, out)) return true;
        QStringList counts;
        for (int n : list)
            counts << QString::number(m_runCounts[n]);
        *out = {NoError, {}, counts.join(u',')};
        return true;
    }
    case FetchDropped:
        *out = {NoError, {}, QString::number(m_instrument.droppedReadings())};
        return true;
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

// FETCh:BUFFer?: hands the client the oldest readings kept for it and the count lost since.
bool ScpiServer::fetchBuffer(Client &c, const scpi::Command &cmd, Outcome *out) {
    using namespace scpi;
    // Without a parameter, as many as the store can hold.
    qint64 most = ReadingBufferSize;
    if (!cmd.params.isEmpty()) {
        int v = 0;
        if (!wholeNumber(cmd.params[0], 1, ReadingBufferSize, &v)) {
            *out = {cmd.params[0].kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                    QStringLiteral("at most %1 readings").arg(ReadingBufferSize)};
            return true;
        }
        most = v;
    }
    // Readings that left the store before this client fetched them join its lost count, and its
    // cursor moves to the oldest still kept.
    if (c.cursor < m_readingsBase) { // left the store before this client fetched them
        c.lost += m_readingsBase - c.cursor;
        c.cursor = m_readingsBase;
    }
    const quint64 end = m_readingsBase + m_readings.size();
    const qint64 count = std::min<qint64>(most, qint64(end - c.cursor));
    QByteArray text = QByteArray::number(c.lost) + ',' + QByteArray::number(count);
    // Room is reserved for about 24 bytes per reading, so the answer is not grown piece by piece.
    text.reserve(text.size() + count * 24);
    for (qint64 k = 0; k < count; ++k) {
        const BufferedReading &r = m_readings[std::size_t(c.cursor - m_readingsBase)];
        text += ',' + QByteArray::number(r.channel) + ',' + QByteArray::number(r.seq) + ',';
        const QByteArray value(r.text, r.len);
        if (m_instrument.kind(r.channel) == ScpiInstrument::Kind::SwitchInput)
            text += '"' + value + '"';
        else
            text += value;
        ++c.cursor;
    }
    // The lost count is reported once, then starts again from 0.
    c.lost = 0;
    // The client's cursor moved on, so readings every client has fetched can go.
    trimReadings();
    *out = {NoError, {}, QString::fromUtf8(text)};
    return true;
}

// Reads the channels at once (one frame); the answers join with commas.
bool ScpiServer::readChannels(const QList<int> &channels) {
    QList<QPair<int, RangeItem>> asked;
    for (const int n : channels)
        asked << qMakePair(n, *m_channels[n].senseRange);
    m_instrument.readMany(asked, [this, line = m_line, channels](const QList<Outcome> &all) {
        QStringList answers;
        for (int i = 0; i < all.size(); ++i) {
            // Returning here means the remaining outcomes are not looked at.
            if (all[i].code != scpi::NoError) return commandDone(line, all[i]);
            answers << readingValue(channels.value(i), all[i].text);
        }
        commandDone(line, {scpi::NoError, {}, answers.join(u',')});
    });
    return false;
}

// --- the function-based forms -------------------------------------------------------------------

namespace {

struct FunctionName {
    // The measuring or output function.
    RangeFunction function;
    // The function's word in the CONFigure? answer.
    const char *word; // as CONFigure? answers it
};

// The function a function-form command id addresses; ids not listed give None.
RangeFunction functionOf(int id) {
    using namespace scpi;
    switch (id) {
    case ConfigureVoltage:
    case MeasureVoltage:
    case SenseVoltageRange:
    case SenseVoltageRangeQuery:
    case SourceVoltage:
    case SourceVoltageQuery:
        return RangeFunction::Voltage;
    case ConfigureCurrent:
    case MeasureCurrent:
    case SenseCurrentRange:
    case SenseCurrentRangeQuery:
    case SourceCurrent:
    case SourceCurrentQuery:
        return RangeFunction::Current;
    case ConfigureResistance:
    case MeasureResistance:
    case SenseResistanceRange:
    case SenseResistanceRangeQuery:
    case SourceResistance:
    case SourceResistanceQuery:
        return RangeFunction::Resistance;
    case ConfigureFourWire:
    case MeasureFourWire:
    case SenseFourWireRange:
    case SenseFourWireRangeQuery:
        return RangeFunction::FourWireResistance;
    case ConfigureTemperature:
    case MeasureTemperature:
        return RangeFunction::RtdTemperature;
    case SourceFrequency:
    case SourceFrequencyQuery:
        return RangeFunction::Frequency;
    case SourceDigital:
    case SourceDigitalQuery:
        return RangeFunction::Switches;
    default:
        return RangeFunction::None;
    }
}

// The unit a function's values are given in; the current loop shares amperes with current, and
// switches and None have none.
QString baseUnitOf(RangeFunction f) {
    switch (f) {
    case RangeFunction::Voltage:
        return QStringLiteral("V");
    case RangeFunction::Current:
    case RangeFunction::CurrentLoop:
        return QStringLiteral("A");
    case RangeFunction::Resistance:
    case RangeFunction::FourWireResistance:
        return QStringLiteral("OHM");
    case RangeFunction::RtdTemperature:
    case RangeFunction::FourWireRtdTemperature:
    case RangeFunction::Thermocouple:
        return QStringLiteral("CEL");
    case RangeFunction::Frequency:
        return QStringLiteral("HZ");
    default:
        return {};
    }
}

// The word naming a function in answers and error texts; None gives "OFF".
const char *functionWord(RangeFunction f) {
    switch (f) {
    case RangeFunction::Voltage:
        return "VOLT";
    case RangeFunction::Current:
    case RangeFunction::CurrentLoop:
        return "CURR";
    case RangeFunction::Resistance:
        return "RES";
    case RangeFunction::FourWireResistance:
        return "FRES";
    case RangeFunction::RtdTemperature:
    case RangeFunction::FourWireRtdTemperature:
    case RangeFunction::Thermocouple:
        return "TEMP";
    case RangeFunction::Frequency:
        return "FREQ";
    case RangeFunction::Switches:
        return "DIG";
    case RangeFunction::None:
        break;
    }
    return "OFF";
}

// A current loop counts as current, so SOURce:CURRent? answers a loop current too.
bool sameFunction(RangeFunction a, RangeFunction b) {
    const auto family = [](RangeFunction f) {
        return f == RangeFunction::CurrentLoop ? RangeFunction::Current : f;
    };
    return family(a) == family(b);
}

// The limits of every range of a function of a module, in base units.
std::pair<double, double> functionSpan(int moduleType, RangeFunction f) {
    double low = 0, high = 0;
    bool first = true;
    for (const RangeItem *r : rangesOf(moduleType, f)) {
        const RangeWord w = rangeWord(moduleType, *r);
        low = first ? r->low * w.toBase : std::min(low, r->low * w.toBase);
        high = first ? r->high * w.toBase : std::max(high, r->high * w.toBase);
        first = false;
    }
    return {low, high};
}

} // namespace

// UTF8 clients get the catalog name; others get the range's ASCII word, or the name made
// ASCII-only when it has none.
QString ScpiServer::rangeNameFor(const Client &c, int channel, const RangeItem &r) const {
    if (c.utf8) return r.name;
    const QString ascii = rangeWord(m_instrument.moduleType(channel), r).ascii;
    return ascii.isEmpty() ? scpi::asciiOnly(r.name) : ascii;
}

// A quoted configuration such as the function word and the largest magnitude of the range limits
// in base units: -10 to 10 V gives VOLT with 10; RTD ranges give a fixed transducer text.
QString ScpiServer::configurationText(int channel) const {
    const std::optional<RangeItem> &r = m_channels[channel].senseRange;
    if (!r) return quoted(QString());
    const RangeWord w = rangeWord(m_instrument.moduleType(channel), *r);
    switch (w.function) {
    case RangeFunction::RtdTemperature:
        return quoted(QStringLiteral("TEMP RTD,85"));
    case RangeFunction::FourWireRtdTemperature:
        return quoted(QStringLiteral("TEMP FRTD,85"));
    case RangeFunction::None:
    case RangeFunction::Switches:
        return quoted(QLatin1String(functionWord(w.function)));
    default:
        return quoted(QStringLiteral("%1 %2").arg(
            QLatin1String(functionWord(w.function)),
            scpi::nr3(std::max(std::abs(r->low), std::abs(r->high)) * w.toBase, 6)));
    }
}

// The text stays as it is when there is no range, when the channel is a switch input, or when it
// is not a number.
QString ScpiServer::readingInBaseUnits(int channel, const std::optional<RangeItem> &range,
                                       const QString &text) const {
    if (!range || m_instrument.kind(channel) == ScpiInstrument::Kind::SwitchInput) return text;
    double v = 0;
    if (!textToFloat(text, &v)) return text;
    return scpi::nr3(v * rangeWord(m_instrument.moduleType(channel), *range).toBase);
}

// Chooses a measuring range of a function: no value or AUTO, DEF and MAX give the widest range,
// MIN the narrowest, a number the range measuringRangeFor picks for it; anything else is a type
// error.
bool ScpiServer::rangeForFunction(int channel, RangeFunction f, const scpi::Param *value,
                                  const RangeItem **range, Outcome *out) const {
    using namespace scpi;
    const int type = m_instrument.moduleType(channel);
    // A module with no range of this function cannot measure it.
    if (rangesOf(type, f).empty()) {
        *out = {WrongModuleKind,
                QStringLiteral("channel %1 measures no %2").arg(channel).arg(QLatin1String(functionWord(f)))};
        return false;
    }
    const ValueWord word = value ? valueWordOf(*value) : ValueWord::Auto;
    switch (word) {
    case ValueWord::Auto:
    case ValueWord::Def:
    case ValueWord::Max:
        *range = widestRange(type, f);
        return true;
    case ValueWord::Min:
        *range = narrowestRange(type, f);
        return true;
    case ValueWord::Number:
        // A number's unit, when typed, must be the function's base unit.
        if (!value->unit.isEmpty() && value->unit != baseUnitOf(f)) {
            *out = {SuffixNotAllowed, QStringLiteral("%1 takes %2, not %3")
                                          .arg(QLatin1String(functionWord(f)), baseUnitOf(f), value->unit)};
            return false;
        }
        *range = measuringRangeFor(type, f, value->number);
        if (!*range) {
            // The error names the largest magnitude the module's ranges of the function reach.
            const auto [low, high] = functionSpan(type, f);
            *out = {DataOutOfRange,
                    QStringLiteral("channel %1 measures %2 up to %3 %4 only")
                        .arg(channel)
                        .arg(QLatin1String(functionWord(f)))
                        .arg(floatToText(std::max(std::abs(low), std::abs(high))), baseUnitOf(f))};
            return false;
        }
        return true;
    case ValueWord::Other:
        break;
    }
    *out = {DataTypeError, QStringLiteral("a range in %1, AUTO, DEF, MIN or MAX").arg(baseUnitOf(f))};
    return false;
}

bool ScpiServer::executeFunctionCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    Outcome *out = call.out;
    ChannelSettings &src = m_channels[call.channel];
    switch (cmd.id) {
    case ConfigureVoltage:
    case ConfigureCurrent:
    case ConfigureResistance:
    case ConfigureFourWire:
    case ConfigureTemperature:
        return configureByFunction(call, false);
    case MeasureVoltage:
    case MeasureCurrent:
    case MeasureResistance:
    case MeasureFourWire:
    case MeasureTemperature:
        return configureByFunction(call, true);
    case SenseVoltageRange:
    case SenseVoltageRangeQuery:
    case SenseCurrentRange:
    case SenseCurrentRangeQuery:
    case SenseResistanceRange:
    case SenseResistanceRangeQuery:
    case SenseFourWireRange:
    case SenseFourWireRangeQuery:
        return senseRangeByFunction(call);
    case SourceCurrentMode: {
        // Only a word is accepted: LOOP, PASS or PASSIVE, any case. The choice is kept and makes
        // SOURce:CURRent use the module's current-loop ranges.
        const QString w = cmd.params[0].kind == Param::Kind::Word ? cmd.params[0].text.toUpper() : QString();
        if (w != QLatin1String("LOOP") && w != QLatin1String("PASS") && w != QLatin1String("PASSIVE")) {
            *out = {IllegalParameterValue, QStringLiteral("LOOP (the module powers the loop) or PASSive")};
            return true;
        }
        src.currentLoop = w == QLatin1String("LOOP");
        return true;
    }
    case SourceCurrentModeQuery:
        *out = {NoError, {}, src.currentLoop ? QStringLiteral("LOOP") : QStringLiteral("PASS")};
        return true;
    case SourceVoltageQuery:
    case SourceCurrentQuery:
    case SourceResistanceQuery:
    case SourceFrequencyQuery:
    case SourceDigitalQuery:
        return sourceQueryByFunction(call);
    default:
        // The remaining ids are the SOURce function setters.
        return sourceByFunction(call);
    }
}

// CONFigure:<function> [range,](@list) and MEASure:<function>? [range,](@list).
bool ScpiServer::configureByFunction(ChannelCall &call, bool thenRead) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    const QList<int> &list = call.list;
    Outcome *out = call.out;
    if (!needList(list, out)) return true;
    // MEASure checks link and run before any range changes.
    if (thenRead && (!linkUp(out) || !outsideRun(list, out))) return true;
    RangeFunction f = functionOf(cmd.id);
    QList<const Param *> values;
    for (const Param &p : cmd.params)
        if (p.kind != Param::Kind::ChannelList) values << &p;
    // The first parameter that is not the channel list: a range, or for temperature the
    // transducer.
    const Param *value = values.value(0);
    // Temperature takes no range value: the range is chosen as AUTO among the RTD ranges, with
    // FRTD choosing the four-wire ones.
    if (f == RangeFunction::RtdTemperature) {
        // TEMPerature [RTD|FRTD[,85]]: a Pt100 (alpha 0.00385), 3- or 4-wire.
        value = nullptr;
        const QString transducer = values.isEmpty() ? QStringLiteral("RTD") : values[0]->text.toUpper();
        if (transducer == QLatin1String("FRTD"))
            f = RangeFunction::FourWireRtdTemperature;
        else if (transducer != QLatin1String("RTD") ||
                 (!values.isEmpty() && values[0]->kind != Param::Kind::Word)) {
            *out = {IllegalParameterValue, QStringLiteral("RTD or FRTD (a Pt100)")};
            return true;
        }
        if (values.size() > 1) {
            // The second value must name the Pt100: 85 without unit, DEF, or the word PT100.
            const Param &type = *values[1];
            const bool pt100 =
                (type.kind == Param::Kind::Number && type.number == 85 && type.unit.isEmpty()) ||
                valueWordOf(type) == ValueWord::Def ||
                (type.kind == Param::Kind::Word && type.text.toUpper() == QLatin1String("PT100"));
            if (!pt100) {
                *out = {IllegalParameterValue, QStringLiteral("the modules measure a Pt100 only (85)")};
                return true;
            }
        }
    } else if (values.size() > 1) {
        *out = {ParameterNotAllowed, QStringLiteral("a range and a channel list")};
        return true;
    }
    std::vector<std::pair<int, RangeItem>> chosen;
    for (int n : list) {
        // The function forms accept only measuring modules, not switch inputs.
        const ScpiInstrument::Outcome kind = m_instrument.requireKind(n, {ScpiInstrument::Kind::Measuring});
        if (kind.code) {
            *out = kind;
            return true;
        }
        const RangeItem *r = nullptr;
        if (!rangeForFunction(n, f, value, &r, out)) return true;
        chosen.emplace_back(n, *r);
    }
    for (const auto &[n, r] : chosen)
        m_channels[n].senseRange = r;
    if (!thenRead) return true;
    return readChannels(list);
}

// SENSe<n>:<function>:RANGe range|AUTO|MIN|MAX|DEF and its query.
bool ScpiServer::senseRangeByFunction(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    Outcome *out = call.out;
    const int channel = call.channel;
    const RangeFunction f = functionOf(cmd.id);
    if (cmd.query) {
        const std::optional<RangeItem> &r = m_channels[channel].senseRange;
        const RangeWord w = r ? rangeWord(m_instrument.moduleType(channel), *r) : RangeWord{};
        if (!r || w.function != f) {
            *out = {SettingsConflict, QStringLiteral("channel %1 is not set to measure %2")
                                          .arg(channel)
                                          .arg(QLatin1String(functionWord(f)))};
            return true;
        }
        *out = {NoError, {}, scpi::nr3(std::max(std::abs(r->low), std::abs(r->high)) * w.toBase, 6)};
        return true;
    }
    if (!linkUp(out)) return true;
    const ScpiInstrument::Outcome kind = m_instrument.requireKind(channel, {ScpiInstrument::Kind::Measuring});
    if (kind.code) {
        *out = kind;
        return true;
    }
    const RangeItem *r = nullptr;
    if (!rangeForFunction(channel, f, &cmd.params[0], &r, out)) return true;
    if (!outsideRun({channel}, out)) return true;
    // Copied, since the callback runs later and keeps its own range.
    const RangeItem range = *r;
    m_instrument.switchRange(channel, range, [this, line = m_line, channel, range](const Outcome &o) {
        if (o.code == scpi::NoError) m_channels[channel].senseRange = range;
        commandDone(line, o);
    });
    return false;
}

namespace {

// What a function form of SOURce sends on one channel, or why it sends nothing.
struct OutputPlan {
    // The range the value is sent in.
    RangeItem range;
    QString valueText; // in the range's own unit, or the 16-character pattern
    double base = 0;   // the value in base units (the number of a pattern)
    RangeFunction function = RangeFunction::None;
};

} // namespace

// Plans the output on each channel first and sends only when every check passed; the range is
// pinned only when SOURce:RANGe chose one of the same function.
bool ScpiServer::sourceByFunction(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    Outcome *out = call.out;
    if (!linkUp(out)) return true;
    const Param &p = cmd.params[0];
    const RangeFunction asked = functionOf(cmd.id);
    // Checks one channel: false with `out` set when it would be refused.
    const auto plan = [&](int n, OutputPlan *plan) -> bool {
        const ChannelSettings &src = m_channels[n];
        const int type = m_instrument.moduleType(n);
        // A number 0 to 65535, or MIN, DEF (0) or MAX (65535), becomes 16 switch characters, bit 0
        // first: 5 gives "1010000000000000".
        if (asked == RangeFunction::Switches) {
            const ScpiInstrument::Outcome kind =
                m_instrument.requireKind(n, {ScpiInstrument::Kind::SwitchOutput});
            if (kind.code) {
                *out = kind;
                return false;
            }
            double v = 0;
            switch (valueWordOf(p)) {
            case ValueWord::Number:
                v = p.number;
                break;
            case ValueWord::Min:
            case ValueWord::Def:
                v = 0;
                break;
            case ValueWord::Max:
                v = 65535;
                break;
            default:
                *out = {DataTypeError, QStringLiteral("a whole number 0 to 65535: bit 0 is switch 1")};
                return false;
            }
            if (!p.unit.isEmpty() || v < 0 || v > 65535 || v != std::floor(v)) {
                *out = {DataOutOfRange, QStringLiteral("a whole number 0 to 65535: bit 0 is switch 1")};
                return false;
            }
            const int bits = int(v);
            QString pattern;
            for (int k = 0; k < 16; ++k)
                pattern += (bits >> k) & 1 ? u'1' : u'0';
            const std::vector<const RangeItem *> ranges = rangesOf(type, RangeFunction::Switches);
            // A pinned switch range is kept; otherwise the module's first switch range is used.
            plan->range = src.sourceRange && src.sourcePinned &&
                                  rangeWord(type, *src.sourceRange).function == RangeFunction::Switches
                              ? *src.sourceRange
                              : *ranges.front();
            plan->valueText = pattern;
            plan->base = bits;
            plan->function = asked;
            return true;
        }
        const ScpiInstrument::Outcome kind = m_instrument.requireKind(n, {ScpiInstrument::Kind::Output});
        if (kind.code) {
            *out = kind;
            return false;
        }
        // In LOOP mode current goes through the current-loop ranges.
        const RangeFunction f =
            asked == RangeFunction::Current && src.currentLoop ? RangeFunction::CurrentLoop : asked;
        if (rangesOf(type, f).empty()) {
            *out = {WrongModuleKind,
                    QStringLiteral("channel %1 outputs no %2").arg(n).arg(QLatin1String(functionWord(f)))};
            return false;
        }
        const bool pinned =
            src.sourceRange && src.sourcePinned && rangeWord(type, *src.sourceRange).function == f;
        // A pinned range limits the value to its own limits, in base units; otherwise the span of
        // all the function's ranges does.
        const auto [low, high] =
            pinned
                ? std::pair<double, double>{src.sourceRange->low * rangeWord(type, *src.sourceRange).toBase,
                                            src.sourceRange->high * rangeWord(type, *src.sourceRange).toBase}
                : functionSpan(type, f);
        double v = 0;
        switch (valueWordOf(p)) {
        case ValueWord::Number:
            if (!p.unit.isEmpty() && p.unit != baseUnitOf(f)) {
                *out = {SuffixNotAllowed, QStringLiteral("%1 takes %2, not %3")
                                              .arg(QLatin1String(functionWord(f)), baseUnitOf(f), p.unit)};
                return false;
            }
            v = p.number;
            break;
        case ValueWord::Min:
            v = low;
            break;
        case ValueWord::Max:
            v = high;
            break;
        case ValueWord::Def:
            // DEF is 0 moved into the limits: with 0.004 to 0.02 A it becomes 0.004.
            v = std::clamp(0.0, low, high);
            break;
        default:
            *out = {DataTypeError, QStringLiteral("a value in %1, MIN, MAX or DEF").arg(baseUnitOf(f))};
            return false;
        }
        const RangeItem *r = nullptr;
        if (pinned) {
            const RangeWord w = rangeWord(type, *src.sourceRange);
            // A pinned range is only checked, in its own unit; otherwise outputRangeFor picks the
            // range for the value.
            if (valueFitsRange(*src.sourceRange, v / w.toBase)) r = &*src.sourceRange;
        } else {
            r = outputRangeFor(type, f, v);
        }
        if (!r) {
            *out = {DataOutOfRange, QStringLiteral("channel %1 outputs %2 from %3 to %4 %5%6, nothing sent")
                                        .arg(n)
                                        .arg(QLatin1String(functionWord(f)), floatToText(low),
                                             floatToText(high), baseUnitOf(f),
                                             pinned ? QStringLiteral(" in range %1 (SOURce:RANGe)")
                                                          .arg(rangeNameFor(call.client, n, *src.sourceRange))
                                                    : QString())};
            return false;
        }
        plan->range = *r;
        // Sent in the range's own unit with 12 significant digits: 0.0015 A in a range with factor
        // 0.001 gives "1.5".
        plan->valueText = QString::number(v / rangeWord(type, *r).toBase, 'g', 12);
        plan->base = v;
        plan->function = f;
        return true;
    };
    // Every channel of a list is checked before the first frame goes out.
    OutputPlan mine;
    // The first command of a channel list plans every channel of it; one refusal refuses the whole
    // list, so no channel gets a frame.
    if (!cmd.group.isEmpty()) {
        for (int n : cmd.group) {
            OutputPlan other;
            if (!plan(n, &other)) {
                m_line->groupRefused = true;
                return true;
            }
        }
    }
    if (!plan(call.channel, &mine)) return true;
    const int channel = call.channel;
    ChannelSettings &src = m_channels[channel];
    m_instrument.output(
        channel, mine.range, mine.valueText, src.pulseVolts, src.pulseCount,
        [this, line = m_line, channel, mine](const Outcome &o) {
            // On success the range becomes the channel's source range; it stays pinned only when
            // it is the same range that was pinned, and the value in base units is kept for the
            // query forms.
            if (o.code == scpi::NoError) {
                ChannelSettings &s = m_channels[channel];
                if (!(s.sourcePinned && s.sourceRange && s.sourceRange->name == mine.range.name))
                    s.sourcePinned = false;
                s.sourceRange = mine.range;
                s.levelBase = mine.base;
                s.levelFunction = mine.function;
                (mine.function == RangeFunction::Switches ? s.pattern : s.level) = mine.valueText;
            }
            commandDone(line, o);
        });
    return false;
}

// The last sent value in base units when it was sent with the same function family, else 0;
// switches as a whole number.
bool ScpiServer::sourceQueryByFunction(ChannelCall &call) {
    const ChannelSettings &src = m_channels[call.channel];
    const RangeFunction f = functionOf(call.cmd.id);
    const double v = sameFunction(src.levelFunction, f) ? src.levelBase : 0;
    *call.out = {scpi::NoError, {}, f == RangeFunction::Switches ? QString::number(qint64(v)) : scpi::nr3(v)};
    return true;
}

// *RST: what the server was told is forgotten, the instrument's outputs stay as they are.
void ScpiServer::reset(Client &c) {
    if (m_instrument.continuousRunning()) m_instrument.stopContinuous([](const Outcome &) {});
    for (ChannelSettings &s : m_channels) {
        ChannelSettings fresh;
        // What the outputs drive now stays known: they keep driving it.
        fresh.level = s.level;
        fresh.pattern = s.pattern;
        fresh.levelBase = s.levelBase;
        fresh.levelFunction = s.levelFunction;
        s = fresh;
    }
    // The client's cursor goes to the end of the store, so it skips the readings still kept for
    // it.
    c.cursor = m_readingsBase + m_readings.size();
    c.lost = 0;
    c.utf8 = false;
    trimReadings();
    m_scanList.clear();
    m_triggerCount = 0;
    m_formatTime = m_timeAbsolute = m_formatChannel = m_formatUnit = false;
    m_scan.clear();
    m_scanStopPending = false;
}

// --- the scan buffer ----------------------------------------------------------------------------

void ScpiServer::addScanReading(int channel, const QString &text) {
    // Only readings of the channels the run started with reach the scan buffer.
    if (!m_scanChannels.contains(channel)) return;
    // TRIGger:COUNt readings per channel; what comes after them (on its way before the stop) is
    // not kept.
    if (m_triggerCount > 0 && m_scanCounts[channel] >= m_triggerCount) return;
    ScanReading r;
    r.channel = quint8(channel);
    r.ms = m_clock.elapsed();
    // A switch input's text sets a bit for each '1' in its first 16 characters; other readings
    // must be numbers or are dropped, and are converted with the run's range.
    if (m_instrument.kind(channel) == ScpiInstrument::Kind::SwitchInput) {
        r.isSwitch = true;
        for (int k = 0; k < 16 && k < text.size(); ++k)
            if (text[k] == u'1') r.switches |= quint16(1u << k);
    } else {
        double v = 0;
        if (!textToFloat(text, &v)) return;
        r.value = m_runRanges[channel]
                      ? v * rangeWord(m_instrument.moduleType(channel), *m_runRanges[channel]).toBase
                      : v;
    }
    m_scan.push_back(r);
    // The buffer keeps at most ScanBufferSize readings, dropping the oldest.
    if (m_scan.size() > std::size_t(ScanBufferSize)) m_scan.pop_front();
    ++m_scanCounts[channel];
    // Infinite counts never stop by themselves, and a stop already scheduled is not scheduled
    // again.
    if (m_triggerCount <= 0 || m_scanStopPending) return;
    for (int n : std::as_const(m_scanChannels))
        if (m_scanCounts[n] < m_triggerCount) return;
    // Every channel has its readings: the scan stops by itself, from the event loop (not from
    // inside the decoder) and never inside a line.
    m_scanStopPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_stopping) return; // the server's own stop ends the run
        stopFinishedScan();
        postDispatch();
    });
}

// Stops a scan that reached its count, at most once per request; the flag is cleared even when
// nothing runs any more.
void ScpiServer::stopFinishedScan() {
    if (!m_scanStopPending) return;
    m_scanStopPending = false;
    if (m_instrument.continuousRunning()) m_instrument.stopContinuous([](const Outcome &) {});
}

// A reading's fields, in this order: value, unit, time, channel (the last three as FORMat
// asks).
QString ScpiServer::scanReadingText(const ScanReading &r) const {
    QString text;
    if (r.isSwitch) {
        QString bits;
        for (int k = 0; k < 16; ++k)
            bits += (r.switches >> k) & 1 ? u'1' : u'0';
        text = quoted(bits);
    } else {
        text = scpi::nr3(r.value);
    }
    if (m_formatUnit) {
        QString unit = QStringLiteral("DIG");
        if (!r.isSwitch && m_runRanges[r.channel]) {
            unit = rangeWord(m_instrument.moduleType(r.channel), *m_runRanges[r.channel]).baseUnit;
            // Switch readings give DIG; a range without a base unit gives NONE.
            if (unit.isEmpty()) unit = QStringLiteral("NONE");
        }
        text += u',' + unit;
    }
    if (m_formatTime) {
        // Absolute time is the wall time at the run's start plus the monotonic time since, so
        // clock changes during the run do not move readings.
        if (m_timeAbsolute)
            text += u',' + QDateTime::fromMSecsSinceEpoch(m_scanStartWallMs + (r.ms - m_scanStartMs))
                               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        else
            text += u',' + QString::number(double(r.ms - m_scanStartMs) / 1000.0, 'f', 3);
    }
    if (m_formatChannel) text += u',' + QString::number(r.channel);
    return text;
}

// Formats up to `count` readings from the oldest, joined with commas, and removes them when
// `remove` is set; a count above the buffer's size takes the whole buffer.
QString ScpiServer::takeScanReadings(qsizetype count, bool remove) {
    QStringList parts;
    count = std::min<qsizetype>(count, qsizetype(m_scan.size()));
    for (qsizetype k = 0; k < count; ++k)
        parts << scanReadingText(m_scan[std::size_t(k)]);
    if (remove) m_scan.erase(m_scan.begin(), m_scan.begin() + count);
    return parts.join(u',');
}

bool ScpiServer::executeScanCommand(ChannelCall &call) {
    using namespace scpi;
    const Command &cmd = call.cmd;
    Outcome *out = call.out;
    // Accepts 0 or 1 without unit, or the word ON or OFF; otherwise leaves the flag and sets the
    // error. It always returns true because nothing is sent.
    const auto onOff = [&](bool *flag) {
        const Param &p = cmd.params[0];
        const QString w = p.text.toUpper();
        if (p.kind == Param::Kind::Number && (p.number == 0 || p.number == 1) && p.unit.isEmpty())
            *flag = p.number == 1;
        else if (p.kind == Param::Kind::Word && (w == QLatin1String("ON") || w == QLatin1String("OFF")))
            *flag = w == QLatin1String("ON");
        else
            *out = {IllegalParameterValue, QStringLiteral("ON or OFF")};
        return true;
    };
    const auto flagText = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    switch (cmd.id) {
    case RouteScan:
        if (!needList(call.list, out)) return true;
        // A channel listed twice, as in (@1,1), refuses the whole list.
        for (int n : call.list)
            if (call.list.count(n) > 1) {
                *out = {IllegalParameterValue, QStringLiteral("channel %1 twice in the scan list").arg(n)};
                return true;
            }
        m_scanList = call.list;
        return true;
    case RouteScanQuery: {
        QStringList channels;
        for (int n : std::as_const(m_scanList))
            channels << QString::number(n);
        *out = {NoError, {}, QStringLiteral("(@%1)").arg(channels.join(u','))};
        return true;
    }
    // A count of 0 means no limit: INF, INFINITY, DEF and MAX give it; MIN gives 1; whole numbers
    // 1 to 1e9 are taken as they are.
    case TriggerCount: {
        const Param &p = cmd.params[0];
        const QString w = p.text.toUpper();
        if (p.kind == Param::Kind::Word &&
            (w == QLatin1String("INF") || w == QLatin1String("INFINITY") ||
             valueWordOf(p) == ValueWord::Def || valueWordOf(p) == ValueWord::Max)) {
            m_triggerCount = 0;
        } else if (valueWordOf(p) == ValueWord::Min) {
            m_triggerCount = 1;
        } else if (p.kind == Param::Kind::Number && p.unit.isEmpty() && p.number >= 1 && p.number <= 1e9 &&
                   p.number == std::floor(p.number)) {
            m_triggerCount = qint64(p.number);
        } else if (p.kind == Param::Kind::Number && p.number >= 9.9e37) { // SCPI's infinity
            m_triggerCount = 0;
        } else {
            *out = {p.kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                    QStringLiteral("readings per channel: a whole number 1 to 1000000000, or INF")};
        }
        return true;
    }
    case TriggerCountQuery:
        *out = {
            NoError, {}, m_triggerCount > 0 ? QString::number(m_triggerCount) : QStringLiteral("9.9E+37")};
        return true;
    case ReadRemove: {
        // Without a parameter the whole buffer; a larger count than ScanBufferSize is cut to it.
        qsizetype most = qsizetype(m_scan.size());
        if (!cmd.params.isEmpty()) {
            const Param &p = cmd.params[0];
            if (p.kind != Param::Kind::Number || p.number < 1 || p.number != std::floor(p.number) ||
                !p.unit.isEmpty()) {
                *out = {p.kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                        QStringLiteral("at most how many readings: a whole number from 1")};
                return true;
            }
            most = qsizetype(std::min<double>(p.number, double(ScanBufferSize)));
        }
        // An IEEE 488.2 definite-length block: #, the digits of the length, the length, the data.
        const QByteArray data = takeScanReadings(most, true).toLatin1();
        const QByteArray length = QByteArray::number(data.size());
        *out = {NoError,
                {},
                QStringLiteral("#%1%2").arg(length.size()).arg(QLatin1String(length)) + QLatin1String(data)};
        return true;
    }
    case DataPoints:
        *out = {NoError, {}, QString::number(m_scan.size())};
        return true;
    case DataRemove: {
        // The count must be from 1 to the readings in the buffer, so an empty buffer refuses any
        // count.
        const Param &p = cmd.params[0];
        if (p.kind != Param::Kind::Number || p.number < 1 || p.number != std::floor(p.number) ||
            p.number > double(m_scan.size())) {
            *out = {p.kind == Param::Kind::Number ? DataOutOfRange : DataTypeError,
                    QStringLiteral("from 1 to the readings in the buffer (%1)").arg(m_scan.size())};
            return true;
        }
        *out = {NoError, {}, takeScanReadings(qsizetype(p.number), true)};
        return true;
    }
    case FormatTime:
        return onOff(&m_formatTime);
    case FormatTimeQuery:
        *out = {NoError, {}, flagText(m_formatTime)};
        return true;
    case FormatTimeType: {
        const QString w = cmd.params[0].text.toUpper();
        // Only words are accepted, in short or long form and any case.
        if (cmd.params[0].kind == Param::Kind::Word &&
            (w == QLatin1String("ABS") || w == QLatin1String("ABSOLUTE")))
            m_timeAbsolute = true;
        else if (cmd.params[0].kind == Param::Kind::Word &&
                 (w == QLatin1String("REL") || w == QLatin1String("RELATIVE")))
            m_timeAbsolute = false;
        else
            *out = {IllegalParameterValue, QStringLiteral("ABSolute or RELative")};
        return true;
    }
    case FormatTimeTypeQuery:
        *out = {NoError, {}, m_timeAbsolute ? QStringLiteral("ABS") : QStringLiteral("REL")};
        return true;
    case FormatChannel:
        return onOff(&m_formatChannel);
    case FormatChannelQuery:
        *out = {NoError, {}, flagText(m_formatChannel)};
        return true;
    case FormatUnit:
        return onOff(&m_formatUnit);
    case FormatUnitQuery:
        *out = {NoError, {}, flagText(m_formatUnit)};
        return true;
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

} // namespace ctl

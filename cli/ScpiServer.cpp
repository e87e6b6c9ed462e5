// The SCPI server: clients, the one dispatcher, and the commands of the tree.
#include "ScpiServer.h"

#include "ScpiTree.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace ctl {

using scpi::Param;

namespace {

constexpr qint64 SocketReadBuffer = 64 * 1024;
constexpr qint64 ReadChunk = 4096;
const char *const Maker = "QM724 Development Group";

void say(const QString &text) {
    std::fprintf(stderr, "qm724ctl: %s\n", qPrintable(text));
    std::fflush(stderr);
}

QString quoted(const QString &text) {
    QString t = text;
    t.replace(u'"', QStringLiteral("\"\""));
    return u'"' + t + u'"';
}

// The text of a number, a string or a word parameter (a range name, a rate, a value).
bool textOf(const Param &p, QString *text) {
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
    return ops::rateTexts();
}

} // namespace

// One reading kept for a client's FETCh:BUFFer?: small and without heap, so the bound is memory.
struct BufferedReading {
    quint32 seq = 0;
    quint8 channel = 0;
    quint8 len = 0;
    char text[26] = {};
};

struct ScpiServer::Client {
    quint64 id = 0;
    QTcpSocket *socket = nullptr;
    QString peer;
    bool closed = false;
    QByteArray inbox;   // read from the socket, not yet cut into lines
    QByteArray partial; // the start of a line whose end has not come
    bool skippingLongLine = false;
    std::deque<QByteArray> lines;
    std::deque<std::pair<int, QString>> errors;
    int esr = 0, ese = 0, sre = 0;
    std::deque<BufferedReading> readings;
    quint64 lost = 0; // readings dropped from `readings` since the last FETCh:BUFFer?
    std::shared_ptr<Line> line; // the line of this client that runs (one at a time per client)
};

struct ScpiServer::Line {
    ClientPtr client;
    scpi::Parsed parsed;
    qsizetype next = 0;
    QStringList answers;
};

ScpiServer::ScpiServer(ScpiInstrument &instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &ScpiServer::acceptClients);
    connect(&m_instrument, &ScpiInstrument::readingArrived, this, &ScpiServer::addReading);
    connect(&m_instrument, &ScpiInstrument::linkLost, this, &ScpiServer::onLinkLost);
    // For tests of a client that does not read: a small bound instead of MaxOutputBytes.
    bool ok = false;
    const qint64 limit = qEnvironmentVariableIntValue("QM724_SCPI_OUTPUT_LIMIT", &ok);
    if (ok && limit > 0) m_outputLimit = limit;
}

ScpiServer::~ScpiServer() = default;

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
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        const QString peer = QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        if (m_stopRequested || int(m_clients.size()) >= m_maxClients) {
            say(m_stopRequested ? QStringLiteral("SCPI client %1 closed: the server is stopping").arg(peer)
                                : QStringLiteral("SCPI client %1 closed: %2 clients are connected already "
                                                 "(--max-clients %2)")
                                      .arg(peer)
                                      .arg(m_maxClients));
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_shared<Client>();
        c->id = m_nextId++;
        c->socket = s;
        c->peer = peer;
        s->setParent(this);
        s->setReadBufferSize(SocketReadBuffer);
        m_clients[c->id] = c;
        say(QStringLiteral("SCPI client %1 connected").arg(peer));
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
        takeInput(c);
    }
}

void ScpiServer::dropClient(const ClientPtr &c, const QString &why) {
    if (c->closed) return;
    c->closed = true;
    say(QStringLiteral("SCPI client %1 %2").arg(c->peer, why));
    m_clients.erase(c->id);
    c->socket->disconnect(this);
    c->socket->abort();
    c->socket->deleteLater();
    c->lines.clear();
    c->readings.clear();
}

// Cuts what the client sent into lines, as far as its queue has room; the rest stays in the
// socket (whose buffer is bounded), so a flood waits in the network, not here.
void ScpiServer::takeInput(const ClientPtr &c) {
    while (!c->closed && int(c->lines.size()) < MaxPendingLines) {
        if (c->inbox.isEmpty()) {
            if (c->socket->bytesAvailable() <= 0) break;
            c->inbox = c->socket->read(ReadChunk);
            if (c->inbox.isEmpty()) break;
        }
        const qsizetype end = c->inbox.indexOf('\n');
        if (end < 0) {
            if (!c->skippingLongLine) c->partial += c->inbox;
            c->inbox.clear();
            if (c->partial.size() > MaxLineBytes) {
                pushError(*c, scpi::TooMuchData,
                          QStringLiteral("line longer than %1 bytes: dropped").arg(MaxLineBytes));
                c->partial.clear();
                c->skippingLongLine = true;
            }
            continue;
        }
        QByteArray line = c->partial + c->inbox.left(end);
        c->inbox.remove(0, end + 1);
        c->partial.clear();
        if (c->skippingLongLine) { // the end of a line too long, already reported
            c->skippingLongLine = false;
            continue;
        }
        if (line.size() > MaxLineBytes) {
            pushError(*c, scpi::TooMuchData,
                      QStringLiteral("line longer than %1 bytes: dropped").arg(MaxLineBytes));
            continue;
        }
        c->lines.push_back(std::move(line));
    }
    if (!c->lines.empty() && !c->line) postDispatch();
}

void ScpiServer::write(const ClientPtr &c, const QByteArray &bytes) {
    if (c->closed) return;
    c->socket->write(bytes);
    if (c->socket->bytesToWrite() > m_outputLimit)
        dropClient(c, QStringLiteral("closed: it does not read its answers (more than %1 bytes waiting)")
                          .arg(m_outputLimit));
}

void ScpiServer::pushError(Client &c, int code, const QString &info) {
    const int bit = scpi::esrBitOf(code);
    if (bit >= 0) c.esr |= 1 << bit;
    if (int(c.errors.size()) >= ErrorQueueSize) {
        c.errors.back() = {scpi::QueueOverflow, QString()};
        return;
    }
    c.errors.emplace_back(code, info);
}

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
    m_dispatchPosted = false;
    if (m_stopRequested) {
        for (const auto &[id, c] : m_clients)
            if (c->line) return; // the running lines end after their current command
        return stopNow();
    }
    std::vector<ClientPtr> ready;
    for (const auto &[id, c] : m_clients)
        if (!c->line && !c->lines.empty()) ready.push_back(c);
    for (const ClientPtr &c : ready) {
        if (c->closed || c->line || c->lines.empty()) continue;
        QByteArray text = std::move(c->lines.front());
        c->lines.pop_front();
        if (text.endsWith('\r')) text.chop(1);
        auto line = std::make_shared<Line>();
        line->client = c;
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

void ScpiServer::runNext(const std::shared_ptr<Line> &line) {
    m_line = line;
    while (line->next < line->parsed.commands.size()) {
        // Gone mid-line, or the server stops: the rest is not run.
        if (line->client->closed || m_stopRequested) break;
        const scpi::Command &cmd = line->parsed.commands[line->next];
        Outcome o;
        if (!execute(*line->client, cmd, &o)) {
            m_line.reset();
            return; // commandDone goes on
        }
        commandDone(line, o);
        return;
    }
    m_line.reset();
    finishLine(line);
}

void ScpiServer::commandDone(const std::shared_ptr<Line> &line, const Outcome &o) {
    const scpi::Command &cmd = line->parsed.commands[line->next++];
    if (o.code != scpi::NoError)
        pushError(*line->client, o.code, o.info);
    else if (cmd.query)
        line->answers << o.text;
    // From the event loop: a line of many commands does not pile up on the stack.
    QTimer::singleShot(0, this, [this, line] { runNext(line); });
}

void ScpiServer::finishLine(const std::shared_ptr<Line> &line) {
    const ClientPtr c = line->client;
    if (!c->closed) {
        if (line->parsed.error != scpi::NoError)
            pushError(*c, line->parsed.error, line->parsed.errorInfo);
        if (!line->answers.isEmpty()) write(c, line->answers.join(u';').toUtf8() + '\n');
    }
    if (c->line == line) c->line.reset();
    if (m_linkLost && m_instrument.continuousRunning()) m_instrument.stopContinuous([](const Outcome &) {});
    if (!c->closed) takeInput(c);
    postDispatch();
}

// --- stop, link ---------------------------------------------------------------------------------

void ScpiServer::requestStop(int exitCode) {
    m_exitCode = std::max(m_exitCode, exitCode);
    m_stopRequested = true;
    postDispatch();
}

void ScpiServer::stopNow() {
    if (m_stopping) return; // the stop of continuous reading is on its way
    m_stopping = true;
    m_server->close();
    m_instrument.shutDown([this](const Outcome &) {
        while (!m_clients.empty()) {
            const ClientPtr c = m_clients.begin()->second;
            c->socket->flush();
            dropClient(c, QStringLiteral("closed: the server stops"));
        }
        emit finished(m_exitCode);
    });
}

void ScpiServer::onLinkLost(const QString &why) {
    m_linkLost = true;
    m_exitCode = 1;
    say(QStringLiteral("%1: the SCPI server goes on; instrument commands fail with error %2")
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
    if (channel < 1 || channel > 16) return;
    BufferedReading r;
    r.seq = quint32(++m_runCounts[channel]);
    r.channel = quint8(channel);
    const QByteArray bytes = text.toUtf8();
    r.len = quint8(std::min<qsizetype>(bytes.size(), sizeof r.text));
    std::memcpy(r.text, bytes.constData(), r.len);
    for (auto &[id, c] : m_clients) {
        if (int(c->readings.size()) >= ReadingBufferSize) {
            c->readings.pop_front();
            ++c->lost;
        }
        c->readings.push_back(r);
    }
}

QString ScpiServer::readingValue(int channel, const QString &text) const {
    if (text.isEmpty()) return quoted(QString());
    return m_instrument.kind(channel) == ScpiInstrument::Kind::SwitchInput ? quoted(text) : text;
}

// --- the commands -------------------------------------------------------------------------------

bool ScpiServer::execute(Client &c, const scpi::Command &cmd, Outcome *out) {
    using namespace scpi;
    const auto number = [](int v) { return QString::number(v); };
    switch (cmd.id) {
    case Idn: {
        const QString machine = m_instrument.machineNumber().trimmed();
        *out = {NoError,
                {},
                QStringLiteral("%1,QM724,%2,%3")
                    .arg(QLatin1String(Maker), machine.isEmpty() ? QStringLiteral("0") : machine,
                         QCoreApplication::applicationVersion())};
        return true;
    }
    case Cls:
        c.errors.clear();
        c.esr = 0;
        return true;
    case Esr:
        *out = {NoError, {}, number(c.esr)};
        c.esr = 0;
        return true;
    case Ese:
    case Sre: {
        int v = 0;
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
    case Opc:
        c.esr |= 1;
        return true;
    case OpcQuery:
        *out = {NoError, {}, QStringLiteral("1")};
        return true;
    case Wai:
        return true; // every command is complete before the next one starts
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
    case ModuleCatalog: {
        QStringList types;
        for (int n = 1; n <= 16; ++n)
            types << number(m_instrument.moduleType(n));
        *out = {NoError, {}, types.join(u',')};
        return true;
    }
    default:
        return executeChannelCommand(c, cmd, out);
    }
}

// A command on channels: the channel of its SOURce# or SENSe# header and the channel list among
// its parameters, both checked to be 1 to 16 before the command runs.
struct ScpiServer::ChannelCall {
    Client &client;
    const scpi::Command &cmd;
    int channel = 1; // 1 when the header has no suffix
    QList<int> list;
    Outcome *out = nullptr;
};

namespace {

bool needList(const QList<int> &list, ScpiInstrument::Outcome *out) {
    if (!list.isEmpty()) return true;
    *out = {scpi::DataTypeError, QStringLiteral("a channel list such as (@7) was expected")};
    return false;
}

bool needOne(const QList<int> &list, ScpiInstrument::Outcome *out) {
    if (!needList(list, out)) return false;
    if (list.size() == 1) return true;
    *out = {scpi::IllegalParameterValue, QStringLiteral("one channel only")};
    return false;
}

} // namespace

bool ScpiServer::executeChannelCommand(Client &c, const scpi::Command &cmd, Outcome *out) {
    using namespace scpi;
    ChannelCall call{c, cmd, cmd.suffix == 0 ? 1 : cmd.suffix, {}, out};
    if (call.channel > 16) {
        *out = {HeaderSuffixOutOfRange, QStringLiteral("channels are 1 to 16")};
        return true;
    }
    for (const Param &p : cmd.params)
        if (p.kind == Param::Kind::ChannelList) call.list = p.channels;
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
    default:
        *out = {UndefinedHeader, cmd.header};
        return true;
    }
}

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
        *out = {DataTypeError, QStringLiteral("a range name such as \"±10V\" was expected")};
        return false;
    }
    const ScpiInstrument::Outcome kind = m_instrument.requireKind(
        channel, {ScpiInstrument::Kind::Output, ScpiInstrument::Kind::SwitchOutput,
                  ScpiInstrument::Kind::Measuring, ScpiInstrument::Kind::SwitchInput});
    if (kind.code) {
        *out = kind;
        return false;
    }
    const RangeItem *r = m_instrument.findRange(channel, text);
    if (!r) {
        QStringList names;
        for (const RangeItem &item : m_instrument.ranges(channel))
            names << item.name;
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
        for (int n : list)
            answers << (cmd.id == ModuleName ? quoted(m_instrument.moduleName(n))
                                             : QLatin1String(kindWord(m_instrument.kind(n))));
        *out = {NoError, {}, answers.join(u',')};
        return true;
    }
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
            names << quoted(item.name);
        *out = {NoError, {}, names.join(u',')};
        return true;
    }
    case RangeInfo: {
        if (!needOne(list, out)) return true;
        std::optional<RangeItem> r;
        const Param &name = cmd.params[0].kind == Param::Kind::ChannelList ? cmd.params[1] : cmd.params[0];
        if (!rangeParam(list[0], name, &r, out)) return true;
        *out = {NoError,
                {},
                QStringLiteral("%1,%2,%3,%4")
                    .arg(r->code)
                    .arg(floatToText(r->low), floatToText(r->high), quoted(r->unit))};
        return true;
    }
    case LanGet:
        if (!linkUp(out)) return true;
        m_instrument.readNetSettings([this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    case LanSet: {
        if (!linkUp(out)) return true;
        std::array<std::uint8_t, 12> bytes{};
        for (int i = 0; i < 3; ++i) {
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
        if (!rangeParam(call.channel, cmd.params[0], &r, out)) return true;
        const ScpiInstrument::Outcome kind = m_instrument.requireKind(
            call.channel, {ScpiInstrument::Kind::Output, ScpiInstrument::Kind::SwitchOutput});
        if (kind.code) {
            *out = kind;
            return true;
        }
        src.sourceRange = r;
        return true;
    }
    case SourceRangeQuery:
        *out = {NoError, {}, quoted(src.sourceRange ? src.sourceRange->name : QString())};
        return true;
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
    if (pattern && (p.text.size() != 16 || p.text.contains(QRegularExpression(QStringLiteral("[^01]"))))) {
        *out = {IllegalParameterValue, QStringLiteral("a pattern is 16 characters 0 and 1, switch 1 first")};
        return true;
    }
    if (!src.sourceRange) {
        *out = {SettingsConflict, QStringLiteral("no range chosen: SOURce%1:RANGe first").arg(channel)};
        return true;
    }
    const QString value = p.text;
    m_instrument.output(channel, *src.sourceRange, value, src.pulseVolts, src.pulseCount,
                        [this, line = m_line, channel, value, pattern](const Outcome &o) {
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
                quoted(m_channels[channel].senseRange ? m_channels[channel].senseRange->name : QString())};
        return true;
    case SenseRate: {
        if (!linkUp(out)) return true;
        QString text;
        if (!textOf(cmd.params[0], &text)) {
            *out = {DataTypeError, QStringLiteral("a rate in readings per second")};
            return true;
        }
        double perSecond = 0;
        if (textToFloat(text, &perSecond))
            for (const QString &r : rateTexts())
                if (r.toDouble() == perSecond) text = r;
        if (!rateTexts().contains(text)) {
            *out = {IllegalParameterValue, QStringLiteral("one of %1").arg(rateTexts().join(u','))};
            return true;
        }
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
        for (const Param &p : cmd.params)
            if (p.kind != Param::Kind::ChannelList) name = &p;
        if (cmd.id == Configure && !name) {
            *out = {MissingParameter, QStringLiteral("a range name")};
            return true;
        }
        if (name) {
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
        return readChannels(list);
    case ConfigureQuery: {
        if (!needList(list, out)) return true;
        QStringList names;
        for (int n : list)
            names << quoted(m_channels[n].senseRange ? m_channels[n].senseRange->name : QString());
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
        if (!needList(list, out)) return true;
        if (!linkUp(out)) return true;
        QList<QPair<int, RangeItem>> channels;
        for (int n : list) {
            if (!m_channels[n].senseRange) {
                *out = {SettingsConflict,
                        QStringLiteral("no range chosen for channel %1: CONFigure it first").arg(n)};
                return true;
            }
            channels << qMakePair(n, *m_channels[n].senseRange);
        }
        if (m_instrument.continuousRunning()) {
            *out = {SettingsConflict, QStringLiteral("continuous reading runs: ABORt it first")};
            return true;
        }
        // A new run: its readings are numbered from 1 and every client's buffer starts empty.
        m_runCounts.fill(0);
        for (auto &[id, other] : m_clients) {
            other->readings.clear();
            other->lost = 0;
        }
        m_instrument.startContinuous(channels, [this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    }
    case Abort:
        if (!m_instrument.continuousRunning()) return true;
        m_instrument.stopContinuous([this, line = m_line](const Outcome &o) { commandDone(line, o); });
        return false;
    case Fetch: {
        if (!needList(list, out)) return true;
        QStringList values;
        for (int n : list)
            values << readingValue(n, m_instrument.latestReading(n));
        *out = {NoError, {}, values.join(u',')};
        return true;
    }
    case FetchBuffer:
        return fetchBuffer(call.client, cmd, out);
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
    const qint64 count = std::min<qint64>(most, qint64(c.readings.size()));
    QByteArray text = QByteArray::number(c.lost) + ',' + QByteArray::number(count);
    text.reserve(text.size() + count * 24);
    for (qint64 k = 0; k < count; ++k) {
        const BufferedReading &r = c.readings.front();
        text += ',' + QByteArray::number(r.channel) + ',' + QByteArray::number(r.seq) + ',';
        const QByteArray value(r.text, r.len);
        if (m_instrument.kind(r.channel) == ScpiInstrument::Kind::SwitchInput)
            text += '"' + value + '"';
        else
            text += value;
        c.readings.pop_front();
    }
    c.lost = 0;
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
            if (all[i].code != scpi::NoError) return commandDone(line, all[i]);
            answers << readingValue(channels.value(i), all[i].text);
        }
        commandDone(line, {scpi::NoError, {}, answers.join(u',')});
    });
    return false;
}

} // namespace ctl

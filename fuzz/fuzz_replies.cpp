// Instrument replies through each receive path of the device object, and the framing rule.
//
// The first byte chooses the shape of the rest of the input:
//  - arbitrary bytes, and a well-formed stream built from the input (readings, module types and
//    names, parameter replies, machine numbers, network settings, junk blocks), through the
//    device over TCP whole and cut at chosen points, as serial reads and as USB reports, with
//    the device expecting every kind of answer: nothing may crash or hang, and over TCP the
//    same bytes decode the same whole, cut anywhere and unit by unit;
//  - cut invariance: arbitrary bytes and arbitrary expectations, framed as a TCP stream and as
//    serial packets, whole and cut at any points (pauses at the same places in both): every
//    byte meets the same fate (reply, padding, set aside) and every unit starts at the same
//    place;
//  - strays: expected readings (no value byte naming an expected channel) with strays of any
//    length written as reads of their own, glued to a reply, or between the parts of a cut write: no value is made of a stray's and a
//    reply's bytes (but the last one before the pause, and one made inside a reply with that
//    reply's own bytes); a block taken off a reply's start has the bytes of a sent one; the replies
//    away from the strays (not the one right before or after a stray) all come out.
#include "device/Device.h"
#include "device/Protocol.h"
#include "device/ReplyFramer.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class View : public DeviceView {
public:
    bool trace = false;
    QStringList events;
    bool traceOn() const override { return trace; }
    void addTraceLine(const QString &line) override { (void)line; }
    void showReading(int ch, const QString &text, ReadingKind) override {
        events << QStringLiteral("r%1=%2").arg(ch).arg(text);
    }
    void showSwitches(int ch, const std::array<std::uint8_t, 17> &s) override {
        QString bits;
        for (int k = 1; k <= 16; ++k)
            bits += QChar(u'0' + s[k]);
        events << QStringLiteral("s%1=%2").arg(ch).arg(bits);
    }
};

QString exact(double v) {
    return QString::number(v, 'g', 17);
}

// Everything the decoder may have written, as text.
QStringList stateOf(const Device &d) {
    QStringList s{d.machineNumber(), d.paramText()};
    for (int v : d.netInfo())
        s << QString::number(v);
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        const ChannelRecord &c = d.channel(n);
        QString sw;
        for (int k = 1; k <= 16; ++k)
            sw += QChar(u'0' + c.switches[k]);
        s << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                 .arg(c.present)
                 .arg(c.moduleType)
                 .arg(c.moduleName)
                 .arg(c.rawValue)
                 .arg(exact(c.compTemp) + ',' + exact(c.compTemp2))
                 .arg(exact(c.limitA) + ',' + exact(c.limitB))
                 .arg(exact(c.value) + ',' + c.valueText)
                 .arg(c.rangeCode)
                 .arg(sw + ',' + QString::number(c.ranges.size()));
    }
    return s;
}

struct Outcome {
    QStringList events;
    QStringList state;
    bool operator==(const Outcome &) const = default;
};

void fail(const char *what, const Outcome &a, const Outcome &b) {
    // Only what differs, its bytes escaped (module names and numbers may be any bytes).
    const auto show = [](const QString &s) { return s.toUtf8().toPercentEncoding(" |=").toStdString(); };
    std::fprintf(stderr, "%s differ\n", what);
    if (a.events != b.events)
        std::fprintf(stderr, "events:\n  %s\n  %s\n", show(a.events.join(' ')).c_str(), show(b.events.join(' ')).c_str());
    for (qsizetype i = 0; i < std::max(a.state.size(), b.state.size()); ++i)
        if (a.state.value(i) != b.state.value(i))
            std::fprintf(stderr, "state %lld:\n  %s\n  %s\n", static_cast<long long>(i), show(a.state.value(i)).c_str(),
                         show(b.state.value(i)).c_str());
    std::abort();
}

// Lets a decoder that handed control back to the event loop finish its backlog.
// (A resume it posted runs in the next round of events and shrinks the backlog; a part of a
// block left at the end stays.)
void settle(Device &d) {
    for (;;) {
        const qint64 before = d.tcpBacklog();
        QCoreApplication::processEvents();
        if (d.tcpBacklog() == before) break;
    }
}

// The device expects every kind of answer: the handshake's, the network settings, and on every
// channel (fitted with a measuring module) a single read, a run, its name and compensation.
// Replies come whole or cut; the only pause is after the last byte.
void expectEverything(Device &d) {
    d.setPauseMs(-1);
    d.expectReplies(Frame::machineNumberQuery());
    d.expectReplies(Frame::moduleTypesQuery());
    d.expectReplies(Frame::netSettingsQuery());
    Frame reads, runs, asks;
    for (int c = 1; c <= qm::ChannelCount; ++c) {
        d.channel(c).present = true;
        d.channel(c).moduleType = qm::ModuleMeasure33;
        reads.addRangeSelect(c, 0, ReadMode::Once);
        runs.addRangeSelect(c, 0, ReadMode::Continuous);
    }
    for (int c = 1; c <= 8; ++c) {
        asks.addNameQuery(c);
        asks.addCompensationQuery(c);
    }
    d.expectReplies(reads);
    d.expectReplies(runs);
    d.expectReplies(asks);
}

Outcome overTcp(const QByteArray &stream, const std::vector<int> &cuts, bool trace) {
    View view;
    view.trace = trace;
    Device d(&view);
    d.setTransport(qm::TransportTcp);
    expectEverything(d);
    int from = 0;
    for (int cut : cuts) {
        d.onSocketRead(stream.mid(from, cut - from));
        from = cut;
    }
    d.onSocketRead(stream.mid(from));
    d.reachPause();
    settle(d);
    return {view.events, stateOf(d)};
}

// Serial: packets of 64 bytes, handed over in groups of whole packets.
Outcome overSerial(const QList<QByteArray> &packets, const std::vector<int> &groups) {
    View view;
    Device d(&view);
    d.setTransport(qm::TransportSerial);
    expectEverything(d);
    int i = 0;
    for (int g : groups) {
        QByteArray read;
        for (int k = 0; k < g && i < packets.size(); ++k)
            read += packets[i++];
        d.onCommData(read);
    }
    while (i < packets.size())
        d.onCommData(packets[i++]);
    d.reachPause();
    return {view.events, stateOf(d)};
}

Outcome overUsb(const QList<QByteArray> &reports) {
    View view;
    Device d(&view);
    d.setTransport(qm::TransportUsb);
    expectEverything(d);
    for (const QByteArray &r : reports)
        d.onHidData(r);
    return {view.events, stateOf(d)};
}

std::vector<int> cutPoints(FuzzedDataProvider &in, int size) {
    std::vector<int> cuts;
    const int count = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count && size > 0; ++i)
        cuts.push_back(in.ConsumeIntegralInRange(0, size));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

QByteArray bytesOf(FuzzedDataProvider &in, size_t n) {
    const std::vector<std::uint8_t> b = in.ConsumeBytes<std::uint8_t>(n);
    QByteArray out(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
    out.resize(qsizetype(n), '\0');
    return out;
}

void arbitraryBytes(FuzzedDataProvider &in) {
    const std::vector<int> cuts = cutPoints(in, 1 << 16);
    const int reportSize = in.ConsumeIntegralInRange(1, 200);
    const bool trace = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));
    std::vector<int> inside;
    for (int c : cuts)
        if (c <= stream.size()) inside.push_back(c);

    // No decision looks at where a read ended: the same bytes decode the same however cut.
    const Outcome whole = overTcp(stream, {}, trace);
    const Outcome cut = overTcp(stream, inside, !trace);
    if (!(whole == cut)) fail("TCP whole and cut", whole, cut);

    QList<QByteArray> reports;
    for (qsizetype i = 0; i < stream.size(); i += reportSize)
        reports << stream.mid(i, reportSize);
    overUsb(reports);
    std::vector<int> groups;
    for (int i = 0; i < int(inside.size()); ++i)
        groups.push_back(1 + inside[i] % 3);
    QList<QByteArray> packets;
    for (qsizetype i = 0; i < stream.size(); i += reportSize)
        packets << stream.mid(i, reportSize); // any length: partial and long serial reads
    overSerial(packets, groups);
}

// One well-formed unit of the instrument's answers.
struct Unit {
    QByteArray bytes;
    int kind; // for packing serial packets: blocks of one kind travel together
    bool junk = false;
    bool alone = false; // a packet of its own (machine number, parameter sub-code 2)
};

Unit makeUnit(FuzzedDataProvider &in, bool withNet) {
    static const int types[] = {0, 16, 32, 33, 48, 64};
    const int kind = in.ConsumeIntegralInRange(0, withNet ? 6 : 5);
    const int ch = in.ConsumeIntegralInRange(1, qm::ChannelCount);
    QByteArray b(qm::BlockSize, '\0');
    switch (kind) {
    case 0: // module type of a channel (0: none named)
        b[0] = 0, b[1] = char(qm::CmdModules);
        b[2] = char(in.ConsumeIntegralInRange(0, qm::ChannelCount));
        b[3] = char(in.ConsumeBool() ? types[in.ConsumeIntegralInRange(0, 5)] : in.ConsumeIntegral<std::uint8_t>());
        b.replace(4, 6, bytesOf(in, 6));
        return {b, 0};
    case 1: // a reading
        b = char(ch) + QByteArray(1, char(qm::CmdChannel)) + bytesOf(in, 8);
        return {b, 1};
    case 2: // a module name
        b = char(ch) + QByteArray(1, char(qm::CmdIdent)) + bytesOf(in, 8);
        return {b, 2};
    case 3: // the machine number
        b = QByteArray(1, '\0') + QByteArray(1, char(qm::CmdIdent)) + bytesOf(in, 8);
        return {b, 3, false, true};
    case 4: { // a parameter reply
        const int sub = in.ConsumeIntegralInRange(0, 4);
        b = char(ch) + QByteArray(1, char(qm::CmdParam)) + QByteArray(1, char(sub)) + bytesOf(in, 7);
        return {b, 10 + sub, false, sub == 2};
    }
    case 5: { // a junk block: no byte of it can start a reply (a block whose bytes could frame
              // shifted is set aside differently by design: a packet has no read boundary to
              // tell, so it drops what frames two ways; tests/device/framing_test.cpp has those)
        // (its first byte is no character either: a machine number's text runs on while
        // characters follow, and would take the block's first bytes in one read)
        for (char &c : b)
            c = char(in.ConsumeIntegralInRange(qm::ChannelCount + 1, 255));
        b[0] = char(in.ConsumeIntegralInRange(qm::ChannelCount + 1, 32));
        return {b, -1, true};
    }
    default: // the network settings, 14 bytes (TCP only)
        b = QByteArray(1, '\0') + QByteArray(1, char(qm::CmdNetRead)) + bytesOf(in, 12);
        return {b, 4, false, true};
    }
}

// Serial packets and USB reports: at most six blocks, junk blocks and stand-alone replies
// start a packet, and a packet carries one kind (after any junk in front).
QList<QByteArray> packUnits(const std::vector<Unit> &units) {
    QList<QByteArray> packets;
    QByteArray cur;
    int curKind = -2; // -2: empty, -1: only junk so far
    bool closed = false;
    for (const Unit &u : units) {
        const bool fits = !cur.isEmpty() && !closed && cur.size() < qm::PacketStride && !u.junk && !u.alone &&
                          (curKind == -1 || curKind == u.kind);
        if (!fits && !cur.isEmpty()) {
            packets << cur.leftJustified(qm::PacketSize, '\0');
            cur.clear();
            curKind = -2;
            closed = false;
        }
        cur += u.bytes;
        if (!u.junk) curKind = u.kind;
        else if (curKind == -2) curKind = -1;
        closed = u.alone;
    }
    if (!cur.isEmpty()) packets << cur.leftJustified(qm::PacketSize, '\0');
    return packets;
}

void wellFormed(FuzzedDataProvider &in) {
    const bool withNet = in.ConsumeBool();
    std::vector<Unit> units;
    const int count = in.ConsumeIntegralInRange(1, 120);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i)
        units.push_back(makeUnit(in, withNet));
    QByteArray stream;
    for (const Unit &u : units)
        stream += u.bytes;
    const std::vector<int> cuts = cutPoints(in, int(stream.size()));

    const Outcome whole = overTcp(stream, {}, false);
    const Outcome cut = overTcp(stream, cuts, true);
    if (!(whole == cut)) fail("TCP whole and cut anywhere", whole, cut);
    std::vector<int> unitCuts;
    int at = 0;
    for (const Unit &u : units)
        unitCuts.push_back(at += int(u.bytes.size()));
    const Outcome oneByOne = overTcp(stream, unitCuts, false);
    if (!(whole == oneByOne)) fail("TCP whole and unit by unit", whole, oneByOne);
    if (withNet) return; // the 14-byte network reply travels over TCP only

    const QList<QByteArray> packets = packUnits(units);
    std::vector<int> groups;
    const int groupCount = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < groupCount; ++i)
        groups.push_back(in.ConsumeIntegralInRange(1, 4));
    // The transports may part: a packet's end block vouches for the reply before it, while in a
    // stream a reply before bytes the device does not expect has nothing to vouch for it. Serial
    // and USB must only end without a crash or a hang here.
    overSerial(packets, groups);
    overUsb(packets);
}

// --- the framing rule -------------------------------------------------------------------------

// What the framer did with every byte of a stream: 'R' reply, 'P' padding, 'D' set aside, and
// where each unit started ('^' in `starts`).
struct Fate {
    std::string bytes;
    std::string starts;
    bool operator==(const Fate &) const = default;
};

[[noreturn]] void failFate(const char *what, const Fate &a, const Fate &b) {
    std::fprintf(stderr, "%s\n  %s\n  %s\n  %s\n  %s\n", what, a.bytes.c_str(), b.bytes.c_str(), a.starts.c_str(),
                 b.starts.c_str());
    std::abort();
}

// Frames `stream` read by read: `cuts` end reads, `pauses` (a subset) are followed by a pause.
Fate frameStream(const framing::Expectations &x, framing::ReplyFramer::Mode mode, const QByteArray &stream,
                 const std::vector<int> &cuts, const std::vector<int> &pauses) {
    framing::ReplyFramer f(&x, mode);
    Fate fate;
    fate.starts.assign(std::size_t(stream.size()), ' ');
    const auto mark = [&fate](char c, int n) { fate.bytes.append(std::size_t(n), c); };
    framing::Sink sink;
    sink.reply = [&](const std::uint8_t *b, int n) {
        const std::size_t at = fate.bytes.size();
        // A run of channel blocks is units of ten; anything else is one unit.
        const int step = b[0] >= 1 && b[0] <= qm::ChannelCount ? qm::BlockSize : n;
        for (int i = 0; i < n; i += step)
            fate.starts[at + std::size_t(i)] = '^';
        mark('R', n);
    };
    sink.padding = [&](const std::uint8_t *, int n) { mark('P', n); };
    sink.discarded = [&](const std::uint8_t *, int n) { mark('D', n); };
    int from = 0;
    for (int c : cuts) {
        f.append(stream.mid(from, c - from));
        from = c;
        f.process(sink);
        if (std::binary_search(pauses.begin(), pauses.end(), c)) f.pauseReached(sink);
    }
    f.append(stream.mid(from));
    f.pauseReached(sink);
    f.discardOldest(0, sink); // what still waits at the end, set aside
    return fate;
}

framing::Expectations expectationsOf(FuzzedDataProvider &in) {
    framing::Expectations x;
    static const int modules[] = {0, qm::ModuleOutput, qm::ModuleMeasure32, qm::ModuleMeasure33,
                                  qm::ModuleSwitchOut, qm::ModuleSwitchIn};
    static const int ranges[] = {0, 2, 4, 6, 8, 10, 11, 200, 216, 28};
    for (int c = 1; c <= qm::ChannelCount; ++c) {
        framing::Expectations::Channel &ch = x.channels[std::size_t(c)];
        const std::uint8_t bits = in.ConsumeIntegral<std::uint8_t>();
        ch.module = modules[bits % 6];
        ch.read = bits & 0x08;
        ch.readRange = std::uint8_t(ranges[in.ConsumeIntegralInRange(0, 9)]);
        ch.continuous = bits & 0x10;
        if (ch.continuous) x.addRunRange(c, ranges[in.ConsumeIntegralInRange(0, 9)]);
        ch.name = bits & 0x20;
        ch.compensation = bits & 0x40;
    }
    const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
    x.machineNumber = flags & 1;
    x.moduleTypes = flags & 2;
    x.netSettings = flags & 4;
    return x;
}

// Any bytes, any expectations: the same fate whole and cut anywhere.
void cutInvariance(FuzzedDataProvider &in) {
    const framing::Expectations x = expectationsOf(in);
    const auto mode = in.ConsumeBool() ? framing::ReplyFramer::Mode::Packets : framing::ReplyFramer::Mode::Stream;
    std::vector<int> pauses = cutPoints(in, 4096);
    std::vector<int> cuts = cutPoints(in, 4096);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));
    const auto inside = [&stream](std::vector<int> v) {
        std::vector<int> out;
        for (int c : v)
            if (c > 0 && c < stream.size() && (out.empty() || out.back() != c)) out.push_back(c);
        return out;
    };
    pauses = inside(pauses);
    std::vector<int> all = pauses;
    all.insert(all.end(), cuts.begin(), cuts.end());
    std::sort(all.begin(), all.end());
    all = inside(all);
    std::vector<int> bytewise;
    for (int i = 1; i < stream.size() && stream.size() <= 400; ++i)
        bytewise.push_back(i);
    const Fate whole = frameStream(x, mode, stream, pauses, pauses);
    const Fate cut = frameStream(x, mode, stream, all, pauses);
    if (!(whole == cut)) failFate("the same bytes framed differently whole and cut", whole, cut);
    if (!bytewise.empty() && pauses.empty()) {
        const Fate byByte = frameStream(x, mode, stream, bytewise, {});
        if (!(whole == byByte)) failFate("the same bytes framed differently whole and byte by byte", whole, byByte);
    }
}

// Expected readings of runs on channels 7 and 8 (±10V), and strays of any length.
void strayWrites(FuzzedDataProvider &in) {
    framing::Expectations x;
    for (int c : {7, 8}) {
        x.channels[std::size_t(c)].module = qm::ModuleMeasure33;
        x.channels[std::size_t(c)].continuous = true;
        x.addRunRange(c, 0);
    }
    struct Sent {
        QByteArray block;
        qsizetype at = -1; // -1: a stray went inside it
    };
    std::vector<Sent> sent;
    QByteArray stream;
    std::vector<int> cuts;
    std::vector<std::pair<qsizetype, qsizetype>> strays;
    std::vector<std::pair<qsizetype, qsizetype>> touched; // a reply with a stray inside, and the stray
    const int count = in.ConsumeIntegralInRange(2, 40);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        QByteArray b(qm::BlockSize, '\0');
        b[0] = char(in.ConsumeBool() ? 7 : 8);
        b[2] = 0x20;
        b[3] = char(in.ConsumeBool() ? 0 : 1); // the odd code: a negative reading
        const quint32 counts = in.ConsumeIntegralInRange<quint32>(0, 1500000);
        for (int k = 0; k < 4; ++k) {
            b[4 + k] = char(counts >> (24 - 8 * k));
            // No value byte names an expected channel: a reply's tail that reads like the head of
            // a reading, completed by a stray, is a reading no rule can tell from a real one (the
            // lookalike values are the table test's, tests/device/framing_rule_test.cpp).
            if (b[4 + k] == 7 || b[4 + k] == 8) b[4 + k] = 9;
        }
        Sent s{b, stream.size()};
        if (in.ConsumeIntegralInRange(0, 5) == 0) {
            const int len = in.ConsumeIntegralInRange(1, 19);
            QByteArray stray = bytesOf(in, size_t(len));
            switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0: // alone
                cuts.push_back(int(stream.size()));
                strays.push_back({stream.size(), stream.size() + len});
                stream += stray;
                cuts.push_back(int(stream.size()));
                s.at = stream.size();
                stream += b;
                break;
            case 1: // glued to the reply
                cuts.push_back(int(stream.size()));
                strays.push_back({stream.size(), stream.size() + len});
                stream += stray;
                s.at = stream.size();
                stream += b;
                break;
            default: { // inside the reply's write, or between the parts of a cut write
                const int split = in.ConsumeIntegralInRange(1, 9);
                const bool between = in.ConsumeBool();
                touched.push_back({stream.size(), stream.size() + qm::BlockSize + len});
                stream += b.left(split);
                if (between) cuts.push_back(int(stream.size()));
                strays.push_back({stream.size(), stream.size() + len});
                stream += stray;
                if (between) cuts.push_back(int(stream.size()));
                stream += b.mid(split);
                s.at = -1;
                break;
            }
            }
        } else {
            stream += b;
        }
        sent.push_back(s);
        if (in.ConsumeIntegralInRange(0, 3) == 0) cuts.push_back(int(stream.size()) - in.ConsumeIntegralInRange(0, 9));
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<int> inside;
    for (int c : cuts)
        if (c > 0 && c < stream.size() && (inside.empty() || inside.back() != c)) inside.push_back(c);

    framing::ReplyFramer f(&x);
    std::vector<std::pair<qsizetype, QByteArray>> taken;
    qsizetype offset = 0;
    framing::Sink sink;
    sink.reply = [&](const std::uint8_t *b, int n) {
        for (int i = 0; i + qm::BlockSize <= n; i += qm::BlockSize)
            taken.push_back({offset + i, QByteArray(reinterpret_cast<const char *>(b + i), qm::BlockSize)});
        offset += n;
    };
    sink.padding = [&](const std::uint8_t *, int n) { offset += n; };
    sink.discarded = [&](const std::uint8_t *, int n) { offset += n; };
    int from = 0;
    for (int c : inside) {
        f.append(stream.mid(from, c - from));
        from = c;
        f.process(sink);
    }
    f.append(stream.mid(from));
    f.pauseReached(sink);

    const auto touches = [&strays](qsizetype a, qsizetype b) {
        for (const auto &[s, e] : strays)
            if (a < e && b > s) return true;
        return false;
    };
    const auto withinOne = [&strays](qsizetype a, qsizetype b) {
        for (const auto &[s, e] : strays)
            if (a >= s && b <= e) return true;
        return false;
    };
    std::vector<qsizetype> takenAt;
    for (const auto &t : taken) {
        const qsizetype at = t.first;
        const QByteArray &block = t.second;
        takenAt.push_back(at);
        if (withinOne(at, at + qm::BlockSize)) continue; // a stray that is a whole reading: the limit
        // The last block before the pause, with only zeros behind it, is taken even after bad
        // bytes (a lone answer is not left waiting): a stray inside the last reply can make it.
        // That is the limit ARCHITECTURE.md names.
        const bool last = std::all_of(stream.begin() + at + qm::BlockSize, stream.end(), [](char c) { return c == 0; });
        if (touches(at, at + qm::BlockSize) && last) continue;
        // A stray inside a reply can make, with that reply's own bytes, a block like the reply's
        // (its last byte a channel, the reply's tail the rest): the limit ARCHITECTURE.md names.
        const bool ownReply = std::any_of(touched.begin(), touched.end(), [at](const auto &r) {
            return at >= r.first && at + qm::BlockSize <= r.second;
        });
        if (ownReply) continue;
        if (touches(at, at + qm::BlockSize)) {
            std::fprintf(stderr, "a value made of a stray's and a reply's bytes at %lld in %s\n",
                         static_cast<long long>(at), stream.toHex(' ').constData());
            std::abort();
        }
        const auto it = std::find_if(sent.begin(), sent.end(), [at](const Sent &s) { return s.at == at; });
        const bool wasSent = it != sent.end() ? it->block == block
                                              : std::any_of(sent.begin(), sent.end(),
                                                            [&block](const Sent &s) { return s.block == block; });
        if (!wasSent) {
            std::fprintf(stderr, "a value never sent at %lld\n", static_cast<long long>(at));
            std::abort();
        }
    }
    // Replies away from the strays come out: not one a stray went into, nor one right before
    // or right after a stray (set aside with it), nor one between two such.
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const qsizetype at = sent[i].at;
        if (at < 0 || touches(at - qm::BlockSize, at + 2 * qm::BlockSize)) continue;
        if (std::find(takenAt.begin(), takenAt.end(), at) == takenAt.end()) {
            std::fprintf(stderr, "reply %zu at %lld lost\n", i, static_cast<long long>(at));
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc, (void)argv;
    static int qtArgc = 1;
    static char name[] = "fuzz_replies";
    static char *qtArgv[] = {name, nullptr};
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    qputenv("QT_NO_GLIB", "1"); // the plain event dispatcher: less work per round of events
    new QCoreApplication(qtArgc, qtArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        wellFormed(in);
        break;
    case 1:
        arbitraryBytes(in);
        break;
    case 2:
        cutInvariance(in);
        break;
    default:
        strayWrites(in);
        break;
    }
    return 0;
}

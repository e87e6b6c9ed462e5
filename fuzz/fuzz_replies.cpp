// Instrument replies through each receive path of the device object.
//
// The first byte chooses the shape of the rest of the input:
//  - arbitrary bytes: fed over TCP whole and cut at chosen points, as serial reads and as USB
//    reports. Nothing may crash or hang.
//  - a well-formed stream built from the input (readings, module types and names, parameter
//    replies, machine numbers, network settings, junk blocks): over TCP whole, over TCP cut at
//    chosen points, unit by unit, as serial packets gathered in chosen groups and as USB
//    reports: when the stream holds no junk block, whole, unit by unit, serial and USB must show
//    the same readings and records (with junk: no crash, no hang; stray bytes: strayWrites).
//  - replies the device can place, each written on its own, with stray writes between them:
//    the stray writes change nothing decoded from the replies around them.
#include "device/Device.h"
#include "device/Protocol.h"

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
    void showReading(int ch, const QString &text) override {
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
    std::fprintf(stderr, "%s differ\n--- first\n%s\n%s\n--- second\n%s\n%s\n", what,
                 qPrintable(a.events.join(' ')), qPrintable(a.state.join('\n')), qPrintable(b.events.join(' ')),
                 qPrintable(b.state.join('\n')));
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

Outcome overTcp(const QByteArray &stream, const std::vector<int> &cuts, bool trace) {
    View view;
    view.trace = trace;
    Device d(&view);
    d.setTransport(qm::TransportTcp);
    int from = 0;
    for (int cut : cuts) {
        d.onSocketRead(stream.mid(from, cut - from));
        from = cut;
    }
    d.onSocketRead(stream.mid(from));
    settle(d);
    return {view.events, stateOf(d)};
}

// Serial: packets of 64 bytes, handed over in groups of whole packets.
Outcome overSerial(const QList<QByteArray> &packets, const std::vector<int> &groups) {
    View view;
    Device d(&view);
    d.setTransport(qm::TransportSerial);
    d.setPauseMs(0);
    int i = 0;
    for (int g : groups) {
        QByteArray read;
        for (int k = 0; k < g && i < packets.size(); ++k)
            read += packets[i++];
        d.onCommData(read);
    }
    while (i < packets.size())
        d.onCommData(packets[i++]);
    return {view.events, stateOf(d)};
}

Outcome overUsb(const QList<QByteArray> &reports) {
    View view;
    Device d(&view);
    d.setTransport(qm::TransportUsb);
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

// A 10-byte block starting with the given bytes, zero after them.
QByteArray fromHexLike(std::initializer_list<std::uint8_t> head) {
    QByteArray b(qm::BlockSize, '\0');
    int i = 0;
    for (std::uint8_t v : head)
        b[i++] = char(v);
    return b;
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

    // Read boundaries are hints of where the instrument's writes ended, so arbitrary bytes may
    // frame differently cut otherwise: both runs must only end without a crash or a hang.
    overTcp(stream, {}, trace);
    overTcp(stream, inside, !trace);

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
    overTcp(stream, cuts, true); // cut anywhere: see arbitraryBytes
    std::vector<int> unitCuts;
    int at = 0;
    for (const Unit &u : units)
        unitCuts.push_back(at += int(u.bytes.size()));
    // Junk among the replies: how far the framer must look to start again depends on where the
    // reads end (a read that ends right after a good reply tells more than one long read), so
    // only junk-free streams must come out the same whole and reply by reply.
    const bool junk = std::any_of(units.begin(), units.end(), [](const Unit &u) { return u.junk; });
    const Outcome oneByOne = overTcp(stream, unitCuts, false);
    if (!junk && !(whole == oneByOne)) fail("TCP whole and unit by unit", whole, oneByOne);
    if (withNet) return; // the 14-byte network reply travels over TCP only

    const QList<QByteArray> packets = packUnits(units);
    std::vector<int> groups;
    const int groupCount = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < groupCount; ++i)
        groups.push_back(in.ConsumeIntegralInRange(1, 4));
    // With junk among them, the transports may part: a packet has no read boundary, and its
    // zero padding can complete a shifted look-alike that TCP leaves unfinished. Only junk-free
    // streams must decode the same everywhere (stray bytes over TCP: strayWrites).
    const Outcome serial = overSerial(packets, groups);
    if (!junk && !(whole == serial)) fail("TCP and serial", whole, serial);
    const Outcome usb = overUsb(packets);
    if (!junk && !(whole == usb)) fail("TCP and USB", whole, usb);
}

// Replies the device can place (channels 1..16 declared measuring first, readings in ranges the
// module reports), each written on its own; between them stray writes of bytes that cannot
// start any reply (above 16), written on their own too. The stray writes change nothing.
void strayWrites(FuzzedDataProvider &in) {
    static const int ranges[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200, 216};
    QList<QByteArray> replies;
    for (int c = 1; c <= qm::ChannelCount; ++c)
        replies << fromHexLike({0, qm::CmdModules, std::uint8_t(c), qm::ModuleMeasure33});
    const int count = in.ConsumeIntegralInRange(1, 60);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        const std::uint8_t ch = std::uint8_t(in.ConsumeIntegralInRange(1, qm::ChannelCount));
        QByteArray r;
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: // one to six readings
            for (int k = in.ConsumeIntegralInRange(1, 6); k > 0; --k) {
                QByteArray b = fromHexLike({std::uint8_t(in.ConsumeIntegralInRange(1, qm::ChannelCount)), 0, 0,
                                            std::uint8_t(ranges[in.ConsumeIntegralInRange(0, 13)])});
                b.replace(4, 4, bytesOf(in, 4));
                r += b;
            }
            break;
        case 1: // a module name
            r = fromHexLike({ch, qm::CmdIdent});
            r.replace(2, 8, bytesOf(in, 8));
            break;
        case 2: // a compensation temperature
            r = fromHexLike({ch, qm::CmdParam, 1});
            r.replace(4, 4, bytesOf(in, 4));
            break;
        default: // the network settings
            r = QByteArray(1, '\0') + QByteArray(1, char(qm::CmdNetRead)) + bytesOf(in, 12);
            break;
        }
        replies << r;
    }
    QList<QByteArray> withStrays;
    for (const QByteArray &r : replies) {
        if (in.ConsumeBool()) {
            QByteArray stray(in.ConsumeIntegralInRange(1, 40), '\0');
            for (char &b : stray)
                b = char(in.ConsumeIntegralInRange(qm::ChannelCount + 1, 255));
            withStrays << stray;
        }
        withStrays << r;
    }
    const auto run = [](const QList<QByteArray> &reads) {
        View view;
        Device d(&view);
        d.setTransport(qm::TransportTcp);
        for (const QByteArray &r : reads)
            d.onSocketRead(r);
        settle(d);
        return Outcome{view.events, stateOf(d)};
    };
    const Outcome clean = run(replies);
    const Outcome stray = run(withStrays);
    if (!(clean == stray)) fail("TCP with and without stray writes", clean, stray);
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
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        wellFormed(in);
        break;
    case 1:
        arbitraryBytes(in);
        break;
    default:
        strayWrites(in);
        break;
    }
    return 0;
}

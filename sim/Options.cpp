/*
 * Turns the command line into Options and the Config it holds. parseOptions declares every option
 * on a QCommandLineParser and returns early for help or version. It then checks each value in turn
 * and stops at the first bad one, leaving an error text in message. Small helpers parse bounded
 * integers, dotted quads, address:port endpoints and the --stray specification. Most values that
 * are not given keep whatever o already holds, so the caller passes in an Options with its
 * defaults filled.
 */
#include "sim/Options.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <algorithm>

namespace qmsim {

namespace {

const char *Description = R"(Simulated QM724 instrument: answers the control tool over TCP and over a serial
pseudo-terminal as a real instrument would, for trying the tool without hardware
and for tests.

Without --tcp or --pty it listens on 127.0.0.1:8080. With only --pty it opens no
TCP port. It runs until interrupted (Ctrl+C or SIGTERM); the --stats file is
written then.

Default instrument: machine number 72400001; channels 1-4 output modules (16),
5 switch output (48), 6 switch input (64), 7-10 measuring modules (33), 11-12
measuring modules (32), 13-14 output modules (16), 15-16 empty. Outputs 1-4 are
wired to inputs 7-10 and switch output 5 to switch input 6: an input reads the
value of its wired output when the units match (V, mA, ohm, Pt100 degrees).

Examples:
  qm724-sim --tcp 127.0.0.1:18080
  qm724-sim --pty --pty-link /tmp/qm724 --pace
  qm724-sim --tcp 0 --stats /tmp/sim-stats.json      (prints the port it got)
  qm724-sim --tcp 18080 --split --delay 300           (replies late and in pieces)
  qm724-sim --tcp 0 --counting --cut-writes 5 --split-gap 1
                                                      (every block arrives in halves)
  qm724-sim --tcp 0 --stray every=2,len=7,place=inside,on=readings
                                                      (7 random bytes inside every
                                                      second write of readings))";

// Accepts only a decimal integer within low..high inclusive; out stays untouched on failure, so
// "300" with bounds 0..255 returns false and keeps the old value.
bool parseInt(const QString &text, int low, int high, int &out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    out = v;
    return true;
}

bool parseQuad(const QString &text, std::array<quint8, 4> &out) {
    const QStringList parts = text.split('.');
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        int v = 0;
        if (!parseInt(parts[i], 0, 255, v)) return false;
        out[i] = quint8(v);
    }
    return true;
}

// --stray: a count N (the classic 5 bytes 07 00 00 00 00 on their own in front of every Nth
// write), or key=value pairs: every=N, len=L, bytes=HEX, place=alone|glued|inside|between,
// on=all|readings. `every` is needed, and `len` unless `bytes` gives the length.
bool parseStray(const QString &text, Faults::Stray &out) {
    // Starts from Stray's defaults, which a bare count keeps in full except for every.
    Faults::Stray s; // the classic stray
    // A bare count such as "3" means the default stray on every third write.
    if (parseInt(text, 1, 1 << 30, s.every)) {
        out = s;
        return true;
    }
    // In the key=value form every, length and bytes start empty, so each of them has to come from
    // the pairs.
    s.every = 0;
    s.length = 0;
    s.bytes.clear(); // random bytes unless told
    for (const QString &pair : text.split(',')) {
        const qsizetype eq = pair.indexOf('=');
        // A pair without '=' or with an empty key fails. A key given twice keeps its last value.
        if (eq <= 0) return false;
        const QString key = pair.left(eq).trimmed(), value = pair.mid(eq + 1).trimmed();
        if (key == QLatin1String("every")) {
            if (!parseInt(value, 1, 1 << 30, s.every)) return false;
        } else if (key == QLatin1String("len")) {
            if (!parseInt(value, 1, Faults::Stray::MaxLength, s.length)) return false;
        } else if (key == QLatin1String("bytes")) {
            // Only whole pairs of hex digits are accepted, so an odd digit or a stray character
            // fails instead of being skipped by fromHex.
            static const QRegularExpression hexDigits(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
            if (!hexDigits.match(value).hasMatch()) return false;
            s.bytes = QByteArray::fromHex(value.toLatin1());
        } else if (key == QLatin1String("place")) {
            using Place = Faults::Stray::Place;
            static const QList<QPair<QString, Place>> places{{"alone", Place::Alone},
                                                             {"glued", Place::Glued},
                                                             {"inside", Place::Inside},
                                                             {"between", Place::Between}};
            const auto it =
                std::find_if(places.begin(), places.end(), [&](const auto &p) { return p.first == value; });
            if (it == places.end()) return false;
            // Only the four listed names are valid places; anything else, including a different
            // case, fails.
            s.place = it->second;
        } else if (key == QLatin1String("on")) {
            if (value != QLatin1String("all") && value != QLatin1String("readings")) return false;
            // Any value other than all or readings fails.
            s.readingsOnly = value == QLatin1String("readings");
        } else {
            return false;
        }
    }
    // len defaults to the number of bytes given, so bytes=0A0B gives length 2. A bytes value
    // longer than MaxLength then fails on the next check.
    if (s.length == 0) s.length = int(s.bytes.size());
    // every is required. With neither len nor bytes the length stays 0 and the whole spec fails.
    if (s.every == 0 || s.length < 1 || s.length > Faults::Stray::MaxLength) return false;
    out = s;
    return true;
}

bool parseEndpoint(const QString &text, QHostAddress &address, quint16 &port) {
    // Accepts PORT, HOST:PORT or [HOST]:PORT. The brackets allow an IPv6 host that contains
    // colons, as in [::1]:8080.
    static const QRegularExpression form(QStringLiteral(R"(^(?:\[([^\]]+)\]:|([^:]+):)?(\d+)$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    int p = 0;
    if (!parseInt(m.captured(3), 0, 65535, p)) return false;
    QString host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (host.isEmpty() || host == QLatin1String("localhost")) host = QStringLiteral("127.0.0.1");
    // setAddress parses numeric addresses only, so any host name other than localhost fails here.
    if (!address.setAddress(host)) return false;
    port = quint16(p);
    return true;
}

} // namespace

ParseResult parseOptions(const QStringList &arguments, Options &o, QString &message) {
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromUtf8(Description));
    // With ParseAsLongOptions a word after a single dash, such as -tcp, is read as the long
    // option.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    const QCommandLineOption version("version", "Show the version.");
    const QCommandLineOption tcp(
        "tcp",
        "Listen for the tool on [ADDRESS:]PORT (address 127.0.0.1 when left out; "
        "port 0 picks a free one). One client at a time; a new one replaces the old.",
        "[addr:]port");
    const QCommandLineOption pty("pty", "Open a serial pseudo-terminal and print its device path.");
    const QCommandLineOption ptyLink(
        "pty-link", "Also make PATH a symbolic link to the pseudo-terminal (implies --pty).", "path");
    const QCommandLineOption pace("pace", "Serial: send no faster than the 57600 baud of the real line.");
    const QCommandLineOption serialGap("serial-gap",
                                       "Serial: pause after each 64-byte packet, in ms (default 30).", "ms");
    const QCommandLineOption machine("machine",
                                     "Machine number, up to 8 ASCII characters (default 72400001).", "text");
    const QCommandLineOption layout(
        "layout",
        "Module types of channels 1-16, comma separated: 16 output, 32 and 33 measuring, "
        "48 switch output, 64 switch input, 0 empty.",
        "t1,...,t16");
    const QCommandLineOption name("name",
                                  "Module name of channel CH: up to 8 GBK bytes (4 Chinese characters). "
                                  "Repeatable.",
                                  "ch=text");
    const QCommandLineOption wiring("wire",
                                    "Loopback wiring, output:input pairs; replaces the default 1:7,2:8,3:9,"
                                    "4:10,5:6.",
                                    "out:in,...");
    const QCommandLineOption noWiring("no-wiring", "Nothing wired: every input reads values of its own.");
    const QCommandLineOption noise("noise",
                                   "Reading noise as a fraction of the range span (default 0.00002; "
                                   "0 for exact readings).",
                                   "fraction");
    const QCommandLineOption seed(
        "seed", "Seed of the noise, the garbage, the random cuts and the stray bytes (default 724).", "n");
    const QCommandLineOption roomTemp(
        "room-temp", "Centre of the compensation temperature in °C (default 23).", "celsius");
    const QCommandLineOption ip("ip", "Initial IP address (default 192.168.1.225).", "a.b.c.d");
    const QCommandLineOption gateway("gateway", "Initial gateway (default 192.168.1.1).", "a.b.c.d");
    const QCommandLineOption mask("mask", "Initial network mask (default 255.255.255.0).", "a.b.c.d");
    const QCommandLineOption tick("tick",
                                  "Continuous readings due within one tick of this many ms travel in one "
                                  "write (default 1).",
                                  "ms");
    const QCommandLineOption streamRate("stream-rate",
                                        "Stress source: continuous readings per channel per second, "
                                        "whatever sampling rate is set (up to 200000).",
                                        "n");
    const QCommandLineOption counting("counting",
                                      "Continuous readings count up per channel from 1 at each start, "
                                      "so every reading can be checked.");
    const QCommandLineOption typesDelay("types-delay",
                                        "TCP: pause between the machine-number reply and the module "
                                        "types sent after it, in ms (default 50).",
                                        "ms");
    const QCommandLineOption silent("silent", "Fault: receive everything, answer nothing.");
    const QCommandLineOption closeAfter("close-after",
                                        "Fault: close the connection after N frames (serial: the "
                                        "pseudo-terminal goes away).",
                                        "n");
    const QCommandLineOption closeAfterMs("close-after-ms",
                                          "Fault: close the connection this many ms after the first "
                                          "frame (serial: the pseudo-terminal goes away).",
                                          "ms");
    const QCommandLineOption garbage("garbage",
                                     "Fault: every reply is replaced by random bytes of its length.");
    const QCommandLineOption truncate("truncate", "Fault: drop the last N bytes of every reply.", "n");
    const QCommandLineOption split("split", "Fault: write every reply in 2-4 pieces cut at random bytes.");
    const QCommandLineOption splitGap(
        "split-gap",
        "Pause between the pieces of --split, --split-at, --cut-writes and --stray, in ms (default 5; "
        "at least 1 is kept).",
        "ms");
    const QCommandLineOption delay("delay", "Fault: hold every reply back this many ms.", "ms");
    const QCommandLineOption splitAt("split-at",
                                     "Fault: cut every reply longer than N bytes after its Nth byte; the "
                                     "rest follows after --split-gap ms.",
                                     "n");
    const QCommandLineOption junk("junk",
                                  "Fault: put a junk block (channel byte 0xEE) in front of every Nth reply, "
                                  "in the same write.",
                                  "n");
    const QCommandLineOption stray(
        "stray",
        "Fault: stray bytes with every Nth write (serial: packet). N alone: 5 bytes 07 00 00 00 00 "
        "written on their own in front of the write. Else every=N,len=L[,bytes=HEX][,place=P][,on=W]: "
        "L (1-19) bytes, HEX repeated or cut to L (random bytes without it; len may be left out "
        "with bytes); P alone (a write of their own in front), glued (in front, in the same write), "
        "inside (at a random offset among the write's replies) or between (the write cut in two "
        "at a random offset, the stray a write of its own between), alone by default; W all "
        "(default) or readings (only writes of continuous readings). Writes of their own follow "
        "--split-gap ms apart.",
        "n|every=N,len=L,...");
    const QCommandLineOption cutWrites(
        "cut-writes",
        "Fault: cut every write (serial: every packet) into pieces of N bytes, or of 1-45 random "
        "bytes with \"random\", written --split-gap ms apart.",
        "n|random");
    const QCommandLineOption stats("stats",
                                   "On exit and on SIGTERM write the readings sent per channel to FILE "
                                   "(JSON).",
                                   "file");
    const QCommandLineOption trace("trace",
                                   "Print every frame received and every write sent, in hex, to stderr.");
    p.addOptions({help,    version,      tcp,    pty,        ptyLink, pace,       serialGap, machine,
                  layout,  name,         wiring, noWiring,   noise,   seed,       roomTemp,  ip,
                  gateway, mask,         tick,   typesDelay, silent,  closeAfter, garbage,   truncate,
                  split,   splitGap,     delay,  stats,      trace,   streamRate, counting,  splitAt,
                  junk,    closeAfterMs, stray,  cutWrites});

    auto error = [&](const QString &text) {
        message = text;
        return ParseResult::Error;
    };
    // Unknown options and missing values are reported as QCommandLineParser words them.
    if (!p.parse(arguments)) return error(p.errorText());
    if (!p.positionalArguments().isEmpty())
        return error(QStringLiteral("unexpected argument: ") + p.positionalArguments().first());
    // Help and version are checked only after the parse and the positional check, so a bad
    // argument given alongside --help still ends in an error.
    if (p.isSet(help)) {
        message = p.helpText();
        return ParseResult::Help;
    }
    if (p.isSet(version)) return ParseResult::Version;

    Config &c = o.config;
    // An option that is not given succeeds and leaves out at its default; one that is given must
    // parse within low..high.
    auto intOption = [&](const QCommandLineOption &opt, int low, int high, int &out) {
        if (!p.isSet(opt)) return true;
        return parseInt(p.value(opt), low, high, out);
    };

    // --pty-link implies --pty. TCP is on when asked for or when no pty is wanted, so with no
    // transport option the result is TCP alone.
    o.pty = p.isSet(pty) || p.isSet(ptyLink);
    o.ptyLink = p.value(ptyLink);
    o.tcp = p.isSet(tcp) || !o.pty;
    if (p.isSet(tcp) && !parseEndpoint(p.value(tcp), o.tcpAddress, o.tcpPort))
        return error(QStringLiteral("--tcp wants [address:]port, got ") + p.value(tcp));
    c.serialPaced = p.isSet(pace);
    if (!intOption(serialGap, 0, 10000, c.serialPacketGapMs))
        return error("--serial-gap wants 0 to 10000 ms");

    if (p.isSet(machine)) {
        const QString m = p.value(machine);
        // The Latin-1 and UTF-8 encodings match only when every character is below 128, so this
        // rejects non-ASCII text; NUL bytes are rejected as well.
        if (m.size() > 8 || m.toLatin1() != m.toUtf8() || m.toLatin1().contains('\0'))
            return error("--machine wants up to 8 ASCII characters");
        c.machineNumber = m.toLatin1();
    }
    if (p.isSet(layout)) {
        const QStringList types = p.value(layout).split(',');
        // Needs exactly 16 entries. Every configured name is cleared, and --name is handled after
        // --layout, so names given on the same command line survive.
        if (types.size() != Channels) return error("--layout wants 16 module types");
        for (int i = 0; i < Channels; ++i) {
            int t = 0;
            if (!parseInt(types[i].trimmed(), 0, 255, t) || !isKnownModuleType(t))
                return error(QStringLiteral("--layout: unknown module type ") + types[i]);
            c.modules[i] = t;
            c.names[i].clear();
        }
    }
    // Repeatable, and a later --name for a channel overwrites an earlier one. The name is the text
    // after the first '=', so it may itself contain '='.
    for (const QString &n : p.values(name)) {
        const qsizetype eq = n.indexOf('=');
        int ch = 0;
        if (eq < 0 || !parseInt(n.left(eq), 1, Channels, ch))
            return error("--name wants ch=text, ch 1 to 16");
        const QByteArray encoded = Config::encodeName(n.mid(eq + 1));
        // An empty result from encodeName is taken as failure.
        if (encoded.isEmpty())
            return error(QStringLiteral("--name: not 8 GBK bytes or fewer: ") + n.mid(eq + 1));
        c.names[ch - 1] = encoded;
    }
    // Runs once layout and names are settled.
    c.completeNames();
    // --no-wiring clears the pairs. --wire is applied after it and replaces the pairs again, so it
    // wins when both are given.
    if (p.isSet(noWiring)) c.wiring.clear();
    if (p.isSet(wiring)) {
        c.wiring.clear();
        // Empty items are skipped, so "--wire ," leaves nothing wired. Pairs are appended in
        // order, and wiredOutputOf uses the first pair for an input.
        for (const QString &pair : p.value(wiring).split(',', Qt::SkipEmptyParts)) {
            const QStringList ends = pair.split(':');
            int out = 0, in = 0;
            if (ends.size() != 2 || !parseInt(ends[0], 1, Channels, out) ||
                !parseInt(ends[1], 1, Channels, in))
                return error(QStringLiteral("--wire wants out:in pairs of channels, got ") + pair);
            c.wiring.append({out, in});
        }
    }
    if (p.isSet(noise)) {
        bool ok = false;
        c.noise = p.value(noise).toDouble(&ok);
        // The fraction of the range span, from 0 to 0.5 inclusive.
        if (!ok || c.noise < 0 || c.noise > 0.5) return error("--noise wants a fraction from 0 to 0.5");
    }
    if (p.isSet(seed)) {
        bool ok = false;
        // toUInt rejects negative and non-numeric seeds.
        c.seed = p.value(seed).toUInt(&ok);
        if (!ok) return error("--seed wants a whole number");
    }
    if (p.isSet(roomTemp)) {
        bool ok = false;
        c.roomTemperature = p.value(roomTemp).toDouble(&ok);
        if (!ok || c.roomTemperature < 0 || c.roomTemperature > 600)
            return error("--room-temp wants 0 to 600");
    }
    // A bad quad can leave some octets already written to the network settings before the error is
    // returned.
    if (p.isSet(ip) && !parseQuad(p.value(ip), c.net.ip)) return error("--ip wants a.b.c.d");
    if (p.isSet(gateway) && !parseQuad(p.value(gateway), c.net.gateway))
        return error("--gateway wants a.b.c.d");
    if (p.isSet(mask) && !parseQuad(p.value(mask), c.net.mask)) return error("--mask wants a.b.c.d");
    // Unlike the gap options, the tick has a lower bound of 1 ms.
    if (!intOption(tick, 1, 1000, c.streamTickMs)) return error("--tick wants 1 to 1000 ms");
    if (p.isSet(streamRate)) {
        bool ok = false;
        c.streamRate = p.value(streamRate).toDouble(&ok);
        // Written as !(value > 0) so that any value not above zero fails, a NaN included.
        if (!ok || !(c.streamRate > 0) || c.streamRate > 200000)
            return error("--stream-rate wants readings per second above 0, at most 200000");
    }
    c.countingReadings = p.isSet(counting);
    if (!intOption(typesDelay, 0, 10000, c.typesAfterNumberMs))
        return error("--types-delay wants 0 to 10000 ms");

    // The fault flags are assigned whether they are set or not; the faults that take a value keep
    // their defaults when absent.
    Faults &f = c.faults;
    f.silent = p.isSet(silent);
    f.garbage = p.isSet(garbage);
    f.split = p.isSet(split);
    if (!intOption(closeAfter, 1, 1 << 30, f.closeAfter))
        return error("--close-after wants a count of 1 or more");
    if (!intOption(closeAfterMs, 1, 86400000, f.closeAfterMs))
        return error("--close-after-ms wants 1 ms or more");
    if (!intOption(truncate, 1, 1 << 20, f.truncate)) return error("--truncate wants a count of 1 or more");
    if (!intOption(splitGap, 0, 10000, f.splitGapMs)) return error("--split-gap wants 0 to 10000 ms");
    if (!intOption(delay, 0, 600000, f.delayMs)) return error("--delay wants 0 to 600000 ms");
    if (!intOption(splitAt, 1, 1 << 20, f.splitAt))
        return error("--split-at wants a byte count of 1 or more");
    if (!intOption(junk, 1, 1 << 30, f.junkEvery)) return error("--junk wants a count of 1 or more");
    // parseStray writes f.stray only on success, so a failed spec leaves the default untouched.
    if (p.isSet(stray) && !parseStray(p.value(stray), f.stray))
        return error("--stray wants N, or every=N,len=L[,bytes=HEX][,place=alone|glued|inside|between]"
                     "[,on=all|readings] with N 1 or more and L 1 to 19 (len may be left out with bytes)");
    if (p.isSet(cutWrites)) {
        // "random" selects Faults::CutRandom; anything else must be a byte count of 1 or more.
        if (p.value(cutWrites) == QLatin1String("random"))
            f.cutWrites = Faults::CutRandom;
        else if (!parseInt(p.value(cutWrites), 1, 1 << 20, f.cutWrites))
            return error("--cut-writes wants a byte count of 1 or more, or random");
    }

    // Stays empty when --stats is not given.
    o.statsFile = p.value(stats);
    o.trace = p.isSet(trace);
    return ParseResult::Run;
}

} // namespace qmsim

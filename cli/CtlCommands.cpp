#include "CtlCommands.h"

#include "Batch.h"
#include "CtlSession.h"
#include "StopSignals.h"

#include "device/ChannelOps.h"
#include "link/TcpLink.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "base/Helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <optional>

namespace ctl {

namespace {

constexpr int ReadingWaitMs = 2000; // beyond the command's own wait, for a slow link
constexpr int AnswerWaitMs = 1500;

void print(FILE *f, const QString &line) {
    std::fputs(line.toUtf8().constData(), f);
    std::fputc('\n', f);
}

QString usageLine(const CommandSpec &spec) {
    return QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] %1").arg(spec.synopsis);
}

QString moduleKind(int type) {
    switch (type) {
    case qm::ModuleOutput:
        return QStringLiteral("output");
    case qm::ModuleMeasure32:
    case qm::ModuleMeasure33:
        return QStringLiteral("measuring");
    case qm::ModuleSwitchOut:
        return QStringLiteral("switch output");
    case qm::ModuleSwitchIn:
        return QStringLiteral("switch input");
    default:
        return QStringLiteral("unknown");
    }
}

bool isMeasuring(int type) {
    return type == qm::ModuleMeasure32 || type == qm::ModuleMeasure33 || type == qm::ModuleSwitchIn;
}

// --- checks shared by the commands ---------------------------------------------------------------

int checkChannel(Context &c, const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > qm::ChannelCount)
        return c.usage(QStringLiteral("unknown channel \"%1\": channels are 1 to 16").arg(text));
    c.channel = n;
    return ExitOk;
}

int checkChannelArg(Context &c) {
    return checkChannel(c, c.inv.args.value(0));
}

ChannelRecord &record(Context &c) {
    return c.session->device().channels[c.channel];
}

// The channel has a module of one of the accepted kinds.
int requireModule(Context &c, bool (*accept)(int), const QString &wrongKind) {
    const ChannelRecord &rec = record(c);
    if (!rec.present)
        return c.usage(QStringLiteral("channel %1 has no module (see \"info\")").arg(c.channel));
    if (!accept(rec.moduleType)) {
        const QString kind = moduleKind(rec.moduleType);
        const QString article =
            kind.startsWith(u'o') || kind.startsWith(u'u') ? QStringLiteral("an") : QStringLiteral("a");
        return c.usage(
            QStringLiteral("channel %1 is %2 %3 channel: %4").arg(c.channel).arg(article, kind, wrongKind));
    }
    return ExitOk;
}

// A range of the channel's module by its catalog name or code; also found when the name is
// typed in another case or without its spaces.
const RangeItem *resolveRange(Context &c, const QString &text, int *exit) {
    const int type = record(c).moduleType;
    const RangeItem *r = findRange(type, text);
    if (!r) {
        auto squeeze = [](QString s) { return s.remove(u' ').toCaseFolded(); };
        for (const RangeItem &item : rangeCatalog(type))
            if (squeeze(item.name) == squeeze(text)) {
                r = &item;
                break;
            }
    }
    if (!r) {
        QStringList names;
        for (const RangeItem &item : rangeCatalog(type))
            names << item.name;
        *exit = c.usage(QStringLiteral("unknown range \"%1\" for channel %2 (%3 module): one of %4")
                            .arg(text)
                            .arg(c.channel)
                            .arg(moduleKind(type), names.join(QStringLiteral(", "))));
    }
    return r;
}

void describeRange(QJsonObject &o, const RangeItem &r) {
    o[QStringLiteral("range")] = r.name;
    o[QStringLiteral("code")] = r.code;
}

bool parseIPv4(const QString &text, std::uint8_t *out) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (!ok || v < 0 || v > 255 || parts[i].isEmpty() || parts[i].size() > 3) return false;
        out[i] = std::uint8_t(v);
    }
    return true;
}

QString iPv4Text(const int *bytes) {
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

int linkCheck(Context &c) {
    QString why;
    return c.session->linkUp(&why) ? ExitOk : c.linkFailed(why);
}

// --- info -------------------------------------------------------------------------------------------

int runInfo(Context &c) {
    Device &d = c.session->device();
    c.say(QStringLiteral("machine %1").arg(d.machineNo));
    QJsonArray channels;
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        const ChannelRecord &rec = d.channels[n];
        if (!rec.present) continue;
        const QString name = rec.moduleName.trimmed();
        c.say(QStringLiteral("CH%1  type %2 (%3)  %4")
                  .arg(n)
                  .arg(rec.moduleType)
                  .arg(moduleKind(rec.moduleType), name));
        QJsonArray ranges;
        for (const RangeItem &r : rec.ranges) {
            c.say(QStringLiteral("    %1  %2  %3 ~ %4 %5")
                      .arg(r.code, 3)
                      .arg(r.name)
                      .arg(floatToText(r.low), floatToText(r.high), r.unit));
            ranges.append(QJsonObject{{QStringLiteral("code"), r.code},
                                      {QStringLiteral("name"), r.name},
                                      {QStringLiteral("low"), r.low},
                                      {QStringLiteral("high"), r.high},
                                      {QStringLiteral("unit"), r.unit}});
        }
        channels.append(QJsonObject{{QStringLiteral("channel"), n},
                                    {QStringLiteral("type"), rec.moduleType},
                                    {QStringLiteral("kind"), moduleKind(rec.moduleType)},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("ranges"), ranges}});
    }
    c.json[QStringLiteral("machine")] = d.machineNo;
    c.json[QStringLiteral("channels")] = channels;
    return ExitOk;
}

// One channel as the operations layer sees a row: its range chosen by name, ticked.
ops::RowInput rowFor(int channel, const RangeItem *range, bool output) {
    ops::RowInput row;
    row.channel = channel;
    row.range = range;
    row.rangeText = range->name;
    row.output = output;
    row.ticked = true;
    return row;
}

// --- output -----------------------------------------------------------------------------------------

int checkOutput(Context &c) {
    if (int e = checkChannelArg(c)) return e;
    const QString value = c.inv.args.value(2);
    double number = 0;
    if (!textToFloat(value, &number) && !ops::isSwitchPattern(value))
        return c.usage(
            QStringLiteral("VALUE \"%1\" is neither a number nor a 16-character switch pattern of 0 and 1")
                .arg(value));
    if (c.inv.extras.contains(QStringLiteral("volts"))) {
        if (!textToFloat(c.inv.extras[QStringLiteral("volts")], &c.volts) || c.volts < 0 || c.volts > 9.9)
            return c.usage(QStringLiteral("--volts takes a peak voltage from 0 to 9.9"));
        c.pulseGiven = true;
    }
    if (c.inv.extras.contains(QStringLiteral("pulses"))) {
        bool ok = false;
        c.pulses = c.inv.extras[QStringLiteral("pulses")].toInt(&ok);
        if (!ok || c.pulses < 0 || c.pulses > 999999)
            return c.usage(
                QStringLiteral("--pulses takes a whole number from 0 to 999999 (0: a continuous frequency)"));
        c.pulseGiven = true;
    }
    return ExitOk;
}

int runOutput(Context &c) {
    if (int e = requireModule(
            c, [](int t) { return t == qm::ModuleOutput || t == qm::ModuleSwitchOut; },
            QStringLiteral("use \"read\" for it")))
        return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    const int type = record(c).moduleType;
    const QString value = c.inv.args.value(2);

    ops::RowInput row = rowFor(c.channel, range, true);
    if (type == qm::ModuleSwitchOut) {
        if (!ops::isSwitchPattern(value))
            return c.usage(
                QStringLiteral("channel %1 drives 16 switches: VALUE is a pattern of 16 characters 0 and "
                               "1, switch 1 first")
                    .arg(c.channel));
        row.pattern = value;
    } else {
        double number = 0;
        if (!textToFloat(value, &number))
            return c.usage(QStringLiteral("VALUE \"%1\" is not a number").arg(value));
        row.valueText = value;
    }
    if (c.pulseGiven && range->code != qm::RangeFreq)
        return c.usage(QStringLiteral("--volts and --pulses belong to the 50000Hz range"));

    const ops::PulseAsk ask = [&c](int, bool) {
        return std::optional<ops::PulseParams>({c.volts, c.pulses});
    };
    const ops::OpResult r = ops::outputChannel(c.session->device(), row, ask);
    if (r.error == ops::OpError::ValueTooLarge)
        return c.usage(
            QStringLiteral("value %1 does not fit range %2: its encoded form needs more than 32 bits")
                .arg(value, range->name));
    if (!r.ok()) return c.usage(QStringLiteral("channel %1 refused: %2").arg(c.channel).arg(r.message));
    if (int e = linkCheck(c)) return e;

    describeRange(c.json, *range);
    c.json[QStringLiteral("channel")] = c.channel;
    if (type == qm::ModuleSwitchOut) {
        c.json[QStringLiteral("pattern")] = row.pattern;
        c.say(QStringLiteral("CH%1 %2 %3").arg(c.channel).arg(range->name, row.pattern));
    } else {
        bool plain = false; // the nearest double of the decimal typed, where Qt can parse it
        double number = value.trimmed().toDouble(&plain);
        if (!plain) textToFloat(value, &number);
        c.json[QStringLiteral("value")] = number;
        QString line = QStringLiteral("CH%1 %2 %3").arg(c.channel).arg(range->name, value);
        if (range->code == qm::RangeFreq) {
            const ChannelRecord &rec = record(c);
            c.json[QStringLiteral("volts")] = rec.pulseVolt;
            c.json[QStringLiteral("pulses")] = rec.pulseCount;
            line +=
                QStringLiteral(" (peak %1 V, %2 pulses)").arg(floatToText(rec.pulseVolt)).arg(rec.pulseCount);
        }
        c.say(line);
    }
    return ExitOk;
}

// --- read -------------------------------------------------------------------------------------------

int runRead(Context &c) {
    if (int e = requireModule(c, isMeasuring, QStringLiteral("use \"output\" for it"))) return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;

    ops::RowInput row = rowFor(c.channel, range, false);
    Device &d = c.session->device();
    const quint64 question = ops::outputChannel(d, row, {}).question;
    const int n = c.channel;
    // Only the reply to this read counts: one that answers an earlier read which timed out
    // is shown in the trace and not printed.
    const auto answered = [&d, n, question] { return d.isAnswered(Device::Question::Reading, n, question); };
    if (!Session::waitUntil(answered, ReadingWaitMs)) {
        if (int e = linkCheck(c)) return e;
        return c.linkFailed(QStringLiteral("no reading from channel %1").arg(n));
    }
    const ChannelRecord &rec = record(c);
    const QString text = ops::readingText(rec);
    c.say(text);
    c.json[QStringLiteral("channel")] = n;
    describeRange(c.json, *range);
    c.json[QStringLiteral("text")] = text;
    if (rec.moduleType == qm::ModuleSwitchIn)
        c.json[QStringLiteral("switches")] = rec.valueText;
    else {
        // The number the text shows (the text is the reading's exact decimal form).
        bool exact = false;
        const double value = text.toDouble(&exact);
        c.json[QStringLiteral("value")] = exact ? value : rec.value;
        c.json[QStringLiteral("unit")] = range->unit;
    }
    return ExitOk;
}

// --- range, rate ------------------------------------------------------------------------------------

int runRange(Context &c) {
    if (int e = requireModule(
            c, [](int) { return true; }, QString()))
        return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    ops::RowInput row = rowFor(c.channel, range, !isMeasuring(record(c).moduleType));
    ops::switchRange(c.session->device(), row);
    if (int e = linkCheck(c)) return e;
    c.say(QStringLiteral("CH%1 range %2 (code %3)").arg(c.channel).arg(range->name).arg(range->code));
    c.json[QStringLiteral("channel")] = c.channel;
    describeRange(c.json, *range);
    return ExitOk;
}

int runRate(Context &c) {
    if (int e = requireModule(c, isMeasuring, QStringLiteral("only measuring channels have a sampling rate")))
        return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    const QString text = c.inv.args.value(2);
    ops::RowInput row = rowFor(c.channel, range, false);
    ops::setSamplingRate(c.session->device(), row, text);
    if (int e = linkCheck(c)) return e;
    const int code = ops::rateCode(text);
    if (code == 0 && text != QLatin1String("2.5"))
        print(stderr,
              QStringLiteral("qm724ctl: note: \"%1\" is not one of the rates 2.5 5 10 20 40 80 100 400 800 "
                             "1000 2000; rate code 0 was sent")
                  .arg(text));
    c.say(QStringLiteral("CH%1 rate %2 (code %3)").arg(c.channel).arg(text).arg(code));
    c.json[QStringLiteral("channel")] = c.channel;
    describeRange(c.json, *range);
    double perSecond = 0;
    c.json[QStringLiteral("rate")] = textToFloat(text, &perSecond) ? QJsonValue(perSecond) : QJsonValue();
    c.json[QStringLiteral("rateCode")] = code;
    return ExitOk;
}

// --- comp -------------------------------------------------------------------------------------------

int runComp(Context &c) {
    if (int e = requireModule(
            c, [](int t) { return t == qm::ModuleOutput; },
            QStringLiteral("only output modules report a compensation temperature")))
        return e;
    Device &d = c.session->device();
    const int n = c.channel;
    const quint64 question = ops::readCompensation(d, n).question;
    const bool ok = Session::waitUntil(
        [&d, n, question] { return d.isAnswered(Device::Question::Compensation, n, question); }, AnswerWaitMs);
    if (!ok) {
        if (int e = linkCheck(c)) return e;
        return c.linkFailed(QStringLiteral("no compensation temperature from channel %1").arg(n));
    }
    const QString text = floatToText(d.channels[n].compTemp);
    c.say(text);
    c.json[QStringLiteral("channel")] = n;
    c.json[QStringLiteral("celsius")] = d.channels[n].compTemp;
    c.json[QStringLiteral("text")] = text;
    return ExitOk;
}

// --- net --------------------------------------------------------------------------------------------

int checkNet(Context &c) {
    const QString sub = c.inv.args.value(0);
    if (sub == QLatin1String("get")) {
        if (c.inv.args.size() != 1) return c.usage(QStringLiteral("\"net get\" takes no further arguments"));
        return ExitOk;
    }
    if (sub != QLatin1String("set")) return c.usage(QStringLiteral("\"net\" is followed by get or set"));
    if (c.inv.args.size() != 4) return c.usage(QStringLiteral("\"net set\" takes IP GATEWAY MASK"));
    static const char *what[] = {"IP address", "gateway", "mask"};
    for (int i = 0; i < 3; ++i)
        if (!parseIPv4(c.inv.args[1 + i], c.net.data() + 4 * i))
            return c.usage(QStringLiteral("%1 \"%2\" is not four numbers 0 to 255 joined by dots")
                               .arg(QLatin1String(what[i]), c.inv.args[1 + i]));
    return ExitOk;
}

void describeNet(Context &c, const int *bytes) {
    const QString ip = iPv4Text(bytes), gw = iPv4Text(bytes + 4), mask = iPv4Text(bytes + 8);
    c.say(QStringLiteral("ip %1").arg(ip));
    c.say(QStringLiteral("gateway %1").arg(gw));
    c.say(QStringLiteral("mask %1").arg(mask));
    c.json[QStringLiteral("ip")] = ip;
    c.json[QStringLiteral("gateway")] = gw;
    c.json[QStringLiteral("mask")] = mask;
}

int runNet(Context &c) {
    Device &d = c.session->device();
    if (c.inv.args.value(0) == QLatin1String("set")) {
        QString why;
        const bool sent = ops::writeNetSettings(d, c.net, &why);
        if (int e = linkCheck(c)) return e;
        if (!sent) return c.linkFailed(QStringLiteral("the settings were not sent: %1").arg(why));
        int bytes[12];
        std::copy(c.net.begin(), c.net.end(), bytes);
        describeNet(c, bytes);
        c.say(QStringLiteral("written: restart the instrument, then connect to its new address"));
        return ExitOk;
    }
    quint64 question = 0;
    ops::readNetSettings(d, &question);
    const bool ok = Session::waitUntil(
        [&d, question] { return d.isAnswered(Device::Question::NetSettings, 0, question); }, AnswerWaitMs);
    if (!ok) {
        if (int e = linkCheck(c)) return e;
        return c.linkFailed(QStringLiteral("no answer to the network-settings read-back"));
    }
    describeNet(c, d.netInfo.data());
    return ExitOk;
}

// --- help -------------------------------------------------------------------------------------------

// One row of a two-column help list: the term indented by two, its description from `column`
// on. A term too long for its column puts the description on the next line instead.
QString helpRow(const QString &term, const QString &description, int column) {
    const QString indent(2, QLatin1Char(' '));
    if (indent.size() + term.size() + 2 <= column)
        return indent + term.leftJustified(column - indent.size()) + description + QLatin1Char('\n');
    return indent + term + QLatin1Char('\n') + QString(column, QLatin1Char(' ')) + description +
           QLatin1Char('\n');
}

void printToolHelp() {
    QString t =
        QStringLiteral("qm724ctl: drive a QM724 instrument from the command line, with the same core and "
                       "links as the window.\n"
                       "\n"
                       "usage: qm724ctl CONNECTION [--trace] [--json] COMMAND [ARGS...]\n"
                       "       qm724ctl COMMAND --help\n"
                       "\n"
                       "Connection (exactly one):\n"
                       "  --tcp HOST[:PORT]  the instrument's Ethernet interface (port 8080 by default)\n"
                       "  --serial PORT      a serial port, by name (ttyUSB0) or device path (/dev/ttyUSB0)\n"
                       "  --usb [N]          the N-th QM724 on USB (the first by default)\n"
                       "  --sim              the built-in simulated instrument, started inside this program\n"
                       "\n"
                       "Switches:\n"
                       "  --trace            print every frame sent (\"发：\") and reply received (\"收：\") "
                       "on standard error\n"
                       "  --json             print one JSON object for each command on standard output\n"
                       "  --help             this text; after a command, the command's help\n"
                       "  --version          the program's name and version\n"
                       "  --lang en|zh       the language of the help and the messages (by default English on an\n"
                       "                     English system, Chinese on any other); readings and --json stay the same\n"
                       "\n"
                       "Commands:\n");
    for (const CommandSpec &s : commandTable())
        t += helpRow(s.synopsis, s.summary, 46);
    t += QStringLiteral("\n");
    t += QCoreApplication::translate("qm724ctl",
                                     "Every command first runs the connect handshake of the window's \"联机\" (about "
                                     "4.5 s over TCP);\n\"batch\" runs it once for many commands.\n");
    t += QStringLiteral(
        "\n"
        "Exit codes: 0 success; 1 the instrument did not answer or the link failed; 2 a usage error\n"
        "(unknown command, channel or range, a value that does not fit): nothing was sent.\n"
        "\n"
        "Example:\n"
        "  qm724ctl --sim output 1 10V 2.5\n");
    std::fputs(t.toUtf8().constData(), stdout);
}

void printCommandHelp(const CommandSpec &s) {
    const QString t =
        QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] %1\n\n%2\n\nExample:\n  qm724ctl %3\n")
            .arg(s.synopsis, s.details, s.example);
    std::fputs(t.toUtf8().constData(), stdout);
}

void printJson(const QJsonObject &o) {
    print(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

} // namespace

// --- the table --------------------------------------------------------------------------------------

// --- stream -----------------------------------------------------------------------------------------

int checkStream(Context &c) {
    const QStringList &a = c.inv.args;
    if (a.size() % 2 != 0) return c.usage(QStringLiteral("channels and ranges come in pairs: CH RANGE"));
    for (int i = 0; i < a.size(); i += 2)
        if (int e = checkChannel(c, a[i])) return e;
    double seconds = 0;
    if (!textToFloat(c.inv.extras.value(QStringLiteral("seconds")), &seconds) || seconds <= 0 ||
        seconds > 86400)
        return c.usage(QStringLiteral("--seconds takes how long to stream, above 0 and at most 86400"));
    // The log folder must take files before anything is sent, the handshake included.
    const QString logDir = c.inv.extras.value(QStringLiteral("log"));
    if (!logDir.isEmpty()) {
        if (!QFileInfo(logDir).isDir())
            return c.usage(QStringLiteral("--log: \"%1\" is not a folder").arg(logDir));
        QTemporaryFile probe(QDir(logDir).filePath(QStringLiteral(".qm724ctl-probe-XXXXXX")));
        if (!probe.open())
            return c.usage(QStringLiteral("--log: cannot write in \"%1\": %2").arg(logDir, probe.errorString()));
    }
    return ExitOk;
}

int runStream(Context &c) {
    Device &d = c.session->device();
    CliView &view = c.session->view();
    const QStringList &a = c.inv.args;
    std::array<const RangeItem *, 17> ranges{};
    QList<ops::RowInput> rows;
    for (int i = 0; i < a.size(); i += 2) {
        c.channel = a[i].toInt();
        if (int e = requireModule(c, isMeasuring, QStringLiteral("only measuring channels stream"))) return e;
        int exit = ExitOk;
        const RangeItem *range = resolveRange(c, a[i + 1], &exit);
        if (!range) return exit;
        ranges[c.channel] = range;
        ops::RowInput row = rowFor(c.channel, range, false);
        rows << row;
    }
    const QString logDir = c.inv.extras.value(QStringLiteral("log"));
    const bool logging = !logDir.isEmpty();

    std::array<qint64, 17> counts{};
    const bool printing = !c.inv.json;
    bool unflushed = false;
    view.onReading = [&c, &counts, printing, &unflushed](int n, const QString &text) {
        if (printing) c.say(QStringLiteral("%1 %2").arg(n).arg(text));
        else if (c.jsonReading) c.jsonReading(n, text);
        unflushed = true;
        if (n >= 1 && n <= 16) ++counts[n];
    };
    // A pipe gets every line as soon as the reply it came in is decoded, not when a buffer fills.
    const QMetaObject::Connection flushing = QObject::connect(&d, &Device::replyDecoded, &d, [&unflushed] {
        if (!unflushed) return;
        unflushed = false;
        std::fflush(stdout);
    });
    // Ctrl+C and SIGTERM end the run as its time would: stop frame, logs closed, summary.
    std::optional<StopSignals> ownStopSignals;
    const StopSignals &stopSignals = c.stopSignals ? *c.stopSignals : ownStopSignals.emplace();
    view.running = true;
    view.splitLogsSetting = logging;
    QString logError;
    ContinuousReading reading(d);
    const ops::OpResult started = reading.start(
        rows, logging, [&d, &logDir, logging](int n) {
            if (logging) d.channels[n].logFolder = logDir;
        },
        &logError);
    const double seconds = c.inv.extras.value(QStringLiteral("seconds")).toDouble();
    // A lost link ends the run at once: nothing more can come.
    if (started.ok())
        Session::waitUntil([&] { return stopSignals.received() != 0 || view.peerHasClosed; }, int(seconds * 1000));

    // Stop: the range-select frame ends continuous measurement, then the logs are closed. With
    // the link gone no frame can go out: only the logs are closed.
    const auto stopRunning = [&view](const ops::OpResult &) {
        view.running = false;
        view.onReading = {};
    };
    ContinuousReading::StopOutcome stopped;
    if (view.peerHasClosed) {
        stopRunning({});
        stopped = reading.linkLost(rows, true);
    } else {
        stopped = reading.stop(rows, true, stopRunning);
    }
    QObject::disconnect(flushing);
    std::fflush(stdout);
    if (const int signal = stopSignals.received()) {
        // The operator's stop: the run ends as a finished one does, unless something was lost.
        c.json[QStringLiteral("stoppedBy")] = QLatin1String(StopSignals::name(signal));
        print(stderr, QStringLiteral("qm724ctl: stopped by %1").arg(QLatin1String(StopSignals::name(signal))));
    }
    if (started.error == ops::OpError::Aborted)
        return c.fail(
            QStringLiteral("log file of channel %1 cannot be created: %2").arg(started.channel).arg(logError),
            ExitUsage);
    if (started.error == ops::OpError::NotSent)
        return c.fail(QStringLiteral("the start frame could not be sent: nothing was read"), ExitLink);
    if (int e = linkCheck(c)) return e;
    QJsonObject readings;
    for (int n = 1; n <= 16; ++n)
        if (counts[n] > 0) readings[QString::number(n)] = counts[n];
    c.json[QStringLiteral("readings")] = readings;
    // Bytes that could not be placed were never decoded: no wrong value came of them, but the
    // run says how many there were (a stray write of the instrument, a damaged reply).
    if (d.discardedBytes() > 0) c.json[QStringLiteral("discardedBytes")] = qint64(d.discardedBytes());
    // Readings the tool had to drop (it fell too far behind) make the run a failure.
    QJsonObject dropped;
    QStringList droppedText;
    for (int n = 0; n <= 16; ++n) {
        const quint64 k = d.droppedBlocks(n);
        if (k == 0) continue;
        dropped[n == 0 ? QStringLiteral("other") : QString::number(n)] = qint64(k);
        droppedText << (n == 0 ? QStringLiteral("other replies %1").arg(k) : QStringLiteral("CH%1 %2").arg(n).arg(k));
    }
    if (!dropped.isEmpty())
        return c.fail(QStringLiteral("the tool fell behind and dropped readings: %1").arg(droppedText.join(", ")),
                      ExitLink, {{QStringLiteral("readings"), readings}, {QStringLiteral("dropped"), dropped}});
    // A log that failed, missed readings or lost its file makes the run a failure too.
    QJsonObject unlogged;
    QStringList logText = stopped.closeFailures;
    for (const auto &[n, t] : stopped.logTroubles) {
        for (int i = 0; i < t.lostFiles.size(); ++i)
            logText << QStringLiteral("CH%1 log file %2 vanished (folder removed?); the folder was made again "
                                      "and the readings after it are in %3")
                           .arg(n)
                           .arg(t.lostFiles[i], t.newFiles.value(i));
        if (!t.failure.isEmpty() || t.unlogged > 0) {
            logText << QStringLiteral("CH%1 log file failed: %2; %3 readings not logged").arg(n).arg(t.failure).arg(t.unlogged);
            unlogged[QString::number(n)] = qint64(t.unlogged);
        }
    }
    if (!logText.isEmpty())
        return c.fail(logText.join(QStringLiteral("\nqm724ctl: ")), ExitLink,
                      {{QStringLiteral("readings"), readings}, {QStringLiteral("unlogged"), unlogged}});
    return ExitOk;
}

const std::vector<CommandSpec> &commandTable() {
    static const std::vector<CommandSpec> table = {
        {QStringLiteral("info"),
         QStringLiteral("info"),
         QStringLiteral("machine number and the fitted modules with their ranges"),
         QStringLiteral(
             "Prints the machine number, then for each fitted channel its number, module type, kind and\n"
             "name, and its ranges: code, name, limits and unit."),
         QStringLiteral("--tcp 192.168.1.225 info"),
         0,
         0,
         {},
         nullptr,
         runInfo},
        {QStringLiteral("output"),
         QStringLiteral("output CH RANGE VALUE [--volts V] [--pulses N]"),
         QStringLiteral("output a value (or a switch pattern) on an output channel"),
         QCoreApplication::translate("qm724ctl", "Outputs VALUE on channel CH as the row's \"输出\" button does. RANGE is a range name from\n"
             "\"info\" or its code. Plain ranges send the magnitude of VALUE; thermocouple and RTD ranges "
             "keep\n"
             "its sign. For a switch output module VALUE is a pattern of 16 characters 0 and 1, switch 1\n"
             "first. The 50000Hz range also sends the peak voltage (--volts, 0 to 9.9, default 5) and the\n"
             "pulse count (--pulses, 0 to 999999, default 0 = a continuous frequency)."),
         QStringLiteral("--sim output 1 50000Hz 1000 --volts 2.5 --pulses 100"),
         3,
         3,
         {QStringLiteral("volts"), QStringLiteral("pulses")},
         checkOutput,
         runOutput},
        {QStringLiteral("read"),
         QStringLiteral("read CH RANGE"),
         QStringLiteral("read a measuring or switch input channel once"),
         QStringLiteral(
             "Reads channel CH once in RANGE and prints the reading as the row shows it: the value, or\n"
             "for a switch input the 16-character switch text (switch 1 first)."),
         QStringLiteral("--sim read 7 \"±10V\""),
         2,
         2,
         {},
         checkChannelArg,
         runRead},
        {QStringLiteral("range"),
         QStringLiteral("range CH RANGE"),
         QCoreApplication::translate("qm724ctl", "switch a channel's range (\"切档\")"),
         QCoreApplication::translate("qm724ctl", "Sends the range-select block of channel CH, as \"切档\" does, then waits 350 ms.\n"
                        "A switch input keeps the +24V kind when RANGE names it."),
         QStringLiteral("--sim range 7 \"±1V\""),
         2,
         2,
         {},
         checkChannelArg,
         runRange},
        {QStringLiteral("rate"),
         QStringLiteral("rate CH RANGE TEXT"),
         QStringLiteral("set the sampling rate of a measuring channel"),
         QStringLiteral(
             "Sets the sampling rate of channel CH as typing TEXT into its rate box does. RANGE is the\n"
             "channel's current range, which the rate frame carries. TEXT is one of 2.5 5 10 20 40 80\n"
             "100 400 800 1000 2000 (readings per second); any other text sends rate code 0."),
         QStringLiteral("--sim rate 7 \"±10V\" 80"),
         3,
         3,
         {},
         checkChannelArg,
         runRate},
        {QStringLiteral("comp"),
         QStringLiteral("comp CH"),
         QCoreApplication::translate("qm724ctl", "compensation temperature of an output channel (\"补偿温度\")"),
         QStringLiteral(
             "Asks output channel CH for its compensation temperature and prints it in degrees Celsius."),
         QStringLiteral("--sim comp 1"),
         1,
         1,
         {},
         checkChannelArg,
         runComp},
        {QStringLiteral("stream"),
         QStringLiteral("stream CH RANGE [CH RANGE ...] --seconds S [--log DIR]"),
         QCoreApplication::translate("qm724ctl", "read measuring channels continuously for a while (\"选中连续读取\")"),
         QStringLiteral(
             "Puts the channels into continuous measurement in their RANGEs, all in one frame, prints\n"
             "every reading as it arrives as \"CH VALUE\" (a switch input prints its 16-character switch\n"
             "text), and after S seconds ends continuous measurement with the range-select frame.\n"
             "--log DIR writes each channel's readings into DIR/chN_yyyyMMddhhmmss.txt as the window's\n"
             "log files do (50000 lines per file). If the tool falls so far behind that readings had\n"
             "to be dropped, it says how many per channel (\"dropped\" with --json) and exits 1.\n"
             "A log file that cannot take a line (disk full) stops that channel's log at its last whole\n"
             "line; one that vanishes with its folder goes on in a new file in the folder made again.\n"
             "Either way it says so, counts the readings not logged (\"unlogged\" with --json) and exits 1."),
         QStringLiteral("--sim stream 7 \"±10V\" 8 \"±1V\" --seconds 2"),
         2,
         32,
         {QStringLiteral("seconds"), QStringLiteral("log")},
         checkStream,
         runStream},
        {QStringLiteral("net"),
         QStringLiteral("net get | net set IP GATEWAY MASK"),
         QStringLiteral("read back or write the instrument's network settings"),
         QStringLiteral(
             "\"net get\" reads back the IP address, gateway and mask. \"net set\" writes them; the\n"
             "instrument takes them after it is switched off and on again, and then answers at the\n"
             "new address."),
         QStringLiteral("--tcp 192.168.1.225 net set 192.168.1.226 192.168.1.1 255.255.255.0"),
         1,
         4,
         {},
         checkNet,
         runNet},
        {QStringLiteral("batch"),
         QStringLiteral("batch [FILE] [--stop-on-error]"),
         QStringLiteral("many commands over one connection, one per line of FILE or standard input"),
         batchHelp(),
         QStringLiteral("--tcp 192.168.1.225 --json batch rig.txt"),
         0,
         1,
         {},
         checkBatch,
         runBatch,
         {QStringLiteral("stop-on-error")}},
    };
    return table;
}

const CommandSpec *findCommand(const QString &name) {
    for (const CommandSpec &s : commandTable())
        if (s.name == name) return &s;
    return nullptr;
}

int Context::usage(const QString &reason) {
    return fail(reason, ExitUsage);
}

int Context::linkFailed(const QString &reason) {
    return fail(reason, ExitLink);
}

// One line on standard error (with the usage line for usage errors), one JSON object with --json.
int Context::fail(const QString &reason, int exitCode, const QJsonObject &extra) {
    if (line > 0)
        print(stderr, QStringLiteral("qm724ctl: line %1: %2").arg(line).arg(reason));
    else
        print(stderr, QStringLiteral("qm724ctl: %1").arg(reason));
    if (exitCode == ExitUsage) print(stderr, usageLine(spec));
    if (inv.json) {
        QJsonObject o = extra;
        o[QStringLiteral("ok")] = false;
        o[QStringLiteral("command")] = spec.name;
        o[QStringLiteral("exit")] = exitCode;
        o[QStringLiteral("error")] = reason;
        if (line > 0) o[QStringLiteral("line")] = line;
        printJson(o);
    }
    return exitCode;
}

void Context::say(const QString &line) {
    if (!inv.json) print(stdout, line);
}

QStringList allCommandOptions() {
    QStringList options;
    for (const CommandSpec &s : commandTable())
        options << s.options;
    return options;
}

QStringList allCommandFlags() {
    QStringList flags;
    for (const CommandSpec &s : commandTable())
        flags << s.flags;
    return flags;
}

int checkCommand(Context &c) {
    const Invocation &inv = c.inv;
    const CommandSpec *spec = &c.spec;
    for (auto it = inv.extras.cbegin(); it != inv.extras.cend(); ++it)
        if (!spec->options.contains(it.key()))
            return c.usage(QStringLiteral("--%1 is not an option of \"%2\"").arg(it.key(), spec->name));
    for (const QString &flag : inv.flags)
        if (!spec->flags.contains(flag))
            return c.usage(QStringLiteral("--%1 is not an option of \"%2\"").arg(flag, spec->name));
    if (inv.args.size() < spec->minArgs || inv.args.size() > spec->maxArgs)
        return c.usage(QStringLiteral("wrong number of arguments for \"%1\"").arg(spec->name));
    if (spec->check)
        if (int e = spec->check(c)) return e;
    return ExitOk;
}

int runCommand(Context &c) {
    const int exit = c.spec.run(c);
    if (exit == ExitOk && c.inv.json) {
        QJsonObject o{{QStringLiteral("ok"), true}, {QStringLiteral("command"), c.spec.name}};
        if (c.spec.name == QLatin1String("net"))
            o[QStringLiteral("command")] = QStringLiteral("net ") + c.inv.args.value(0);
        if (c.line > 0) o[QStringLiteral("line")] = c.line;
        for (auto it = c.json.constBegin(); it != c.json.constEnd(); ++it)
            o[it.key()] = it.value();
        printJson(o);
    }
    return exit;
}

int runCtl(const QStringList &argv) {
    Invocation inv = parseArgs(argv, allCommandOptions(), allCommandFlags());

    // "help [COMMAND]" is the same as "[COMMAND] --help".
    if (inv.command == QLatin1String("help")) {
        inv.help = true;
        inv.command = inv.args.value(0);
        inv.args.clear();
    }
    const CommandSpec *spec = findCommand(inv.command);
    if (inv.help) {
        if (spec)
            printCommandHelp(*spec);
        else
            printToolHelp();
        return ExitOk;
    }
    if (inv.version) {
        print(stdout, QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion());
        return ExitOk;
    }
    auto toolUsage = [](const QString &reason) {
        print(stderr, QStringLiteral("qm724ctl: %1").arg(reason));
        print(stderr, QStringLiteral(
                          "usage: qm724ctl CONNECTION [--trace] [--json] COMMAND [ARGS...]  (see --help)"));
        return int(ExitUsage);
    };
    if (inv.command.isEmpty())
        return toolUsage(inv.error.isEmpty() ? QStringLiteral("no command given") : inv.error);
    if (!spec) return toolUsage(QStringLiteral("unknown command \"%1\"").arg(inv.command));

    Context c{inv, *spec, nullptr, {}};
    if (!inv.error.isEmpty()) return c.usage(inv.error);
    if (inv.link == LinkKind::None)
        return c.usage(
            QStringLiteral("no connection: give --tcp HOST[:PORT], --serial PORT, --usb [N] or --sim"));
    // A connection that cannot be right is the caller's mistake, found before anything is sent.
    if (inv.link == LinkKind::Tcp && !TcpLink::parseTarget(inv.target, nullptr, nullptr))
        return c.usage(QStringLiteral("--tcp: \"%1\" is not an address: give HOST or HOST:PORT (port 1 to 65535)")
                           .arg(inv.target));
    if (inv.link == LinkKind::Serial && inv.target.trimmed().isEmpty())
        return c.usage(QStringLiteral("--serial needs the name or path of a serial port"));
    if (int e = checkCommand(c)) return e;
    // A batch opens its connection itself and keeps it for all its lines.
    if (spec->name == QLatin1String("batch")) return spec->run(c);

    Session session;
    c.session = &session;
    QString reason;
    if (!session.connectInstrument(inv, &reason)) return c.linkFailed(reason);
    const int exit = runCommand(c);
    session.finish();
    return exit;
}

} // namespace ctl

#include "CtlCommands.h"

#include "CtlSession.h"

#include "device/ChannelOps.h"
#include "device/TQM720.h"
#include "shell/publicfun.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace ctl {

namespace {

constexpr int ReadingWaitMs = 2000; // beyond the command's own wait, for a slow link
constexpr int AnswerWaitMs = 1500;

void Print(FILE *f, const QString &line) {
    std::fputs(line.toUtf8().constData(), f);
    std::fputc('\n', f);
}

QString UsageLine(const CommandSpec &spec) {
    return QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] %1").arg(spec.synopsis);
}

QString ModuleKind(int type) {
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

bool IsMeasuring(int type) {
    return type == qm::ModuleMeasure32 || type == qm::ModuleMeasure33 || type == qm::ModuleSwitchIn;
}

// --- checks shared by the commands ---------------------------------------------------------------

int CheckChannel(Context &c, const QString &text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > qm::ChannelCount)
        return c.Usage(QStringLiteral("unknown channel \"%1\": channels are 1 to 16").arg(text));
    c.channel = n;
    return ExitOk;
}

int CheckChannelArg(Context &c) {
    return CheckChannel(c, c.inv.args.value(0));
}

TQM720sub &Record(Context &c) {
    return c.session->Device().Channels[c.channel];
}

// The channel has a module of one of the accepted kinds.
int RequireModule(Context &c, bool (*accept)(int), const QString &wrongKind) {
    const TQM720sub &rec = Record(c);
    if (!rec.Present)
        return c.Usage(QStringLiteral("channel %1 has no module (see \"info\")").arg(c.channel));
    if (!accept(rec.ModuleType)) {
        const QString kind = ModuleKind(rec.ModuleType);
        const QString article =
            kind.startsWith(u'o') || kind.startsWith(u'u') ? QStringLiteral("an") : QStringLiteral("a");
        return c.Usage(
            QStringLiteral("channel %1 is %2 %3 channel: %4").arg(c.channel).arg(article, kind, wrongKind));
    }
    return ExitOk;
}

// A range of the channel's module by its catalog name or code; also found when the name is
// typed in another case or without its spaces.
const TQm720dw *ResolveRange(Context &c, const QString &text, int *exit) {
    const int type = Record(c).ModuleType;
    const TQm720dw *r = FindRange(type, text);
    if (!r) {
        auto squeeze = [](QString s) { return s.remove(u' ').toCaseFolded(); };
        for (const TQm720dw &item : RangeCatalog(type))
            if (squeeze(item.Name) == squeeze(text)) {
                r = &item;
                break;
            }
    }
    if (!r) {
        QStringList names;
        for (const TQm720dw &item : RangeCatalog(type))
            names << item.Name;
        *exit = c.Usage(QStringLiteral("unknown range \"%1\" for channel %2 (%3 module): one of %4")
                            .arg(text)
                            .arg(c.channel)
                            .arg(ModuleKind(type), names.join(QStringLiteral(", "))));
    }
    return r;
}

void DescribeRange(QJsonObject &o, const TQm720dw &r) {
    o[QStringLiteral("range")] = r.Name;
    o[QStringLiteral("code")] = r.Code;
}

bool ParseIPv4(const QString &text, std::uint8_t *out) {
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

QString IPv4Text(const int *bytes) {
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

int LinkCheck(Context &c) {
    QString why;
    return c.session->LinkUp(&why) ? ExitOk : c.LinkFailed(why);
}

// --- info -------------------------------------------------------------------------------------------

int RunInfo(Context &c) {
    TQM720 &d = c.session->Device();
    c.Say(QStringLiteral("machine %1").arg(d.MachineNo));
    QJsonArray channels;
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        const TQM720sub &rec = d.Channels[n];
        if (!rec.Present) continue;
        const QString name = rec.ModuleName.trimmed();
        c.Say(QStringLiteral("CH%1  type %2 (%3)  %4")
                  .arg(n)
                  .arg(rec.ModuleType)
                  .arg(ModuleKind(rec.ModuleType), name));
        QJsonArray ranges;
        for (const TQm720dw &r : rec.Ranges) {
            c.Say(QStringLiteral("    %1  %2  %3 ~ %4 %5")
                      .arg(r.Code, 3)
                      .arg(r.Name)
                      .arg(FloatToText(r.Low), FloatToText(r.High), r.Unit));
            ranges.append(QJsonObject{{QStringLiteral("code"), r.Code},
                                      {QStringLiteral("name"), r.Name},
                                      {QStringLiteral("low"), r.Low},
                                      {QStringLiteral("high"), r.High},
                                      {QStringLiteral("unit"), r.Unit}});
        }
        channels.append(QJsonObject{{QStringLiteral("channel"), n},
                                    {QStringLiteral("type"), rec.ModuleType},
                                    {QStringLiteral("kind"), ModuleKind(rec.ModuleType)},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("ranges"), ranges}});
    }
    c.json[QStringLiteral("machine")] = d.MachineNo;
    c.json[QStringLiteral("channels")] = channels;
    return ExitOk;
}

// One channel as the operations layer sees a row: its range chosen by name, ticked.
ops::RowInput RowFor(int channel, const TQm720dw *range, bool output) {
    ops::RowInput row;
    row.channel = channel;
    row.range = range;
    row.rangeText = range->Name;
    row.output = output;
    row.ticked = true;
    return row;
}

// --- output -----------------------------------------------------------------------------------------

int CheckOutput(Context &c) {
    if (int e = CheckChannelArg(c)) return e;
    const QString value = c.inv.args.value(2);
    double number = 0;
    if (!TextToFloat(value, &number) && !ops::IsSwitchPattern(value))
        return c.Usage(
            QStringLiteral("VALUE \"%1\" is neither a number nor a 16-character switch pattern of 0 and 1")
                .arg(value));
    if (c.inv.extras.contains(QStringLiteral("volts"))) {
        if (!TextToFloat(c.inv.extras[QStringLiteral("volts")], &c.volts) || c.volts < 0 || c.volts > 9.9)
            return c.Usage(QStringLiteral("--volts takes a peak voltage from 0 to 9.9"));
        c.pulseGiven = true;
    }
    if (c.inv.extras.contains(QStringLiteral("pulses"))) {
        bool ok = false;
        c.pulses = c.inv.extras[QStringLiteral("pulses")].toInt(&ok);
        if (!ok || c.pulses < 0 || c.pulses > 999999)
            return c.Usage(
                QStringLiteral("--pulses takes a whole number from 0 to 999999 (0: a continuous frequency)"));
        c.pulseGiven = true;
    }
    return ExitOk;
}

int RunOutput(Context &c) {
    if (int e = RequireModule(
            c, [](int t) { return t == qm::ModuleOutput || t == qm::ModuleSwitchOut; },
            QStringLiteral("use \"read\" for it")))
        return e;
    int exit = ExitOk;
    const TQm720dw *range = ResolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    const int type = Record(c).ModuleType;
    const QString value = c.inv.args.value(2);

    ops::RowInput row = RowFor(c.channel, range, true);
    if (type == qm::ModuleSwitchOut) {
        if (!ops::IsSwitchPattern(value))
            return c.Usage(
                QStringLiteral("channel %1 drives 16 switches: VALUE is a pattern of 16 characters 0 and "
                               "1, switch 1 first")
                    .arg(c.channel));
        row.pattern = value;
    } else {
        double number = 0;
        if (!TextToFloat(value, &number))
            return c.Usage(QStringLiteral("VALUE \"%1\" is not a number").arg(value));
        row.valueText = value;
    }
    if (c.pulseGiven && range->Code != qm::RangeFreq)
        return c.Usage(QStringLiteral("--volts and --pulses belong to the 50000Hz range"));

    const ops::PulseAsk ask = [&c](int, bool) {
        return std::optional<ops::PulseParams>({c.volts, c.pulses});
    };
    const ops::OpResult r = ops::OutputChannel(c.session->Device(), row, ask);
    if (r.error == ops::OpError::ValueTooLarge)
        return c.Usage(
            QStringLiteral("value %1 does not fit range %2: its encoded form needs more than 32 bits")
                .arg(value, range->Name));
    if (!r.ok()) return c.Usage(QStringLiteral("channel %1 refused: %2").arg(c.channel).arg(r.message));
    if (int e = LinkCheck(c)) return e;

    DescribeRange(c.json, *range);
    c.json[QStringLiteral("channel")] = c.channel;
    if (type == qm::ModuleSwitchOut) {
        c.json[QStringLiteral("pattern")] = row.pattern;
        c.Say(QStringLiteral("CH%1 %2 %3").arg(c.channel).arg(range->Name, row.pattern));
    } else {
        c.json[QStringLiteral("value")] = value;
        QString line = QStringLiteral("CH%1 %2 %3").arg(c.channel).arg(range->Name, value);
        if (range->Code == qm::RangeFreq) {
            const TQM720sub &rec = Record(c);
            c.json[QStringLiteral("volts")] = rec.PulseVolt;
            c.json[QStringLiteral("pulses")] = rec.PulseCount;
            line +=
                QStringLiteral(" (peak %1 V, %2 pulses)").arg(FloatToText(rec.PulseVolt)).arg(rec.PulseCount);
        }
        c.Say(line);
    }
    return ExitOk;
}

// --- read -------------------------------------------------------------------------------------------

int RunRead(Context &c) {
    if (int e = RequireModule(c, IsMeasuring, QStringLiteral("use \"output\" for it"))) return e;
    int exit = ExitOk;
    const TQm720dw *range = ResolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;

    ops::RowInput row = RowFor(c.channel, range, false);
    CliView &view = c.session->View();
    view.readChannels.erase(c.channel);
    ops::OutputChannel(c.session->Device(), row, {});
    const int n = c.channel;
    if (!Session::WaitUntil([&view, n] { return view.readChannels.count(n) > 0; }, ReadingWaitMs)) {
        if (int e = LinkCheck(c)) return e;
        return c.LinkFailed(QStringLiteral("no reading from channel %1").arg(n));
    }
    const TQM720sub &rec = Record(c);
    const QString text = ops::ReadingText(rec);
    c.Say(text);
    c.json[QStringLiteral("channel")] = n;
    DescribeRange(c.json, *range);
    c.json[QStringLiteral("text")] = text;
    if (rec.ModuleType == qm::ModuleSwitchIn)
        c.json[QStringLiteral("switches")] = rec.ValueText;
    else {
        c.json[QStringLiteral("value")] = rec.Value;
        c.json[QStringLiteral("unit")] = range->Unit;
    }
    return ExitOk;
}

// --- range, rate ------------------------------------------------------------------------------------

int RunRange(Context &c) {
    if (int e = RequireModule(
            c, [](int) { return true; }, QString()))
        return e;
    int exit = ExitOk;
    const TQm720dw *range = ResolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    ops::RowInput row = RowFor(c.channel, range, !IsMeasuring(Record(c).ModuleType));
    ops::SwitchRange(c.session->Device(), row);
    if (int e = LinkCheck(c)) return e;
    c.Say(QStringLiteral("CH%1 range %2 (code %3)").arg(c.channel).arg(range->Name).arg(range->Code));
    c.json[QStringLiteral("channel")] = c.channel;
    DescribeRange(c.json, *range);
    return ExitOk;
}

int RunRate(Context &c) {
    if (int e = RequireModule(c, IsMeasuring, QStringLiteral("only measuring channels have a sampling rate")))
        return e;
    int exit = ExitOk;
    const TQm720dw *range = ResolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    const QString text = c.inv.args.value(2);
    ops::RowInput row = RowFor(c.channel, range, false);
    ops::SetSamplingRate(c.session->Device(), row, text);
    if (int e = LinkCheck(c)) return e;
    const int code = ops::RateCode(text);
    if (code == 0 && text != QLatin1String("2.5"))
        Print(stderr,
              QStringLiteral("qm724ctl: note: \"%1\" is not one of the rates 2.5 5 10 20 40 80 100 400 800 "
                             "1000 2000; rate code 0 was sent")
                  .arg(text));
    c.Say(QStringLiteral("CH%1 rate %2 (code %3)").arg(c.channel).arg(text).arg(code));
    c.json[QStringLiteral("channel")] = c.channel;
    DescribeRange(c.json, *range);
    c.json[QStringLiteral("rate")] = text;
    c.json[QStringLiteral("rateCode")] = code;
    return ExitOk;
}

// --- comp -------------------------------------------------------------------------------------------

int RunComp(Context &c) {
    if (int e = RequireModule(
            c, [](int t) { return t == qm::ModuleOutput; },
            QStringLiteral("only output modules report a compensation temperature")))
        return e;
    TQM720 &d = c.session->Device();
    const int n = c.channel;
    bool answered = false;
    c.session->OnReply([&d, &answered, n] {
        if (d.Reply[0] == n && d.Reply[1] == qm::CmdParam && d.Reply[2] == 1) answered = true;
    });
    ops::ReadCompensation(d, n);
    const bool ok = Session::WaitUntil([&answered] { return answered; }, AnswerWaitMs);
    c.session->OnReply({});
    if (!ok) {
        if (int e = LinkCheck(c)) return e;
        return c.LinkFailed(QStringLiteral("no compensation temperature from channel %1").arg(n));
    }
    const QString text = FloatToText(d.Channels[n].CompTemp);
    c.Say(text);
    c.json[QStringLiteral("channel")] = n;
    c.json[QStringLiteral("celsius")] = d.Channels[n].CompTemp;
    c.json[QStringLiteral("text")] = text;
    return ExitOk;
}

// --- net --------------------------------------------------------------------------------------------

int CheckNet(Context &c) {
    const QString sub = c.inv.args.value(0);
    if (sub == QLatin1String("get")) {
        if (c.inv.args.size() != 1) return c.Usage(QStringLiteral("\"net get\" takes no further arguments"));
        return ExitOk;
    }
    if (sub != QLatin1String("set")) return c.Usage(QStringLiteral("\"net\" is followed by get or set"));
    if (c.inv.args.size() != 4) return c.Usage(QStringLiteral("\"net set\" takes IP GATEWAY MASK"));
    static const char *what[] = {"IP address", "gateway", "mask"};
    for (int i = 0; i < 3; ++i)
        if (!ParseIPv4(c.inv.args[1 + i], c.net.data() + 4 * i))
            return c.Usage(QStringLiteral("%1 \"%2\" is not four numbers 0 to 255 joined by dots")
                               .arg(QLatin1String(what[i]), c.inv.args[1 + i]));
    return ExitOk;
}

void DescribeNet(Context &c, const int *bytes) {
    const QString ip = IPv4Text(bytes), gw = IPv4Text(bytes + 4), mask = IPv4Text(bytes + 8);
    c.Say(QStringLiteral("ip %1").arg(ip));
    c.Say(QStringLiteral("gateway %1").arg(gw));
    c.Say(QStringLiteral("mask %1").arg(mask));
    c.json[QStringLiteral("ip")] = ip;
    c.json[QStringLiteral("gateway")] = gw;
    c.json[QStringLiteral("mask")] = mask;
}

int RunNet(Context &c) {
    TQM720 &d = c.session->Device();
    if (c.inv.args.value(0) == QLatin1String("set")) {
        QString why;
        const bool sent = ops::WriteNetSettings(d, c.net, &why);
        if (int e = LinkCheck(c)) return e;
        if (!sent) return c.LinkFailed(QStringLiteral("the settings were not sent: %1").arg(why));
        int bytes[12];
        std::copy(c.net.begin(), c.net.end(), bytes);
        DescribeNet(c, bytes);
        c.Say(QStringLiteral("written: restart the instrument, then connect to its new address"));
        return ExitOk;
    }
    bool answered = false;
    c.session->OnReply([&d, &answered] {
        if (d.Reply[0] == 0 && d.Reply[1] == qm::CmdNetRead) answered = true;
    });
    ops::ReadNetSettings(d);
    const bool ok = Session::WaitUntil([&answered] { return answered; }, AnswerWaitMs);
    c.session->OnReply({});
    if (!ok) {
        if (int e = LinkCheck(c)) return e;
        return c.LinkFailed(QStringLiteral("no answer to the network-settings read-back"));
    }
    DescribeNet(c, d.NetInfo.data());
    return ExitOk;
}

// --- help -------------------------------------------------------------------------------------------

// One row of a two-column help list: the term indented by two, its description from `column`
// on. A term too long for its column puts the description on the next line instead.
QString HelpRow(const QString &term, const QString &description, int column) {
    const QString indent(2, QLatin1Char(' '));
    if (indent.size() + term.size() + 2 <= column)
        return indent + term.leftJustified(column - indent.size()) + description + QLatin1Char('\n');
    return indent + term + QLatin1Char('\n') + QString(column, QLatin1Char(' ')) + description +
           QLatin1Char('\n');
}

void PrintToolHelp() {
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
                       "\n"
                       "Commands:\n");
    for (const CommandSpec &s : Commands())
        t += HelpRow(s.synopsis, s.summary, 46);
    t += QStringLiteral(
        "\n"
        "Every command first runs the connect handshake of the window's \"联机\" (about 4.5 s over TCP).\n"
        "\n"
        "Exit codes: 0 success; 1 the instrument did not answer or the link failed; 2 a usage error\n"
        "(unknown command, channel or range, a value that does not fit): nothing was sent.\n"
        "\n"
        "Example:\n"
        "  qm724ctl --sim output 1 10V 2.5\n");
    std::fputs(t.toUtf8().constData(), stdout);
}

void PrintCommandHelp(const CommandSpec &s) {
    const QString t =
        QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] %1\n\n%2\n\nExample:\n  qm724ctl %3\n")
            .arg(s.synopsis, s.details, s.example);
    std::fputs(t.toUtf8().constData(), stdout);
}

void PrintJson(const QJsonObject &o) {
    Print(stdout, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

} // namespace

// --- the table --------------------------------------------------------------------------------------

// --- stream -----------------------------------------------------------------------------------------

int CheckStream(Context &c) {
    const QStringList &a = c.inv.args;
    if (a.size() % 2 != 0) return c.Usage(QStringLiteral("channels and ranges come in pairs: CH RANGE"));
    for (int i = 0; i < a.size(); i += 2)
        if (int e = CheckChannel(c, a[i])) return e;
    double seconds = 0;
    if (!TextToFloat(c.inv.extras.value(QStringLiteral("seconds")), &seconds) || seconds <= 0 ||
        seconds > 86400)
        return c.Usage(QStringLiteral("--seconds takes how long to stream, above 0 and at most 86400"));
    return ExitOk;
}

int RunStream(Context &c) {
    TQM720 &d = c.session->Device();
    CliView &view = c.session->View();
    const QStringList &a = c.inv.args;
    std::array<const TQm720dw *, 17> ranges{};
    QList<ops::RowInput> rows;
    for (int i = 0; i < a.size(); i += 2) {
        c.channel = a[i].toInt();
        if (int e = RequireModule(c, IsMeasuring, QStringLiteral("only measuring channels stream"))) return e;
        int exit = ExitOk;
        const TQm720dw *range = ResolveRange(c, a[i + 1], &exit);
        if (!range) return exit;
        ranges[c.channel] = range;
        ops::RowInput row = RowFor(c.channel, range, false);
        rows << row;
    }
    const QString logDir = c.inv.extras.value(QStringLiteral("log"));
    const bool logging = !logDir.isEmpty();
    if (logging && !QFileInfo(logDir).isDir())
        return c.Usage(QStringLiteral("--log: \"%1\" is not a folder").arg(logDir));

    std::array<qint64, 17> counts{};
    const bool printing = !c.inv.json;
    view.onReading = [&c, &counts, printing](int n, const QString &text) {
        if (printing) c.Say(QStringLiteral("%1 %2").arg(n).arg(text));
        if (n >= 1 && n <= 16) ++counts[n];
    };
    view.running = true;
    view.splitLogs = logging;
    QString logError;
    const ops::OpResult started = ops::StartContinuous(d, rows, [&](int n) {
        if (!logging) return true;
        d.Channels[n].LogFolder = logDir;
        return d.OpenChannelLog(n, &logError);
    });
    const double seconds = c.inv.extras.value(QStringLiteral("seconds")).toDouble();
    if (started.ok()) Session::WaitUntil([] { return false; }, int(seconds * 1000));

    // Stop: the range-select frame ends continuous measurement, then the logs are closed.
    ops::SwitchSelected(d, rows);
    view.running = false;
    view.onReading = {};
    for (const ops::RowInput &row : rows) {
        d.Channels[row.channel].RecordNo = 1;
        if (d.Channels[row.channel].LogOpen) d.CloseChannelLog(row.channel);
    }
    if (started.error == ops::OpError::Aborted)
        return c.Fail(
            QStringLiteral("log file of channel %1 cannot be created: %2").arg(started.channel).arg(logError),
            ExitUsage);
    if (int e = LinkCheck(c)) return e;
    QJsonObject readings;
    for (int n = 1; n <= 16; ++n)
        if (counts[n] > 0) readings[QString::number(n)] = counts[n];
    c.json[QStringLiteral("readings")] = readings;
    // Readings the tool had to drop (it fell too far behind) make the run a failure.
    QJsonObject dropped;
    QStringList droppedText;
    for (int n = 0; n <= 16; ++n) {
        const quint64 k = d.DroppedBlocks(n);
        if (k == 0) continue;
        dropped[n == 0 ? QStringLiteral("other") : QString::number(n)] = qint64(k);
        droppedText << (n == 0 ? QStringLiteral("other replies %1").arg(k) : QStringLiteral("CH%1 %2").arg(n).arg(k));
    }
    if (!dropped.isEmpty())
        return c.Fail(QStringLiteral("the tool fell behind and dropped readings: %1").arg(droppedText.join(", ")),
                      ExitLink, {{QStringLiteral("readings"), readings}, {QStringLiteral("dropped"), dropped}});
    return ExitOk;
}

const std::vector<CommandSpec> &Commands() {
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
         RunInfo},
        {QStringLiteral("output"),
         QStringLiteral("output CH RANGE VALUE [--volts V] [--pulses N]"),
         QStringLiteral("output a value (or a switch pattern) on an output channel"),
         QStringLiteral(
             "Outputs VALUE on channel CH as the row's \"输出\" button does. RANGE is a range name from\n"
             "\"info\" or its code. Plain ranges send the magnitude of VALUE; thermocouple and RTD ranges "
             "keep\n"
             "its sign. For a switch output module VALUE is a pattern of 16 characters 0 and 1, switch 1\n"
             "first. The 50000Hz range also sends the peak voltage (--volts, 0 to 9.9, default 5) and the\n"
             "pulse count (--pulses, 0 to 999999, default 0 = a continuous frequency)."),
         QStringLiteral("--sim output 1 50000Hz 1000 --volts 2.5 --pulses 100"),
         3,
         3,
         {QStringLiteral("volts"), QStringLiteral("pulses")},
         CheckOutput,
         RunOutput},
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
         CheckChannelArg,
         RunRead},
        {QStringLiteral("range"),
         QStringLiteral("range CH RANGE"),
         QStringLiteral("switch a channel's range (\"切档\")"),
         QStringLiteral("Sends the range-select block of channel CH, as \"切档\" does, then waits 350 ms.\n"
                        "A switch input keeps the +24V kind when RANGE names it."),
         QStringLiteral("--sim range 7 \"±1V\""),
         2,
         2,
         {},
         CheckChannelArg,
         RunRange},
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
         CheckChannelArg,
         RunRate},
        {QStringLiteral("comp"),
         QStringLiteral("comp CH"),
         QStringLiteral("compensation temperature of an output channel (\"补偿温度\")"),
         QStringLiteral(
             "Asks output channel CH for its compensation temperature and prints it in degrees Celsius."),
         QStringLiteral("--sim comp 1"),
         1,
         1,
         {},
         CheckChannelArg,
         RunComp},
        {QStringLiteral("stream"),
         QStringLiteral("stream CH RANGE [CH RANGE ...] --seconds S [--log DIR]"),
         QStringLiteral("read measuring channels continuously for a while (\"选中连续读取\")"),
         QStringLiteral(
             "Puts the channels into continuous measurement in their RANGEs, all in one frame, prints\n"
             "every reading as it arrives as \"CH VALUE\" (a switch input prints its 16-character switch\n"
             "text), and after S seconds ends continuous measurement with the range-select frame.\n"
             "--log DIR writes each channel's readings into DIR/chN_yyyyMMddhhmmss.txt as the window's\n"
             "log files do (50000 lines per file). If the tool falls so far behind that readings had\n"
             "to be dropped, it says how many per channel (\"dropped\" with --json) and exits 1."),
         QStringLiteral("--sim stream 7 \"±10V\" 8 \"±1V\" --seconds 2"),
         2,
         32,
         {QStringLiteral("seconds"), QStringLiteral("log")},
         CheckStream,
         RunStream},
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
         CheckNet,
         RunNet},
    };
    return table;
}

const CommandSpec *FindCommand(const QString &name) {
    for (const CommandSpec &s : Commands())
        if (s.name == name) return &s;
    return nullptr;
}

int Context::Usage(const QString &reason) {
    return Fail(reason, ExitUsage);
}

int Context::LinkFailed(const QString &reason) {
    return Fail(reason, ExitLink);
}

// One line on standard error (with the usage line for usage errors), one JSON object with --json.
int Context::Fail(const QString &reason, int exitCode, const QJsonObject &extra) {
    Print(stderr, QStringLiteral("qm724ctl: %1").arg(reason));
    if (exitCode == ExitUsage) Print(stderr, UsageLine(spec));
    if (inv.json) {
        QJsonObject o = extra;
        o[QStringLiteral("ok")] = false;
        o[QStringLiteral("command")] = spec.name;
        o[QStringLiteral("exit")] = exitCode;
        o[QStringLiteral("error")] = reason;
        PrintJson(o);
    }
    return exitCode;
}

void Context::Say(const QString &line) {
    if (!inv.json) Print(stdout, line);
}

int RunCtl(const QStringList &argv) {
    QStringList commandOptions;
    for (const CommandSpec &s : Commands())
        commandOptions << s.options;
    Invocation inv = ParseArgs(argv, commandOptions);

    // "help [COMMAND]" is the same as "[COMMAND] --help".
    if (inv.command == QLatin1String("help")) {
        inv.help = true;
        inv.command = inv.args.value(0);
        inv.args.clear();
    }
    const CommandSpec *spec = FindCommand(inv.command);
    if (inv.help) {
        if (spec)
            PrintCommandHelp(*spec);
        else
            PrintToolHelp();
        return ExitOk;
    }
    if (inv.version) {
        Print(stdout, QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion());
        return ExitOk;
    }
    auto toolUsage = [](const QString &reason) {
        Print(stderr, QStringLiteral("qm724ctl: %1").arg(reason));
        Print(stderr, QStringLiteral(
                          "usage: qm724ctl CONNECTION [--trace] [--json] COMMAND [ARGS...]  (see --help)"));
        return int(ExitUsage);
    };
    if (inv.command.isEmpty())
        return toolUsage(inv.error.isEmpty() ? QStringLiteral("no command given") : inv.error);
    if (!spec) return toolUsage(QStringLiteral("unknown command \"%1\"").arg(inv.command));

    Context c{inv, *spec, nullptr, {}};
    if (!inv.error.isEmpty()) return c.Usage(inv.error);
    for (auto it = inv.extras.cbegin(); it != inv.extras.cend(); ++it)
        if (!spec->options.contains(it.key()))
            return c.Usage(QStringLiteral("--%1 is not an option of \"%2\"").arg(it.key(), spec->name));
    if (inv.args.size() < spec->minArgs || inv.args.size() > spec->maxArgs)
        return c.Usage(QStringLiteral("wrong number of arguments for \"%1\"").arg(spec->name));
    if (inv.link == LinkKind::None)
        return c.Usage(
            QStringLiteral("no connection: give --tcp HOST[:PORT], --serial PORT, --usb [N] or --sim"));
    if (spec->check)
        if (int e = spec->check(c)) return e;

    Session session;
    c.session = &session;
    QString reason;
    if (!session.Connect(inv, &reason)) return c.LinkFailed(reason);
    const int exit = spec->run(c);
    session.Finish();
    if (exit == ExitOk && inv.json) {
        QJsonObject o{{QStringLiteral("ok"), true}, {QStringLiteral("command"), spec->name}};
        if (spec->name == QLatin1String("net"))
            o[QStringLiteral("command")] = QStringLiteral("net ") + inv.args.value(0);
        for (auto it = c.json.constBegin(); it != c.json.constEnd(); ++it)
            o[it.key()] = it.value();
        PrintJson(o);
    }
    return exit;
}

} // namespace ctl

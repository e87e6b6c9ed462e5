// Lines and JSON objects of qm724ctl, and the reports of the commands (Context).
#include "CtlOutput.h"

#include "CtlCommands.h"

#include "device/ChannelRecord.h"
#include "device/Protocol.h"

#include <QJsonDocument>

namespace ctl {

namespace {
QString usageLine(const CommandSpec &spec) {
    return QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] %1").arg(spec.synopsis);
}
} // namespace

void printText(FILE *f, const QString &text) {
    std::fputs(text.toUtf8().constData(), f);
}

void printLine(FILE *f, const QString &line) {
    printText(f, line);
    std::fputc('\n', f);
}

void printJson(const QJsonObject &o) {
    // The writer escapes what is not valid UTF-8, so the bytes go out as they are.
    const QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
}

void printError(int line, const QString &reason) {
    if (line > 0)
        printLine(stderr, QStringLiteral("qm724ctl: line %1: %2").arg(line).arg(reason));
    else
        printLine(stderr, QStringLiteral("qm724ctl: %1").arg(reason));
}

QJsonObject failureJson(const QString &command, int exitCode, const QString &reason) {
    return QJsonObject{{QStringLiteral("ok"), false},
                       {QStringLiteral("command"), command},
                       {QStringLiteral("exit"), exitCode},
                       {QStringLiteral("error"), reason}};
}

QJsonObject readingJson(int channel, const ChannelRecord &rec, const QString &text) {
    QJsonObject o{{QStringLiteral("channel"), channel}, {QStringLiteral("text"), text}};
    if (rec.moduleType == qm::ModuleSwitchIn) {
        o[QStringLiteral("switches")] = text;
    } else {
        // The number the text shows (the reading's exact decimal form), without the noise of
        // the binary product; the stored value when the text is not a plain number.
        bool exact = false;
        const double value = text.toDouble(&exact);
        o[QStringLiteral("value")] = exact ? value : rec.value;
    }
    return o;
}

int Context::usage(const QString &reason) {
    return fail(reason, ExitUsage);
}

int Context::linkFailed(const QString &reason) {
    return fail(reason, ExitLink);
}

// One line on standard error (with the usage line for usage errors), one JSON object with --json.
int Context::fail(const QString &reason, int exitCode, const QJsonObject &extra) {
    printError(line, reason);
    if (exitCode == ExitUsage) printLine(stderr, usageLine(spec));
    if (inv.json) {
        QJsonObject o = extra;
        const QJsonObject failure = failureJson(spec.name, exitCode, reason);
        for (auto it = failure.constBegin(); it != failure.constEnd(); ++it)
            o[it.key()] = it.value();
        if (line > 0) o[QStringLiteral("line")] = line;
        printJson(o);
    }
    return exitCode;
}

void Context::say(const QString &text) {
    if (!inv.json) printLine(stdout, text);
}

void Context::succeed() {
    if (!inv.json) return;
    QJsonObject o{{QStringLiteral("ok"), true}, {QStringLiteral("command"), spec.name}};
    // "net get" and "net set" are told apart by what they report.
    if (spec.name == QLatin1String("net"))
        o[QStringLiteral("command")] = QStringLiteral("net ") + inv.args.value(0);
    if (line > 0) o[QStringLiteral("line")] = line;
    for (auto it = json.constBegin(); it != json.constEnd(); ++it)
        o[it.key()] = it.value();
    printJson(o);
}

} // namespace ctl

// "stream": channels read continuously for a while, each reading printed (and logged) as it comes.
#include "CtlCommands.h"
#include "CtlFamilies.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlShared.h"
#include "StopSignals.h"
#include "StreamProblems.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTimer>

#include <array>
#include <cstdio>
#include <optional>

namespace ctl {

namespace {

// The channels with their ranges as rows, in the order given; a usage error for a channel that
// is not measuring or a range its module does not have.
int streamRows(Context &c, QList<ops::RowInput> *rows) {
    const QStringList &a = c.inv.args;
    for (int i = 0; i < a.size(); i += 2) {
        c.channel = a[i].toInt();
        if (int e = requireModule(c, isMeasuring, QStringLiteral("only measuring channels stream"))) return e;
        int exit = ExitOk;
        const RangeItem *range = resolveRange(c, a[i + 1], &exit);
        if (!range) return exit;
        *rows << rowFor(c.channel, range, false);
    }
    return ExitOk;
}

// The summary of a run that started and stopped on a live link: the readings per channel and
// the bytes discarded, then what was lost. ExitOk when nothing was.
int reportLosses(Context &c, const std::array<qint64, 17> &counts,
                 const ContinuousReading::StopOutcome &stopped) {
    QJsonObject readings;
    for (int n = 1; n <= 16; ++n)
        if (counts[n] > 0) readings[QString::number(n)] = counts[n];
    c.json[QStringLiteral("readings")] = readings;
    QJsonObject dropped, unlogged;
    QStringList droppedText, logText;
    for (const RunProblem &p : stopped.problems) {
        switch (p.kind) {
        case RunProblem::Kind::BytesDiscarded:
            // Bytes that could not be placed were never decoded: no wrong value came of them,
            // but the run says how many there were (a stray write of the instrument, a damaged
            // reply).
            c.json[QStringLiteral("discardedBytes")] = qint64(p.count);
            break;
        case RunProblem::Kind::ReadingsDropped:
            dropped[p.channel == 0 ? QStringLiteral("other") : QString::number(p.channel)] = qint64(p.count);
            droppedText << streamProblemText(p);
            break;
        case RunProblem::Kind::LogWriteFailed:
            unlogged[QString::number(p.channel)] = qint64(p.count);
            logText << streamProblemText(p);
            break;
        case RunProblem::Kind::LogNotClosed:
        case RunProblem::Kind::LogFileVanished:
            logText << streamProblemText(p);
            break;
        }
    }
    // Readings the tool had to drop (it fell too far behind) make the run a failure.
    if (!dropped.isEmpty())
        return c.fail(
            QStringLiteral("the tool fell behind and dropped readings: %1").arg(droppedText.join(", ")),
            ExitLink, {{QStringLiteral("readings"), readings}, {QStringLiteral("dropped"), dropped}});
    // A log that failed, missed readings or lost its file makes the run a failure too.
    if (!logText.isEmpty())
        return c.fail(logText.join(QStringLiteral("\nqm724ctl: ")), ExitLink,
                      {{QStringLiteral("readings"), readings}, {QStringLiteral("unlogged"), unlogged}});
    return ExitOk;
}

} // namespace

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
            return c.usage(
                QStringLiteral("--log: cannot write in \"%1\": %2").arg(logDir, probe.errorString()));
    }
    return ExitOk;
}

int runStream(Context &c) {
    Device &d = c.session->device();
    CliView &view = c.session->view();
    QList<ops::RowInput> rows;
    if (int e = streamRows(c, &rows)) return e;
    const QString logDir = c.inv.extras.value(QStringLiteral("log"));
    const bool logging = !logDir.isEmpty();

    std::array<qint64, 17> counts{};
    const bool printing = !c.inv.json;
    bool unflushed = false;
    view.onReading = [&c, &counts, printing, &unflushed](int n, const QString &text) {
        if (printing)
            c.say(QStringLiteral("%1 %2").arg(n).arg(text));
        else if (c.jsonReading)
            c.jsonReading(n, text);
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
    view.splitLogsSetting = logging;
    QString logError;
    ContinuousReading reading(d);
    const ops::Pending starting = reading.start(
        rows, logging,
        [&d, &logDir, logging](int n) {
            if (logging) d.channel(n).logFolder = logDir;
        },
        &logError);
    const double seconds = c.inv.extras.value(QStringLiteral("seconds")).toDouble();
    // The run ends after its time, at Ctrl+C or SIGTERM, or at once when the link is lost
    // (nothing more can come).
    {
        auto ended = std::make_shared<PlainResult>();
        QObject::connect(starting.get(), &PendingResult::finished, ended.get(), [ended, r = starting.get()] {
            if (!r->result().ok()) ended->finish();
        });
        QTimer::singleShot(int(seconds * 1000), ended.get(), [ended] { ended->finish(); });
        QObject::connect(&stopSignals, &StopSignals::arrived, ended.get(), [ended] { ended->finish(); });
        QObject::connect(&d, &Device::linkStateChanged, ended.get(), [ended](Device::LinkState state) {
            if (state == Device::LinkState::Lost) ended->finish();
        });
        if (stopSignals.received() != 0 || view.peerHasClosed) ended->finish();
        Session::await(ended);
    }
    Session::await(starting);
    const ops::OpResult &started = starting->result();

    // Stop: the range-select frame ends continuous measurement, then the logs are closed. With
    // the link gone no frame can go out: only the logs are closed.
    const auto stopRunning = [&view](const ops::OpResult &) { view.onReading = {}; };
    ContinuousReading::StopOutcome stopped;
    if (view.peerHasClosed) {
        stopRunning({});
        stopped = reading.linkLost(rows, true);
    } else {
        const auto stopping = reading.stop(rows, true, stopRunning);
        Session::await(stopping);
        stopped = stopping->outcome();
    }
    QObject::disconnect(flushing);
    std::fflush(stdout);
    if (const int signal = stopSignals.received()) {
        // The operator's stop: the run ends as a finished one does, unless something was lost.
        c.json[QStringLiteral("stoppedBy")] = QLatin1String(StopSignals::name(signal));
        printLine(stderr,
                  QStringLiteral("qm724ctl: stopped by %1").arg(QLatin1String(StopSignals::name(signal))));
    }
    if (started.error == ops::OpError::Aborted)
        return c.fail(
            QStringLiteral("log file of channel %1 cannot be created: %2").arg(started.channel).arg(logError),
            ExitUsage);
    if (started.error == ops::OpError::NotSent)
        return c.fail(QStringLiteral("the start frame could not be sent: nothing was read"), ExitLink);
    if (int e = linkCheck(c)) return e;
    return reportLosses(c, counts, stopped);
}

} // namespace ctl

// "batch": the lines of a file or of standard input run one by one over one connection.
#include "Batch.h"

#include "BatchLines.h"
#include "CtlCommands.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "LineWords.h"
#include "StopSignals.h"

#include "base/Helpers.h"
#include "base/NamedFiles.h"
#include "device/Device.h"

#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace ctl {

namespace {

constexpr std::size_t ReadAheadLines = 256; // lines of standard input read before they are run
constexpr int FlushMs = 100;                // stream readings reach a pipe at least this often
constexpr qsizetype ReadChunk = 4096;
constexpr int PollMs = 10;                  // how often a wait for the next line looks

// Lines of standard input, read on a thread of their own: while the batch waits for the next
// line, the event loop runs and the link is looked after (a peer that closes is noticed).
class StdinLines {
public:
    StdinLines() : m_state(std::make_shared<State>()) {
        // Detached: at the end of the program it may still wait in a read of an open pipe.
        std::thread([state = m_state] { readAll(*state); }).detach();
    }

    // The next line; false at the end of the input, or as soon as `stop` says so.
    bool next(RawLine *line, const std::function<bool()> &stop) {
        auto ready = [this, &stop] {
            if (stop()) return true;
            std::lock_guard lock(m_state->mutex);
            return !m_state->lines.empty() || m_state->ended;
        };
        if (!ready()) {
            // The event loop runs meanwhile (the link is looked after); the reader thread and
            // the stop are looked at every PollMs.
            auto arrived = std::make_shared<PlainResult>();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&ready, arrived] {
                if (ready()) arrived->finish();
            });
            poll.start(PollMs);
            Session::await(arrived);
        }
        if (stop()) return false;
        std::lock_guard lock(m_state->mutex);
        if (m_state->lines.empty()) return false;
        *line = std::move(m_state->lines.front());
        m_state->lines.pop_front();
        m_state->space.notify_one();
        return true;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable space;
        std::deque<RawLine> lines;
        bool ended = false;
    };

    // Plain read(2): it returns what a pipe has at once, so each line is run as soon as it is
    // written, and it counts every byte (a NUL too).
    static void readAll(State &state) {
        char buffer[ReadChunk];
        LineCutter cutter;
        RawLine line;
        auto handOver = [&state, &cutter, &line] {
            while (cutter.take(&line)) {
                std::unique_lock lock(state.mutex);
                state.space.wait(lock, [&state] { return state.lines.size() < ReadAheadLines; });
                state.lines.push_back(std::move(line));
            }
        };
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            cutter.feed(QByteArrayView(buffer, n));
            handOver();
        }
        cutter.end();
        handOver();
        std::lock_guard lock(state.mutex);
        state.ended = true;
    }

    std::shared_ptr<State> m_state;
};

// The lines of a batch file, read as they are needed: the file is read twice (checked, then
// run), and neither pass keeps more than the lines of one read.
class FileLines {
public:
    explicit FileLines(QFile &file) : m_file(file) {}

    // The next line; false at the end of the file or when it cannot be read (error()).
    bool next(RawLine *line) {
        while (!m_cutter.take(line)) {
            if (m_ended) return false;
            char buffer[ReadChunk];
            const qint64 n = m_file.read(buffer, sizeof buffer);
            if (n > 0) {
                m_cutter.feed(QByteArrayView(buffer, n));
            } else {
                if (n < 0) m_error = m_file.errorString();
                m_cutter.end();
                m_ended = true;
            }
        }
        return true;
    }
    QString error() const { return m_error; }

private:
    QFile &m_file;
    LineCutter m_cutter;
    bool m_ended = false;
    QString m_error;
};

// "reconnect" is a line of a batch only: the handshake again, over the same link.
const CommandSpec &reconnectSpec() {
    static const CommandSpec spec{QStringLiteral("reconnect"),
                                  QStringLiteral("reconnect"),
                                  QString(),
                                  QString(),
                                  QString(),
                                  0,
                                  0,
                                  {},
                                  nullptr,
                                  nullptr};
    return spec;
}

// One line of the batch, taken apart and checked for its shape.
struct BatchLine {
    int number = 0;
    bool empty = false; // blank or a comment
    QString word;       // the command word, for reports
    QString error;      // a usage error found before a command could be identified
    const CommandSpec *spec = nullptr;
    Invocation inv;
};

BatchLine parseLine(const RawLine &raw, int number, const Invocation &batch) {
    BatchLine b;
    b.number = number;
    if (raw.tooLong) {
        b.error = QStringLiteral("the line is longer than %1 bytes").arg(MaxBatchLineBytes);
        return b;
    }
    if (raw.hasNul) {
        b.error = QStringLiteral("the line holds a NUL byte: it is not text");
        return b;
    }
    QString text = QString::fromUtf8(raw.bytes);
    if (text.endsWith(u'\r')) text.chop(1); // CR LF line ends
    const LineWords split = splitLine(text);
    if (!split.error.isEmpty()) {
        b.error = split.error;
        return b;
    }
    if (split.words.isEmpty()) {
        b.empty = true;
        return b;
    }
    b.word = split.words.first();
    if (b.word == QLatin1String("reconnect")) {
        b.spec = &reconnectSpec();
        b.inv.command = b.word;
        b.inv.json = batch.json;
        if (split.words.size() > 1) b.error = QStringLiteral("\"reconnect\" takes no arguments");
        return b;
    }
    b.inv = parseArgs(QStringList{QStringLiteral("qm724ctl")} + split.words, allCommandOptions(),
                      allCommandFlags());
    Invocation &inv = b.inv;
    if (!inv.error.isEmpty())
        b.error = inv.error;
    else if (inv.link != LinkKind::None)
        b.error = QStringLiteral("the connection is given once, before \"batch\", not in a line");
    else if (inv.json || inv.trace)
        b.error = QStringLiteral("--json and --trace are given once, before \"batch\", not in a line");
    else if (inv.help || inv.version || inv.command == QLatin1String("help"))
        b.error = QStringLiteral("help is not a command of a batch (see qm724ctl COMMAND --help)");
    else if (inv.command == QLatin1String("batch"))
        b.error = QStringLiteral("a batch cannot run another batch");
    else if (inv.command == QLatin1String("serve"))
        b.error = QStringLiteral("a batch cannot serve: \"serve\" runs until it is stopped");
    else if (!(b.spec = findCommand(inv.command)))
        b.error = QStringLiteral("unknown command \"%1\"").arg(inv.command);
    if (!inv.command.isEmpty()) b.word = inv.command;
    inv.link = batch.link;
    inv.target = batch.target;
    inv.usbIndex = batch.usbIndex;
    inv.json = batch.json;
    inv.trace = batch.trace;
    return b;
}

// A failure of a line that has no command to report it (line 0: the connection before the
// first line). Its JSON object always has "line".
int reportLine(const BatchLine &b, bool json, const QString &reason, int exitCode) {
    printError(b.number, reason);
    if (json) {
        QJsonObject o = failureJson(b.word, exitCode, reason);
        o[QStringLiteral("line")] = b.number;
        printJson(o);
    }
    return exitCode;
}

// Checks a line without the instrument: ExitOk or ExitUsage (reported).
int checkLine(const BatchLine &b, bool json) {
    if (b.empty) return ExitOk;
    if (!b.spec) return reportLine(b, json, b.error, ExitUsage);
    Context c{b.inv, *b.spec, nullptr, {}};
    c.line = b.number;
    if (!b.error.isEmpty()) return c.usage(b.error);
    if (b.spec == &reconnectSpec()) return ExitOk;
    return checkCommand(c);
}

class BatchRun {
public:
    BatchRun(const Invocation &batch, bool stopOnError) : m_batch(batch), m_stopOnError(stopOnError) {
        QObject::connect(&m_flush, &QTimer::timeout, [] { std::fflush(stdout); });
        m_flush.start(FlushMs);
    }

    void connect() {
        QString reason;
        if (m_session.connectInstrument(m_batch, &reason))
            reportConnected(0, QStringLiteral("connect"));
        else
            linkLost(0, QStringLiteral("connect"), reason);
        flush();
    }

    // Runs one line; false when the batch is to end here.
    bool run(const BatchLine &b) {
        if (stopped()) return false;
        const int exit = runLine(b);
        m_worst = std::max(m_worst, exit);
        m_lastLine = b.number;
        flush();
        if (stopped()) return false;
        return exit == ExitOk || !m_stopOnError;
    }

    // Ctrl+C or SIGTERM arrived: the line that ran has ended in order (a stream sent its stop
    // frame and closed its logs), and no further line runs.
    bool stopped() const { return m_stop.received() != 0; }

    // The exit code of the batch. An operator's stop is not a failure of its own: the lines
    // that ran decide, as a stream stopped by the operator is decided by what it lost.
    int finish() {
        m_session.finish();
        if (const int signal = m_stop.received()) {
            const QString name = QLatin1String(StopSignals::name(signal));
            printLine(stderr,
                      QStringLiteral("qm724ctl: batch stopped by %1 after line %2; no further line was run")
                          .arg(name)
                          .arg(m_lastLine));
            if (m_batch.json)
                printJson(QJsonObject{{QStringLiteral("command"), QStringLiteral("batch")},
                                      {QStringLiteral("line"), m_lastLine},
                                      {QStringLiteral("stoppedBy"), name},
                                      {QStringLiteral("exit"), m_worst}});
        }
        flush();
        return m_worst;
    }

private:
    int runLine(const BatchLine &b) {
        if (b.empty) return ExitOk;
        if (!b.spec) return reportLine(b, m_batch.json, b.error, ExitUsage);
        Context c{b.inv, *b.spec, &m_session, {}};
        c.line = b.number;
        c.stopSignals = &m_stop;
        if (!b.error.isEmpty()) return c.usage(b.error);

        if (b.spec == &reconnectSpec()) {
            QString reason;
            if (!m_session.reconnectInstrument(&reason)) {
                m_lost = reason;
                return c.linkFailed(reason);
            }
            m_lost.clear();
            reportConnected(b.number, b.spec->name);
            return ExitOk;
        }
        if (int e = checkCommand(c)) return e;
        // A link lost earlier (also while the batch waited for this line) fails the command
        // at once, with the reason it was lost for.
        QString why;
        if (m_lost.isEmpty() && !m_session.linkUp(&why)) m_lost = why;
        if (!m_lost.isEmpty()) return c.linkFailed(m_lost);

        if (m_batch.json)
            c.jsonReading = [this, &c](int n, const QString &text) {
                QJsonObject o = readingJson(n, m_session.device().channel(n), text);
                o[QStringLiteral("reading")] = true;
                o[QStringLiteral("command")] = c.spec.name;
                o[QStringLiteral("line")] = c.line;
                printJson(o);
            };
        const int exit = runCommand(c);
        if (!m_session.linkUp(&why)) m_lost = why;
        return exit;
    }

    void reportConnected(int line, const QString &command) {
        if (!m_batch.json) return;
        printJson(QJsonObject{{QStringLiteral("ok"), true},
                              {QStringLiteral("command"), command},
                              {QStringLiteral("line"), line},
                              {QStringLiteral("machine"), m_session.device().machineNumber()}});
    }

    void linkLost(int line, const QString &command, const QString &reason) {
        m_lost = reason;
        BatchLine b;
        b.number = line;
        b.word = command;
        reportLine(b, m_batch.json, reason, ExitLink);
        m_worst = std::max(m_worst, int(ExitLink));
    }

    static void flush() {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    const Invocation &m_batch;
    const bool m_stopOnError;
    StopSignals m_stop; // watched from before the handshake to the end of the batch
    int m_lastLine = 0; // the last line that ran
    Session m_session;
    QTimer m_flush;
    QString m_lost; // why the link is down; empty while it is up
    int m_worst = ExitOk;
};

bool readsStandardInput(const Context &c) {
    const QString file = c.inv.args.value(0);
    return file.isEmpty() || file == QLatin1String("-");
}

} // namespace

QString batchHelp() {
    return QStringLiteral(
        "Connects once (one handshake), then runs commands read one per line from FILE, or from\n"
        "standard input when FILE is missing or \"-\". A line holds a command in the same words as\n"
        "on the command line (output 1 10V 2.5, read 7 \"±10V\", net get, ...), quoted as in a\n"
        "shell; # starts a comment. \"reconnect\" runs the handshake again. Each result is printed\n"
        "as soon as its command is done (with --json one object per line, with \"line\": the line\n"
        "number; \"stream\" also prints each reading as an object with \"reading\": true), so a\n"
        "program can talk to the instrument line by line through a pipe. A failed command reports\n"
        "its error and the batch goes on (--stop-on-error ends it). After the link is lost, every\n"
        "command fails at once with the same reason until a \"reconnect\" line succeeds.\n"
        "The lines of FILE are all checked before anything is sent. FILE must be a regular file;\n"
        "a line holding a NUL byte, or longer than 64 KiB, is a usage error.\n"
        "Ctrl+C or SIGTERM ends the batch: the line that runs ends in order (a stream sends its\n"
        "stop frame and closes its logs), no further line runs, and with --json a last object\n"
        "with \"stoppedBy\" says so.\n"
        "Exit code: 0 when every line that ran succeeded; 2 when a line was a usage error;\n"
        "otherwise 1 when a command failed on the link or the instrument.");
}

// Opens the batch FILE; ExitOk, or ExitUsage after the reason was reported.
int openBatchFile(Context &c, QFile &file) {
    const QString path = c.inv.args.value(0);
    QString why;
    switch (openNamedFileForReading(path, file, &why)) {
    case NamedFileOpen::Opened:
        return ExitOk;
    case NamedFileOpen::Failed:
        return c.usage(QStringLiteral("cannot read \"%1\": %2").arg(path, why));
    case NamedFileOpen::NotRegular:
        return c.usage(
            QStringLiteral("cannot read \"%1\": not a regular file (a pipe, a device or a folder); "
                           "give standard input as \"-\"")
                .arg(path));
    }
    return ExitUsage;
}

int checkBatch(Context &c) {
    if (readsStandardInput(c)) return ExitOk;
    QFile file;
    return openBatchFile(c, file);
}

int runBatch(Context &c) {
    const Invocation &batch = c.inv;
    const bool stopOnError = batch.flags.contains(QStringLiteral("stop-on-error"));

    if (!readsStandardInput(c)) {
        // Every line is checked before the connection opens; one usage error and nothing is
        // sent. Then the file is read again from its start, line by line as the lines run: only
        // the line at hand is kept, however long the file. Each line is checked again as it runs.
        QFile file;
        if (int e = openBatchFile(c, file)) return e;
        int worst = ExitOk;
        {
            FileLines lines(file);
            RawLine raw;
            for (int number = 1; lines.next(&raw); ++number)
                worst = std::max(worst, checkLine(parseLine(raw, number, batch), batch.json));
            if (!lines.error().isEmpty())
                return c.usage(
                    QStringLiteral("cannot read \"%1\": %2").arg(batch.args.value(0), lines.error()));
        }
        if (worst != ExitOk) return worst;
        if (!file.seek(0))
            return c.usage(
                QStringLiteral("cannot read \"%1\": %2").arg(batch.args.value(0), file.errorString()));
        BatchRun run(batch, stopOnError);
        run.connect();
        FileLines lines(file);
        RawLine raw;
        for (int number = 1; !run.stopped() && lines.next(&raw); ++number)
            if (!run.run(parseLine(raw, number, batch))) break;
        if (!lines.error().isEmpty())
            printLine(stderr, QStringLiteral("qm724ctl: cannot read \"%1\" further: %2")
                                  .arg(batch.args.value(0), lines.error()));
        const int exit = run.finish();
        return lines.error().isEmpty() ? exit : std::max(exit, int(ExitLink));
    }

    BatchRun run(batch, stopOnError);
    run.connect();
    StdinLines input;
    RawLine raw;
    for (int number = 1; input.next(&raw, [&run] { return run.stopped(); }); ++number)
        if (!run.run(parseLine(raw, number, batch))) break;
    return run.finish();
}

} // namespace ctl

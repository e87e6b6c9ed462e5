#pragma once
// The commands of qm724ctl: each is one row of the command table (CtlHelp.cpp).
// A row holds the command's name, synopsis, help texts, example, the options it accepts and the
// functions that check and run it, so that a new command slots in as a row; the functions live
// in one file per command family (CtlFamilies.h).

#include "CtlArgs.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ctl {

enum Exit { ExitOk = 0, ExitLink = 1, ExitUsage = 2 };

class Session;
class StopSignals;
struct Context;

struct CommandSpec {
    QString name;     // "output"
    QString synopsis; // "output CH RANGE VALUE [--volts V] [--pulses N]"
    QString summary;  // one line for the tool's help
    QString details;  // the command's own help
    QString example;  // one example invocation, without the program name
    int minArgs = 0;
    int maxArgs = 0;
    QStringList options; // command options that take a value ("volts", "pulses")
    // Checks what can be checked without the instrument; returns ExitOk or ExitUsage.
    int (*check)(Context &) = nullptr;
    // Runs against the connected instrument.
    int (*run)(Context &) = nullptr;
    QStringList flags = {}; // command options without a value ("stop-on-error")
};

const std::vector<CommandSpec> &commandTable();
const CommandSpec *findCommand(const QString &name);

// What a command has to work with, and the one way it reports (CtlOutput.cpp).
struct Context {
    const Invocation &inv;
    const CommandSpec &spec;
    Session *session = nullptr;
    QJsonObject json; // fields of the success object printed with --json
    int line = 0;     // the line of a batch the command came from (0: the command line)
    // With --json in a batch: each reading of "stream" as it arrives (channel, text).
    std::function<void(int, const QString &)> jsonReading = {};
    // In a batch: the batch's watch for Ctrl+C and SIGTERM, which a stream obeys too (one
    // signal ends the stream and the batch). nullptr: a command watches for itself.
    const StopSignals *stopSignals = nullptr;

    // What the check found, for the run.
    int channel = 0;
    double volts = 5; // as the window's PulseParameterDialog starts: 5 V, count 0 (a continuous frequency)
    int pulses = 0;
    bool pulseGiven = false;
    std::array<std::uint8_t, 12> net{};

    // A usage error: the reason and the usage line on standard error; nothing was sent.
    int usage(const QString &reason);
    // The instrument did not answer or the link failed.
    int linkFailed(const QString &reason);
    // `extra` joins the JSON object of the failure (what was done before it failed).
    int fail(const QString &reason, int exitCode, const QJsonObject &extra = {});
    // Prints the plain-text result (without --json); with --json the object is printed at the end.
    void say(const QString &text);
    // With --json: the success object, holding what the command put into `json`.
    void succeed();
};

// Checks what can be checked before anything is sent: the command's options, the number of
// its arguments, then its own check. ExitOk, or ExitUsage after the error was reported.
int checkCommand(Context &c);
// Runs a checked command on the connected session and reports its result (with --json the
// success object). Returns the command's exit code.
int runCommand(Context &c);
// The options of every command, with and without a value, for parseArgs.
QStringList allCommandOptions();
QStringList allCommandFlags();

// The whole program: parses, checks, connects, runs, prints. Returns the exit code.
int runCtl(const QStringList &argv);

} // namespace ctl

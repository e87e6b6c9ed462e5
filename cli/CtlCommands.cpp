// The entry point of qm724ctl: parse and check the command line, connect, run the command.
#include "CtlCommands.h"

#include "CtlHelp.h"
#include "CtlOutput.h"
#include "CtlSession.h"

#include "link/TcpLink.h"

#include <QCoreApplication>

namespace ctl {

// Every row's options are appended, duplicates included; parseArgs only tests membership.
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

// parseArgs accepted any option of any command, so "read 7 10V --volts 2" parses and is refused
// here. The order is options, flags, argument count, then the row's own check.
int checkCommand(Context &c) {
    const Invocation &inv = c.inv;
    const CommandSpec *spec = &c.spec;
    for (auto it = inv.extras.cbegin(); it != inv.extras.cend(); ++it)
        if (!spec->options.contains(it.key()))
            return c.usage(QStringLiteral("--%1 is not an option of \"%2\"").arg(it.key(), spec->name));
    for (const QString &flag : inv.flags)
        if (!spec->flags.contains(flag))
            return c.usage(QStringLiteral("--%1 is not an option of \"%2\"").arg(flag, spec->name));
    // The counts exclude the command word; for example, output needs exactly 3 and stream 2 to 32.
    if (inv.args.size() < spec->minArgs || inv.args.size() > spec->maxArgs)
        return c.usage(QStringLiteral("wrong number of arguments for \"%1\"").arg(spec->name));
    // A row may have no check, as "info" has none.
    if (spec->check)
        if (int e = spec->check(c)) return e;
    return ExitOk;
}

int runCommand(Context &c) {
    const int exit = c.spec.run(c);
    // Only a success prints the success object; failures were already reported through usage,
    // linkFailed or fail.
    if (exit == ExitOk) c.succeed();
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
    // Help is handled before version and before any parse error, so "--help" works even on a
    // faulty command line; an unknown or missing command shows the tool's help.
    if (inv.help) {
        if (spec)
            printCommandHelp(*spec);
        else
            printToolHelp();
        return ExitOk;
    }
    if (inv.version) {
        printLine(stdout,
                  QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion());
        return ExitOk;
    }
    // Used while there is no Context yet, so the message carries no command's usage.
    auto toolUsage = [](const QString &reason) {
        printError(0, reason);
        printLine(
            stderr,
            QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] COMMAND [ARGS...]  (see --help)"));
        return int(ExitUsage);
    };
    if (inv.command.isEmpty())
        return toolUsage(inv.error.isEmpty() ? QStringLiteral("no command given") : inv.error);
    if (!spec) return toolUsage(QStringLiteral("unknown command \"%1\"").arg(inv.command));

    // The session stays null until connectInstrument succeeds.
    Context c{inv, *spec, nullptr, {}};
    // Parse errors are reported only once the command is known, so their usage line belongs to
    // that command.
    if (!inv.error.isEmpty()) return c.usage(inv.error);
    if (inv.link == LinkKind::None)
        return c.usage(
            QStringLiteral("no connection: give --tcp HOST[:PORT], --serial PORT, --usb [N] or --sim"));
    // A connection that cannot be right is the caller's mistake, found before anything is sent.
    if (inv.link == LinkKind::Tcp && !TcpLink::parseTarget(inv.target, nullptr, nullptr))
        return c.usage(
            QStringLiteral("--tcp: \"%1\" is not an address: give HOST or HOST:PORT (port 1 to 65535)")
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
    // finish runs whatever the command's exit code was, but not when connecting failed.
    session.finish();
    return exit;
}

} // namespace ctl

// The command table of qm724ctl, with the help texts of the tool and of each command.
#include "CtlHelp.h"

#include "Batch.h"
#include "CtlFamilies.h"
#include "CtlOutput.h"
#include "CtlShared.h"

#include <QCoreApplication>

namespace ctl {

namespace {

// One row of a two-column help list: the term indented by two, its description from `column`
// on. A term too long for its column puts the description on the next line instead.
QString helpRow(const QString &term, const QString &description, int column) {
    const QString indent(2, QLatin1Char(' '));
    // The description starts at `column`. With column 46, a term of up to 42 characters fits (2 +
    // 42 + 2 = 46) and is padded to 44.
    if (indent.size() + term.size() + 2 <= column)
        return indent + term.leftJustified(column - indent.size()) + description + QLatin1Char('\n');
    // A longer term, such as the 54-character stream synopsis, stands on its own line, and its
    // description follows after `column` spaces.
    return indent + term + QLatin1Char('\n') + QString(column, QLatin1Char(' ')) + description +
           QLatin1Char('\n');
}

} // namespace

const std::vector<CommandSpec> &commandTable() {
    // The table is built once, on the first call, and findCommand hands out pointers into it that
    // stay valid for the rest of the program. Texts passed through QCoreApplication::translate are
    // fixed at that moment, so the translator must be installed before the first call; plain
    // literals are never translated. Rows are aggregates in CommandSpec field order, and only
    // "batch" gives the trailing flags. Argument counts between minArgs and maxArgs, such as 2 or
    // 3 words for net, pass checkCommand and are left to the row's check. The row order is also
    // the order of the tool's help.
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
         QCoreApplication::translate(
             "qm724ctl",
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
         QCoreApplication::translate(
             "qm724ctl", "Sends the range-select block of channel CH, as \"切档\" does, then waits 350 ms.\n"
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
             "100 400 800 1000 2000 (readings per second); any other text is a usage error and nothing\n"
             "is sent."),
         QStringLiteral("--sim rate 7 \"±10V\" 80"),
         3,
         3,
         {},
         checkRate,
         runRate},
        {QStringLiteral("comp"),
         QStringLiteral("comp CH"),
         QCoreApplication::translate("qm724ctl",
                                     "compensation temperature of an output channel (\"补偿温度\")"),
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
         QCoreApplication::translate("qm724ctl",
                                     "read measuring channels continuously for a while (\"选中连续读取\")"),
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
        {QStringLiteral("serve"),
         QStringLiteral("serve [--scpi [ADDR:]PORT] [--max-clients N]"),
         QStringLiteral("the instrument as a SCPI instrument on the network (port 5025)"),
         QStringLiteral(
             "Connects once, then answers SCPI commands over TCP (newline-terminated lines, as VISA's\n"
             "TCPIP::HOST::PORT::SOCKET resources send them) until Ctrl+C or SIGTERM: *IDN?, *RST,\n"
             "SYSTem:ERRor?, CONFigure:VOLTage 10,(@7), MEASure:VOLTage? (@7), SOURce:VOLTage 2.5,(@1),\n"
             "INITiate/FETCh:BUFFer? and more, in V, A, OHM and CEL, answers in ASCII. Every command\n"
             "with examples: /usr/share/doc/qm724/scpi.md (docs/scpi.md in the sources).\n"
             "--scpi listens on 127.0.0.1:5025 unless told otherwise (a dotted quad, [IPv6] or localhost):\n"
             "raw SCPI has no authentication, so give another address (0.0.0.0:5025) only on a lab\n"
             "network you trust; the server warns when it listens beyond this computer. --max-clients\n"
             "(default 4, at most 64) bounds the clients at once; when all places are taken, a client\n"
             "that has sent no complete line for 10 s gives its place to a new one, else the new one is\n"
             "closed, with the reason on standard error. The lines of the clients run one whole line at\n"
             "a time. When the link to the instrument is lost the server says so and goes on answering:\n"
             "instrument commands fail with error 201, and the exit code is 1. Exit codes: 0 stopped by\n"
             "a signal, 1 the link failed or the port could not be listened on, 2 a usage error."),
         QStringLiteral("--tcp 192.168.1.225 serve --scpi 5025"),
         0,
         0,
         {QStringLiteral("scpi"), QStringLiteral("max-clients")},
         checkServe,
         runServe},
    };
    return table;
}

const CommandSpec *findCommand(const QString &name) {
    // The search is linear and matches the whole name exactly, case included. An empty name,
    // meaning no command word, gives nullptr.
    for (const CommandSpec &s : commandTable())
        if (s.name == name) return &s;
    return nullptr;
}

void printToolHelp() {
    QString t = QStringLiteral(
        "qm724ctl: drive a QM724 instrument from the command line, with the same core and "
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
    // Column 46 fits the short synopses on one line; the long output and stream synopses push
    // their summaries onto the next line.
    for (const CommandSpec &s : commandTable())
        t += helpRow(s.synopsis, s.summary, 46);
    t += QStringLiteral("\n");
    // This paragraph goes through translate, while the surrounding head and tail stay as written.
    t += QCoreApplication::translate(
        "qm724ctl", "Every command first runs the connect handshake of the window's \"联机\" (about "
                    "4.5 s over TCP);\n\"batch\" runs it once for many commands.\n");
    t += QStringLiteral(
        "\n"
        "Exit codes: 0 success; 1 the instrument did not answer or the link failed; 2 a usage error\n"
        "(unknown command, channel or range, a value that does not fit): nothing was sent.\n"
        "\n"
        "Example:\n"
        "  qm724ctl --sim output 1 10V 2.5\n");
    printText(stdout, t);
}

void printCommandHelp(const CommandSpec &s) {
    // The example is stored without the program name, so "qm724ctl " is put in front of it. arg
    // with three strings fills %1 to %3 in one pass, so a '%' inside the details is not
    // substituted again.
    const QString t =
        QStringLiteral("usage: qm724ctl CONNECTION [--trace] [--json] %1\n\n%2\n\nExample:\n  qm724ctl %3\n")
            .arg(s.synopsis, s.details, s.example);
    printText(stdout, t);
}

} // namespace ctl

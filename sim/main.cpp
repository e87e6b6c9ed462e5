// qm724-sim: the simulated instrument as a program of its own. See sim/README.md.

#include "sim/Instrument.h"
#include "sim/Options.h"
#include "sim/PtyServer.h"
#include "sim/SimHost.h"
#include "sim/TcpServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of the socket pair: the handler writes to [0] and the notifier reads [1]. They stay -1
// if the pair cannot be made.
int g_signalPipe[2] = {-1, -1};

// Only write(2) is called here, since it may be used inside a signal handler; the handler has no
// way to report a failed write.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop through a socket pair, so that the stats file is
// written from ordinary code rather than from the signal handler.
void quitOnSignals(QCoreApplication &app) {
    // On failure no handler is installed, so the signals keep their default action and the stats
    // file is not written.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Reading the byte empties the socket, so the notifier does not fire again for the same
        // signal.
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[1], &byte, 1);
        app.quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Without SA_RESTART, a system call interrupted by the signal could fail with EINTR instead of
    // resuming.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

const char *portName(qmsim::Port port) {
    switch (port) {
    case qmsim::Port::Tcp:
        return "tcp";
    case qmsim::Port::Serial:
        return "serial";
    case qmsim::Port::Usb:
        return "usb";
    }
    // Reached only for a value outside the enum's listed members.
    return "";
}

void trace(const char *what, qmsim::Port port, const QByteArray &bytes) {
    // Each line reads like "recv tcp 03 00 …": direction, port name, then the bytes in upper-case
    // hex separated by spaces.
    std::fprintf(stderr, "%s %s %s\n", what, portName(port), bytes.toHex(' ').toUpper().constData());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qm724-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM724_VERSION));

    qmsim::Options options;
    QString message;
    // Exit codes: 0 after help or version, 2 for bad options, 1 when listening, opening the
    // terminal or writing stats fails.
    switch (qmsim::parseOptions(app.arguments(), options, message)) {
    case qmsim::ParseResult::Help:
        std::fputs(qPrintable(message), stdout);
        return 0;
    case qmsim::ParseResult::Version:
        std::printf("qm724-sim %s\n", QM724_VERSION);
        return 0;
    case qmsim::ParseResult::Error:
        std::fprintf(stderr, "qm724-sim: %s\nTry 'qm724-sim --help'.\n", qPrintable(message));
        return 2;
    case qmsim::ParseResult::Run:
        break;
    }

    quitOnSignals(app);
    // Unlike SimHost, the instrument and both servers run here on the main thread's event loop.
    qmsim::Instrument instrument(options.config);
    qmsim::TcpServer tcp(&instrument);
    qmsim::PtyServer pty(&instrument);

    if (options.trace) {
        QObject::connect(&instrument, &qmsim::Instrument::frameReceived,
                         [](qmsim::Port port, const QByteArray &b) { trace("recv", port, b); });
        QObject::connect(&instrument, &qmsim::Instrument::tcpOutput,
                         [](const QByteArray &b) { trace("send", qmsim::Port::Tcp, b); });
        QObject::connect(&instrument, &qmsim::Instrument::serialOutput,
                         [](const QByteArray &b) { trace("send", qmsim::Port::Serial, b); });
    }
    QObject::connect(&tcp, &qmsim::TcpServer::clientConnected, [](const QString &peer) {
        std::fprintf(stderr, "qm724-sim: client %s connected\n", qPrintable(peer));
    });
    QObject::connect(&tcp, &qmsim::TcpServer::clientDisconnected,
                     [] { std::fprintf(stderr, "qm724-sim: client disconnected\n"); });

    if (options.tcp) {
        if (!tcp.listen(options.tcpAddress, options.tcpPort)) {
            std::fprintf(stderr, "qm724-sim: cannot listen on %s:%u: %s\n",
                         qPrintable(options.tcpAddress.toString()), unsigned(options.tcpPort),
                         qPrintable(tcp.errorString()));
            return 1;
        }
        std::printf("qm724-sim: listening on %s:%u\n", qPrintable(tcp.address().toString()),
                    unsigned(tcp.port()));
    }
    if (options.pty) {
        if (!pty.open(options.ptyLink)) {
            std::fprintf(stderr, "qm724-sim: cannot open a pseudo-terminal: %s\n",
                         qPrintable(pty.errorString()));
            return 1;
        }
        std::printf("qm724-sim: serial pseudo-terminal %s\n", qPrintable(pty.slavePath()));
        if (!pty.linkPath().isEmpty()) std::printf("qm724-sim: linked as %s\n", qPrintable(pty.linkPath()));
    }
    // Printed lines reach a parent reading stdout through a pipe before the event loop starts,
    // since a pipe is fully buffered.
    std::fflush(stdout);

    const int rc = app.exec();
    // The transports are closed before the stats are taken, so the counters no longer change.
    tcp.close();
    pty.close();
    // A failed stats write replaces the loop's return code with 1.
    if (!options.statsFile.isEmpty() && !qmsim::writeStatsFile(options.statsFile, instrument.stats())) {
        std::fprintf(stderr, "qm724-sim: cannot write %s\n", qPrintable(options.statsFile));
        return 1;
    }
    return rc;
}

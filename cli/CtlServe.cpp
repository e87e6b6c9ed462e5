// "serve": the connected instrument as a SCPI instrument on the network.
#include "CtlCommands.h"
#include "CtlFamilies.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "ScpiInstrument.h"
#include "ScpiServer.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>

namespace ctl {

namespace {

// Used when --scpi is absent. A bare port has no host, so parseListen binds it to localhost.
constexpr quint16 DefaultScpiPort = 5025;
constexpr int DefaultMaxClients = 4;
// The upper bound that checkServe allows for --max-clients.
constexpr int MostClients = 64;
// How often the watch for Ctrl+C and SIGTERM is looked at.
constexpr int StopPollMs = 100;

// A dotted quad: four decimal numbers 0 to 255 ("0", "0.0" or "0x0" are not addresses here,
// though the system's parser takes them for 0.0.0.0).
bool parseDottedQuad(const QString &text, QHostAddress *address) {
    static const QRegularExpression quad(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch m = quad.match(text);
    if (!m.hasMatch()) return false;
    for (int i = 1; i <= 4; ++i)
        if (m.captured(i).toInt() > 255) return false;
    return address->setAddress(text);
}

// "[ADDR:]PORT": an address (a dotted quad, [IPv6] or localhost) and a port 0..65535 (0: a free one).
bool parseListen(const QString &text, QHostAddress *address, quint16 *port) {
    // Three forms are accepted. "[::1]:5025" splits at the bracket into host "::1" and port
    // "5025". "h:5025" with exactly one colon splits at it. Anything else is taken whole as the
    // port, so an unbracketed IPv6 address fails the digit check.
    QString host, portText = text.trimmed();
    bool v6 = false;
    if (portText.startsWith(u'[')) {
        const qsizetype close = portText.indexOf(u']');
        // The closing bracket must be followed directly by a colon: "[::1]5025" and "[::1" are
        // rejected.
        if (close < 0 || portText.mid(close + 1, 1) != QLatin1String(":")) return false;
        host = portText.mid(1, close - 1);
        portText = portText.mid(close + 2);
        v6 = true;
    } else if (portText.count(u':') == 1) {
        host = portText.section(u':', 0, 0);
        portText = portText.section(u':', 1);
        // ":5025" (a colon with no host before it) is rejected, not treated as a bare port.
        if (host.isEmpty()) return false;
    }
    // The pattern allows at most five digits and the next check caps the value, so "70000" passes
    // the pattern but fails at 65535.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    if (!digits.match(portText).hasMatch()) return false;
    const int p = portText.toInt();
    if (p > 65535) return false;
    *port = quint16(p);
    // A bare port with no brackets listens on localhost only.
    if (host.isEmpty() && !v6) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    if (host == QLatin1String("localhost")) {
        *address = QHostAddress(QHostAddress::LocalHost);
        return true;
    }
    if (v6) return address->setAddress(host) && address->protocol() == QAbstractSocket::IPv6Protocol;
    return parseDottedQuad(host, address);
}

} // namespace

// Rejects a bad --scpi or --max-clients with a usage error before anything is served. runServe
// relies on this and does not check them again.
int checkServe(Context &c) {
    QHostAddress address;
    quint16 port = 0;
    const QString listen = c.inv.extras.value(QStringLiteral("scpi"), QString::number(DefaultScpiPort));
    if (!parseListen(listen, &address, &port))
        return c.usage(
            QStringLiteral("--scpi takes [ADDRESS:]PORT (a dotted quad such as 127.0.0.1, [IPv6] or "
                           "localhost; port 0 to 65535): \"%1\"")
                .arg(listen));
    if (c.inv.extras.contains(QStringLiteral("max-clients"))) {
        bool ok = false;
        const int n = c.inv.extras.value(QStringLiteral("max-clients")).toInt(&ok);
        // toInt sets ok to false for text that is not a number, so "four" is refused like 0 or 65.
        if (!ok || n < 1 || n > MostClients)
            return c.usage(QStringLiteral("--max-clients takes a number from 1 to %1").arg(MostClients));
    }
    return ExitOk;
}

int runServe(Context &c) {
    QHostAddress address;
    quint16 port = 0;
    // The result is ignored because checkServe has already accepted this same text.
    parseListen(c.inv.extras.value(QStringLiteral("scpi"), QString::number(DefaultScpiPort)), &address,
                &port);
    const int maxClients =
        c.inv.extras.value(QStringLiteral("max-clients"), QString::number(DefaultMaxClients)).toInt();

    StopSignals stopSignals;
    ScpiInstrument instrument(*c.session);
    ScpiServer server(instrument);
    QString why;
    if (!server.listen(address, port, maxClients, &why))
        return c.fail(
            QStringLiteral("cannot serve SCPI on %1:%2: %3").arg(address.toString()).arg(port).arg(why),
            ExitLink);
    // An IPv6 address is bracketed so its port can be told apart. server.port() is used instead of
    // port because port 0 only picks a free port when listening.
    const QString where = address.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(server.port())
                              : QStringLiteral("%1:%2").arg(address.toString()).arg(server.port());
    printLine(
        stderr,
        QStringLiteral("qm724ctl: SCPI server on %1 for %2 (machine %3), at most %4 clients; Ctrl+C stops it")
            .arg(where, c.session->where(), instrument.machineNumber())
            .arg(maxClients));
    // Only a loopback address keeps the server on this computer; any other gets the warning.
    if (!address.isLoopback())
        printLine(stderr,
                  QStringLiteral("qm724ctl: warning: the SCPI server listens beyond this computer (%1): "
                                 "anyone who reaches the port drives the instrument, with no password")
                      .arg(where));
    // Flushed so that both lines appear before the event loop takes over.
    std::fflush(stderr);

    QTimer stopWatch;
    // The server is the context object, so the connection ends with the server. The timer is
    // stopped before the stop is requested, so the message prints once.
    QObject::connect(&stopWatch, &QTimer::timeout, &server, [&] {
        if (const int signal = stopSignals.received()) {
            stopWatch.stop();
            printLine(
                stderr,
                QStringLiteral("qm724ctl: stopped by %1").arg(QLatin1String(StopSignals::name(signal))));
            server.requestStop(0);
        }
    });
    stopWatch.start(StopPollMs);
    // The code that finished carries becomes the return value of exec, and so the exit code of
    // serve.
    QObject::connect(&server, &ScpiServer::finished, &server, [](int code) { QCoreApplication::exit(code); });
    // The program's main event loop: serve runs nothing around it, and every wait of the channel
    // operations inside it is theirs.
    const int exit = QCoreApplication::exec();
    // "served" is added only when the server ended with ExitOk.
    if (exit == ExitOk) c.json[QStringLiteral("served")] = where;
    return exit;
}

} // namespace ctl

// The connection to the instrument (TCP, serial, USB or the simulated one) and its handshake.
#include "CtlSession.h"

#include "base/Helpers.h"
#include "link/LinkFactory.h"
#include "link/TcpLink.h"
#ifdef QM724CTL_HAVE_SIM
#include "sim/SimHost.h"
#endif
#ifdef QM724CTL_HAVE_USB
#include "link/HidController.h"
#include "link/HidapiBackend.h"
#endif

#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace ctl {

namespace {
// 64 bytes take 11 ms at 57600 baud.
constexpr int FinishMs = 100;
} // namespace

// The HID controller and its backend, for --usb.
struct Session::Usb {
#ifdef QM724CTL_HAVE_USB
    // The backend is declared before the controller, so it is built first and destroyed last, and
    // it outlives the controller that is given its address.
    HidapiBackend backend;
    HidController controller{&backend};
#endif
};

void CliView::addTraceLine(const QString &line) {
    // Blank lines from the trace are not printed.
    if (isBlank(line)) return; // the spacer lines of the window's trace
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

void CliView::showReading(int channel, const QString &text, ReadingKind kind) {
    // Only continuous readings are passed on, and only when onReading is set.
    if (kind == ReadingKind::Continuous && onReading) onReading(channel, text);
}

void CliView::bytesDiscarded(quint64 total) {
    std::fprintf(stderr,
                 "qm724ctl: %llu bytes from the instrument could not be placed as any reply and were "
                 "discarded (shown with --trace)\n",
                 static_cast<unsigned long long>(total));
}

void CliView::logFailed(int channel, const QString &reason) {
    // Only the latest failure is kept in logError; an earlier one is overwritten.
    logError = QStringLiteral("CH%1: %2").arg(channel).arg(reason);
    std::fprintf(stderr, "qm724ctl: log file of channel %d failed: %s\n", channel, qPrintable(reason));
}

void CliView::logReopened(int channel, const QString &lostFile, const QString &newFile) {
    std::fprintf(stderr, "qm724ctl: log file of channel %d vanished (%s); going on in %s\n", channel,
                 qPrintable(lostFile), qPrintable(newFile));
}

// The device is given the view's address, so its reports go to the CliView member.
Session::Session() : m_device(std::make_unique<Device>(&m_view)) {
    // For tests of falling behind: a small bound on the TCP backlog instead of
    // Device::DefaultTcpBacklogLimit.
    bool ok = false;
    // ok is false when the variable is unset or not a number, and a zero or negative limit is
    // ignored, so only a positive number changes the limit.
    const qint64 limit = qEnvironmentVariableIntValue("QM724_TCP_BACKLOG_LIMIT", &ok);
    if (ok && limit > 0) m_device->setTcpBacklogLimit(limit);
}

// The device goes first because its links may still refer to the USB controller or the simulated
// host.
Session::~Session() {
    // The device first, then what it talked to.
    m_device.reset();
    m_usb.reset();
    m_sim.reset();
}

bool Session::connectInstrument(const Invocation &inv, QString *reason) {
    m_view.trace = inv.trace;
    Device &d = *m_device;
    // The link factory is set before any transport is chosen or handshake is run.
    d.setLinkFactory(createLink);
    QString serialPort;
    switch (inv.link) {
    case LinkKind::Sim:
#ifdef QM724CTL_HAVE_SIM
        m_sim = std::make_unique<qmsim::SimHost>();
        // Port 0 lets the system pick a free port, which tcpPort() then reports for the address
        // the device connects to.
        if (!m_sim->startTcp(QHostAddress::LocalHost, 0)) {
            *reason = QStringLiteral("the simulated instrument could not start: %1").arg(m_sim->errorString());
            return false;
        }
        m_view.host = QStringLiteral("127.0.0.1:%1").arg(m_sim->tcpPort());
        m_where = QStringLiteral("the simulated instrument");
        d.setTransport(qm::TransportTcp);
        break;
#else
        *reason = QStringLiteral("the simulated instrument is not available in this build");
        return false;
#endif
    case LinkKind::Tcp: {
        QString host;
        quint16 port = 0;
        if (!TcpLink::parseTarget(inv.target, &host, &port)) {
            *reason = QStringLiteral("not a valid address: \"%1\"").arg(inv.target);
            return false;
        }
        m_view.host = inv.target;
        m_where = QStringLiteral("%1:%2").arg(host).arg(port);
        d.setTransport(qm::TransportTcp);
        break;
    }
    case LinkKind::Serial:
#ifdef QM724CTL_HAVE_SERIAL
        // Only a serial link sets serialPort; every other kind stores an empty m_serialPort.
        serialPort = inv.target;
        m_where = inv.target;
        break;
#else
        *reason = QStringLiteral("serial links are not available in this build");
        return false;
#endif
    case LinkKind::Usb: {
#ifdef QM724CTL_HAVE_USB
        m_usb = std::make_unique<Usb>();
        HidController &hid = m_usb->controller;
        QObject::connect(&hid, &HidController::traceLine, [this](const QString &line) {
            if (m_view.trace) m_view.addTraceLine(line);
        });
        hid.setDevice(&d);
        hid.hidDeviceChange(); // enumerate now
        const int found = int(hid.hidDevices().size());
        m_where = QStringLiteral("USB instrument %1").arg(inv.usbIndex);
        // usbIndex counts from 1. With two found, index 3 fails and index 2 opens entry 1 of the
        // list.
        if (inv.usbIndex > found) {
            *reason = found == 0
                          ? QStringLiteral("no QM724 found on USB")
                          : QStringLiteral("no USB instrument %1: %2 found").arg(inv.usbIndex).arg(found);
            return false;
        }
        if (!hid.confirmChoice(inv.usbIndex - 1)) {
            *reason = QStringLiteral("cannot open %1").arg(m_where);
            return false;
        }
        d.setTransport(qm::TransportUsb);
        break;
#else
        *reason = QStringLiteral("USB links are not available in this build");
        return false;
#endif
    }
    case LinkKind::None:
        *reason = QStringLiteral("no connection given");
        return false;
    }

    // Kept so that a reconnect opens the same serial port again.
    m_serialPort = serialPort;
    return handshake(reason);
}

bool Session::reconnectInstrument(QString *reason) {
    // m_where stays empty until connectInstrument has reached a link kind, so a reconnect before
    // any connect fails here.
    if (m_where.isEmpty()) {
        *reason = QStringLiteral("no connection was opened");
        return false;
    }
    // Cleared so that a close reported by the previous link does not make linkUp report the new
    // one as lost.
    m_view.peerHasClosed = false;
    return handshake(reason);
}

// Does the same as reconnectInstrument without waiting: the caller gets the pending handshake, or
// nullptr when no connection was ever opened.
std::shared_ptr<PendingResult> Session::startReconnect() {
    if (m_where.isEmpty()) return nullptr;
    m_view.peerHasClosed = false;
    return m_device->connectInstrument(m_serialPort);
}

namespace {
// What the handshake missed, as the messages say it.
QString missedText(const Device &d) {
    switch (d.handshakeFailure().step) {
    case Device::HandshakeStep::MachineNumber:
        return QStringLiteral("no answer to the machine-number query");
    case Device::HandshakeStep::ModuleTypes:
        // Over TCP the instrument sends them on its own after the machine number.
        return d.transport() == qm::TransportTcp ? QStringLiteral("the module types did not come")
                                                 : QStringLiteral("no answer to the module-type query");
    case Device::HandshakeStep::ModuleNames:
        return QStringLiteral("no answer to the module-name query of channels %1-%2")
            .arg(d.handshakeFailure().firstChannel)
            .arg(d.handshakeFailure().lastChannel);
    case Device::HandshakeStep::None:
        break;
    }
    return QStringLiteral("it went right after the last answer");
}
} // namespace

bool Session::handshake(QString *reason) {
    Device &d = *m_device;
    await(d.connectInstrument(m_serialPort));
    if (d.isConnected()) return true;
    // True once the machine number was answered and a later step failed. HandshakeStep::None
    // counts as before, and that case is worded as having gone wrong after the last answer.
    const bool afterNumber = d.handshakeFailure().step != Device::HandshakeStep::MachineNumber &&
                             d.handshakeFailure().step != Device::HandshakeStep::None;
    // Three wordings follow. A lost link names the step, for example "link lost (h:p) in the
    // handshake after the machine number: no answer to the module-name query of channels 1-4". A
    // link error before the machine number reads "cannot reach". Anything else names only what was
    // missed.
    if (d.handshakeFailure().linkLost) {
        *reason = QStringLiteral("link lost (%1) in the handshake%2: %3")
                      .arg(m_where, afterNumber ? QStringLiteral(" after the machine number") : QString(),
                           missedText(d));
        if (!d.linkError().isEmpty()) *reason += QStringLiteral("; ") + d.linkError();
    } else if (!d.linkError().isEmpty() && !afterNumber) {
        *reason = QStringLiteral("cannot reach %1: %2").arg(m_where, d.linkError());
    } else {
        *reason = QStringLiteral("%1 from %2").arg(missedText(d), m_where);
    }
    return false;
}

bool Session::linkUp(QString *reason) const {
    // A transport that is neither TCP nor serial is treated as USB; a missing link counts as lost.
    const InstrumentLink *link = m_device->transport() == qm::TransportTcp      ? m_device->socket()
                                 : m_device->transport() == qm::TransportSerial ? m_device->comm()
                                                                                : m_device->usbLink();
    if (m_view.peerHasClosed || !link || !link->isOpen()) {
        *reason = QStringLiteral("link lost (%1)").arg(m_where);
        if (!m_device->linkError().isEmpty()) *reason += QStringLiteral(": ") + m_device->linkError();
        return false;
    }
    return true;
}

void Session::finish() {
    Device &d = *m_device;
    // This is a loop because more commands may be queued while the last one is awaited.
    while (d.commandsWaiting() > 0) {
        // Queued behind whatever runs: it ends when everything before it did.
        Command last;
        // The empty command finishes only after every command queued before it, so waiting on it
        // waits for the whole queue.
        last.sendsNothing = true;
        await(d.submit(last));
    }
    // On serial and USB an extra FinishMs pause gives the last bytes time to go out; TCP skips it.
    if (d.transport() != qm::TransportTcp) await(after(FinishMs));
}

void Session::await(const std::shared_ptr<PendingResult> &pending) {
    // A null or already finished result returns at once without starting a loop.
    if (!pending || pending->isFinished()) return;
    QEventLoop loop;
    QObject::connect(pending.get(), &PendingResult::finished, &loop, &QEventLoop::quit);
    // exec runs again if the loop returns before the result has finished, so the wait ends only
    // when it finishes.
    while (!pending->isFinished())
        loop.exec();
}

std::shared_ptr<PendingResult> Session::after(int ms) {
    auto done = std::make_shared<PlainResult>();
    // The lambda holds a copy of done, so the result stays alive until the timer fires even if the
    // caller drops it.
    QTimer::singleShot(ms, done.get(), [done] { done->finish(); });
    return done;
}

} // namespace ctl

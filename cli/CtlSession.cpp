#include "CtlSession.h"

#include "link/TcpLink.h"
#include "shell/publicfun.h"
#ifdef QM724CTL_HAVE_SIM
#include "sim/SimHost.h"
#endif
#ifdef QM724CTL_HAVE_SERIAL
#include "link/SerialLink.h"
#endif
#ifdef QM724CTL_HAVE_USB
#include "link/HidController.h"
#include "link/HidapiBackend.h"
#endif

#include <QElapsedTimer>

#include <cstdio>

namespace ctl {

namespace {
// 64 bytes take 11 ms at 57600 baud.
constexpr int FinishMs = 100;
} // namespace

// The HID controller and its backend, for --usb.
struct Session::Usb {
#ifdef QM724CTL_HAVE_USB
    HidapiBackend backend;
    HidController controller{&backend};
#endif
};

void CliView::AddTraceLine(const QString &line) {
    if (IsBlank(line)) return; // the spacer lines of the window's trace
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

void CliView::ShowReading(int channel, const QString &text) {
    readChannels.insert(channel);
    if (onReading) onReading(channel, text);
}

void CliView::LogFailed(int channel, const QString &reason) {
    logError = QStringLiteral("CH%1: %2").arg(channel).arg(reason);
    std::fprintf(stderr, "qm724ctl: log file of channel %d failed: %s\n", channel, qPrintable(reason));
}

Session::Session() : device_(std::make_unique<TQM720>(&view_)) {
    // For tests of falling behind: a small bound on the TCP backlog instead of 256 MiB.
    bool ok = false;
    const qint64 limit = qEnvironmentVariableIntValue("QM724_TCP_BACKLOG_LIMIT", &ok);
    if (ok && limit > 0) device_->SetTcpBacklogLimit(limit);
    QObject::connect(device_.get(), &TQM720::replyDecoded, [this] {
        if (onReply_) onReply_();
    });
}

Session::~Session() {
    // The device first, then what it talked to.
    device_.reset();
    usb_.reset();
    sim_.reset();
}

bool Session::Connect(const Invocation &inv, QString *reason) {
    view_.trace = inv.trace;
    TQM720 &d = *device_;
    d.SetLinkFactory([](int transport, QObject *parent) -> QmLink * {
        if (transport == qm::TransportTcp) return new TcpLink(parent);
#ifdef QM724CTL_HAVE_SERIAL
        if (transport == qm::TransportSerial) return new SerialLink(parent);
#endif
        return nullptr;
    });
    QString serialPort;
    switch (inv.link) {
    case LinkKind::Sim:
#ifdef QM724CTL_HAVE_SIM
        sim_ = std::make_unique<qmsim::SimHost>();
        if (!sim_->startTcp(QHostAddress::LocalHost, 0)) {
            *reason = QStringLiteral("the simulated instrument could not start: %1").arg(sim_->errorString());
            return false;
        }
        view_.host = QStringLiteral("127.0.0.1:%1").arg(sim_->tcpPort());
        where_ = QStringLiteral("the simulated instrument");
        d.Transport = qm::TransportTcp;
        break;
#else
        *reason = QStringLiteral("the simulated instrument is not available in this build");
        return false;
#endif
    case LinkKind::Tcp: {
        QString host;
        quint16 port = 0;
        if (!TcpLink::ParseTarget(inv.target, &host, &port)) {
            *reason = QStringLiteral("not a valid address: \"%1\"").arg(inv.target);
            return false;
        }
        view_.host = inv.target;
        where_ = QStringLiteral("%1:%2").arg(host).arg(port);
        d.Transport = qm::TransportTcp;
        break;
    }
    case LinkKind::Serial:
#ifdef QM724CTL_HAVE_SERIAL
        serialPort = inv.target;
        where_ = inv.target;
        break;
#else
        *reason = QStringLiteral("serial links are not available in this build");
        return false;
#endif
    case LinkKind::Usb: {
#ifdef QM724CTL_HAVE_USB
        usb_ = std::make_unique<Usb>();
        HidController &hid = usb_->controller;
        QObject::connect(&hid, &HidController::traceLine, [this](const QString &line) {
            if (view_.trace) view_.AddTraceLine(line);
        });
        hid.SetDevice(&d);
        hid.hidDeviceChange(); // enumerate now
        const int found = int(hid.HidDevices().size());
        where_ = QStringLiteral("USB instrument %1").arg(inv.usbIndex);
        if (inv.usbIndex > found) {
            *reason = found == 0
                          ? QStringLiteral("no QM724 found on USB")
                          : QStringLiteral("no USB instrument %1: %2 found").arg(inv.usbIndex).arg(found);
            return false;
        }
        if (!hid.ConfirmChoice(inv.usbIndex - 1)) {
            *reason = QStringLiteral("cannot open %1").arg(where_);
            return false;
        }
        d.Transport = qm::TransportUsb;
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

    d.Connect(serialPort);
    if (d.Connected) return true;
    if (!d.LinkError.isEmpty())
        *reason = QStringLiteral("cannot reach %1: %2").arg(where_, d.LinkError);
    else
        *reason = QStringLiteral("no answer from %1 to the machine-number query").arg(where_);
    return false;
}

bool Session::LinkUp(QString *reason) const {
    const QmLink *link = device_->Transport == qm::TransportTcp      ? device_->Socket()
                         : device_->Transport == qm::TransportSerial ? device_->Comm()
                                                                     : device_->UsbLink();
    if (view_.peerClosed || !link || !link->isOpen()) {
        *reason = QStringLiteral("the link to %1 was lost").arg(where_);
        if (!device_->LinkError.isEmpty()) *reason += QStringLiteral(": ") + device_->LinkError;
        return false;
    }
    return true;
}

void Session::Finish() {
    if (device_->Transport != qm::TransportTcp) DelayPumping(FinishMs);
}

bool Session::WaitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() >= ms) return false;
        DelayPumping(10);
    }
    return true;
}

} // namespace ctl

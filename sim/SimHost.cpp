/*
 * Owns the simulated instrument and runs it on a private thread. Each transport call is posted to
 * that thread as a blocking queued invocation, so the caller gets the result synchronously. The
 * lambdas write the host's port, path and error fields while the caller waits; the caller reads
 * them only after the call returns. Destruction stops the transports, ends the thread, and lets
 * the instrument be deleted there.
 */
#include "sim/SimHost.h"

#include "sim/PtyServer.h"
#include "sim/TcpServer.h"

#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>

namespace qmsim {

SimHost::SimHost(const Config &config, QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_instrument(new Instrument(config)) {
    m_thread->setObjectName(QStringLiteral("qm724-sim"));
    m_instrument->moveToThread(m_thread);
    // A direct connection re-emits usbInput on whichever thread emits usbOutput, the instrument's
    // own, instead of queueing it to the thread that created the host.
    connect(m_instrument, &Instrument::usbOutput, this, &SimHost::usbInput, Qt::DirectConnection);
    // The model and the servers it owns are deleted on their own thread as it ends.
    connect(m_thread, &QThread::finished, m_instrument, &QObject::deleteLater);
    // Started only after the move and the connections, so the thread sees a fully wired
    // instrument.
    m_thread->start();
}

// stop must run while the thread still runs, because its blocking invocation needs that thread's
// event loop.
SimHost::~SimHost() {
    stop();
    m_thread->quit();
    m_thread->wait();
}

bool SimHost::startTcp(const QHostAddress &address, quint16 port) {
    bool ok = false;
    QMetaObject::invokeMethod(
        m_instrument,
        [&] {
            // Parented to the instrument, so the server is created on, lives on, and is deleted
            // with the instrument's thread; a second call reuses it.
            if (!m_tcp) m_tcp = new TcpServer(m_instrument, m_instrument);
            ok = m_tcp->listen(address, port);
            m_tcpPort = ok ? m_tcp->port() : 0;
            if (!ok) m_error = m_tcp->errorString();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

bool SimHost::startPty(const QString &linkPath) {
    bool ok = false;
    QMetaObject::invokeMethod(
        m_instrument,
        [&] {
            if (!m_pty) m_pty = new PtyServer(m_instrument, m_instrument);
            ok = m_pty->open(linkPath);
            m_ptyPath = ok ? m_pty->slavePath() : QString();
            if (!ok) m_error = m_pty->errorString();
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void SimHost::stop() {
    // A blocking queued call to a thread with no running event loop would wait forever.
    if (!m_thread->isRunning()) return;
    QMetaObject::invokeMethod(
        m_instrument,
        [this] {
            delete m_tcp;
            delete m_pty;
            m_tcp = nullptr;
            m_pty = nullptr;
            for (Port port : {Port::Tcp, Port::Serial, Port::Usb})
                m_instrument->portClosed(port);
        },
        Qt::BlockingQueuedConnection);
    m_tcpPort = 0;
    m_ptyPath.clear();
}

// Not blocking: the report is copied into the lambda and handled later on the instrument's thread.
void SimHost::sendUsbReport(const QByteArray &report) {
    QMetaObject::invokeMethod(m_instrument, [this, report] { m_instrument->receiveUsbReport(report); });
}

bool SimHost::writeStats(const QString &path) const {
    return writeStatsFile(path, stats());
}

// QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves any
// existing file at path untouched.
bool writeStatsFile(const QString &path, const QJsonObject &stats) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(stats).toJson());
    return file.commit();
}

} // namespace qmsim

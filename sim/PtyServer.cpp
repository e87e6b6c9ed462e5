#include "sim/PtyServer.h"

#include "sim/Instrument.h"
#include "sim/ReplyWriter.h"
#include "sim/Wire.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace qmsim {

PtyServer::PtyServer(Instrument *instrument, QObject *parent)
    : QObject(parent), m_instrument(instrument), m_lineTimer(this) {
    const Config &config = instrument->config();
    m_writer = new ReplyWriter(
        config.faults, config.seed + 2, [this](const QByteArray &b, bool last) { enqueueLine(b, last); },
        this);
    connect(m_writer, &ReplyWriter::strayBytesWritten, instrument, &Instrument::countStrayBytes);
    connect(instrument, &Instrument::serialOutput, this, [this](const QByteArray &packet) {
        // Stray bytes placed inside a packet go among its blocks, not into its padding.
        if (isOpen()) m_writer->enqueue(packet, wire::packetContentLength(packet));
        updateBusy();
    });
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_lineTimer, &QTimer::timeout, this, &PtyServer::pumpLine);
    m_clock.start();
}

PtyServer::~PtyServer() {
    close();
}

bool PtyServer::fail(const QString &what) {
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    close();
    return false;
}

bool PtyServer::open(const QString &linkPath) {
    close();
    // Close-on-exec: a program started meanwhile (a tool under test) must not keep the
    // terminal alive after the simulator closed it.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) return fail(QStringLiteral("posix_openpt"));
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) return fail(QStringLiteral("grantpt/unlockpt"));
    const char *name = ptsname(m_master);
    if (!name) return fail(QStringLiteral("ptsname"));
    m_slavePath = QString::fromLocal8Bit(name);

    // Holding the slave open keeps reads on the master from failing while no tool is attached,
    // and lets the line be raw before the tool opens it (no echo, no line editing).
    m_slaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveKeep < 0) return fail(QStringLiteral("open ") + m_slavePath);
    termios tio{};
    if (tcgetattr(m_slaveKeep, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B57600);
        cfsetospeed(&tio, B57600);
        tcsetattr(m_slaveKeep, TCSANOW, &tio);
    }
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);

    if (!linkPath.isEmpty()) {
        const QFileInfo existing(linkPath);
        if (existing.isSymLink()) QFile::remove(linkPath);
        if (!QFile::link(m_slavePath, linkPath)) {
            errno = EEXIST;
            return fail(QStringLiteral("link ") + linkPath);
        }
        m_linkPath = linkPath;
    }

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyServer::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyServer::pumpLine);
    m_lastInput.start();
    m_frames = 0;
    m_goingAway = false;
    ++m_openCount;
    return true;
}

void PtyServer::close() {
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    m_lineTimer.stop();
    m_writer->clear();
    m_line.clear();
    m_lineBytes = 0;
    m_input.clear();
    if (!m_linkPath.isEmpty()) {
        if (QFileInfo(m_linkPath).isSymLink()) QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
    if (m_slaveKeep >= 0) ::close(m_slaveKeep);
    const bool wasOpen = m_master >= 0;
    if (wasOpen) ::close(m_master);
    m_slaveKeep = m_master = -1;
    if (wasOpen) m_instrument->portClosed(Port::Serial);
}

void PtyServer::readMaster() {
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) break;
        // A partial packet that went stale is dropped, so that a tool that stopped half way
        // through a packet does not shift every later packet.
        if (!m_input.isEmpty() && m_lastInput.elapsed() > ResyncMs) m_input.clear();
        m_lastInput.restart();
        if (!m_goingAway) m_input.append(buf, n);
    }
    const int closeAfter = m_instrument->config().faults.closeAfter;
    const int closeAfterMs = m_instrument->config().faults.closeAfterMs;
    while (m_master >= 0 && m_input.size() >= wire::Packet) {
        const QByteArray packet = m_input.left(wire::Packet);
        m_input.remove(0, wire::Packet);
        if (closeAfterMs > 0 && m_frames == 0) {
            // The instrument goes away at a set time, whatever it is sending then.
            QTimer::singleShot(closeAfterMs, this, [this, opened = m_openCount] {
                if (opened == m_openCount) close();
            });
        }
        m_instrument->receiveSerialPacket(packet);
        ++m_frames;
        if (closeAfter > 0 && m_frames >= closeAfter) {
            // The serial line cannot hang up; the instrument goes away instead, and answers
            // nothing more meanwhile.
            m_goingAway = true;
            QTimer::singleShot(50, this, &PtyServer::close);
            m_input.clear();
            break;
        }
    }
}

void PtyServer::enqueueLine(const QByteArray &bytes, bool endsPacket) {
    m_line.push_back({bytes, endsPacket});
    m_lineBytes += bytes.size();
    pumpLine();
}

void PtyServer::pumpLine() {
    if (m_master < 0) return;
    m_writeNotifier->setEnabled(false);
    const Config &config = m_instrument->config();
    for (;;) {
        const qint64 now = m_clock.elapsed();
        if (m_line.empty()) {
            m_credit = 0;
            break;
        }
        if (now < m_quietUntilMs) {
            m_lineTimer.start(int(m_quietUntilMs - now));
            break;
        }
        // A chunk holds at most one packet (with stray bytes the fault options add): the pause
        // comes after the chunk that ends a packet.
        Chunk &chunk = m_line.front();
        qsizetype allowed = chunk.bytes.size();
        if (config.serialPaced) {
            // 10 bits per byte on an 8N1 line; a small cap keeps an idle line from bursting.
            m_credit = std::min(m_credit + (now - m_creditAtMs) * (Baud / 10.0 / 1000.0), 8.0);
            m_creditAtMs = now;
            allowed = std::min<qsizetype>(allowed, qsizetype(m_credit));
            if (allowed == 0) {
                m_lineTimer.start(2);
                break;
            }
        }
        const ssize_t n = ::write(m_master, chunk.bytes.constData(), allowed);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) m_writeNotifier->setEnabled(true);
            break;
        }
        if (config.serialPaced) m_credit -= n;
        chunk.bytes.remove(0, n);
        m_lineBytes -= n;
        if (!chunk.bytes.isEmpty()) continue;
        const bool packetEnds = chunk.endsPacket;
        m_line.pop_front();
        if (packetEnds && config.serialPacketGapMs > 0)
            m_quietUntilMs = m_clock.elapsed() + config.serialPacketGapMs;
    }
    updateBusy();
}

void PtyServer::updateBusy() {
    const qsizetype backlog = m_lineBytes + m_writer->pendingBytes();
    m_instrument->setPortBusy(Port::Serial, backlog > BacklogPackets * wire::Packet);
}

} // namespace qmsim

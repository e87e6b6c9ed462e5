#include "link/SerialLink.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

SerialLink::SerialLink(QObject *parent) : InstrumentLink(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::readAll);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
}

namespace {
QString devicePath(const QString &target) {
    return target.startsWith(u'/') ? target : QStringLiteral("/dev/") + target;
}
} // namespace

QString SerialLink::openFailureText(const QString &target, QSerialPort::SerialPortError error,
                                    const QString &systemText) {
    const QString path = devicePath(target);
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return tr("Cannot open serial port %1: the port does not exist.").arg(target);
    case QSerialPort::PermissionError: {
#ifdef Q_OS_UNIX
        // Qt reports a port held by another program the same way as a missing right.
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            return tr("Cannot open serial port %1: it is in use by another program (%2).")
                .arg(target, systemText);
        QString group = QFileInfo(path).group();
        if (group.isEmpty() || group == QLatin1String("root")) group = QStringLiteral("dialout");
        return tr("Cannot open serial port %1: permission denied. Serial ports belong to the %2 group: "
                  "add your user to it with \"sudo usermod -aG %2 $USER\", then log out and in again.")
            .arg(target, group);
#else
        return tr("Cannot open serial port %1: it is in use or access was denied (%2).")
            .arg(target, systemText);
#endif
    }
    case QSerialPort::OpenError:
        return tr("Cannot open serial port %1: it is already open.").arg(target);
    default:
        return tr("Cannot open serial port %1: %2").arg(target, systemText);
    }
}

bool SerialLink::open(const QString &target, QString *error) {
    const QString name = target.trimmed();
    if (m_port.isOpen()) m_port.close(); // every serial connect reopens the port
    if (name.isEmpty()) {
        if (error) *error = tr("No serial port is chosen.");
        return false;
    }
    m_target = name;
    m_port.setPortName(name);
    m_port.setBaudRate(BaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        const QString why = openFailureText(name, m_port.error(), m_port.errorString());
        m_port.clearError();
        if (error) *error = why;
        return false;
    }
    // Settings are applied again once open: some drivers only take them on an open port.
    if (!m_port.setBaudRate(BaudRate) || !m_port.setDataBits(QSerialPort::Data8) ||
        !m_port.setParity(QSerialPort::NoParity) || !m_port.setStopBits(QSerialPort::OneStop) ||
        !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
        const QString why = tr("Cannot set 57600,n,8,1 on serial port %1: %2").arg(name, m_port.errorString());
        m_port.close();
        if (error) *error = why;
        return false;
    }
    return true;
}

void SerialLink::close() {
    if (m_port.isOpen()) m_port.close();
}

bool SerialLink::isOpen() const {
    return m_port.isOpen();
}

bool SerialLink::send(const QByteArray &bytes, QString *error) {
    if (!m_port.isOpen()) {
        if (error) *error = tr("Serial port %1 is not open").arg(m_target);
        return false;
    }
    // QSerialPort buffers the bytes and writes them from the event loop.
    if (m_port.write(bytes) != bytes.size()) {
        if (error) *error = tr("Serial port %1: %2").arg(m_target, m_port.errorString());
        return false;
    }
    return true;
}

// The device empties the receive buffer before each byte it sends, so that the next reply
// starts a fresh packet. Here every byte is handed on as soon as Qt reads it and the device
// cuts packets itself, so there is nothing left to empty that has not been delivered: flushing
// the port's queue would only throw away replies and readings that arrived while a frame was
// going out. Nothing is discarded.
void SerialLink::discardInput() {}

// Qt does not emit readyRead again while a readyRead handler is still running. The device's
// receive handler waits (pumping events) to gather the rest of a packet, so bytes emitted
// straight from here would sit unannounced until yet more bytes arrive, and the last ones of
// a burst would never be handed on. The bytes are therefore handed on from a posted call, in
// arrival order, after readyRead has returned.
void SerialLink::readAll() {
    const QByteArray bytes = m_port.readAll();
    if (bytes.isEmpty()) return;
    QMetaObject::invokeMethod(
        this, [this, bytes] { emit bytesReceived(bytes); }, Qt::QueuedConnection);
}

// Whether the port's device has gone: the adapter was pulled out, or the other end of a
// pseudo-terminal was closed. The line is then hung up: reads return nothing or fail at once,
// and the port would be reported readable forever.
bool SerialLink::portVanished(QSerialPort::SerialPortError error) const {
    if (error == QSerialPort::ResourceError) return true;
#ifdef Q_OS_UNIX
    const int fd = int(m_port.handle());
    if (fd < 0) return true;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
#endif
    return !QFile::exists(devicePath(m_target));
}

void SerialLink::onError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || !m_port.isOpen()) return; // open failures are returned by open()
    const bool gone = (error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                       error == QSerialPort::WriteError) &&
                      portVanished(error);
    if (!gone) {
        emit errorOccurred(tr("Serial port %1: %2").arg(m_target, m_port.errorString()));
        return;
    }
    // The port is closed at once: its readiness would otherwise be reported again and again.
    const QString why = tr("Serial port %1 is gone: the adapter was pulled out or the line hung up").arg(m_target);
    m_port.clearError();
    m_port.close();
    emit errorOccurred(why);
    emit peerClosed();
}

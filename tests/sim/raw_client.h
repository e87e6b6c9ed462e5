#pragma once
// A plain TCP client for talking to the simulator byte by byte, the way a test wants to:
// send hex, collect what comes back within a time, or wait for an exact number of bytes.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTcpSocket>

inline QByteArray hex(const char *text) {
    return QByteArray::fromHex(text);
}

class RawClient {
public:
    bool connectTo(quint16 port) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(3000);
    }
    void send(const QByteArray &bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // Everything that arrives within `ms`; each read is also kept in `reads`.
    QByteArray collect(int ms) {
        QByteArray all;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (socket.bytesAvailable() ||
                socket.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed())))) {
                const QByteArray chunk = socket.readAll();
                reads.append(chunk);
                all += chunk;
            }
            if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable()) break;
        }
        return all;
    }
    // Waits until `n` bytes arrived (or `ms` passed) and returns what arrived.
    QByteArray take(qsizetype n, int ms = 3000) {
        QByteArray all;
        QElapsedTimer t;
        t.start();
        while (all.size() < n && t.elapsed() < ms) {
            if (socket.bytesAvailable() ||
                socket.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed())))) {
                const QByteArray chunk = socket.read(n - all.size());
                reads.append(chunk);
                all += chunk;
            } else if (socket.state() != QAbstractSocket::ConnectedState) {
                break;
            }
        }
        return all;
    }

    QTcpSocket socket;
    QList<QByteArray> reads;
};

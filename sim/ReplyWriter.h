#pragma once
// Hands the instrument's output to a transport, late or in pieces when the fault options ask
// for it; otherwise straight through. Order is always kept.

#include "sim/Config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <random>

namespace qmsim {

class ReplyWriter : public QObject {
    Q_OBJECT
public:
    using WriteFn = std::function<void(const QByteArray &)>;
    ReplyWriter(const Faults &faults, quint32 seed, WriteFn write, QObject *parent = nullptr);

    void enqueue(const QByteArray &bytes);
    bool isIdle() const { return m_queue.empty(); }
    qsizetype pendingBytes() const { return m_pendingBytes; }
    void clear();

signals:
    void drained();

private:
    struct Piece {
        qint64 dueMs;
        QByteArray bytes;
    };
    void pump();

    const Faults m_faults;
    const WriteFn m_write;
    std::deque<Piece> m_queue;
    qsizetype m_pendingBytes = 0;
    qint64 m_lastDueMs = 0;
    quint64 m_written = 0; // replies enqueued, for the stray-write fault
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::mt19937 m_random;
};

} // namespace qmsim

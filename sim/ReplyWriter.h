#pragma once
// Hands the instrument's output to a transport, late, in pieces or with stray bytes when the
// fault options ask for it; otherwise straight through. The order of the instrument's bytes
// is always kept.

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
    // One piece for the transport. `last`: it ends what was enqueued as one write (a serial
    // packet ends there).
    using WriteFn = std::function<void(const QByteArray &bytes, bool last)>;
    ReplyWriter(const Faults &faults, quint32 seed, WriteFn write, QObject *parent = nullptr);

    // One write of the instrument. Only its first `content` bytes carry replies (a serial
    // packet's zero padding follows them); stray bytes placed inside go among those. Negative:
    // all of it.
    void enqueue(const QByteArray &bytes, qsizetype content = -1);
    bool isIdle() const { return m_queue.empty(); }
    qsizetype pendingBytes() const { return m_pendingBytes; }
    void clear();

signals:
    void drained();
    // Stray bytes handed to the transport, counted as their pieces go out.
    void strayBytesWritten(int count);

private:
    struct Piece {
        qint64 dueMs;
        QByteArray bytes;
        int stray; // how many of the bytes are stray
        bool last;
    };
    bool strayDue(const QByteArray &bytes);
    QByteArray strayBytes();
    qsizetype randomBetween(qsizetype low, qsizetype high);
    void pump();

    const Faults m_faults;
    const WriteFn m_write;
    std::deque<Piece> m_queue;
    qsizetype m_pendingBytes = 0;
    qint64 m_lastDueMs = 0;
    quint64 m_strayCandidates = 0; // writes that could carry stray bytes so far
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::mt19937 m_random;
};

} // namespace qmsim

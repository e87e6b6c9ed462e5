#include "sim/ReplyWriter.h"

#include <algorithm>

namespace qmsim {

ReplyWriter::ReplyWriter(const Faults &faults, quint32 seed, WriteFn write, QObject *parent)
    : QObject(parent), m_faults(faults), m_write(std::move(write)), m_timer(this), m_random(seed) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplyWriter::pump);
    m_clock.start();
}

void ReplyWriter::enqueue(const QByteArray &bytes) {
    if (bytes.isEmpty()) return;
    const bool cut = m_faults.splitAt > 0 && bytes.size() > m_faults.splitAt;
    const bool stray = m_faults.strayEvery > 0 && ++m_written % quint64(m_faults.strayEvery) == 0;
    if (m_queue.empty() && m_faults.delayMs <= 0 && !m_faults.split && !cut && !stray) {
        m_write(bytes);
        return;
    }
    const qint64 now = m_clock.elapsed();
    qint64 due = std::max(now + std::max(0, m_faults.delayMs), m_lastDueMs);
    QList<QByteArray> pieces{bytes};
    if (cut) {
        // One cut at a chosen byte, inside a block unless it is a multiple of 10.
        pieces = {bytes.left(m_faults.splitAt), bytes.mid(m_faults.splitAt)};
    } else if (m_faults.split && bytes.size() > 1) {
        // Two to four pieces, cut anywhere, even inside a block.
        std::uniform_int_distribution<int> count(2, std::min<int>(4, bytes.size()));
        QList<qsizetype> cuts;
        std::uniform_int_distribution<qsizetype> at(1, bytes.size() - 1);
        for (int n = count(m_random) - 1; n > 0; --n)
            cuts.append(at(m_random));
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        pieces.clear();
        qsizetype from = 0;
        for (qsizetype cut : cuts) {
            pieces.append(bytes.mid(from, cut - from));
            from = cut;
        }
        pieces.append(bytes.mid(from));
    }
    if (stray) pieces.prepend(QByteArray::fromHex("0700000000"));
    for (const QByteArray &p : pieces) {
        m_queue.push_back({due, p});
        m_pendingBytes += p.size();
        m_lastDueMs = due;
        due += std::max(1, m_faults.splitGapMs);
    }
    pump();
}

void ReplyWriter::clear() {
    m_queue.clear();
    m_pendingBytes = 0;
    m_timer.stop();
}

void ReplyWriter::pump() {
    const qint64 now = m_clock.elapsed();
    while (!m_queue.empty() && m_queue.front().dueMs <= now) {
        Piece p = std::move(m_queue.front());
        m_queue.pop_front();
        m_pendingBytes -= p.bytes.size();
        m_write(p.bytes);
    }
    if (m_queue.empty()) {
        m_timer.stop();
        emit drained();
    } else {
        m_timer.start(int(m_queue.front().dueMs - now));
    }
}

} // namespace qmsim

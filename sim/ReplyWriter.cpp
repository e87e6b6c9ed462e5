#include "sim/ReplyWriter.h"

#include "sim/Wire.h"

#include <algorithm>

namespace qmsim {

namespace {

// Whether a write begins with a continuous reading (and so carries the readings of a tick).
bool carriesReadings(const QByteArray &bytes) {
    if (bytes.size() < 3) return false;
    const int ch = quint8(bytes[0]);
    return ch >= 1 && ch <= Channels && quint8(bytes[1]) == wire::CmdChannel &&
           (quint8(bytes[2]) & wire::ReadContinuous);
}

} // namespace

ReplyWriter::ReplyWriter(const Faults &faults, quint32 seed, WriteFn write, QObject *parent)
    : QObject(parent), m_faults(faults), m_write(std::move(write)), m_timer(this), m_random(seed) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReplyWriter::pump);
    m_clock.start();
}

qsizetype ReplyWriter::randomBetween(qsizetype low, qsizetype high) {
    return std::uniform_int_distribution<qsizetype>(low, high)(m_random);
}

bool ReplyWriter::strayDue(const QByteArray &bytes) {
    const Faults::Stray &s = m_faults.stray;
    if (s.every <= 0 || (s.readingsOnly && !carriesReadings(bytes))) return false;
    return ++m_strayCandidates % quint64(s.every) == 0;
}

QByteArray ReplyWriter::strayBytes() {
    const Faults::Stray &s = m_faults.stray;
    QByteArray out(std::max(1, s.length), '\0');
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = s.bytes.isEmpty() ? char(m_random() & 0xFF) : s.bytes[i % s.bytes.size()];
    return out;
}

void ReplyWriter::enqueue(const QByteArray &bytes, qsizetype content) {
    if (bytes.isEmpty()) return;
    if (content < 0 || content > bytes.size()) content = bytes.size();
    const bool cutAt = m_faults.splitAt > 0 && bytes.size() > m_faults.splitAt;
    const bool stray = strayDue(bytes);
    if (m_queue.empty() && m_faults.delayMs <= 0 && !m_faults.split && !cutAt && !stray &&
        m_faults.cutWrites == 0) {
        m_write(bytes, true);
        return;
    }

    // Where the reply's bytes are cut into writes of their own.
    QList<qsizetype> cuts;
    if (cutAt) {
        // One cut at a chosen byte, inside a block unless it is a multiple of 10.
        cuts.append(m_faults.splitAt);
    } else if (m_faults.split && bytes.size() > 1) {
        // Two to four pieces, cut anywhere, even inside a block.
        std::uniform_int_distribution<int> count(2, std::min<int>(4, bytes.size()));
        for (int n = count(m_random) - 1; n > 0; --n)
            cuts.append(randomBetween(1, bytes.size() - 1));
    }

    // The stray bytes go in at `strayAt`, a position among the reply's bytes; alone or between
    // the halves of the reply they are a write of their own.
    QByteArray all = bytes;
    qsizetype strayAt = 0, strayLength = 0;
    if (stray) {
        using Place = Faults::Stray::Place;
        const Place place = m_faults.stray.place;
        const QByteArray extra = strayBytes();
        strayLength = extra.size();
        if (place == Place::Inside || place == Place::Between)
            strayAt = std::min(bytes.size(), randomBetween(1, std::max<qsizetype>(1, content - 1)));
        all.insert(strayAt, extra);
        for (qsizetype &cut : cuts)
            if (cut > strayAt) cut += strayLength;
        if (place == Place::Alone || place == Place::Between) cuts << strayAt << strayAt + strayLength;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // Every write cut again into pieces of a set or a random length.
    std::vector<std::pair<qsizetype, qsizetype>> pieces; // [from, to) in `all`
    qsizetype from = 0;
    auto addWrite = [&](qsizetype to) {
        while (from < to) {
            qsizetype n = to - from;
            if (m_faults.cutWrites > 0)
                n = std::min<qsizetype>(n, m_faults.cutWrites);
            else if (m_faults.cutWrites == Faults::CutRandom)
                n = std::min(n, randomBetween(1, Faults::CutRandomMax));
            pieces.emplace_back(from, from + n);
            from += n;
        }
    };
    for (qsizetype cut : cuts)
        if (cut > 0 && cut < all.size()) addWrite(cut);
    addWrite(all.size());

    const qint64 now = m_clock.elapsed();
    qint64 due = std::max(now + std::max(0, m_faults.delayMs), m_lastDueMs);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto [a, b] = pieces[i];
        const qsizetype strayHere =
            std::max<qsizetype>(0, std::min(b, strayAt + strayLength) - std::max(a, strayAt));
        m_queue.push_back({due, all.mid(a, b - a), int(strayHere), i + 1 == pieces.size()});
        m_pendingBytes += b - a;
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
        m_write(p.bytes, p.last);
        if (p.stray > 0) emit strayBytesWritten(p.stray);
    }
    if (m_queue.empty()) {
        m_timer.stop();
        emit drained();
    } else {
        m_timer.start(int(m_queue.front().dueMs - now));
    }
}

} // namespace qmsim

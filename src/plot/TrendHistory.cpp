#include "plot/TrendHistory.h"

#include <algorithm>
#include <cmath>

namespace {
// Chan's formula: the mean and spread of two groups joined.
void join(qint64 &n, double &mean, double &m2, qint64 nb, double meanb, double m2b) {
    if (nb == 0) return;
    if (n == 0) {
        n = nb, mean = meanb, m2 = m2b;
        return;
    }
    const double delta = meanb - mean;
    const qint64 total = n + nb;
    mean += delta * double(nb) / double(total);
    m2 += m2b + delta * delta * double(n) * double(nb) / double(total);
    n = total;
}

// Doubles a ring's room as it fills, but never past its capacity.
template <class T> void growToward(std::vector<T> &ring, int capacity) {
    if (ring.size() < ring.capacity()) return;
    ring.reserve(std::min<std::size_t>(std::size_t(capacity), std::max<std::size_t>(64, ring.size() * 2)));
}

// Joins what a later span holds into an earlier one's piece: its times and extremes, and with
// `statistics` its count, mean and spread (drawing needs only the first).
template <bool statistics = true> void joinPiece(TrendPiece &into, const TrendPiece &later) {
    if (into.count == 0) {
        into = later;
        return;
    }
    into.tFirst = std::min(into.tFirst, later.tFirst);
    into.tLast = std::max(into.tLast, later.tLast);
    if (later.lo < into.lo) into.lo = later.lo, into.tLo = later.tLo;
    if (later.hi > into.hi) into.hi = later.hi, into.tHi = later.tHi;
    if constexpr (statistics)
        join(into.count, into.mean, into.m2, later.count, later.mean, later.m2);
}

// The points of a drawn line, a column at a time in time order: a column's min and max at the
// times they were read (one point when they are the same). Where the last reading of a column
// and the first of the next lie further apart than gapSeconds, a point with a NaN value between
// them breaks the line (its time keeps the points in order, as the plot needs them).
struct GappedLine {
    QVector<double> &xs;
    QVector<double> &ys;
    double gapSeconds;
    double previousLast = std::numeric_limits<double>::quiet_NaN();
    void point(double t, double v) {
        xs.push_back(t);
        ys.push_back(v);
    }
    void operator()(const TrendPiece &c) {
        if (!std::isnan(previousLast) && c.tFirst - previousLast > gapSeconds) {
            xs.push_back(previousLast + (c.tFirst - previousLast) / 2);
            ys.push_back(std::numeric_limits<double>::quiet_NaN());
        }
        previousLast = c.tLast;
        if (c.tLo == c.tHi && c.lo == c.hi) {
            point(c.tLo, c.lo);
        } else if (c.tLo <= c.tHi) {
            point(c.tLo, c.lo);
            point(c.tHi, c.hi);
        } else {
            point(c.tHi, c.hi);
            point(c.tLo, c.lo);
        }
    }
};
} // namespace

ChannelHistory::ChannelHistory(int rawCapacity, double bucketSeconds, int bucketCapacity, Full full)
    : m_rawCap(std::max(1, rawCapacity)), m_bucketSeconds(bucketSeconds > 0 ? bucketSeconds : 0.2),
      m_bucketCap(std::max(2, bucketCapacity)), m_full(full) {}

qint64 ChannelHistory::bucketIndex(double t) const {
    return qint64(std::floor(t / m_bucketSeconds));
}

void ChannelHistory::append(double t, double v) {
    if (m_total > 0 && t < m_last.t) t = m_last.t;
    m_last = {t, v};
    ++m_total;

    // Whole: grow up to the capacity, then overwrite the oldest.
    if (int(m_raw.size()) < m_rawCap) {
        growToward(m_raw, m_rawCap);
        m_raw.push_back(m_last);
        ++m_rawSize;
    } else {
        m_raw[std::size_t(m_rawHead)] = m_last;
        m_rawHead = (m_rawHead + 1) % m_rawCap;
    }

    // Folded into its bucket.
    qint64 index = bucketIndex(t);
    Bucket *b = nullptr;
    if (m_bucketSize > 0) {
        Bucket &newest = m_buckets[std::size_t((m_bucketHead + m_bucketSize - 1) % m_bucketCap)];
        if (newest.index == index) b = &newest;
    }
    // Widening makes room at once: the reading then finds its bucket or a free one.
    if (!b && m_full == Full::Widen && m_bucketSize == m_bucketCap) {
        widenBuckets(index);
        index = bucketIndex(t);
        Bucket &newest = m_buckets[std::size_t(m_bucketSize - 1)];
        if (newest.index == index) b = &newest;
    }
    if (!b) {
        Bucket fresh;
        fresh.index = index;
        if (int(m_buckets.size()) < m_bucketCap) {
            growToward(m_buckets, m_bucketCap);
            m_buckets.push_back(fresh);
            ++m_bucketSize;
            b = &m_buckets.back();
        } else {
            b = &m_buckets[std::size_t(m_bucketHead)];
            *b = fresh;
            m_bucketHead = (m_bucketHead + 1) % m_bucketCap;
            ++m_bucketsDropped;
        }
    }
    joinPiece(b->p, TrendPiece::reading(t, v));
}

// Wider by the least power of two that puts everything from the oldest bucket to the bucket of
// `index` (the reading that needs one, counted in) into as many buckets as there is room for:
// buckets 2^s k ... 2^s k + 2^s - 1 become bucket k. One pass, however sparse the readings
// (buckets of single readings far apart are not doubled one step at a time).
void ChannelHistory::widenBuckets(qint64 index) {
    // Laid out from the ring's start, so that the buckets can be joined in place.
    std::rotate(m_buckets.begin(), m_buckets.begin() + m_bucketHead, m_buckets.end());
    m_bucketHead = 0;
    const qint64 first = m_buckets.front().index;
    int shift = 1;
    while (shift < 62 && (index >> shift) - (first >> shift) + 1 > m_bucketCap) // floor division
        ++shift;
    m_bucketSeconds = std::ldexp(m_bucketSeconds, shift);
    int out = 0;
    for (int i = 0; i < m_bucketSize; ++i) {
        Bucket b = m_buckets[std::size_t(i)];
        b.index = b.index >> shift; // floor(index / 2^shift), also below zero
        if (out > 0 && m_buckets[std::size_t(out - 1)].index == b.index)
            joinPiece(m_buckets[std::size_t(out - 1)].p, b.p);
        else
            m_buckets[std::size_t(out++)] = b;
    }
    m_buckets.resize(std::size_t(out));
    m_bucketSize = out;
}

void ChannelHistory::clear() {
    m_raw.clear();
    m_buckets.clear();
    m_rawHead = m_rawSize = m_bucketHead = m_bucketSize = 0;
    m_total = m_bucketsDropped = 0;
    m_last = {};
}

const TrendPoint &ChannelHistory::raw(int i) const {
    return m_raw[std::size_t((m_rawHead + i) % m_rawCap)];
}

const ChannelHistory::Bucket &ChannelHistory::bucket(int i) const {
    return m_buckets[std::size_t((m_bucketHead + i) % m_bucketCap)];
}

double ChannelHistory::firstTime() const {
    if (m_total == 0) return 0;
    if (m_bucketSize > 0 && droppedWhole() > 0) return std::min(raw(0).t, bucket(0).p.tFirst);
    return raw(0).t;
}

qint64 ChannelHistory::wholeFromIndex() const {
    if (droppedWhole() == 0) return std::numeric_limits<qint64>::min(); // every reading is whole
    // The bucket of the oldest whole reading also holds readings let go: it answers for them.
    return bucketIndex(raw(0).t) + 1;
}

int ChannelHistory::firstRawAtOrAfter(double t) const {
    int lo = 0, hi = m_rawSize;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (raw(mid).t < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

template <class Visit> void ChannelHistory::scan(double t0, double t1, Visit visit) const {
    const qint64 wholeFrom = wholeFromIndex();
    const qint64 first = bucketIndex(t0), last = bucketIndex(t1);
    if (wholeFrom > first) {
        for (int i = 0; i < m_bucketSize; ++i) {
            const Bucket &b = bucket(i);
            if (b.index < first) continue;
            if (b.index >= wholeFrom || b.index > last) break;
            const double start = double(b.index) * m_bucketSeconds;
            visit(std::max(start, t0), b.p);
        }
    }
    double from = t0;
    if (wholeFrom != std::numeric_limits<qint64>::min())
        from = std::max(t0, double(wholeFrom) * m_bucketSeconds);
    for (int i = firstRawAtOrAfter(from); i < m_rawSize; ++i) {
        const TrendPoint &p = raw(i);
        if (p.t >= t1) break;
        if (bucketIndex(p.t) < wholeFrom) continue; // answered by its bucket
        visit(p.t, TrendPiece::reading(p.t, p.v));
    }
}

void ChannelHistory::decimate(double t0, double t1, int columns, QVector<double> &xs, QVector<double> &ys,
                              double gapSeconds) const {
    xs.clear();
    ys.clear();
    if (m_total == 0 || columns <= 0 || !(t1 > t0)) return;
    const double width = (t1 - t0) / columns;
    auto columnOf = [&](double t) { return std::clamp(int((t - t0) / width), 0, columns - 1); };
    GappedLine put{xs, ys, gapSeconds};
    int column = -1;
    TrendPiece col;
    scan(t0, t1, [&](double at, const TrendPiece &piece) {
        const int c = columnOf(at);
        if (c != column && column >= 0) put(col), col = TrendPiece{};
        column = c;
        joinPiece<false>(col, piece);
    });
    if (column >= 0) put(col);
}

TrendStats ChannelHistory::stats(double t0, double t1) const {
    qint64 n = 0;
    double mean = 0, m2 = 0, lo = 0, hi = 0;
    auto extremes = [&](double l, double h) {
        if (n == 0) lo = l, hi = h;
        lo = std::min(lo, l);
        hi = std::max(hi, h);
    };
    const qint64 wholeFrom = wholeFromIndex();
    if (wholeFrom != std::numeric_limits<qint64>::min()) {
        for (int i = 0; i < m_bucketSize; ++i) {
            const Bucket &b = bucket(i);
            if (b.index >= wholeFrom) break;
            const double start = double(b.index) * m_bucketSeconds;
            if (start < t0 || start > t1) continue;
            extremes(b.p.lo, b.p.hi);
            join(n, mean, m2, b.p.count, b.p.mean, b.p.m2);
        }
    }
    for (int i = firstRawAtOrAfter(t0); i < m_rawSize; ++i) {
        const TrendPoint &p = raw(i);
        if (p.t > t1) break;
        if (bucketIndex(p.t) < wholeFrom) continue;
        extremes(p.v, p.v);
        join(n, mean, m2, 1, p.v, 0);
    }
    TrendStats s;
    s.count = n;
    if (n == 0) return s;
    s.min = lo;
    s.max = hi;
    s.mean = mean;
    s.stddev = n > 1 ? std::sqrt(m2 / double(n - 1)) : 0;
    return s;
}

bool ChannelHistory::valueAt(double t, TrendPoint *out) const {
    if (m_rawSize == 0) return false;
    const int i = firstRawAtOrAfter(t);
    if (i < m_rawSize && raw(i).t == t) {
        *out = raw(i);
        return true;
    }
    if (i > 0) {
        *out = raw(i - 1);
        return true;
    }
    // Before the whole readings: the newest bucket that starts before t.
    for (int k = m_bucketSize - 1; k >= 0; --k) {
        const Bucket &b = bucket(k);
        if (double(b.index) * m_bucketSeconds <= t) {
            *out = {double(b.index) * m_bucketSeconds, b.p.mean};
            return true;
        }
    }
    return false;
}

std::vector<TrendPoint> ChannelHistory::rawSpan(double t0, double t1) const {
    std::vector<TrendPoint> out;
    for (int i = firstRawAtOrAfter(t0); i < m_rawSize && raw(i).t <= t1; ++i)
        out.push_back(raw(i));
    return out;
}

qint64 ChannelHistory::memoryBytes() const {
    return qint64(m_raw.capacity() * sizeof(TrendPoint) + m_buckets.capacity() * sizeof(Bucket));
}

// --- columns kept from frame to frame ---------------------------------------------------------

qint64 ColumnCache::gridStart(double t1, double span, int columns, double *width) {
    const double w = span / std::max(1, columns);
    *width = w;
    return qint64(std::ceil(t1 / w)) - std::max(1, columns);
}

void ColumnCache::reset() {
    m_history = nullptr;
    m_cols.clear();
    m_seen = 0;
}

void ColumnCache::fold(qint64 k, const TrendPiece &piece) {
    if (!m_cols.empty() && k < m_cols.back().k) k = m_cols.back().k; // a rounding at a column's edge
    if (m_cols.empty() || m_cols.back().k != k) {
        Col c;
        c.k = k;
        m_cols.push_back(c);
    }
    joinPiece(m_cols.back().p, piece);
}

void ColumnCache::rebuild(const ChannelHistory &h, qint64 k0, int columns) {
    m_cols.clear();
    const double t0 = double(k0) * m_width, t1 = double(k0 + columns) * m_width;
    // The same column as a reading folded in later would get.
    h.scan(t0, t1, [&](double at, const TrendPiece &piece) {
        const qint64 k = std::clamp<qint64>(qint64(std::floor(at / m_width)), k0, k0 + columns - 1);
        fold(k, piece);
    });
    m_seen = h.total();
}

void ColumnCache::update(const ChannelHistory &h, qint64 k0, double w, int columns, QVector<double> &xs,
                         QVector<double> &ys, double gapSeconds) {
    xs.clear();
    ys.clear();
    columns = std::max(1, columns);
    if (!(w > 0) || !std::isfinite(w)) {
        reset();
        return;
    }
    const qint64 fresh = h.total() - m_seen;
    if (m_history != &h || w != m_width || columns != m_columns || k0 < m_k0 || fresh < 0 ||
        fresh > h.rawSize()) {
        m_history = &h;
        m_width = w;
        m_columns = columns;
        m_k0 = k0;
        rebuild(h, k0, columns);
    } else {
        m_k0 = k0;
        // The readings since the last frame are the newest whole ones, in time order.
        for (int i = h.rawSize() - int(fresh); i < h.rawSize(); ++i) {
            const TrendPoint &p = h.raw(i);
            const qint64 k = qint64(std::floor(p.t / w));
            if (k < k0) continue;
            fold(k, TrendPiece::reading(p.t, p.v));
        }
        m_seen = h.total();
        while (!m_cols.empty() && m_cols.front().k < k0)
            m_cols.pop_front();
    }
    GappedLine put{xs, ys, gapSeconds};
    xs.reserve(qsizetype(2 * m_cols.size() + 8));
    ys.reserve(qsizetype(2 * m_cols.size() + 8));
    for (const Col &c : m_cols)
        put(c.p);
}

TrendStats ColumnCache::stats() const {
    TrendStats s;
    qint64 n = 0;
    double mean = 0, m2 = 0;
    for (const Col &col : m_cols) {
        const TrendPiece &c = col.p;
        if (c.count == 0) continue;
        if (n == 0) s.min = c.lo, s.max = c.hi;
        s.min = std::min(s.min, c.lo);
        s.max = std::max(s.max, c.hi);
        join(n, mean, m2, c.count, c.mean, c.m2);
    }
    s.count = n;
    if (n == 0) return {};
    s.mean = mean;
    s.stddev = n > 1 ? std::sqrt(m2 / double(n - 1)) : 0;
    return s;
}

// --- setpoints ---------------------------------------------------------------------------------

void SetpointHistory::append(double t, double v) {
    if (!m_points.empty() && t < m_points.back().t) t = m_points.back().t;
    if (int(m_points.size()) >= m_cap) {
        // Let the oldest half go at once, so appending stays cheap.
        const std::size_t drop = std::max<std::size_t>(1, m_points.size() / 2);
        m_points.erase(m_points.begin(), m_points.begin() + qsizetype(drop));
        m_dropped += qint64(drop);
    }
    m_points.push_back({t, v});
}

// --- all channels ------------------------------------------------------------------------------

TrendHistory::TrendHistory(int rawCapacity, double bucketSeconds, ChannelHistory::Full full) {
    m_channels.reserve(17);
    for (int n = 0; n <= 16; ++n)
        m_channels.emplace_back(n == 0 ? 1 : rawCapacity, bucketSeconds,
                                n == 0 ? 2 : ChannelHistory::DefaultBucketCapacity, full);
}

void TrendHistory::addReading(int channel, double t, double v) {
    const int n = clampChannel(channel);
    if (n == 0) return;
    m_channels[std::size_t(n)].append(t, v);
    ++m_generation;
}

void TrendHistory::addSetpoint(int channel, double t, double v) {
    const int n = clampChannel(channel);
    if (n == 0) return;
    m_setpoints[std::size_t(n)].append(t, v);
    ++m_generation;
}

void TrendHistory::setLabel(int channel, const TrendLabel &label) {
    const int n = clampChannel(channel);
    if (n == 0 || m_labels[std::size_t(n)] == label) return;
    m_labels[std::size_t(n)] = label;
    ++m_generation;
}

void TrendHistory::setSetpointLabel(int channel, const TrendLabel &label) {
    const int n = clampChannel(channel);
    if (n == 0 || m_setpointLabels[std::size_t(n)] == label) return;
    m_setpointLabels[std::size_t(n)] = label;
    ++m_generation;
}

void TrendHistory::clear() {
    for (auto &c : m_channels)
        c.clear();
    for (auto &s : m_setpoints)
        s.clear();
    ++m_generation;
}

bool TrendHistory::span(double *first, double *last) const {
    bool any = false;
    for (int n = 1; n <= 16; ++n) {
        const ChannelHistory &c = m_channels[std::size_t(n)];
        auto widen = [&](double a, double b) {
            if (!any) *first = a, *last = b;
            *first = std::min(*first, a);
            *last = std::max(*last, b);
            any = true;
        };
        if (!c.isEmpty()) widen(c.firstTime(), c.lastTime());
        const auto &s = m_setpoints[std::size_t(n)].points();
        if (!s.empty()) widen(s.front().t, s.back().t);
    }
    return any;
}

qint64 TrendHistory::memoryBytes() const {
    qint64 bytes = 0;
    for (const auto &c : m_channels)
        bytes += c.memoryBytes();
    for (const auto &s : m_setpoints)
        bytes += qint64(s.points().capacity() * sizeof(TrendPoint));
    return bytes;
}

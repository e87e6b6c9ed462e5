// The trend history: readings kept in order, min and max of every pixel column, statistics,
// and memory that stops growing however long readings come in.

#include "plot/TrendHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {
// Brute force: min and max (with their times) of each column of [t0, t1).
struct Extremes {
    double lo, hi, tLo, tHi;
};
std::map<int, Extremes> columnExtremes(const std::vector<TrendPoint> &points, double t0, double t1, int columns) {
    std::map<int, Extremes> out;
    const double width = (t1 - t0) / columns;
    for (const TrendPoint &p : points) {
        if (p.t < t0 || p.t >= t1) continue;
        const int c = std::clamp(int((p.t - t0) / width), 0, columns - 1);
        auto it = out.find(c);
        if (it == out.end()) {
            out[c] = {p.v, p.v, p.t, p.t};
            continue;
        }
        if (p.v < it->second.lo) it->second.lo = p.v, it->second.tLo = p.t;
        if (p.v > it->second.hi) it->second.hi = p.v, it->second.tHi = p.t;
    }
    return out;
}

bool hasPoint(const QVector<double> &xs, const QVector<double> &ys, double t, double v) {
    for (qsizetype i = 0; i < xs.size(); ++i)
        if (xs[i] == t && ys[i] == v) return true;
    return false;
}
} // namespace

TEST(ChannelHistory, KeepsEveryReadingInOrderUpToItsCapacity) {
    ChannelHistory h(1000);
    for (int i = 0; i < 1000; ++i)
        h.append(100 + i * 0.001, i);
    ASSERT_EQ(h.rawSize(), 1000);
    EXPECT_EQ(h.total(), 1000);
    EXPECT_EQ(h.droppedWhole(), 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(h.raw(i).v, i) << i;
    // Past the capacity the oldest go first; the newest thousand stay whole and in order.
    for (int i = 1000; i < 2500; ++i)
        h.append(100 + i * 0.001, i);
    EXPECT_EQ(h.droppedWhole(), 1500);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(h.raw(i).v, 1500 + i) << i;
}

TEST(ChannelHistory, AClockSetBackKeepsTheOrder) {
    ChannelHistory h(10);
    h.append(50, 1);
    h.append(40, 2); // stamped earlier: kept at the last time
    h.append(51, 3);
    ASSERT_EQ(h.rawSize(), 3);
    EXPECT_EQ(h.raw(1).t, 50);
    EXPECT_EQ(h.raw(1).v, 2);
    EXPECT_LE(h.raw(1).t, h.raw(2).t);
}

TEST(ChannelHistory, DecimationKeepsEachColumnsMinAndMax) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1);
    struct Case {
        const char *name;
        int columns;
        double rate; // readings a second
    };
    for (const Case &c : {Case{"many readings per column", 300, 2000}, Case{"fewer readings than columns", 900, 5},
                          Case{"one column", 1, 100}}) {
        SCOPED_TRACE(c.name);
        ChannelHistory h;
        std::vector<TrendPoint> all;
        for (int i = 0; i < int(10 * c.rate); ++i) {
            const double t = 1000 + i / c.rate;
            const double v = std::sin(t) + noise(rng) + (i % 997 == 0 ? 50 : 0); // spikes
            h.append(t, v);
            all.push_back({t, v});
        }
        QVector<double> xs, ys;
        const double t0 = 1001.3, t1 = 1009.1;
        h.decimate(t0, t1, c.columns, xs, ys);
        const auto expected = columnExtremes(all, t0, t1, c.columns);
        ASSERT_FALSE(expected.empty());
        for (const auto &[column, e] : expected) {
            EXPECT_TRUE(hasPoint(xs, ys, e.tLo, e.lo)) << "min of column " << column;
            EXPECT_TRUE(hasPoint(xs, ys, e.tHi, e.hi)) << "max of column " << column;
        }
        // At most two points a column, in time order.
        EXPECT_LE(xs.size(), 2 * c.columns);
        for (qsizetype i = 1; i < xs.size(); ++i)
            ASSERT_LE(xs[i - 1], xs[i]);
    }
}

TEST(ChannelHistory, OlderReadingsKeepTheirExtremesInBuckets) {
    // 2000 readings a second for 60 s into a ring of 10 s: the first 50 s live on in buckets.
    ChannelHistory h(20000, 0.2, 1000);
    std::vector<TrendPoint> all;
    for (int i = 0; i < 120000; ++i) {
        const double t = 5000 + i / 2000.0;
        const double v = (i == 30000) ? -99 : (i == 70000 ? 99 : std::sin(i / 500.0));
        h.append(t, v);
        all.push_back({t, v});
    }
    ASSERT_GT(h.droppedWhole(), 0);
    QVector<double> xs, ys;
    h.decimate(5000, 5060, 60, xs, ys);
    // Every one-second column still shows its min and max: the spikes among them.
    const auto expected = columnExtremes(all, 5000, 5060, 60);
    for (const auto &[column, e] : expected) {
        double lo = INFINITY, hi = -INFINITY;
        for (qsizetype i = 0; i < xs.size(); ++i)
            if (int((xs[i] - 5000) / 1.0) == column) lo = std::min(lo, ys[i]), hi = std::max(hi, ys[i]);
        EXPECT_EQ(lo, e.lo) << column;
        EXPECT_EQ(hi, e.hi) << column;
    }
    EXPECT_TRUE(hasPoint(xs, ys, 5000 + 30000 / 2000.0, -99));
    EXPECT_TRUE(hasPoint(xs, ys, 5000 + 70000 / 2000.0, 99));
}

// Readings that come without a pause are one line at any density and any bucket width: no gap
// inside them, whether a column comes from whole readings or from buckets (log files read back
// start with fine buckets and widen them as they go; the live view keeps 0.2 s ones), and the
// line reaches from the first reading to the last. A pause in the readings is the one gap.
TEST(ChannelHistory, ContinuousReadingsAreOneLineWhateverTheBuckets) {
    using Full = ChannelHistory::Full;
    struct Case {
        const char *name;
        double rate, seconds; // readings a second, for how long
        double bucket;        // the buckets' first width
        Full full;
        double pause = 0;     // readings stop for this long, from a third of the run
    };
    const Case cases[] = {
        {"a file of 40 s at 2000/s", 2000, 40, ChannelHistory::FinestBucketSeconds, Full::Widen},
        {"buckets wider than a gap (2.16 s)", 2000, 40, 2.16, Full::DropOldest},
        {"two hours at 2000/s", 2000, 7200, ChannelHistory::FinestBucketSeconds, Full::Widen},
        {"ten hours at 2.5/s", 2.5, 36000, ChannelHistory::FinestBucketSeconds, Full::Widen},
        {"the live view's buckets", 2000, 120, ChannelHistory::DefaultBucketSeconds, Full::DropOldest},
        {"a pause of 5 s", 2000, 60, ChannelHistory::FinestBucketSeconds, Full::Widen, 5},
        {"a pause of 5 s in wide buckets", 2000, 60, 2.16, Full::DropOldest, 5},
    };
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 0.1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelHistory h(ChannelHistory::DefaultRawCapacity, c.bucket, ChannelHistory::DefaultBucketCapacity, c.full);
        const double start = 1.7e9 + 0.0004;
        const double pauseFrom = start + c.seconds / 3, pauseTo = pauseFrom + c.pause;
        const qint64 count = qint64(c.rate * c.seconds);
        double lo = INFINITY, hi = -INFINITY, last = start;
        for (qint64 i = 0; i < count; ++i) {
            const double t = start + double(i) / c.rate;
            if (c.pause > 0 && t >= pauseFrom && t < pauseTo) continue;
            const double v = std::sin(double(i) / 997.0) + noise(rng);
            h.append(t, v);
            lo = std::min(lo, v), hi = std::max(hi, v), last = t;
        }
        ASSERT_GT(h.droppedWhole(), 0) << "the first readings are drawn from buckets";
        if (c.full == Full::Widen) {
            EXPECT_EQ(h.droppedBuckets(), 0);
            EXPECT_LE(h.bucketCount(), ChannelHistory::DefaultBucketCapacity);
            EXPECT_EQ(h.firstTime(), start);
            // No wider than twice what the span needs.
            EXPECT_LE(h.bucketSeconds(), 2 * c.seconds / (ChannelHistory::DefaultBucketCapacity - 1))
                << h.bucketSeconds();
            const TrendStats all = h.stats(start, last);
            EXPECT_EQ(all.min, lo);
            EXPECT_EQ(all.max, hi);
        }
        for (const int columns : {1500, 300}) {
            SCOPED_TRACE(columns);
            const double first = h.firstTime(), t1 = last + 1e-6;
            const double width = (t1 - first) / columns, gap = std::max(2.0, 3 * width);
            QVector<double> xs, ys;
            h.decimate(first, t1, columns, xs, ys, gap);
            ASSERT_FALSE(xs.isEmpty());
            std::vector<double> gaps;
            for (qsizetype i = 0; i < xs.size(); ++i) {
                if (i > 0) {
                    ASSERT_LE(xs[i - 1], xs[i]) << i;
                }
                if (std::isnan(ys[i])) gaps.push_back(xs[i]);
            }
            if (c.pause > 0) {
                ASSERT_EQ(gaps.size(), 1u);
                EXPECT_GT(gaps[0], pauseFrom - gap);
                EXPECT_LT(gaps[0], pauseTo + gap);
            } else {
                EXPECT_TRUE(gaps.empty()) << gaps.size() << " gaps, the first at " << std::fixed
                                          << gaps[0] - start << " s";
            }
            // The line starts in the first column and ends in the last: joined points between.
            EXPECT_LT(xs.front() - first, 2 * std::max(width, h.bucketSeconds()));
            EXPECT_LT(t1 - xs.back(), 2 * width);
        }
    }
}

TEST(ChannelHistory, StatisticsOfASpan) {
    ChannelHistory h(100, 0.2, 1000);
    std::vector<double> values;
    for (int i = 0; i < 1000; ++i) {
        const double v = 1000 + (i % 7) * 0.5; // a large mean with a small spread
        h.append(10 + i * 0.01, v);
        values.push_back(v);
    }
    auto exact = [&](int from, int to) {
        double mean = 0;
        for (int i = from; i < to; ++i)
            mean += values[std::size_t(i)];
        mean /= (to - from);
        double ss = 0;
        for (int i = from; i < to; ++i)
            ss += (values[std::size_t(i)] - mean) * (values[std::size_t(i)] - mean);
        return std::pair(mean, std::sqrt(ss / (to - from - 1)));
    };
    // The whole history: 900 readings in buckets, 100 whole.
    const TrendStats all = h.stats(0, 100);
    EXPECT_EQ(all.count, 1000);
    EXPECT_EQ(all.min, 1000);
    EXPECT_EQ(all.max, 1003);
    const auto [mean, sd] = exact(0, 1000);
    EXPECT_NEAR(all.mean, mean, 1e-9);
    EXPECT_NEAR(all.stddev, sd, 1e-9);
    // Inside the whole readings the span is exact to the reading.
    const TrendStats tail = h.stats(10 + 950 * 0.01 - 1e-9, 100);
    EXPECT_EQ(tail.count, 50);
    EXPECT_NEAR(tail.mean, exact(950, 1000).first, 1e-9);
    EXPECT_EQ(h.stats(200, 300).count, 0);
}

TEST(ChannelHistory, MemoryStopsGrowingAfterALongRun) {
    // Two hours at 2000 readings a second: the rings fill within the first hour, then stay.
    ChannelHistory h;
    qint64 afterHour = 0;
    const int rate = 2000;
    for (qint64 i = 0; i < qint64(2) * 3600 * rate; ++i) {
        h.append(double(i) / rate, double(i % 1000));
        if (i == qint64(3600) * rate) afterHour = h.memoryBytes();
    }
    EXPECT_EQ(h.memoryBytes(), afterHour);
    EXPECT_LE(h.memoryBytes(), 4 * 1024 * 1024);
    EXPECT_EQ(h.total(), qint64(2) * 3600 * rate);
    EXPECT_EQ(h.rawSize(), h.rawCapacity());
    // The last hour is still there, as buckets.
    EXPECT_LE(h.firstTime(), 2 * 3600.0 - 3600.0);
    EXPECT_GT(h.droppedBuckets(), 0);
}

TEST(TrendHistory, ChannelsOutsideOneToSixteenAreIgnored) {
    TrendHistory h(10);
    h.addReading(0, 1, 1);
    h.addReading(17, 1, 1);
    h.addReading(16, 1, 2);
    for (int n = 1; n <= 15; ++n)
        EXPECT_TRUE(h.channel(n).isEmpty()) << n;
    EXPECT_EQ(h.channel(16).total(), 1);
    double first = 0, last = 0;
    ASSERT_TRUE(h.span(&first, &last));
    EXPECT_EQ(first, 1);
}

TEST(SetpointHistory, KeepsTheNewestStepsPastItsCapacity) {
    SetpointHistory s(4);
    for (int i = 0; i < 10; ++i)
        s.append(i, i * 10);
    EXPECT_LE(s.points().size(), 4u);
    EXPECT_EQ(s.points().back().v, 90);
    EXPECT_EQ(s.dropped() + qint64(s.points().size()), 10);
}

namespace {
// Brute force on the grid of a live view: min and max of each column k = floor(t / w) in
// [k0, k0 + columns).
std::map<qint64, Extremes> gridExtremes(const std::vector<TrendPoint> &points, qint64 k0, double w, int columns) {
    std::map<qint64, Extremes> out;
    for (const TrendPoint &p : points) {
        const qint64 k = qint64(std::floor(p.t / w));
        if (k < k0 || k >= k0 + columns) continue;
        auto it = out.find(k);
        if (it == out.end()) {
            out[k] = {p.v, p.v, p.t, p.t};
            continue;
        }
        if (p.v < it->second.lo) it->second.lo = p.v, it->second.tLo = p.t;
        if (p.v > it->second.hi) it->second.hi = p.v, it->second.tHi = p.t;
    }
    return out;
}
} // namespace

// A live view slides on with time while readings come in between frames; the columns kept from
// frame to frame give each column's min and max and the statistics of the view, as a scan of
// every reading does, whether the frame folded in a few readings, more than the history keeps
// whole, or came after a clear.
TEST(ColumnCache, SlidingViewKeepsEachColumnsMinAndMaxAndTheStatistics) {
    struct Case {
        const char *name;
        double rate;     // readings a second
        int rawCapacity; // readings the history keeps whole
        double frame;    // seconds between frames
        double pause;    // a pause in the readings (from 30 % of the run, this long)
    };
    const Case cases[] = {
        {"many readings per column", 20000, 65536, 0.033, 0},
        {"fewer readings than columns", 20, 65536, 0.033, 0},
        {"more between frames than kept whole", 20000, 2000, 0.2, 0},
        {"a pause shows as a gap", 500, 65536, 0.05, 3},
    };
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChannelHistory h(c.rawCapacity);
        ColumnCache cache;
        std::vector<TrendPoint> all;
        const double span = 10, start = 1.7e9 + 0.123;
        const int columns = 700;
        const double gap = std::max(2.0, 3 * span / columns);
        double t = start;
        int frames = 0;
        for (double now = start + c.frame; now < start + 14; now += c.frame) {
            for (; t < now; t += 1 / c.rate) {
                if (c.pause > 0 && t > start + 4.2 && t < start + 4.2 + c.pause) continue;
                const double v = std::sin(t) + noise(rng) + (all.size() % 997 == 0 ? 40 : 0);
                h.append(t, v);
                all.push_back({t, v});
            }
            double w = 0;
            const qint64 k0 = ColumnCache::gridStart(now, span, columns, &w);
            QVector<double> xs, ys;
            cache.update(h, k0, w, columns, xs, ys, gap);
            ++frames;
            if (frames % 25 != 0 && now + c.frame < start + 14) continue; // checked now and then
            SCOPED_TRACE(frames);
            const auto expected = gridExtremes(all, k0, w, columns);
            ASSERT_FALSE(expected.empty());
            // Where readings fell out of the whole ones before a frame saw them, their buckets
            // answer (as for decimate): there, only the extremes of the whole view are checked.
            const bool allWhole = h.droppedWhole() == 0;
            const double wholeFrom =
                allWhole ? -INFINITY
                         : std::ceil(h.raw(0).t / ChannelHistory::DefaultBucketSeconds) *
                               ChannelHistory::DefaultBucketSeconds;
            double lo = INFINITY, hi = -INFINITY;
            for (double y : ys)
                if (!std::isnan(y)) lo = std::min(lo, y), hi = std::max(hi, y);
            const TrendStats view = h.stats(double(k0) * w, double(k0 + columns) * w);
            EXPECT_EQ(lo, view.min);
            EXPECT_EQ(hi, view.max);
            for (const auto &[k, e] : expected) {
                if (double(k) * w < wholeFrom) continue;
                ASSERT_TRUE(hasPoint(xs, ys, e.tLo, e.lo)) << "min of column " << k;
                ASSERT_TRUE(hasPoint(xs, ys, e.tHi, e.hi)) << "max of column " << k;
            }
            // A gap is a point without a value, at a time between its neighbours.
            qsizetype gaps = 0;
            for (qsizetype i = 0; i < xs.size(); ++i)
                gaps += std::isnan(ys[i]) ? 1 : 0;
            EXPECT_LE(xs.size() - gaps, 2 * qsizetype(columns));
            for (qsizetype i = 1; i < xs.size(); ++i)
                ASSERT_LE(xs[i - 1], xs[i]);
            const bool pauseInView = c.pause > 0 && now - span < start + 4.2 && now > start + 4.2 + c.pause;
            EXPECT_EQ(gaps > 0, pauseInView);
            // The statistics of the view, against the history's own for the same span.
            const TrendStats got = cache.stats(), want = h.stats(double(k0) * w, double(k0 + columns) * w);
            if (c.rawCapacity >= int(all.size())) { // all whole: the same readings count
                EXPECT_EQ(got.count, want.count);
                EXPECT_EQ(got.min, want.min);
                EXPECT_EQ(got.max, want.max);
                EXPECT_NEAR(got.mean, want.mean, 1e-9);
                EXPECT_NEAR(got.stddev, want.stddev, 1e-9);
            } else { // the cache keeps whole what the history folded into buckets since
                EXPECT_GE(got.count, h.rawSize());
                EXPECT_LE(got.min, want.min + 1e-12);
            }
        }
    }
    // After a clear, the columns are made again from what comes next.
    ChannelHistory h;
    ColumnCache cache;
    QVector<double> xs, ys;
    double w = 0;
    for (int i = 0; i < 100; ++i)
        h.append(100 + i * 0.01, 5);
    qint64 k0 = ColumnCache::gridStart(101, 10, 100, &w);
    cache.update(h, k0, w, 100, xs, ys);
    ASSERT_FALSE(xs.isEmpty());
    h.clear();
    h.append(101.5, -3);
    k0 = ColumnCache::gridStart(101.6, 10, 100, &w);
    cache.update(h, k0, w, 100, xs, ys);
    EXPECT_EQ(xs, QVector<double>({101.5}));
    EXPECT_EQ(ys, QVector<double>({-3}));
    EXPECT_EQ(cache.stats().count, 1);
    // A grid of no width draws nothing (and divides by nothing).
    cache.update(h, 0, 0, 100, xs, ys);
    EXPECT_TRUE(xs.isEmpty());
    EXPECT_EQ(cache.stats().count, 0);
}

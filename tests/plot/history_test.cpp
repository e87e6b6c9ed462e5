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

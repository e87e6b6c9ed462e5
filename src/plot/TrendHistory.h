#pragma once
// What the trend plot draws from: the readings of each channel over time, in bounded memory.
// QtCore only, so it is tested without a window.
//
// A channel keeps its newest readings whole (a ring of `rawCapacity` readings) and, beside
// them, every reading folded into time buckets (min, max, mean, spread, count, the times of
// its first and last reading) for a longer span (at most `bucketCapacity` buckets). Drawing asks
// for min and max per pixel column; the whole readings answer where they still cover the span,
// the buckets before. Live, the buckets have a fixed width and the oldest fall out when they
// are full (counted); for log files read back they widen instead (two neighbours joined into
// one), so that every reading of the files stays in them, however long the files run.

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <deque>
#include <limits>
#include <vector>

// Times are seconds since 1970-01-01 UTC (the plot's time axis shows them in local time).
struct TrendPoint {
    double t = 0;
    double v = 0;
};

struct TrendStats {
    qint64 count = 0;
    double min = 0, max = 0, mean = 0, stddev = 0;
};

// What a span of readings holds, as drawing and statistics need it: its first and last reading's
// times, its min and max with their times, and count, mean and the sum of squared deviations.
struct TrendPiece {
    double tFirst = 0, tLast = 0;
    double tLo = 0, lo = 0, tHi = 0, hi = 0;
    qint64 count = 0;
    double mean = 0, m2 = 0;
    static TrendPiece reading(double t, double v) { return {t, t, t, v, t, v, 1, v, 0.0}; }
};

class ChannelHistory {
public:
    // 0.2 s buckets, 20 000 of them: more than an hour of readings, whatever their rate.
    static constexpr int DefaultRawCapacity = 65536;
    static constexpr double DefaultBucketSeconds = 0.2;
    static constexpr int DefaultBucketCapacity = 20000;
    // Log files read back start with buckets of a millisecond (the log's resolution) and widen.
    static constexpr double FinestBucketSeconds = 0.001;

    // What happens when a reading needs a bucket and all are taken.
    enum class Full {
        DropOldest, // the oldest bucket goes (the live view: the newest hour or so)
        Widen,      // the buckets double their width, neighbours joined (files: everything kept)
    };

    explicit ChannelHistory(int rawCapacity = DefaultRawCapacity, double bucketSeconds = DefaultBucketSeconds,
                            int bucketCapacity = DefaultBucketCapacity, Full full = Full::DropOldest);

    // Readings come in time order; one stamped earlier than the last is kept at the last time
    // (a clock set back must not break the order the plot relies on).
    void append(double t, double v);
    void clear();

    qint64 total() const { return m_total; }              // readings appended since the last clear
    qint64 droppedWhole() const { return m_total - qint64(m_rawSize); } // kept in buckets only
    qint64 droppedBuckets() const { return m_bucketsDropped; }           // buckets fallen out
    double bucketSeconds() const { return m_bucketSeconds; }              // the buckets' width now
    int bucketCount() const { return m_bucketSize; }
    bool isEmpty() const { return m_total == 0; }

    int rawSize() const { return m_rawSize; }
    const TrendPoint &raw(int i) const; // 0 = the oldest kept whole
    double firstTime() const;           // the oldest time still kept (whole or in a bucket)
    double lastTime() const { return m_last.t; }
    double lastValue() const { return m_last.v; }

    // Min and max of each of `columns` equal columns of [t0, t1): for a column with readings,
    // its min and its max as two points at the times they were read (one point when they are
    // the same reading), in time order. Columns before the whole readings come from buckets.
    // A pause longer than `gapSeconds` between two readings (the last reading of a column and
    // the first of the next, whole or in buckets) gets a point with a NaN value between them: a
    // gap in the line. Nothing else breaks it, however wide the buckets are.
    void decimate(double t0, double t1, int columns, QVector<double> &xs, QVector<double> &ys,
                  double gapSeconds = std::numeric_limits<double>::infinity()) const;
    // Statistics of the readings in [t0, t1]. Where only buckets are left, whole buckets whose
    // start lies in the span count.
    TrendStats stats(double t0, double t1) const;
    // The reading at or before `t` (the cursor readout); false when there is none.
    bool valueAt(double t, TrendPoint *out) const;
    // Every reading kept whole in [t0, t1], in order (export).
    std::vector<TrendPoint> rawSpan(double t0, double t1) const;

    // Bytes held by the rings at their present size (they grow up to their capacity).
    qint64 memoryBytes() const;
    int rawCapacity() const { return m_rawCap; }

    // Calls visit(columnTime, piece) for what [t0, t1) holds, in time order: a bucket for each
    // span only buckets answer for (columnTime: its start, or t0 when it starts before), then
    // each whole reading (columnTime: its time).
    template <class Visit> void scan(double t0, double t1, Visit visit) const;

private:
    struct Bucket {
        qint64 index = 0; // floor(t / bucketSeconds)
        TrendPiece p;     // its readings: mean and m2 running (Welford)
    };
    void widenBuckets(qint64 index);
    const Bucket &bucket(int i) const;
    int firstRawAtOrAfter(double t) const;
    qint64 bucketIndex(double t) const;
    // The first bucket index whose readings are all kept whole; earlier ones come from buckets.
    qint64 wholeFromIndex() const;

    int m_rawCap;
    double m_bucketSeconds;
    int m_bucketCap;
    Full m_full;
    std::vector<TrendPoint> m_raw;
    int m_rawHead = 0, m_rawSize = 0;
    std::vector<Bucket> m_buckets;
    int m_bucketHead = 0, m_bucketSize = 0;
    qint64 m_total = 0, m_bucketsDropped = 0;
    TrendPoint m_last;
};

// A channel's min and max per pixel column (and the statistics of the view), kept from frame
// to frame. The columns lie on a fixed time grid (column k is [k w, (k + 1) w)), so while the
// view slides on with time the columns drawn before stay as they are: each frame folds in only
// the readings that came since the last one and lets go of the columns that left the view.
// The points are those ChannelHistory::decimate gives for a view on the grid; columns once
// made from whole readings keep them after the whole readings went into buckets.
class ColumnCache {
public:
    // Brings the columns up to date for the view [k0 w, (k0 + columns) w), then gives the
    // points to draw as decimate does. Made again from the history when the grid, the history
    // or the columns changed, or more readings came than the history keeps whole.
    void update(const ChannelHistory &h, qint64 k0, double w, int columns, QVector<double> &xs,
                QVector<double> &ys, double gapSeconds = std::numeric_limits<double>::infinity());
    // Statistics of the readings in the columns of the last update.
    TrendStats stats() const;
    void reset();

    // The first column of a view of `span` seconds in `columns` columns ending at or after `t1`,
    // and the columns' width: a view on the grid.
    static qint64 gridStart(double t1, double span, int columns, double *width);

private:
    struct Col {
        qint64 k = 0;
        TrendPiece p;
    };
    void rebuild(const ChannelHistory &h, qint64 k0, int columns);
    void fold(qint64 k, const TrendPiece &piece);

    const ChannelHistory *m_history = nullptr;
    double m_width = 0;
    int m_columns = 0;
    qint64 m_k0 = 0;
    qint64 m_seen = 0; // the history's total when it was last folded in
    std::deque<Col> m_cols;
};

// A step line: the values sent to an output channel, each from its time on.
class SetpointHistory {
public:
    static constexpr int DefaultCapacity = 10000;
    explicit SetpointHistory(int capacity = DefaultCapacity) : m_cap(capacity) {}
    void append(double t, double v);
    void clear() { m_points.clear(); m_dropped = 0; }
    const std::vector<TrendPoint> &points() const { return m_points; }
    qint64 dropped() const { return m_dropped; } // the oldest steps let go past the capacity
    bool isEmpty() const { return m_points.empty(); }

private:
    int m_cap;
    std::vector<TrendPoint> m_points;
    qint64 m_dropped = 0;
};

// What a channel's line is labelled with: its range and unit.
struct TrendLabel {
    QString range;
    QString unit;
    bool operator==(const TrendLabel &) const = default;
};

// The 16 channels' readings and setpoints, and their labels. Channels 1..16.
class TrendHistory {
public:
    // `bucketSeconds`: the width of the buckets that keep what falls out of the whole readings;
    // `full`: what they do when they are all taken (log files read back: widen).
    explicit TrendHistory(int rawCapacity = ChannelHistory::DefaultRawCapacity,
                          double bucketSeconds = ChannelHistory::DefaultBucketSeconds,
                          ChannelHistory::Full full = ChannelHistory::Full::DropOldest);
    void addReading(int channel, double t, double v);
    void addSetpoint(int channel, double t, double v);
    void setLabel(int channel, const TrendLabel &label);
    void setSetpointLabel(int channel, const TrendLabel &label);
    void clear();

    ChannelHistory &channel(int n) { return m_channels[clampChannel(n)]; }
    const ChannelHistory &channel(int n) const { return m_channels[clampChannel(n)]; }
    const SetpointHistory &setpoints(int n) const { return m_setpoints[clampChannel(n)]; }
    const TrendLabel &label(int n) const { return m_labels[clampChannel(n)]; }
    const TrendLabel &setpointLabel(int n) const { return m_setpointLabels[clampChannel(n)]; }
    // Bumped by every change, so a view redraws only when something is new.
    quint64 generation() const { return m_generation; }
    // The span of everything held: [first, last]; false when nothing is held.
    bool span(double *first, double *last) const;
    qint64 memoryBytes() const;

private:
    static int clampChannel(int n) { return n >= 1 && n <= 16 ? n : 0; }
    std::vector<ChannelHistory> m_channels; // index 0: a sink for numbers out of range
    std::array<SetpointHistory, 17> m_setpoints;
    std::array<TrendLabel, 17> m_labels, m_setpointLabels;
    quint64 m_generation = 0;
};

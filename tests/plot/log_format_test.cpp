// What the log writer writes, the log reader reads back: names and lines made by the writer's
// own code (logformat, as the channel logs use it) come back as the same channel, creation
// time, clash number, instant and value, for varied values and for times next to midnight and
// to the clock changes (Europe/Berlin, set before anything asks for the time zone). One run of
// the real writer (a device logging decoded readings) closes the circle.

#include "device/Device.h"
#include "device/LogFormat.h"
#include "plot/LogFileReader.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// An instant given in UTC, "yyyy-MM-dd HH:mm:ss.zzz", as seconds since 1970.
double utc(const char *text) {
    const QDateTime t =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return double(QDateTime(t.date(), t.time(), QTimeZone::utc()).toMSecsSinceEpoch()) / 1000.0;
}

struct Line {
    int h, m, s, ms;
    const char *value;   // as the writer is handed it
    const char *instant; // where the reader must place it, UTC; nullptr for switch states
    double expected;     // the value read back
};

struct Case {
    const char *what;
    int channel;
    QDate day;
    QTime time; // the file's creation, local
    int clash;
    std::vector<Line> lines;
};

} // namespace

TEST(LogFormat, WrittenNamesAndLinesReadBackTheSame) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
    const std::vector<Case> cases = {
        {"plain values",
         1,
         {2026, 6, 1},
         {12, 0, 0},
         1,
         {{12, 0, 0, 5, "1.23450", "2026-06-01 10:00:00.005", 1.2345},
          {12, 0, 0, 105, "-0.00123", "2026-06-01 10:00:00.105", -0.00123},
          {12, 0, 1, 999, "0.00000", "2026-06-01 10:00:01.999", 0.0}}},
        {"many digits and the general form",
         16,
         {2026, 12, 14},
         {2, 6, 50},
         2,
         {{2, 6, 50, 0, "21474.83647", "2026-12-14 01:06:50.000", 21474.83647},
          {2, 6, 50, 1, "-21474836.47", "2026-12-14 01:06:50.001", -21474836.47},
          {2, 6, 50, 2, "5e-06", "2026-12-14 01:06:50.002", 5e-06},
          {2, 6, 50, 3, "-1.5e-07", "2026-12-14 01:06:50.003", -1.5e-07}}},
        {"switch states are not plotted",
         9,
         {2026, 6, 1},
         {8, 30, 0},
         1000,
         {{8, 30, 0, 0, "1010000000000001", nullptr, 0},
          {8, 30, 0, 10, "0.50000", "2026-06-01 06:30:00.010", 0.5}}},
        {"across midnight",
         3,
         {2026, 12, 31},
         {23, 59, 59},
         1,
         {{23, 59, 59, 998, "1.00000", "2026-12-31 22:59:59.998", 1.0},
          {0, 0, 0, 3, "2.00000", "2026-12-31 23:00:00.003", 2.0}}},
        {"the hour that comes twice",
         4,
         {2026, 10, 25},
         {2, 59, 59},
         1,
         {{2, 59, 59, 900, "1.00000", "2026-10-25 00:59:59.900", 1.0},
          {2, 0, 0, 100, "2.00000", "2026-10-25 01:00:00.100", 2.0},
          {3, 0, 0, 0, "3.00000", "2026-10-25 02:00:00.000", 3.0}}},
        {"the hour that is skipped",
         5,
         {2026, 3, 29},
         {1, 59, 59},
         3,
         {{1, 59, 59, 999, "1.00000", "2026-03-29 00:59:59.999", 1.0},
          {3, 0, 0, 0, "2.00000", "2026-03-29 01:00:00.000", 2.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime created(c.day, c.time);
        const QString name = logformat::fileName(c.channel, created, c.clash);
        int channel = 0, clash = 0;
        QDateTime parsed;
        ASSERT_TRUE(parseLogFileName(name, &channel, &parsed, &clash)) << qPrintable(name);
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(parsed.date(), c.day);
        EXPECT_EQ(parsed.time(), c.time);
        EXPECT_EQ(clash, c.clash);

        QByteArray bytes;
        qint64 recordNo = 0;
        std::size_t plotted = 0;
        for (const Line &l : c.lines) {
            char stamp[logformat::TimeLength];
            logformat::writeTime(stamp, l.h, l.m, l.s, l.ms);
            logformat::appendLine(bytes, ++recordNo, stamp, l.value, int(qstrlen(l.value)));
            if (l.instant) ++plotted;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const LogReadResult r = readLogFiles({path});
        ASSERT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
        EXPECT_EQ(r.damagedLines, 0) << qPrintable(r.firstDamaged);
        EXPECT_EQ(r.switchLines, qint64(c.lines.size() - plotted));
        ASSERT_EQ(r.channels.size(), 1u);
        EXPECT_EQ(r.channels[0].channel, c.channel);
        const std::vector<TrendPoint> &p = r.channels[0].points;
        ASSERT_EQ(p.size(), plotted);
        std::size_t i = 0;
        for (const Line &l : c.lines) {
            if (!l.instant) continue;
            EXPECT_DOUBLE_EQ(p[i].t, utc(l.instant)) << l.value;
            EXPECT_DOUBLE_EQ(p[i].v, l.expected) << l.value;
            ++i;
        }
    }
}

// The layout itself, byte for byte, as other programs reading the files expect it.
TEST(LogFormat, LineAndNameLayout) {
    char stamp[logformat::TimeLength];
    logformat::writeTime(stamp, 9, 5, 3, 7);
    QByteArray line;
    logformat::appendLine(line, 17, stamp, "1.2345", 6);
    EXPECT_EQ(line, QByteArray("17   \t09:05:03:007   \t1.2345\r\n"));
    int ms = 0;
    ASSERT_TRUE(logformat::readTime(stamp, &ms));
    EXPECT_EQ(ms, ((9 * 60 + 5) * 60 + 3) * 1000 + 7);
    for (const char *bad : {"24:00:00:000", "12:60:00:000", "12:00:60:000", "12-00:00:000", "12:00:00:0x0"})
        EXPECT_FALSE(logformat::readTime(bad, &ms)) << bad;
    const QDateTime created(QDate(2026, 12, 14), QTime(2, 6, 50));
    EXPECT_EQ(logformat::fileName(7, created), QStringLiteral("ch7_20261214020650.txt"));
    EXPECT_EQ(logformat::fileName(7, created, 2), QStringLiteral("ch7_20261214020650_2.txt"));
}

// The real writer: a device logs decoded readings of a measuring channel; the reader finds
// them under the channel, in order, with their values, at the times they were written.
TEST(LogFormat, TheDevicesLogReadsBack) {
    QTemporaryDir dir;
    RecordingView view;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    {
        Device d{&view};
        d.setContinuousRun(true);
        ChannelRecord &c = d.channel(12);
        c.present = true;
        c.moduleType = 33;
        buildRangeList(c);
        c.recordNo = 1;
        c.logFolder = dir.path();
        ASSERT_TRUE(d.openChannelLog(12));
        // Odd range codes below 10 read negative: code 1 with five decimals, 2 with four.
        const struct {
            std::uint8_t range;
            std::uint32_t magnitude;
            double value;
        } readings[] = {{1, 123, -0.00123}, {2, 2147483647u, 214748.3647}, {2, 0, 0.0}};
        for (const auto &r : readings) {
            const std::uint8_t block[10] = {12,
                                            0,
                                            0x20, // a reading of a run
                                            r.range,
                                            std::uint8_t(r.magnitude >> 24),
                                            std::uint8_t(r.magnitude >> 16),
                                            std::uint8_t(r.magnitude >> 8),
                                            std::uint8_t(r.magnitude),
                                            0,
                                            0};
            d.decode(QByteArray(reinterpret_cast<const char *>(block), 10));
        }
        ASSERT_TRUE(d.closeChannelLog(12));
        const QStringList files = QDir(dir.path()).entryList({QStringLiteral("ch12_*.txt")}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const LogReadResult r = readLogFiles({dir.filePath(files[0])});
        ASSERT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
        ASSERT_EQ(r.channels.size(), 1u);
        EXPECT_EQ(r.channels[0].channel, 12);
        const std::vector<TrendPoint> &p = r.channels[0].points;
        ASSERT_EQ(p.size(), std::size(readings));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        for (std::size_t i = 0; i < p.size(); ++i) {
            EXPECT_DOUBLE_EQ(p[i].v, readings[i].value) << i;
            EXPECT_GE(p[i].t, double(before) / 1000.0) << i;
            EXPECT_LE(p[i].t, double(after) / 1000.0) << i;
        }
    }
}

int main(int argc, char **argv) {
    // Before Qt or the C library look at the time zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Log times placed by the calendar, in a time zone with daylight-saving time (Europe/Berlin,
// set before anything asks for the time zone): on the days the clocks change a time of day
// keeps its wall-clock meaning, the hour that comes twice is read in the order it was lived,
// a day rolls over only on a step back of more than half a day, and a file that claims more
// midnights than its readings can have lived through is refused.

#include "plot/LogFileReader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}
QByteArray line(int no, const char *time, double value) {
    return QByteArray::number(no) + "   \t" + time + "   \t" + QByteArray::number(value) + "\r\n";
}
// An instant given in UTC, "yyyy-MM-dd HH:mm:ss.zzz", as seconds since 1970.
double utc(const char *text) {
    const QDateTime t =
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return double(QDateTime(t.date(), t.time(), QTimeZone::utc()).toMSecsSinceEpoch()) / 1000.0;
}

struct Reading {
    const char *time;     // as the log line has it
    const char *expected; // the instant, UTC
};

void expectPlaced(const char *fileName, std::initializer_list<Reading> readings) {
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Berlin"));
    QTemporaryDir dir;
    QByteArray bytes;
    int no = 0;
    for (const Reading &r : readings) {
        ++no;
        bytes += line(no, r.time, no);
    }
    const LogReadResult result = readLogFiles({write(dir, QString::fromLatin1(fileName), bytes)});
    ASSERT_TRUE(result.errors.isEmpty()) << qPrintable(result.errors.join('\n'));
    ASSERT_EQ(result.channels.size(), 1u);
    const std::vector<TrendPoint> &p = result.channels[0].points;
    ASSERT_EQ(p.size(), readings.size());
    // In the order they were written, each at its instant.
    int i = 0;
    for (const Reading &r : readings) {
        EXPECT_EQ(p[std::size_t(i)].v, i + 1) << r.time;
        EXPECT_DOUBLE_EQ(p[std::size_t(i)].t, utc(r.expected)) << r.time;
        ++i;
    }
}
} // namespace

// 2026-10-25: at 03:00 summer time the clocks go back to 02:00; 02:00 to 03:00 comes twice.
TEST(LogTimes, TheRepeatedHourIsReadInTheOrderItWasLived) {
    expectPlaced("ch1_20261025014500.txt", {
                                               {"01:45:00:000", "2026-10-24 23:45:00.000"},
                                               {"02:30:00:000", "2026-10-25 00:30:00.000"}, // first pass
                                               {"02:59:59:900", "2026-10-25 00:59:59.900"},
                                               {"02:00:00:100", "2026-10-25 01:00:00.100"}, // second pass
                                               {"02:30:00:000", "2026-10-25 01:30:00.000"},
                                               {"03:10:00:000", "2026-10-25 02:10:00.000"},
                                               {"23:59:00:000", "2026-10-25 22:59:00.000"},
                                           });
}

// The file begins in the second pass of the hour (its name was made then): readings before
// the change are not assumed.
TEST(LogTimes, AFileBegunAfterTheChangeStaysAfterIt) {
    expectPlaced("ch1_20261025033000.txt", {
                                               {"03:30:00:000", "2026-10-25 02:30:00.000"},
                                               {"12:00:00:000", "2026-10-25 11:00:00.000"},
                                           });
}

// 2026-03-29: at 02:00 winter time the clocks go on to 03:00.
TEST(LogTimes, TheSkippedHourDoesNotShiftTheDay) {
    expectPlaced("ch2_20260329015900.txt", {
                                               {"01:59:59:000", "2026-03-29 00:59:59.000"},
                                               {"03:00:00:000", "2026-03-29 01:00:00.000"},
                                               {"12:00:00:000", "2026-03-29 10:00:00.000"},
                                               {"23:59:59:999", "2026-03-29 21:59:59.999"},
                                           });
}

// A file that runs through a changeover night into the next days: each midnight once.
TEST(LogTimes, DaysRollOverOnlyOnAStepBackOfHalfADay) {
    QTemporaryDir dir;
    QByteArray bytes;
    int no = 0;
    // Every 10 minutes from 2026-10-24 20:00 to 2026-10-26 04:00 local time.
    QDateTime t(QDate(2026, 10, 24), QTime(20, 0));
    const QDateTime end(QDate(2026, 10, 26), QTime(4, 0));
    std::vector<double> expected;
    while (t <= end) {
        ++no;
        bytes += line(no, t.toString(QStringLiteral("hh:mm:ss:zzz")).toLatin1().constData(), no);
        expected.push_back(double(t.toMSecsSinceEpoch()) / 1000.0);
        t = t.addSecs(600);
    }
    // A clock set back by two hours for a moment: no new day.
    ++no;
    bytes += line(no, "02:00:00:000", no);
    const LogReadResult r = readLogFiles({write(dir, QStringLiteral("ch3_20261024200000.txt"), bytes)});
    ASSERT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
    ASSERT_EQ(r.channels.size(), 1u);
    const std::vector<TrendPoint> &p = r.channels[0].points; // sorted by time
    ASSERT_EQ(p.size(), expected.size() + 1);
    std::size_t k = 0;
    for (const TrendPoint &point : p) {
        if (point.v == no) {
            EXPECT_DOUBLE_EQ(point.t, utc("2026-10-26 01:00:00.000"));
            continue;
        }
        ASSERT_LT(k, expected.size());
        EXPECT_DOUBLE_EQ(point.t, expected[k]) << k;
        ++k;
    }
}

// Times that jump between the end and the start of a day over and over claim a day per pair
// of lines: the file is refused, with its name and the line where it became implausible,
// before it is read through.
TEST(LogTimes, ImplausibleMidnightsRefuseTheFile) {
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += line(2 * i + 1, "23:59:59:999", 1) + line(2 * i + 2, "00:00:00:000", 2);
    const QString bad = write(dir, QStringLiteral("ch4_20261213235959.txt"), bytes);
    const QString good = write(dir, QStringLiteral("ch5_20261213235959.txt"),
                               line(1, "23:59:59:999", 1) + line(2, "00:00:00:000", 2));
    const LogReadResult r = readLogFiles({bad, good});
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_TRUE(r.errors[0].startsWith(QStringLiteral("ch4_20261213235959.txt：时间不合理")))
        << qPrintable(r.errors[0]);
    EXPECT_TRUE(r.errors[0].contains(QStringLiteral("第 4 行"))) << qPrintable(r.errors[0]);
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].channel, 5);
    EXPECT_EQ(r.lines, 2);
    ASSERT_EQ(r.channels[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(r.channels[0].points[1].t, utc("2026-12-13 23:00:00.000")); // one midnight: the next day
}

int main(int argc, char **argv) {
    // Before Qt or the C library look at the time zone.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

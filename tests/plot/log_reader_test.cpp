// Log files read back: names, lines, a split series in order, days that roll over, damaged
// lines skipped and counted, damaged or unreadable files named in a message.

#include "plot/LogFileReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}
// A log line as the tool writes it.
QByteArray line(int no, const char *time, const char *value) {
    return QByteArray::number(no) + "   \t" + time + "   \t" + value + "\r\n";
}
double at(const char *yyyyMMddhhmmsszzz) {
    return double(QDateTime::fromString(QString::fromLatin1(yyyyMMddhhmmsszzz), QStringLiteral("yyyyMMddHHmmsszzz"))
                      .toMSecsSinceEpoch()) /
           1000.0;
}
} // namespace

TEST(LogFileName, ChannelAndCreationTime) {
    struct Case {
        const char *name;
        bool ok;
        int channel;
    };
    for (const Case &c : {Case{"ch3_20240506070809.txt", true, 3}, Case{"/data/x/ch16_20240506070809.TXT", true, 16},
                          Case{"ch0_20240506070809.txt", false, 0}, Case{"ch17_20240506070809.txt", false, 0},
                          Case{"ch3_2024050607080.txt", false, 0}, Case{"ch3_20241306070809.txt", false, 0},
                          Case{"trace.txt", false, 0}}) {
        int n = 0;
        QDateTime created;
        EXPECT_EQ(parseLogFileName(QString::fromLatin1(c.name), &n, &created), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(n, c.channel) << c.name;
            EXPECT_EQ(created, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))) << c.name;
        }
    }
}

TEST(LogFiles, SplitSeriesLoadsInOrderWithTimesAndValues) {
    QTemporaryDir dir;
    // Given out of order: the series is put together by the times in the names.
    const QString second = write(dir, QStringLiteral("ch3_20240506235959.txt"),
                                 line(1, "23:59:59:900", "1.5") + line(2, "00:00:00:100", "-2.25E-3"));
    const QString first = write(dir, QStringLiteral("ch3_20240506235957.txt"),
                                line(1, "23:59:57:000", "0.5") + line(2, "23:59:58:250", "1"));
    const QString other = write(dir, QStringLiteral("ch1_20240506235957.txt"), line(0, "23:59:57:010", "7"));
    const LogReadResult r = readLogFiles({second, other, first});
    EXPECT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
    EXPECT_EQ(r.lines, 5);
    EXPECT_EQ(r.damagedLines, 0);
    ASSERT_EQ(r.channels.size(), 2u);
    EXPECT_EQ(r.channels[0].channel, 1);
    const LogChannelData &ch3 = r.channels[1];
    EXPECT_EQ(ch3.channel, 3);
    EXPECT_EQ(ch3.files, QStringList({first, second}));
    ASSERT_EQ(ch3.points.size(), 4u);
    const double expected[4][2] = {{at("20240506235957000"), 0.5},
                                   {at("20240506235958250"), 1},
                                   {at("20240506235959900"), 1.5},
                                   {at("20240507000000100"), -2.25e-3}}; // past midnight: the next day
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(ch3.points[std::size_t(i)].t, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(ch3.points[std::size_t(i)].v, expected[i][1]) << i;
    }
}

TEST(LogFiles, DamagedLinesAreSkippedAndCounted) {
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("ch2_20240506070809.txt"),
                               line(1, "07:08:09:001", "1.25") + "2   \t07:08:09:0\r\n" + // cut short
                                   line(3, "07:08:09:500", "abc") +                       // not a number
                                   "\r\n" +                                               // blank: not counted
                                   line(4, "07:08:10:000", "0000000000000011") +          // switch states
                                   line(5, "07:08:10:500", "2.5") + "6   \t07:08:11:000   \t3");
    const LogReadResult r = readLogFiles({path});
    EXPECT_TRUE(r.errors.isEmpty());
    EXPECT_EQ(r.damagedLines, 2);
    EXPECT_EQ(r.firstDamaged, QStringLiteral("ch2_20240506070809.txt:2"));
    EXPECT_EQ(r.switchLines, 1);
    ASSERT_EQ(r.channels.size(), 1u);
    const auto &p = r.channels[0].points;
    ASSERT_EQ(p.size(), 3u); // the last line has no line end and still counts
    EXPECT_EQ(p[0].v, 1.25);
    EXPECT_EQ(p[1].v, 2.5);
    EXPECT_EQ(p[2].v, 3);
    EXPECT_DOUBLE_EQ(p[2].t, at("20240506070811000"));
}

TEST(LogFiles, DamagedUnreadableOrMisnamedFilesAreNamed) {
    QTemporaryDir dir;
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 37) & 0xff);
    const QString damaged = write(dir, QStringLiteral("ch4_20240506070809.txt"), garbage);
    const QString missing = dir.filePath(QStringLiteral("ch5_20240506070809.txt"));
    const QString misnamed = write(dir, QStringLiteral("readings.txt"), line(1, "07:08:09:001", "1"));
    const QString good = write(dir, QStringLiteral("ch6_20240506070809.txt"), line(1, "07:08:09:001", "1"));
    const LogReadResult r = readLogFiles({damaged, missing, misnamed, good});
    ASSERT_EQ(r.errors.size(), 3) << qPrintable(r.errors.join('\n'));
    const QString all = r.errors.join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("ch4_20240506070809.txt")));
    EXPECT_TRUE(all.contains(QStringLiteral("ch5_20240506070809.txt")));
    EXPECT_TRUE(all.contains(QStringLiteral("readings.txt")));
    EXPECT_EQ(r.filesRead, 1);
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].channel, 6);
}

// Log files read back: names, lines, a split series in order, days that roll over, damaged
// lines skipped and counted, damaged or unreadable files named in a message.

#include "plot/LogFileReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
                          Case{"trace.txt", false, 0}, Case{"ch3_20240506070809_2.txt", true, 3},
                          Case{"ch3_20240506070809_10.TXT", true, 3}, Case{"ch3_20240506070809_.txt", false, 0},
                          Case{"ch3_20240506070809_0.txt", false, 0}, Case{"ch3_20240506070809_12345.txt", false, 0}}) {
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

// Numbered names (a name taken when the file was made) come after the plain one of their
// second, by number, and before the next second's file.
TEST(LogFiles, NumberedNamesKeepTheirPlaceInTheSeries) {
    QTemporaryDir dir;
    const QString plain = write(dir, QStringLiteral("ch3_20240506070809.txt"), line(1, "07:08:09:100", "1"));
    const QString tenth = write(dir, QStringLiteral("ch3_20240506070809_10.txt"), line(1, "07:08:09:400", "4"));
    const QString second = write(dir, QStringLiteral("ch3_20240506070809_2.txt"), line(1, "07:08:09:200", "2"));
    const QString third = write(dir, QStringLiteral("ch3_20240506070809_3.txt"), line(1, "07:08:09:300", "3"));
    const QString next = write(dir, QStringLiteral("ch3_20240506070810.txt"), line(1, "07:08:10:000", "5"));
    const LogReadResult r = readLogFiles({next, tenth, third, plain, second});
    EXPECT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].files, QStringList({plain, second, third, tenth, next}));
    ASSERT_EQ(r.channels[0].points.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.channels[0].points[std::size_t(i)].v, i + 1);
}

// Only regular files are read: a FIFO, a link to a device or a folder under a log's name is
// refused at once with a message in one language, and the good file beside them is read.
TEST(LogFiles, OnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("ch4_20261213120000.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("ch5_20261213120000.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    const QString folder = dir.filePath(QStringLiteral("ch6_20261213120000.txt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString missing = dir.filePath(QStringLiteral("ch8_20261213120000.txt"));
    const QString good = write(dir, QStringLiteral("ch7_20261213120000.txt"), line(1, "12:00:00:100", "1"));
    auto read = std::async(std::launch::async, [&] { return readLogFiles({fifo, zero, folder, missing, good}); });
    if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let a reader stuck on the FIFO go, then fail.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        FAIL() << "the reader blocked";
    }
    const LogReadResult r = read.get();
    ASSERT_EQ(r.errors.size(), 4) << qPrintable(r.errors.join('\n'));
    for (const QString &e : r.errors)
        EXPECT_FALSE(e.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}(?<!txt)")))) << qPrintable(e);
    EXPECT_TRUE(r.errors[0].contains(QStringLiteral("ch4_20261213120000.txt：无法读取（不是普通文件）"))) << qPrintable(r.errors[0]);
    EXPECT_TRUE(r.errors[1].contains(QStringLiteral("ch5_20261213120000.txt：无法读取（不是普通文件）"))) << qPrintable(r.errors[1]);
    EXPECT_TRUE(r.errors[2].contains(QStringLiteral("ch6_20261213120000.txt：无法读取（不是普通文件）"))) << qPrintable(r.errors[2]);
    EXPECT_TRUE(r.errors[3].contains(QStringLiteral("ch8_20261213120000.txt：无法读取（文件不存在）"))) << qPrintable(r.errors[3]);
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].channel, 7);
}

// Files are read a slice at a time, the readings of each handed on once it is read through,
// in the order of the series: what the reader holds does not grow with the number of files. A line longer than any reading line is skipped (counted once) without
// being held whole, and lines cut by a slice boundary are read whole.
TEST(LogFiles, ReadingsAreHandedOnASliceAtATime) {
    QTemporaryDir dir;
    QByteArray bytes = line(1, "07:08:09:000", "1");
    bytes += QByteArray(3 << 20, 'x') + "\r\n"; // longer than a slice
    int n = 1;
    while (bytes.size() < (5 << 20)) { // lines across several slice boundaries
        ++n;
        bytes += line(n, "07:08:10:000", QByteArray::number(n).constData());
    }
    bytes += QByteArray(LogFileReader::LongestLine + 10, '7'); // the end, cut and too long
    const QString path = write(dir, QStringLiteral("ch2_20240506070809.txt"), bytes);
    const QString next = write(dir, QStringLiteral("ch2_20240506070810.txt"), line(1, "07:08:10:500", "-1"));
    LogFileReader reader({next, path});
    EXPECT_EQ(reader.fileCount(), 2);
    std::vector<double> values;
    int calls = 0;
    const LogFileReader::Sink sink = [&](int channel, const TrendPoint *p, std::size_t count) {
        EXPECT_EQ(channel, 2);
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(p[i].v);
    };
    while (reader.readSome(1, sink)) // one slice a call
        ++calls;
    EXPECT_GE(calls, 5);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.filesDone(), 2);
    const LogReadResult &r = reader.result();
    EXPECT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
    EXPECT_EQ(r.lines, n + 1);
    EXPECT_EQ(r.damagedLines, 2);
    EXPECT_EQ(r.firstDamaged, QStringLiteral("ch2_20240506070809.txt:2"));
    ASSERT_EQ(values.size(), std::size_t(n + 1));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(values[std::size_t(i)], i + 1) << "in the order of the file";
    EXPECT_EQ(values.back(), -1) << "the next file of the series after it";
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].files, QStringList({path, next}));
}

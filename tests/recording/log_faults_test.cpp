// The log writer when the disk says no: a file that cannot grow (a size limit, a full file
// system), and a log folder removed while readings stream. Lines reach a file whole or not at
// all, every reading the disk could take is on it exactly once, and what could not be written
// is counted and reported with the system's reason.

#include "device/Device.h"
#include "support/Wait.h"
#include "base/Helpers.h"
#include "support/fakes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>

namespace {

constexpr int Channel = 7;

template <class F> bool waitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        waitProcessingEvents(10);
    }
    return true;
}

struct LogFaults : ::testing::Test {
    RecordingView view;
    Device d{&view};
    int fed = 0; // readings decoded so far; reading k carries the value k * 0.00001

    void SetUp() override {
        d.channel(Channel).present = true;
        d.channel(Channel).moduleType = 33;
        buildRangeList(d.channel(Channel));
        d.channel(Channel).recordNo = 1;
        d.setContinuousRun(true);
    }
    // Decodes `count` readings, five to a reply, as a continuous read delivers them.
    void feed(int count) {
        while (count > 0) {
            const int inReply = std::min(count, 5);
            QByteArray reply(qm::BufferSize, '\0');
            for (int b = 0; b < inReply; ++b) {
                const int k = ++fed;
                auto *block = reinterpret_cast<std::uint8_t *>(reply.data()) + 10 * b;
                block[0] = Channel;
                block[2] = 0x20; // a reading of a run
                block[4] = std::uint8_t(k >> 24);
                block[5] = std::uint8_t(k >> 16);
                block[6] = std::uint8_t(k >> 8);
                block[7] = std::uint8_t(k);
            }
            d.decode(reply, 10 * inReply);
            count -= inReply;
        }
    }
    static QStringList logFiles(const QString &folder) {
        return QDir(folder).entryList({QStringLiteral("ch%1_*.txt").arg(Channel)}, QDir::Files, QDir::Name);
    }
    // The readings in a log file by their number (value / 0.00001); the file must end with a
    // whole line.
    static QList<int> readingsIn(const QString &path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n")) << "a cut line at the end of " << path.toStdString();
        QList<int> readings;
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.isEmpty()) continue;
            EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
            const QList<QByteArray> fields = line.trimmed().split('\t');
            EXPECT_EQ(fields.size(), 3) << line.toStdString();
            readings << qRound(fields.value(2).toDouble() / 0.00001);
        }
        return readings;
    }
    // Fills the log until its file cannot take the lines, then some more; checks that the file
    // holds readings 1..k whole and once, and that every other reading is counted.
    void fillAndCheck(const QString &folder, const QString &reason) {
        d.channel(Channel).logFolder = folder;
        ASSERT_TRUE(d.openChannelLog(Channel));
        for (int round = 0; round < 200 && view.logFailures.isEmpty(); ++round) {
            feed(37); // batches that do not end on a block boundary of the file system
            d.flushLogs();
        }
        ASSERT_EQ(view.logFailures.size(), 1);
        EXPECT_EQ(view.logFailures[0], QStringLiteral("%1:%2").arg(Channel).arg(reason));
        EXPECT_FALSE(d.channel(Channel).logOpen);
        feed(10); // readings after the failure are counted, not written
        EXPECT_EQ(view.recordNos[Channel], 1);

        const QStringList files = logFiles(folder);
        ASSERT_EQ(files.size(), 1);
        const QList<int> onDisk = readingsIn(QDir(folder).filePath(files[0]));
        ASSERT_FALSE(onDisk.isEmpty());
        for (int i = 0; i < onDisk.size(); ++i)
            ASSERT_EQ(onDisk[i], i + 1) << "the file holds readings 1.. in order, each once";
        const LogTrouble &t = d.logTrouble(Channel);
        EXPECT_EQ(t.failure, reason);
        EXPECT_EQ(t.unlogged, quint64(fed - onDisk.size()));
        EXPECT_TRUE(view.logReopenings.isEmpty());
        // The stop closes nothing more and says nothing new.
        EXPECT_TRUE(d.closeChannelLog(Channel));
        EXPECT_EQ(view.logFailures.size(), 1);
    }
};

// A file size limit stops the writes mid-line every time (a deterministic stand-in for a full
// disk): the cut line is taken off again and the system's reason is reported.
TEST_F(LogFaults, AFileThatCannotGrowKeepsWholeLines) {
    QTemporaryDir dir;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
    rlimit limited = before;
    limited.rlim_cur = 10007; // not on a line boundary
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    fillAndCheck(dir.path(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
}

// The same on a real file system that fills up. Mounting needs the right to: skipped without it.
TEST_F(LogFaults, AFullFileSystemKeepsWholeLines) {
    QTemporaryDir dir;
    if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=12k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    fillAndCheck(dir.path(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}

// The folder goes while readings stream: at the next hand-over the log notices that its file is
// gone, makes the folder again and goes on in a new file. Every reading after the removal is on
// disk, once; the numbering goes on.
TEST_F(LogFaults, ARemovedFolderIsMadeAgainAndTheLogGoesOn) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    d.channel(Channel).logFolder = folder;
    ASSERT_TRUE(d.openChannelLog(Channel));
    feed(20);
    d.flushLogs();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    const int removedAfter = fed;
    feed(15);
    ASSERT_TRUE(waitFor([&] { return !view.logReopenings.isEmpty(); }, 2000)); // the write cadence
    feed(5);
    ASSERT_TRUE(d.closeChannelLog(Channel));

    EXPECT_TRUE(view.logFailures.isEmpty()) << qPrintable(view.logFailures.join('\n'));
    const QStringList files = logFiles(folder);
    ASSERT_EQ(files.size(), 1);
    const QString file = QDir(folder).filePath(files[0]);
    EXPECT_EQ(view.logReopenings, QStringList{QStringLiteral("%1:%2").arg(Channel).arg(QDir::toNativeSeparators(file))});
    QList<int> expected;
    for (int k = removedAfter + 1; k <= fed; ++k)
        expected << k;
    EXPECT_EQ(readingsIn(file), expected);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readLine().startsWith(QByteArray::number(removedAfter + 1) + "   \t")); // numbering goes on
    const LogTrouble &t = d.logTrouble(Channel);
    EXPECT_EQ(t.lostFiles.size(), 1);
    EXPECT_EQ(t.newFiles, QStringList{QDir::toNativeSeparators(file)});
    EXPECT_EQ(t.unlogged, 0u);
    EXPECT_TRUE(t.failure.isEmpty());
}

// A folder that cannot be made again (a file took its place): the log stops with the reason
// and the readings it misses are counted.
TEST_F(LogFaults, AFolderThatCannotBeMadeAgainStopsTheLog) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    d.channel(Channel).logFolder = folder;
    ASSERT_TRUE(d.openChannelLog(Channel));
    feed(3);
    d.flushLogs();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    feed(4);
    d.flushLogs();
    feed(2);
    ASSERT_EQ(view.logFailures.size(), 1);
    EXPECT_TRUE(view.logFailures[0].contains(folder)) << qPrintable(view.logFailures[0]);
    EXPECT_EQ(d.logTrouble(Channel).unlogged, 6u);
    EXPECT_FALSE(d.channel(Channel).logOpen);
}

} // namespace

// "qm724ctl stream" against the simulated instrument over TCP on 127.0.0.1: readings printed as
// they arrive, the log files written, and continuous measurement ended before the tool exits.

#include "sim/SimHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>

namespace {
TEST(Stream, PrintsLogsAndStops) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    QTemporaryDir logs;

    QProcess ctl;
    ctl.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"),
              {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()),
               QStringLiteral("stream"), QStringLiteral("7"), QStringLiteral("±10V"), QStringLiteral("6"),
               QStringLiteral("开关(无源)"), QStringLiteral("--seconds"), QStringLiteral("1.5"),
               QStringLiteral("--log"), logs.path()});
    // The simulator runs on its own thread: this thread only waits for the tool.
    ASSERT_TRUE(ctl.waitForFinished(30000));
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    ASSERT_EQ(ctl.exitCode(), 0) << err.toStdString();

    const QStringList lines = QString::fromUtf8(ctl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QRegularExpression reading(QStringLiteral(R"(^(7 -?[0-9.E+-]+|6 [01]{16})$)"));
    int seven = 0, six = 0;
    for (const QString &line : lines) {
        EXPECT_TRUE(reading.match(line).hasMatch()) << line.toStdString();
        (line.startsWith('7') ? seven : six)++;
    }
    EXPECT_GE(seven, 3); // 5 readings a second each
    EXPECT_GE(six, 3);
    EXPECT_FALSE(sim.continuous(7));
    EXPECT_FALSE(sim.continuous(6));

    const QStringList files = QDir(logs.path()).entryList({QStringLiteral("ch7_*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(QDir(logs.path()).filePath(files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("\r\n"), seven);
}

QStringList streamArgs(const qmsim::SimHost &sim, const QString &logDir, const QString &seconds) {
    return {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()), QStringLiteral("stream"),
            QStringLiteral("7"), QStringLiteral("±10V"), QStringLiteral("--seconds"), seconds,
            QStringLiteral("--log"), logDir};
}

// The log file cannot take every line (a file size limit stands in for a full disk): the tool
// names the system's reason, keeps the file at its last whole line, counts the readings it
// could not write and exits 1.
TEST(Stream, ALogThatCannotGrowFailsTheRun) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    QTemporaryDir logs;
    QProcess ctl;
    ctl.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 101;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ctl.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"),
              QStringList{QStringLiteral("--json")} + streamArgs(sim, logs.path(), QStringLiteral("2")));
    ASSERT_TRUE(ctl.waitForFinished(30000));
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    EXPECT_EQ(ctl.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("readings not logged"))) << err.toStdString();
    EXPECT_FALSE(sim.continuous(7));

    const QJsonObject result = QJsonDocument::fromJson(ctl.readAllStandardOutput().trimmed().split('\n').last()).object();
    const qint64 read = result.value(QStringLiteral("readings")).toObject().value(QStringLiteral("7")).toInteger();
    const qint64 unlogged = result.value(QStringLiteral("unlogged")).toObject().value(QStringLiteral("7")).toInteger();
    EXPECT_GT(unlogged, 0);
    const QStringList files = QDir(logs.path()).entryList({QStringLiteral("ch7_*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile log(QDir(logs.path()).filePath(files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << "a cut line at the end";
    EXPECT_EQ(bytes.count("\r\n") + unlogged, read); // every reading is in the file or counted
}

// The log folder lies on a file system that is already full: the file is made but takes no
// line; the tool says "No space left on device", counts every reading and exits 1. Mounting
// needs the right to: skipped without it.
TEST(Stream, AFullLogFolderFailsTheRun) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    QTemporaryDir logs;
    const QByteArray mountPoint = QFile::encodeName(logs.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    {
        QFile filler(QDir(logs.path()).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QProcess ctl;
    ctl.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"), streamArgs(sim, logs.path(), QStringLiteral("1.5")));
    const bool finished = ctl.waitForFinished(30000);
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    const QStringList files = QDir(logs.path()).entryList({QStringLiteral("ch7_*.txt")}, QDir::Files);
    QByteArray bytes;
    if (!files.isEmpty()) {
        QFile log(QDir(logs.path()).filePath(files[0]));
        if (log.open(QIODevice::ReadOnly)) bytes = log.readAll();
    }
    ::umount2(mountPoint.constData(), MNT_DETACH);
    ASSERT_TRUE(finished);
    EXPECT_EQ(ctl.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("readings not logged"))) << err.toStdString();
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
    EXPECT_FALSE(sim.continuous(7));
}

// The log folder is removed during the run: the tool makes it again, goes on in a new file,
// says what happened and exits 1 at the end.
TEST(Stream, ARemovedLogFolderIsMadeAgainAndFailsTheRun) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    const QString logs = QDir(dir.path()).filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    QProcess ctl;
    ctl.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"), streamArgs(sim, logs, QStringLiteral("3")));
    // Removed once the first lines are on disk.
    QElapsedTimer t;
    t.start();
    const auto written = [&] {
        const QStringList files = QDir(logs).entryList({QStringLiteral("ch7_*.txt")}, QDir::Files);
        return !files.isEmpty() && QFileInfo(QDir(logs).filePath(files[0])).size() > 0;
    };
    while (!written() && t.elapsed() < 10000)
        QThread::msleep(20);
    ASSERT_TRUE(written());
    ASSERT_TRUE(QDir(logs).removeRecursively());
    ASSERT_TRUE(ctl.waitForFinished(30000));
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    EXPECT_EQ(ctl.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("vanished"))) << err.toStdString();
    const QStringList files = QDir(logs).entryList({QStringLiteral("ch7_*.txt")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(err.contains(QDir(logs).filePath(files[0]))) << err.toStdString();
    QFile log(QDir(logs).filePath(files[0]));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_GE(log.readAll().count("\r\n"), 5); // 5 readings a second after the removal
}

TEST(Stream, RefusesWithoutSeconds) {
    QProcess ctl;
    ctl.start(
        QStringLiteral(QM724_TEST_BIN_DIR "/qm724ctl"),
        {QStringLiteral("--sim"), QStringLiteral("stream"), QStringLiteral("7"), QStringLiteral("±10V")});
    ASSERT_TRUE(ctl.waitForFinished(30000));
    EXPECT_EQ(ctl.exitCode(), 2);
    EXPECT_TRUE(ctl.readAllStandardError().contains("--seconds"));
}
} // namespace

// "qm724ctl stream" against the simulated instrument over TCP on 127.0.0.1: readings printed as
// they arrive, the log files written, and continuous measurement ended before the tool exits.

#include "sim/SimHost.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

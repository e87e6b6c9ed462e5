// "qm724 --open" given files under a log's name that are no regular files: a FIFO (reading it
// would wait for a writer forever) and a link to /dev/zero (reading it would never end). The
// window must come up and stay responsive with bounded memory: its main thread is not held on
// the FIFO, and the process neither grows nor dies. The window runs offscreen as a child
// process of the test and is ended by it.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {
QByteArray procField(qint64 pid, const char *file, const char *key = nullptr) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    if (!key) return all.trimmed();
    for (const QByteArray &line : all.split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed();
    return {};
}
double residentMiB(qint64 pid) {
    return procField(pid, "status", "VmRSS:").split(' ').value(0).toDouble() / 1024.0;
}
} // namespace

TEST(OpenCommand, FilesThatAreNoRegularFilesDoNotHoldTheWindow) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("ch4_20261213120000.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("ch3_20261213120000.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    struct Case {
        const char *what;
        QString file;
    };
    for (const Case &c : {Case{"a link to /dev/zero", zero}, Case{"a FIFO", fifo}}) {
        SCOPED_TRACE(c.what);
        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.insert(QStringLiteral("QM724_DESKTOP_DIR"), dir.path());
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(QStringLiteral(QM724_TEST_BIN_DIR "/qm724"), {QStringLiteral("--open"), c.file});
        ASSERT_TRUE(window.waitForStarted(10000));
        const qint64 pid = window.processId();
        // Long enough for the old faults to show: the FIFO's open holds the main thread at
        // once, /dev/zero grows the process by hundreds of MB a second.
        double most = 0;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && window.state() == QProcess::Running) {
            most = std::max(most, residentMiB(pid));
            QThread::msleep(50);
        }
        ASSERT_EQ(window.state(), QProcess::Running) << "the window ended: " << window.exitCode();
        EXPECT_NE(procField(pid, "wchan"), QByteArray("wait_for_partner")) << "held on the FIFO";
        EXPECT_LT(most, 300.0) << "resident MiB";
        window.kill();
        window.waitForFinished(10000);
    }
}

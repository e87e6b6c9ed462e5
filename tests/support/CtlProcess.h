#pragma once
// qm724ctl run as a user runs it: the program started as a process, its exit code and output.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

struct CtlProcessRun {
    int exit = -1; // -1 when it crashed or timed out
    QByteArray out;
    QString err;
};

inline QString ctlProgramPath() {
    QString bin = qEnvironmentVariable("QM724_TEST_BIN");
#ifdef QM724_TEST_BIN_DIR
    if (bin.isEmpty()) bin = QStringLiteral(QM724_TEST_BIN_DIR);
#endif
    if (bin.isEmpty()) bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    return bin + QStringLiteral("/qm724ctl");
}

// Runs qm724ctl with `args` and nothing on its standard input.
inline CtlProcessRun runCtlProcess(const QStringList &args, int timeoutMs) {
    QProcess p;
    p.start(ctlProgramPath(), args);
    p.closeWriteChannel();
    CtlProcessRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

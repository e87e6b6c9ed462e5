#include "recording/RunProblemTexts.h"

#include <QCoreApplication>

QStringList runProblemMessages(const RunProblems &problems) {
    QStringList notClosed, troubles;
    for (const RunProblem &p : problems) {
        switch (p.kind) {
        case RunProblem::Kind::LogNotClosed:
            // The tool says this line the same way (cli/StreamProblems.cpp): one translation.
            notClosed
                << QCoreApplication::translate("ContinuousReading", "CH%1：%2").arg(p.channel).arg(p.reason);
            break;
        case RunProblem::Kind::LogFileVanished:
            troubles << QCoreApplication::translate("MainWindow",
                                                    "CH%1 记录文件 %2 在运行中被删除，之后的读数记录在 %3")
                            .arg(p.channel)
                            .arg(p.lostFile, p.newFile);
            break;
        case RunProblem::Kind::LogWriteFailed:
            troubles << QCoreApplication::translate("MainWindow",
                                                    "CH%1 记录文件写入失败：%2；%3 个读数未能记录")
                            .arg(p.channel)
                            .arg(p.reason)
                            .arg(p.count);
            break;
        case RunProblem::Kind::ReadingsDropped:
        case RunProblem::Kind::BytesDiscarded:
            break;
        }
    }
    QStringList messages;
    if (!notClosed.isEmpty())
        messages << QCoreApplication::translate("MainWindow", "记录文件关闭失败：\n") +
                        notClosed.join(QLatin1Char('\n'));
    if (!troubles.isEmpty())
        messages << QCoreApplication::translate("MainWindow", "连续读取的记录文件出现问题：\n") +
                        troubles.join(QLatin1Char('\n'));
    return messages;
}

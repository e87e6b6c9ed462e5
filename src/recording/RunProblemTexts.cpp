/*
 * Builds the window's texts for a run of continuous reading, all through
 * QCoreApplication::translate. runStartText makes one line from the run's channels: either a plain
 * list marked as not logged, or the channels grouped by log folder together with the rows per
 * file. runProblemMessages sorts the problems into close failures and in-run troubles, joining
 * each non-empty group into one message.
 */
#include "recording/RunProblemTexts.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

QString runStartText(bool logging, const QList<RunChannel> &channels, qint64 rowsPerFile) {
    const QString separator = QCoreApplication::translate("MainWindow", "、", "between channel names");
    // Joins "CH<n>" names with the translated separator, so channels {1, 3} give "CH1、CH3" in the
    // untranslated text.
    auto names = [&](const QList<int> &numbers) {
        QStringList out;
        for (int n : numbers)
            out << QStringLiteral("CH%1").arg(n);
        return out.join(separator);
    };
    if (!logging) {
        QList<int> numbers;
        for (const RunChannel &c : channels)
            numbers << c.channel;
        // The box as the window shows it, without the comma its caption may end in.
        QString box = QCoreApplication::translate("MainWindow", "记录分文档存储");
        // Trailing ASCII commas, full-width commas and spaces are chopped one at a time, so a
        // caption ending in "，" is quoted without it.
        while (box.endsWith(u',') || box.endsWith(u'，') || box.endsWith(u' '))
            box.chop(1);
        return QCoreApplication::translate("MainWindow", "连续读取已开始：%1；读数不记录到文件（“%2”未勾选）")
            .arg(names(numbers), box);
    }
    // Folders in the order of their first channel, each with its channels.
    QStringList folders;
    QList<QList<int>> byFolder;
    // Folders are compared after toNativeSeparators, and the first channel seen fixes a folder's
    // place: channels 1→A, 2→B, 3→A give "CH1、CH3 → A" followed by "CH2 → B".
    for (const RunChannel &c : channels) {
        const QString folder = QDir::toNativeSeparators(c.logFolder);
        const qsizetype at = folders.indexOf(folder);
        if (at < 0) {
            folders << folder;
            byFolder << QList<int>{c.channel};
        } else {
            byFolder[at] << c.channel;
        }
    }
    QStringList places;
    for (qsizetype i = 0; i < folders.size(); ++i)
        places << QCoreApplication::translate("MainWindow", "%1 → %2").arg(names(byFolder[i]), folders[i]);
    // At most one line a file is no setting: a file then takes one line.
    return QCoreApplication::translate("MainWindow", "连续读取已开始，记录到文件（每个文件 %1 行）：%2")
        .arg(std::max<qint64>(1, rowsPerFile))
        .arg(places.join(QCoreApplication::translate("MainWindow", "；", "between log folders")));
}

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

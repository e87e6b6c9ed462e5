/*
 * Turns one run problem into the one-line text the tool prints for it, choosing the wording by the
 * problem's kind and filling in its channel, reason, file names or count.
 */
#include "StreamProblems.h"

#include <QCoreApplication>

namespace ctl {

QString streamProblemText(const RunProblem &p) {
    switch (p.kind) {
    case RunProblem::Kind::LogNotClosed:
        // Said the same way as in the window (recording/RunProblemTexts.cpp): one translation.
        return QCoreApplication::translate("ContinuousReading", "CH%1：%2").arg(p.channel).arg(p.reason);
    case RunProblem::Kind::LogFileVanished:
        return QStringLiteral("CH%1 log file %2 vanished (folder removed?); the folder was made again "
                              "and the readings after it are in %3")
            .arg(p.channel)
            .arg(p.lostFile, p.newFile);
    case RunProblem::Kind::LogWriteFailed:
        return QStringLiteral("CH%1 log file failed: %2; %3 readings not logged")
            .arg(p.channel)
            .arg(p.reason)
            .arg(p.count);
    // Channel 0 stands for replies of no channel: a count of 2 gives "other replies 2", while
    // channel 3 with 17 gives "CH3 17".
    case RunProblem::Kind::ReadingsDropped:
        return p.channel == 0 ? QStringLiteral("other replies %1").arg(p.count)
                              : QStringLiteral("CH%1 %2").arg(p.channel).arg(p.count);
    // Discarded bytes leave the switch and get the empty text below.
    case RunProblem::Kind::BytesDiscarded:
        break;
    }
    return QString();
}

} // namespace ctl

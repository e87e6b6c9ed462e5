/*
 * Builds and parses the names of the log files. A name is "ch", the channel, "_", the creation
 * time as yyyyMMddhhmmss, an optional "_K" and ".txt". The parser accepts every name fileName
 * writes and reports K as 1 when the name has none.
 */
#include "device/LogFormat.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace logformat {

namespace {
// "ch7_20261214020650.txt": the channel after the prefix, the creation time, the clash number
// after the mark, the extension.
constexpr char Prefix[] = "ch";
constexpr char ClashMark = '_';
constexpr char Extension[] = ".txt";
const QString DayFormat = QStringLiteral("yyyyMMdd");
const QString TimeFormat = QStringLiteral("hhmmss");
} // namespace

// Channel 7 with clash 3 gives ch7_ followed by the 14 time digits, then _3.txt. A clash of 1 or
// below gives the plain name.
QString fileName(int channel, const QDateTime &created, int clash) {
    QString name = QLatin1String(Prefix) + QString::number(channel) + QLatin1Char('_') +
                   created.toString(DayFormat + TimeFormat);
    if (clash > 1) name += QLatin1Char(ClashMark) + QString::number(clash);
    return name + QLatin1String(Extension);
}

bool parseFileName(const QString &name, int *channel, QDateTime *created, int *clash) {
    // Up to four digits of K: a writer stops at MostClashes.
    static const QRegularExpression pattern(
        QStringLiteral("^%1([0-9]{1,2})_([0-9]{8})([0-9]{6})(?:%2([0-9]{1,4}))?\\%3$")
            .arg(QLatin1String(Prefix), QString(QLatin1Char(ClashMark)), QLatin1String(Extension)),
        QRegularExpression::CaseInsensitiveOption);
    // Only the last path component is matched, so the folders in front are ignored. The one- or
    // two-digit channel is then limited to 1..16.
    const QRegularExpressionMatch m = pattern.match(QFileInfo(name).fileName());
    if (!m.hasMatch()) return false;
    const int n = m.captured(1).toInt();
    if (n < 1 || n > 16) return false;
    // QDate and QTime reject fields the pattern lets through, such as month 13 or minute 61.
    const QDate day = QDate::fromString(m.captured(2), DayFormat);
    const QTime time = QTime::fromString(m.captured(3), TimeFormat);
    if (!day.isValid() || !time.isValid()) return false;
    // A missing "_K" counts as 1. An explicit "_0" is rejected, while "_1" is accepted even though
    // fileName never writes it.
    const int k = m.hasCaptured(4) ? m.captured(4).toInt() : 1;
    if (k < 1) return false;
    *channel = n;
    *created = QDateTime(day, time);
    // The outputs are written only on success, and clash may be nullptr.
    if (clash) *clash = k;
    return true;
}

} // namespace logformat

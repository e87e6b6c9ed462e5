#pragma once
// What qm724ctl prints: plain lines, JSON objects one per line, a reading as its JSON object.

#include <QJsonObject>
#include <QString>

#include <cstdio>

struct ChannelRecord;

namespace ctl {

// The text as it stands (UTF-8), without adding a line break.
void printText(FILE *f, const QString &text);
// The line and its line break.
void printLine(FILE *f, const QString &line);
// The object in its compact form on one line of standard output.
void printJson(const QJsonObject &o);
// The message of a failure on standard error; a line of a batch (line > 0) names its number.
void printError(int line, const QString &reason);
// The fields every failure object has besides "line": ok false, the command, the exit code and
// the reason.
QJsonObject failureJson(const QString &command, int exitCode, const QString &reason);
// A reading of a measuring or switch input channel as it was shown (`text`), as "read" reports
// it and a batch prints each reading of "stream": the channel, the text, and the 16 switches of
// a switch input or the number the text shows.
QJsonObject readingJson(int channel, const ChannelRecord &rec, const QString &text);

} // namespace ctl

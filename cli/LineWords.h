#pragma once
// A line of a batch taken apart into words the way a POSIX shell does it, without expansion:
// blanks separate words; 'single quotes' keep everything literally; "double quotes" keep
// everything but \" \\ \$ \` ; a backslash outside quotes keeps the next character; quoted
// and unquoted parts that touch form one word ('a'"b"c is abc); a # that starts a word starts
// a comment that runs to the end of the line.

#include <QString>
#include <QStringList>

namespace ctl {

struct LineWords {
    QStringList words;
    QString error; // empty when the line is well formed
};

LineWords splitLine(const QString &line);

} // namespace ctl

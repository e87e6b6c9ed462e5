// Splitting a batch line into words as a POSIX shell does, without expansion.
#include "LineWords.h"

namespace ctl {

namespace {
bool isBlankChar(QChar ch) {
    // These are the six blanks. A blank inside quotes never reaches this test, because quoted
    // parts are consumed in their own loops.
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f';
}
} // namespace

LineWords splitLine(const QString &line) {
    LineWords out;
    QString word;
    bool inWord = false; // a word has begun (it may still be empty: "" is a word)
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = line[i];
        if (isBlankChar(ch)) {
            // Only a begun word is stored, so a run of blanks gives no empty words while "" still
            // gives one.
            if (inWord) out.words << word;
            word.clear();
            inWord = false;
            continue;
        }
        // A # inside a word is kept: a#b is one word, while a #b ends the line after a.
        if (ch == u'#' && !inWord) break; // a comment
        inWord = true;
        if (ch == u'\\') {
            // A backslash as the last character has nothing to keep. The whole line is an error,
            // and the words found so far are returned with it.
            if (i + 1 >= n) {
                out.error = QStringLiteral("a backslash ends the line");
                return out;
            }
            word += line[++i];
        } else if (ch == u'\'') {
            // Single quotes allow no escape. The text up to the next quote is taken as it stands,
            // and i jumps to that quote.
            const qsizetype close = line.indexOf(u'\'', i + 1);
            if (close < 0) {
                out.error = QStringLiteral("a single quote is not closed");
                return out;
            }
            word += QStringView(line).mid(i + 1, close - i - 1);
            i = close;
        } else if (ch == u'"') {
            bool closed = false;
            for (++i; i < n; ++i) {
                const QChar q = line[i];
                if (q == u'"') {
                    closed = true;
                    break;
                }
                if (q == u'\\' && i + 1 < n &&
                    (line[i + 1] == u'"' || line[i + 1] == u'\\' || line[i + 1] == u'$' || line[i + 1] == u'`'))
                    ++i;
                word += line[i];
            }
            if (!closed) {
                out.error = QStringLiteral("a double quote is not closed");
                return out;
            }
        } else {
            word += ch;
        }
    }
    // The last word has no blank after it to store it. An empty quoted pair at the end still
    // yields "".
    if (inWord) out.words << word;
    return out;
}

} // namespace ctl

// The lines of a qm724ctl batch: bytes as they come from a file or a pipe, in reads of any
// size, cut into lines, and each line taken apart into words.
//
// Checks beyond "no crash, no undefined behaviour": the lines do not depend on how the bytes
// were split into reads and are exactly the input's pieces between line breaks (the last one
// without a break too): a piece with a NUL is marked as such, a piece longer than the bound is
// marked too long and kept empty, none is cut or joined with its neighbour. A line without
// quotes, backslashes or comments splits into its blank-separated words.
//
// The first input byte picks the size of the reads, the second the line bound (small, so that
// too-long lines are reached within the fuzzer's input length); the rest is the batch.
#include "BatchLines.h"
#include "LineWords.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, size_t line) {
    std::fprintf(stderr, "%s (line %zu)\n", what, line + 1);
    std::abort();
}

bool isBlank(QChar ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f';
}

// No quotes, backslashes or comments.
bool plain(const QString &line) {
    for (QChar ch : line)
        if (ch == u'\\' || ch == u'\'' || ch == u'"' || ch == u'#') return false;
    return true;
}

QStringList blankSeparated(const QString &line) {
    QStringList words;
    QString word;
    for (QChar ch : line) {
        if (!isBlank(ch)) {
            word += ch;
        } else if (!word.isEmpty()) {
            words << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) words << word;
    return words;
}

std::vector<ctl::RawLine> cut(const char *data, size_t size, size_t readSize, qsizetype maxLine) {
    ctl::LineCutter cutter(maxLine);
    std::vector<ctl::RawLine> lines;
    ctl::RawLine line;
    for (size_t at = 0; at < size; at += readSize) {
        cutter.feed(QByteArrayView(data + at, qsizetype(std::min(readSize, size - at))));
        while (cutter.take(&line))
            lines.push_back(line);
    }
    cutter.end();
    while (cutter.take(&line))
        lines.push_back(line);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t readSize = 1 + data[0] % 64;
    const qsizetype maxLine = 1 + data[1] % 48;
    const char *text = reinterpret_cast<const char *>(data + 2);
    const size_t length = size - 2;

    const std::vector<ctl::RawLine> lines = cut(text, length, readSize, maxLine);
    // The same bytes in one read give the same lines.
    const std::vector<ctl::RawLine> whole = cut(text, length, length + 1, maxLine);
    if (lines.size() != whole.size()) fail("the number of lines depends on the reads", lines.size());

    // The pieces between line breaks, one by one.
    size_t start = 0, k = 0;
    while (start < length) {
        const void *found = std::memchr(text + start, '\n', length - start);
        const size_t end = found ? size_t(static_cast<const char *>(found) - text) : length;
        if (k >= lines.size()) fail("a piece of the input has no line", k);
        const ctl::RawLine &l = lines[k];
        const ctl::RawLine &w = whole[k];
        if (l.bytes != w.bytes || l.tooLong != w.tooLong || l.hasNul != w.hasNul)
            fail("a line depends on the reads", k);
        const QByteArray piece(text + start, qsizetype(end - start));
        if (l.hasNul != piece.contains('\0')) fail("a NUL was not marked", k);
        if (l.tooLong != (piece.size() > maxLine)) fail("the line bound was not kept", k);
        if (l.bytes != (l.tooLong ? QByteArray() : piece)) fail("a line's bytes differ from the input", k);
        if (!l.tooLong && !l.hasNul) {
            QString line = QString::fromUtf8(l.bytes);
            if (line.endsWith(u'\r')) line.chop(1);
            const ctl::LineWords words = ctl::splitLine(line);
            // Without quotes, backslashes and comments the words are the blank-separated pieces.
            if (plain(line)) {
                if (!words.error.isEmpty()) fail("a plain line was refused", k);
                if (words.words != blankSeparated(line)) fail("a plain line split differently", k);
            }
        }
        ++k;
        start = end + 1;
    }
    if (k != lines.size()) fail("a line came from nothing", k);
    return 0;
}

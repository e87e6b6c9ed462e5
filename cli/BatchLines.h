#pragma once
// The lines of a batch, cut from the bytes of a file or of standard input as they come. Only a
// line break ends a line: every other byte, a NUL included, belongs to its line, so a NUL can
// never glue a line to the next one. A line too long to be a command is not kept (only marked),
// so the memory a batch needs does not grow with what it reads.

#include <QByteArray>
#include <QByteArrayView>

#include <deque>

namespace ctl {

constexpr qsizetype MaxBatchLineBytes = 64 * 1024; // a longer line is refused, not cut

struct RawLine {
    QByteArray bytes; // without its line break; empty when tooLong
    bool tooLong = false;
    bool hasNul = false; // a NUL byte: not text, refused
};

class LineCutter {
public:
    // `maxLineBytes`: lines longer than this are marked tooLong (smaller for fuzzing).
    explicit LineCutter(qsizetype maxLineBytes = MaxBatchLineBytes) : m_max(maxLineBytes) {}

    // The next bytes of the input; the lines they complete become ready.
    void feed(QByteArrayView bytes);
    // The input ended: a last line without a line break becomes ready too.
    void end();
    // The next ready line, in input order; false when none is ready.
    bool take(RawLine *line);
    bool ready() const { return !m_ready.empty(); }

private:
    void finishLine();
    qsizetype m_max;
    RawLine m_line;
    bool m_pending = false; // bytes of a line without its break yet
    std::deque<RawLine> m_ready;
};

} // namespace ctl

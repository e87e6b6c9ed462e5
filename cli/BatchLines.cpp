// Cutting the bytes of a batch into lines, on line breaks only.
#include "BatchLines.h"

#include <cstring>

namespace ctl {

// Each '\n' found with memchr finishes the line in progress, and the bytes before it join that
// line. A line split across two calls is joined because m_line and m_pending persist between
// feeds: feed("ab\ncd") readies "ab" and keeps "cd" until a later break or end().
void LineCutter::feed(QByteArrayView bytes) {
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const char *lineEnd = static_cast<const char *>(std::memchr(p, '\n', std::size_t(left)));
        const qsizetype piece = lineEnd ? lineEnd - p : left;
        if (piece > 0) {
            m_pending = true;
            // A NUL is noted even once the line is tooLong, so a line can carry both marks.
            if (std::memchr(p, '\0', std::size_t(piece))) m_line.hasNul = true;
            if (!m_line.tooLong) {
                // Once over the limit, the kept bytes are freed and later pieces are not appended.
                // Example with m_max 4: "abc" is kept, then "de" gives 3 + 2 = 5 > 4.
                if (m_line.bytes.size() + piece > m_max) {
                    m_line.tooLong = true;
                    m_line.bytes = QByteArray();
                } else {
                    m_line.bytes.append(p, piece);
                }
            }
        }
        if (!lineEnd) break;
        // An empty line ("\n\n") is still made ready, as an empty RawLine, because m_pending is
        // not consulted here.
        finishLine();
        p = lineEnd + 1;
        left -= piece + 1;
    }
}

void LineCutter::end() {
    // An input that ends with its line break leaves nothing pending, so no extra empty line
    // appears.
    if (m_pending) finishLine();
}

bool LineCutter::take(RawLine *line) {
    if (m_ready.empty()) return false;
    *line = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

void LineCutter::finishLine() {
    m_ready.push_back(std::move(m_line));
    m_line = RawLine();
    m_pending = false;
}

} // namespace ctl

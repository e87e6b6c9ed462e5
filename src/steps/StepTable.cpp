#include "steps/StepTable.h"

#include "base/Helpers.h"
#include "base/NamedFiles.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

#include <QCoreApplication>

namespace steps {

StepTable::StepTable(int columns, int rows) {
    resize(columns, rows);
}

void StepTable::resize(int columns, int rows) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    if (columns == m_cols && rows == m_rows) return;
    QList<QString> cells(qsizetype(columns) * rows);
    for (int r = 0; r < std::min(rows, m_rows); ++r)
        for (int c = 0; c < std::min(columns, m_cols); ++c)
            cells[qsizetype(r) * columns + c] = m_cells[qsizetype(r) * m_cols + c];
    m_cells = std::move(cells);
    m_cols = columns;
    m_rows = rows;
}

void StepTable::setColCount(int columns) {
    resize(columns, m_rows);
}
void StepTable::setRowCount(int rows) {
    resize(m_cols, rows);
}

QString StepTable::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return {};
    return m_cells[qsizetype(row) * m_cols + col];
}

QStringView StepTable::cellView(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return {};
    return m_cells[qsizetype(row) * m_cols + col];
}

void StepTable::setCell(int col, int row, const QString &text) {
    if (col < 0 || row < 0 || col >= m_cols || row >= m_rows) return;
    m_cells[qsizetype(row) * m_cols + col] = text;
}

void StepTable::clearCells() {
    for (QString &cell : m_cells)
        cell.clear();
}

void buildStepGrid(StepTable &table, const QList<int> &outputChannels) {
    // A table that a one-line file shrank gets its delay row back.
    if (table.rowCount() < FirstChannelRow) table.setRowCount(FirstChannelRow);
    table.setColCount(GridColumns);
    table.setCell(0, 0, QStringLiteral("通道"));
    table.setCell(0, DelayRow, QStringLiteral("延时s"));
    for (int c = 1; c <= StepCount; ++c)
        table.setCell(c, 0, QStringLiteral("数据") + QString::number(c));
    // The rows that stay keep their values under their new labels.
    if (!outputChannels.isEmpty()) table.setRowCount(FirstChannelRow + int(outputChannels.size()));
    int r = FirstChannelRow;
    for (int n : outputChannels)
        table.setCell(0, r++, QStringLiteral("CH") + QString::number(n));
}

// --- writing ---------------------------------------------------------------------------------

namespace {
// The characters that can separate the fields of a file, in the order they are tried.
constexpr char16_t SeparatorCandidates[] = {u',', u';', u'#', u'\t', u'|', u'@', u'*', u'-', u'+', u'&'};

bool isCandidate(QChar c) {
    for (char16_t s : SeparatorCandidates)
        if (c == s) return true;
    return false;
}

// Appends one cell as the archive holds it. `quoteSeparators`: a cell holding any separator
// character is enclosed in double quotes as well (for the first two lines, see archiveText).
void appendField(QString &out, QStringView text, bool quoteSeparators) {
    const QChar quote(u'"');
    bool hasQuote = false, hasComma = false, hasBreak = false, hasCandidate = false;
    for (QChar c : text) {
        if (c == quote)
            hasQuote = true;
        else if (c == u',')
            hasComma = true;
        else if (c == u'\r' || c == u'\n')
            hasBreak = true;
        else if (isCandidate(c))
            hasCandidate = true;
    }
    if (text.isEmpty()) {
        out += QLatin1String("\"\"");
        return;
    }
    // Quotes are doubled; a cell with a quote or a comma is enclosed. A line break is kept and
    // enclosed as well: unquoted it would start a new row, and a comma cell keeps its CR LF so
    // that it reads back as it was.
    const bool enclose = hasQuote || hasComma || hasBreak || (quoteSeparators && hasCandidate);
    if (!enclose) {
        out += text;
        return;
    }
    out += quote;
    if (hasQuote) {
        for (QChar c : text) {
            if (c == quote) out += quote;
            out += c;
        }
    } else {
        out += text;
    }
    out += quote;
}

QString encodedLine(const StepTable &table, int row, bool quoteSeparators) {
    QString line;
    for (int c = 0; c < table.colCount(); ++c) {
        if (c > 0) line += u',';
        appendField(line, table.cellView(c, row), quoteSeparators);
    }
    return line;
}
} // namespace

QString encodeField(const QString &text) {
    QString field;
    appendField(field, text, false);
    return field;
}

QString archiveText(const StepTable &table) {
    // The first two lines decide the separator when the file is read. Cells there that hold
    // other separator characters often enough would outvote the comma (a table of one column
    // has no comma at all): those two lines then enclose such cells in quotes, where they do
    // not count. Ordinary tables are written as they always were.
    const QChar expected = table.colCount() > 1 ? QChar(u',') : QChar();
    QString head[2];
    for (int r = 0; r < 2 && r < table.rowCount(); ++r)
        head[r] = encodedLine(table, r, false);
    if (detectSeparator(head[0], head[1]) != expected)
        for (int r = 0; r < 2 && r < table.rowCount(); ++r)
            head[r] = encodedLine(table, r, true);

    qsizetype size = 0;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.colCount(); ++c)
            size += table.cellView(c, r).size() + 3;
    QString text;
    text.reserve(size + 2 * table.rowCount());
    for (int r = 0; r < table.rowCount(); ++r) {
        if (r < 2) {
            text += head[r];
        } else {
            for (int c = 0; c < table.colCount(); ++c) {
                if (c > 0) text += u',';
                appendField(text, table.cellView(c, r), false);
            }
        }
        text += QLatin1String("\r\n");
    }
    return text;
}

QString archiveFileName(const QString &chosen) {
    return chosen.contains(QStringLiteral(".CSV")) ? chosen : chosen + QStringLiteral(".CSV");
}

namespace {
// The GBK codec substitutes what it cannot convert instead of failing: a text is safe when it
// comes back unchanged.
QByteArray toGbk(const QString &text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}
QString fromGbk(const QByteArray &bytes) {
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}
// A NUL would make the saved file one the reader refuses as not text.
bool gbkKeeps(const QString &text) {
    return !text.contains(QChar(u'\0')) && fromGbk(toGbk(text)) == text;
}

QString cellPlace(int col, int row) {
    return QCoreApplication::translate("StepTable", "第%1行第%2列").arg(row + 1).arg(col + 1);
}
} // namespace

QString cellTooLongReason(int col, int row, qsizetype length) {
    return QCoreApplication::translate("StepTable", "%1的内容有 %2 个字符，步级表格的单元格最多 %3 个字符。")
        .arg(cellPlace(col, row))
        .arg(length)
        .arg(MaxCellChars);
}

bool archiveBytes(const StepTable &table, QByteArray *bytes, QString *reason) {
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.colCount(); ++c)
            if (table.cellView(c, r).size() > MaxCellChars) {
                *reason = cellTooLongReason(c, r, table.cellView(c, r).size());
                return false;
            }
    const QString text = archiveText(table);
    // One encoder and one decoder for the whole table: a character GBK has no code for would be
    // written as a substitute and its cell silently changed.
    *bytes = toGbk(text);
    if (bytes->contains('\0') || fromGbk(*bytes) != text) {
        for (int r = 0; r < table.rowCount(); ++r)
            for (int c = 0; c < table.colCount(); ++c)
                if (!gbkKeeps(table.cell(c, r))) {
                    *reason = QCoreApplication::translate("StepTable", "表格%1的内容含有无法保存的字符：%2")
                                  .arg(cellPlace(c, r), table.cell(c, r));
                    return false;
                }
        *reason = QCoreApplication::translate("StepTable", "表格含有无法保存的字符。");
        return false;
    }
    if (bytes->size() > MaxArchiveBytes) {
        *reason = QCoreApplication::translate("StepTable", "表格太大：存档将超过 %1 MB，无法再读取。").arg(MaxArchiveBytes >> 20);
        return false;
    }
    return true;
}

bool saveArchive(const QString &path, const StepTable &table, QString *error) {
    QByteArray bytes;
    QString reason;
    if (!archiveBytes(table, &bytes, &reason)) {
        *error = QCoreApplication::translate("StepTable", "步级存档失败：%1").arg(reason);
        return false;
    }

    // The old file stays until the new one is complete. A pipe, a device or a folder of that
    // name is not a file to replace.
    QSaveFile file(path);
    if (!namedFileReplaceable(path) || !file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot Create file ") + path;
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QCoreApplication::translate("StepTable", "步级存档失败：文件 %1 没有写完整（%2）").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

// --- reading ---------------------------------------------------------------------------------

namespace {
// Occurrences of `c` outside double-quoted stretches: a quoted cell (a delay typed as "1,5",
// a value of minus signs) must not outvote the separators between the cells.
qsizetype countOutsideQuotes(const QString &line, QChar c) {
    qsizetype count = 0;
    bool quoted = false;
    for (QChar ch : line) {
        if (ch == u'"')
            quoted = !quoted;
        else if (ch == c && !quoted)
            ++count;
    }
    return count;
}
} // namespace

QChar detectSeparator(const QString &line1, const QString &line2) {
    QChar equal;
    qsizetype equalCount = 0;
    QChar most;
    qsizetype mostCount = 0;
    for (char16_t c : SeparatorCandidates) {
        const qsizetype n1 = countOutsideQuotes(line1, c), n2 = countOutsideQuotes(line2, c);
        if (n1 == n2 && n1 > equalCount) {
            equal = c;
            equalCount = n1;
        }
        const qsizetype either = std::max(n1, n2);
        if (either > mostCount) {
            most = c;
            mostCount = either;
        }
    }
    return equalCount > 0 ? equal : most;
}

namespace {
bool atLineEnd(const QString &text, qsizetype i) {
    return text[i] == u'\n' || text[i] == u'\r';
}
// Moves past one line end (CR LF, LF or CR).
qsizetype skipLineEnd(const QString &text, qsizetype i) {
    if (text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
    return i;
}

// The first two lines of a text, without their line ends. A line break inside double quotes
// (a cell of several lines) does not end a line.
void firstLines(const QString &text, QString *line1, QString *line2) {
    qsizetype start = 0;
    for (QString *line : {line1, line2}) {
        if (start >= text.size()) break;
        qsizetype end = start;
        bool quoted = false;
        while (end < text.size() && (quoted || !atLineEnd(text, end))) {
            if (text[end] == u'"') quoted = !quoted;
            ++end;
        }
        *line = text.mid(start, end - start);
        start = end < text.size() ? skipLineEnd(text, end) : end;
    }
}

// A field in double quotes from `i` (at the opening quote): its text without the quotes, each
// doubled quote made one. False when no closing quote follows.
bool quotedField(const QString &text, qsizetype &i, QString *field, int *line) {
    const QChar quote(u'"');
    const qsizetype n = text.size();
    const qsizetype opened = i;
    qsizetype from = ++i;
    for (;;) {
        const qsizetype next = text.indexOf(quote, i);
        if (next < 0) return false;
        if (next + 1 < n && text[next + 1] == quote) { // a doubled quote: one quote of the text
            *field += QStringView(text).mid(from, next + 1 - from);
            i = from = next + 2;
            continue;
        }
        *field += QStringView(text).mid(from, next - from);
        *line += int(QStringView(text).mid(opened, next - opened).count(u'\n'));
        i = next + 1;
        return true;
    }
}
} // namespace

bool parseArchive(const QString &text, QList<QStringList> *records, QString *error) {
    records->clear();
    QString line1, line2;
    firstLines(text, &line1, &line2);
    const QChar sep = detectSeparator(line1, line2);
    const QChar quote(u'"');
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        QStringList fields;
        if (sep.isNull()) {
            // No separator: each line is one field. A line that is one field in double quotes
            // (as a table of one column is written) loses its quotes; any other stays whole.
            const qsizetype start = i;
            QString field;
            qsizetype j = i;
            int lines = line;
            if (text[i] == quote && quotedField(text, j, &field, &lines) && (j >= n || atLineEnd(text, j))) {
                i = j;
                line = lines;
            } else {
                while (i < n && !atLineEnd(text, i))
                    ++i;
                field = text.mid(start, i - start);
            }
            fields << field;
        } else {
            for (;;) {
                QString field;
                bool loneTrailingQuote = false;
                if (text[i] == quote) {
                    const int openedOn = line;
                    if (!quotedField(text, i, &field, &line)) {
                        *error = QCoreApplication::translate("StepTable", "第%1行的双引号没有闭合").arg(openedOn);
                        return false;
                    }
                    // Anything between the closing quote and the separator stays with the field.
                    const qsizetype from = i;
                    while (i < n && text[i] != sep && !atLineEnd(text, i))
                        ++i;
                    field += QStringView(text).mid(from, i - from);
                } else {
                    const qsizetype from = i;
                    bool doubled = false;
                    while (i < n && text[i] != sep && !atLineEnd(text, i)) {
                        if (text[i] == quote && i + 1 < n && text[i + 1] == quote) {
                            doubled = true;
                            i += 2;
                            loneTrailingQuote = false;
                            continue;
                        }
                        loneTrailingQuote = text[i] == quote;
                        ++i;
                    }
                    field = text.mid(from, i - from);
                    if (doubled) field.replace(QStringLiteral("\"\""), QStringLiteral("\""));
                }
                if (i < n && text[i] == sep) {
                    fields << field;
                    ++i;
                    if (i >= n || atLineEnd(text, i))
                        fields << QString(); // a separator ends the line
                    else
                        continue;
                } else {
                    if (loneTrailingQuote) field.chop(1); // the last field of a line
                    fields << field;
                }
                break;
            }
        }
        if (i < n) i = skipLineEnd(text, i);
        ++line;
        records->append(std::move(fields));
    }
    return true;
}

void loadRecords(StepTable &table, const QList<QStringList> &records) {
    int columns = table.colCount();
    for (const QStringList &fields : records)
        columns = std::max(columns, int(fields.size()));
    table.setColCount(columns);
    table.setRowCount(int(records.size()));
    for (int r = 0; r < records.size(); ++r)
        for (int c = 0; c < records[r].size(); ++c)
            table.setCell(c, r, records[r][c]);
}

bool archiveFromBytes(const QByteArray &bytes, StepTable &table, QString *reason) {
    const auto refuse = [&](const QString &why) {
        *reason = why;
        return false;
    };
    if (bytes.size() > MaxArchiveBytes) return refuse(QCoreApplication::translate("StepTable", "文件过大，不是步级存档。"));
    if (bytes.isEmpty()) return refuse(QCoreApplication::translate("StepTable", "文件是空的。"));
    if (bytes.contains('\0')) return refuse(QCoreApplication::translate("StepTable", "文件不是文本文件。"));

    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) { // saved as UTF-8 by another editor
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(bytes.mid(3));
        // A sequence cut off at the end is not an error to a decoder that waits for more.
        if (decoder.hasError() || text.toUtf8() != bytes.mid(3)) return refuse(QCoreApplication::translate("StepTable", "文件含有无法识别的字符。"));
    } else {
        text = fromGbk(bytes);
        if (toGbk(text) != bytes) return refuse(QCoreApplication::translate("StepTable", "文件含有无法识别的字符。"));
    }

    QList<QStringList> records;
    QString why;
    if (!parseArchive(text, &records, &why)) return refuse(why);
    text = QString(); // the cells share nothing with it: give it back before the table grows
    // Only a byte-order mark: nothing the tool could save and read back.
    if (records.isEmpty()) return refuse(QCoreApplication::translate("StepTable", "文件是空的。"));
    if (records.size() > MaxArchiveRows) return refuse(QCoreApplication::translate("StepTable", "行数过多，不是步级存档。"));
    for (int r = 0; r < records.size(); ++r) {
        const QStringList &fields = records[r];
        if (fields.size() > MaxArchiveColumns) return refuse(QCoreApplication::translate("StepTable", "列数过多，不是步级存档。"));
        for (int c = 0; c < fields.size(); ++c)
            if (fields[c].size() > MaxCellChars) return refuse(cellTooLongReason(c, r, fields[c].size()));
    }
    loadRecords(table, records);
    return true;
}

bool loadArchive(const QString &path, StepTable &table, QString *error) {
    const auto refuse = [&](const QString &reason) {
        *error = QCoreApplication::translate("StepTable", "读取存档失败：%1\n%2").arg(path, reason);
        return false;
    };
    // A pipe, a device or a folder is never an archive (and a pipe would wait for a writer).
    QFile file;
    switch (openNamedFileForReading(path, file)) {
    case NamedFileOpen::Opened:
        break;
    case NamedFileOpen::Failed:
        *error = QStringLiteral("Cannot open file ") + path;
        return false;
    case NamedFileOpen::NotRegular:
        return refuse(QCoreApplication::translate(
            "StepTable", "这不是普通文件（可能是管道、设备或文件夹），不能作为步级存档读取。"));
    }
    if (file.size() > MaxArchiveBytes) return refuse(QCoreApplication::translate("StepTable", "文件过大，不是步级存档。"));
    const QByteArray bytes = file.read(MaxArchiveBytes + 1);
    if (file.error() != QFileDevice::NoError) return refuse(file.errorString());
    QString reason;
    if (!archiveFromBytes(bytes, table, &reason)) return refuse(reason);
    return true;
}

} // namespace steps

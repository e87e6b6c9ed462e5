#include "steps/StepTable.h"

#include "base/Helpers.h"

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

QString encodeField(const QString &text) {
    const QChar quote(u'"');
    QString field = text;
    field.replace(quote, QStringLiteral("\"\""));
    const bool comma = field.contains(u',');
    if (field.contains(quote) && !comma) field = quote + field + quote;
    if (field.isEmpty()) field = QStringLiteral("\"\"");
    if (comma) {
        field.remove(QStringLiteral("\r\n"));
        field = quote + field + quote;
    } else if (!field.startsWith(quote) && (field.contains(u'\r') || field.contains(u'\n'))) {
        // Unquoted, a line break would split the cell into a new row when read back.
        field = quote + field + quote;
    }
    return field;
}

QString archiveText(const StepTable &table) {
    QString text;
    for (int r = 0; r < table.rowCount(); ++r) {
        for (int c = 0; c < table.colCount(); ++c) {
            if (c > 0) text += u',';
            text += encodeField(table.cell(c, r));
        }
        text += QStringLiteral("\r\n");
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
bool gbkKeeps(const QString &text) {
    return fromGbk(toGbk(text)) == text;
}

QString cellPlace(int col, int row) {
    return QCoreApplication::translate("StepTable", "第%1行第%2列").arg(row + 1).arg(col + 1);
}
} // namespace

bool saveArchive(const QString &path, const StepTable &table, QString *error) {
    // Every cell must come back as it was: a character GBK has no code for would be written
    // as a substitute and the cell silently changed.
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.colCount(); ++c) {
            if (!gbkKeeps(table.cell(c, r))) {
                *error = QCoreApplication::translate("StepTable", "步级存档失败：表格%1的内容含有无法保存的字符：%2")
                             .arg(cellPlace(c, r), table.cell(c, r));
                return false;
            }
        }
    const QByteArray bytes = toGbk(archiveText(table));

    // The old file stays until the new one is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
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
    static const QChar candidates[] = {u',', u';', u'#', u'\t', u'|', u'@', u'*', u'-', u'+', u'&'};
    QChar equal;
    qsizetype equalCount = 0;
    QChar most;
    qsizetype mostCount = 0;
    for (QChar c : candidates) {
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
// The first two lines of a text, without their line ends.
void firstLines(const QString &text, QString *line1, QString *line2) {
    qsizetype start = 0;
    for (QString *line : {line1, line2}) {
        if (start >= text.size()) break;
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        *line = text.mid(start, end - start);
        if (end < text.size() && text[end] == u'\r') ++end;
        if (end < text.size() && text[end] == u'\n') ++end;
        start = end;
    }
}

bool atLineEnd(const QString &text, qsizetype i) {
    return text[i] == u'\n' || text[i] == u'\r';
}
// Moves past one line end (CR LF, LF or CR).
qsizetype skipLineEnd(const QString &text, qsizetype i) {
    if (text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
    return i;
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
        for (;;) {
            QString field;
            bool loneTrailingQuote = false;
            if (!sep.isNull() && text[i] == quote) {
                const int openedOn = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        *error = QCoreApplication::translate("StepTable", "第%1行的双引号没有闭合").arg(openedOn);
                        return false;
                    }
                    if (text[i] == quote) {
                        if (i + 1 < n && text[i + 1] == quote) {
                            field += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (text[i] == u'\n') ++line;
                    field += text[i++];
                }
                // Anything between the closing quote and the separator stays with the field.
                while (i < n && text[i] != sep && !atLineEnd(text, i))
                    field += text[i++];
            } else {
                while (i < n && (sep.isNull() || text[i] != sep) && !atLineEnd(text, i)) {
                    if (!sep.isNull() && text[i] == quote && i + 1 < n && text[i + 1] == quote) {
                        field += quote;
                        i += 2;
                        loneTrailingQuote = false;
                        continue;
                    }
                    loneTrailingQuote = text[i] == quote;
                    field += text[i++];
                }
            }
            if (i < n && !sep.isNull() && text[i] == sep) {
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
        if (i < n) i = skipLineEnd(text, i);
        ++line;
        records->append(fields);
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

bool loadArchive(const QString &path, StepTable &table, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open file ") + path;
        return false;
    }
    const auto refuse = [&](const QString &reason) {
        *error = QCoreApplication::translate("StepTable", "读取存档失败：%1\n%2").arg(path, reason);
        return false;
    };
    if (file.size() > MaxArchiveBytes) return refuse(QCoreApplication::translate("StepTable", "文件过大，不是步级存档。"));
    const QByteArray bytes = file.read(MaxArchiveBytes + 1);
    if (bytes.size() > MaxArchiveBytes) return refuse(QCoreApplication::translate("StepTable", "文件过大，不是步级存档。"));
    if (file.error() != QFileDevice::NoError) return refuse(file.errorString());
    if (bytes.isEmpty()) return refuse(QCoreApplication::translate("StepTable", "文件是空的。"));
    if (bytes.contains('\0')) return refuse(QCoreApplication::translate("StepTable", "文件不是文本文件。"));

    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) { // saved as UTF-8 by another editor
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(bytes.mid(3));
        if (decoder.hasError()) return refuse(QCoreApplication::translate("StepTable", "文件含有无法识别的字符。"));
    } else {
        text = fromGbk(bytes);
        if (toGbk(text) != bytes) return refuse(QCoreApplication::translate("StepTable", "文件含有无法识别的字符。"));
    }

    QList<QStringList> records;
    QString reason;
    if (!parseArchive(text, &records, &reason)) return refuse(reason);
    if (records.size() > MaxArchiveRows) return refuse(QCoreApplication::translate("StepTable", "行数过多，不是步级存档。"));
    for (const QStringList &fields : records)
        if (fields.size() > MaxArchiveColumns) return refuse(QCoreApplication::translate("StepTable", "列数过多，不是步级存档。"));
    loadRecords(table, records);
    return true;
}

} // namespace steps

#pragma once
// The step table of the step sequencer as plain text cells, and its CSV archive. QtCore only:
// the window's grid copies its cells in and out, the rules live here.
//
// Cells are addressed (column, row), both from 0. Row 0 holds the headings "数据1".."数据10",
// row 1 the delays, rows 2.. one output channel each ("CH" + n in column 0).

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace steps {

constexpr int StepCount = 10;
constexpr int GridColumns = StepCount + 1; // labels and steps 1..10
constexpr int DelayRow = 1;
constexpr int FirstChannelRow = 2;

class StepTable {
public:
    StepTable() = default;
    StepTable(int columns, int rows);

    int colCount() const { return m_cols; }
    int rowCount() const { return m_rows; }
    // Changing a count keeps the text of every cell that remains.
    void setColCount(int columns);
    void setRowCount(int rows);
    // Empty outside the table; writes outside it are dropped.
    QString cell(int col, int row) const;
    QStringView cellView(int col, int row) const; // the same, without a copy
    void setCell(int col, int row, const QString &text);
    // Empties every cell; the counts stay.
    void clearCells();

    bool operator==(const StepTable &other) const = default;

private:
    void resize(int columns, int rows);
    int m_cols = 0;
    int m_rows = 0;
    QList<QString> m_cells; // row after row
};

// Labels and layout from the channels that carry an output module (ascending). stepValues are
// not touched; with at least one channel the row count becomes 2 + their number, without
// any it stays (but never below the heading and delay rows).
void buildStepGrid(StepTable &table, const QList<int> &outputChannels);

// --- archive ---------------------------------------------------------------------------------

// One cell as written into the archive.
QString encodeField(const QString &text);
// The whole table as archive lines, each ending with CR LF (text, before encoding to GBK).
QString archiveText(const StepTable &table);
// The file a save goes to: the chosen name, with ".CSV" appended unless it holds ".CSV".
QString archiveFileName(const QString &chosen);

// The separator of a file found from its first two lines (counted outside double quotes); a
// null QChar when none of the candidates occurs (each whole line is then one field).
QChar detectSeparator(const QString &line1, const QString &line2);

// The records of an archive text: one list of fields per line. A field in double quotes may
// hold the separator and line breaks. Returns false (with the reason) for text that cannot
// be split: a double quote that is never closed.
bool parseArchive(const QString &text, QList<QStringList> *records, QString *error);
// Puts the records into the table from cell (0, 0): the column count grows to hold the
// longest record, the row count becomes the number of records, cells not reached keep
// their text.
void loadRecords(StepTable &table, const QList<QStringList> &records);

// Upper bounds of what a load accepts (step archives are a few hundred bytes); a save that
// would pass them is refused, so that what is saved always loads.
constexpr qint64 MaxArchiveBytes = 16 << 20;
constexpr int MaxArchiveRows = 1000;
constexpr int MaxArchiveColumns = 1000;
// The longest text a cell takes. A cell holds a heading, a channel label ("CH16"), a delay in
// whole seconds or a value as typed into a channel's value box: a number, which even written
// out in full without an exponent has at most 309 digits before the point, or 324 after it up
// to the first digit of the smallest one. 1024 characters hold any of them with blanks around;
// a longer text is nothing a step can use, and a grid cell of megabytes takes seconds to draw.
constexpr int MaxCellChars = 1024;
// The reason a text of `length` characters is refused for the cell (col, row), for messages.
QString cellTooLongReason(int col, int row, qsizetype length);

// The archive without files, for the window's buttons and for tests and fuzzing.
// archiveBytes: the table as the file's bytes (GBK); false with the reason when a cell holds a
// character GBK cannot store or more than MaxCellChars, or the archive would pass
// MaxArchiveBytes.
bool archiveBytes(const StepTable &table, QByteArray *bytes, QString *reason);
// archiveFromBytes: reads a file's bytes into the table as loadArchive does; false with the
// reason, and the table untouched, when they are not a readable archive.
bool archiveFromBytes(const QByteArray &bytes, StepTable &table, QString *reason);

// Writes the table to `path` (GBK, replacing an existing file only once the new one is
// complete). False with a message for the operator when it cannot be written, or when a
// cell holds a character GBK cannot store (the file would not give it back).
bool saveArchive(const QString &path, const StepTable &table, QString *error);
// Reads `path` into the table. False with a message, and the table untouched, when the file
// cannot be opened or is not a readable archive.
bool loadArchive(const QString &path, StepTable &table, QString *error);

} // namespace steps

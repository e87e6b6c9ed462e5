// The step table's labels and its CSV archive: the bytes written, what reads back, and files
// that are not archives.

#include "steps/StepTable.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using steps::StepTable;

void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

StepTable built(const QList<int> &outputs) {
    StepTable table;
    steps::buildStepGrid(table, outputs);
    return table;
}

QByteArray gbk(const QString &text) {
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

class Files : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString filePath(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const {
        QFile file(filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return filePath(name);
    }
    static QByteArray read(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST(StepGrid, LabelsTheRowsByTheOutputChannels) {
    const StepTable table = built({2, 9});
    EXPECT_EQ(table.colCount(), 11);
    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.cell(0, 0), "通道");
    EXPECT_EQ(table.cell(0, 1), "延时s");
    EXPECT_EQ(table.cell(1, 0), "数据1");
    EXPECT_EQ(table.cell(10, 0), "数据10");
    EXPECT_EQ(table.cell(0, 2), "CH2");
    EXPECT_EQ(table.cell(0, 3), "CH9");
}

TEST(StepGrid, WithoutOutputModulesTheRowCountStays) {
    EXPECT_EQ(built({}).rowCount(), 2);
    StepTable five(11, 5);
    steps::buildStepGrid(five, {});
    EXPECT_EQ(five.rowCount(), 5);
}

// Another instrument: the values stay in their rows under the new labels; rows beyond go.
TEST(StepGrid, RebuildingKeepsTheValues) {
    StepTable table = built({1, 2, 3});
    table.setCell(1, 1, "5");
    table.setCell(1, 2, "1.5");
    table.setCell(2, 3, "7");
    table.setCell(3, 4, "9");
    steps::buildStepGrid(table, {5, 6});
    EXPECT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.cell(0, 2), "CH5");
    EXPECT_EQ(table.cell(0, 3), "CH6");
    EXPECT_EQ(table.cell(1, 1), "5");
    EXPECT_EQ(table.cell(1, 2), "1.5");
    EXPECT_EQ(table.cell(2, 3), "7");
}

TEST(Archive, FieldEncoding) {
    const struct {
        QString cell, field;
    } cases[] = {
        {"1.5", "1.5"},
        {"", "\"\""},
        {"a\"b", "\"a\"\"b\""},
        {"1,5", "\"1,5\""},
        {"x,\"y", "\"x,\"\"y\""},
        {"a,b\r\nc", "\"a,b\r\nc\""},     // a comma cell keeps its CR LF pairs
        {"two\nlines", "\"two\nlines\""}, // a line break alone is kept inside quotes
        {"通道", "通道"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(steps::encodeField(c.cell), c.field) << qPrintable(c.cell);
}

TEST(Archive, TextOfATable) {
    StepTable table = built({3});
    table.setCell(1, 1, "5");
    table.setCell(2, 1, "3");
    table.setCell(1, 2, "1.5");
    table.setCell(2, 2, "2");
    const QString empties = QString(",\"\"").repeated(8);
    EXPECT_EQ(steps::archiveText(table),
              "通道,数据1,数据2,数据3,数据4,数据5,数据6,数据7,数据8,数据9,数据10\r\n"
              "延时s,5,3" +
                  empties + "\r\n" + "CH3,1.5,2" + empties + "\r\n");

    // A fresh table with two channel rows: four lines of eleven fields.
    const QStringList lines = steps::archiveText(built({1, 2})).split("\r\n");
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[4].isEmpty()); // the last line ends with CR LF too
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(lines[i].mid(lines[i].indexOf(',')), QString(",\"\"").repeated(10));
}

TEST(Archive, FileNameGetsTheSuffixUnlessItHoldsIt) {
    EXPECT_EQ(steps::archiveFileName("steps"), "steps.CSV");
    EXPECT_EQ(steps::archiveFileName("abc.csv"), "abc.csv.CSV");
    EXPECT_EQ(steps::archiveFileName("ABC.CSV"), "ABC.CSV");
    EXPECT_EQ(steps::archiveFileName("a.CSV.bak"), "a.CSV.bak");
}

TEST(Archive, SeparatorDetection) {
    const struct {
        QString line1, line2;
        QChar sep;
    } cases[] = {
        {"a,b,c", "1,2,3", u','},   {"a;b;c", "1;2;3", u';'}, {"a\tb", "1\t2", u'\t'},
        {"a,b;c", "1,2;3", u','},   // equally often: the earlier candidate wins a tie
        {"a;b;c", "1;2;3,4", u';'}, // the comma is not equal in both lines
        {"a-b", "1,2,3", u','},     // none equal: the most frequent in either line
        {"a,b", "\"1,5\",2", u','}, // a quoted comma does not count
        {"ab", "cd", QChar()},      // none: whole lines
        {"a,b,c", "", u','},        // a single line
    };
    for (const auto &c : cases)
        EXPECT_EQ(steps::detectSeparator(c.line1, c.line2), c.sep) << qPrintable(c.line1 + " / " + c.line2);
}

TEST(Archive, Parsing) {
    const struct {
        QString text;
        QList<QStringList> records;
    } cases[] = {
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"\"a,b\",c\r\n1,2\r\n", {{"a,b", "c"}, {"1", "2"}}},
        {"x,\"a\"\"b\"\r\n1,2\r\n", {{"x", "a\"b"}, {"1", "2"}}},
        {"x,a\"\"b\r\n1,2\r\n", {{"x", "a\"b"}, {"1", "2"}}}, // doubled quote outside quotes
        {"x,ab\"\r\n1,2\r\n", {{"x", "ab"}, {"1", "2"}}},     // last field: lone quote dropped
        {"x,\"\"\r\n1,\r\n", {{"x", ""}, {"1", ""}}},         // empty fields
        {"x,\"two\nlines\"\r\n1,2\r\n", {{"x", "two\nlines"}, {"1", "2"}}},
        {"a;b\r\n1;2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"ab\r\n\"c,d\r\n", {{"ab"}, {"\"c,d"}}}, // no separator: whole lines
    };
    for (const auto &c : cases) {
        QList<QStringList> records;
        QString error;
        ASSERT_TRUE(steps::parseArchive(c.text, &records, &error)) << qPrintable(c.text);
        EXPECT_EQ(records, c.records) << qPrintable(c.text);
    }
}

// What is saved comes back cell for cell, whatever the cells hold.
TEST_F(Files, SaveAndLoadRoundTrip) {
    StepTable table = built({1, 4, 13});
    const QString cells[] = {"1",    "-1", "1.5",        "",    "a\"b",  "1,5",     "x,\"y", "\"",
                             "\"\"", ",",  "two\nlines", " 2 ", "a;b;c", "#|@*-+&", "数据",  "\t"};
    int i = 0;
    for (int r = 1; r < table.rowCount(); ++r)
        for (int c = 1; c < table.colCount(); ++c)
            table.setCell(c, r, cells[i++ % std::size(cells)]);
    QString error;
    ASSERT_TRUE(steps::saveArchive(filePath("t.CSV"), table, &error)) << qPrintable(error);
    const QByteArray bytes = read(filePath("t.CSV"));
    EXPECT_TRUE(bytes.startsWith("\xCD\xA8\xB5\xC0,")) << bytes.left(8).toHex().constData(); // 通道 in GBK
    EXPECT_TRUE(bytes.endsWith("\r\n"));

    StepTable back(11, 2);
    ASSERT_TRUE(steps::loadArchive(filePath("t.CSV"), back, &error)) << qPrintable(error);
    EXPECT_EQ(back, table);
}

// Rows follow the file, columns only grow, and cells the file does not reach keep their text.
TEST_F(Files, LoadingSizesTheTable) {
    StepTable four = built({1, 2});
    QString error;
    ASSERT_TRUE(steps::loadArchive(write("five.CSV", "a,b\r\nc,d\r\ne,f\r\ng,h\r\ni,j\r\n"), four, &error));
    EXPECT_EQ(four.rowCount(), 5);
    EXPECT_EQ(four.colCount(), 11);
    EXPECT_EQ(four.cell(0, 4), "i");
    EXPECT_EQ(four.cell(5, 0), "数据5"); // not reached by the file

    StepTable five = built({1, 2, 3});
    ASSERT_TRUE(steps::loadArchive(
        write("three.CSV", gbk("通道,数据1\r\n延时s,2\r\nCH5,1,2,3,4,5,6,7,8,9,10,11,12\r\n")), five,
        &error));
    EXPECT_EQ(five.rowCount(), 3);
    EXPECT_EQ(five.colCount(), 13);
    EXPECT_EQ(five.cell(0, 2), "CH5");
    EXPECT_EQ(five.cell(12, 2), "12");
    EXPECT_EQ(five.cell(2, 0), "数据2");
}

// A file that is not a readable archive is refused with a message and leaves the table as it was.
TEST_F(Files, UnreadableFilesLeaveTheTable) {
    StepTable table = built({1, 2});
    table.setCell(1, 1, "3");
    table.setCell(1, 2, "2.5");
    const StepTable before = table;
    const struct {
        const char *name;
        QByteArray bytes;
        const char *says;
    } cases[] = {
        {"unclosed.CSV", "a,b\r\n1,\"2\r\n3,4\r\n", "双引号没有闭合"},
        {"empty.CSV", "", "空"},
        {"binary.CSV", QByteArray("a,b\0c,d\r\n", 9), "不是文本"},
        {"badgbk.CSV", "a,b\r\n\x81\x7F,1\r\n", "无法识别"},
        {"cutgbk.CSV", "a,b\r\n1,2\xA1", "无法识别"}, // a lead byte without its trail
        {"cututf8.CSV",
         "\xEF\xBB\xBF"
         "a,b\r\n1,\xE9",
         "无法识别"}, // UTF-8 cut inside a character
        {"bomonly.CSV", "\xEF\xBB\xBF", "空"},
        {"huge.CSV", QByteArray(steps::MaxArchiveBytes + 1, 'x'), "过大"},
        {"rows.CSV", QByteArray("1\n").repeated(steps::MaxArchiveRows + 1), "行数"},
        {"columns.CSV", QByteArray(",").repeated(steps::MaxArchiveColumns + 1), "列数"},
        // One cell of megabytes (under the file's bound): more than any cell can use.
        {"longcell.CSV", "a,b\r\n1," + QByteArray(8 << 20, '7') + "\r\n",
         "第2行第2列的内容有 8388608 个字符"},
        {"longquoted.CSV", "a,\"" + QByteArray(steps::MaxCellChars + 1, ',') + "\"\r\n", "第1行第2列"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(steps::loadArchive(write(c.name, c.bytes), table, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << c.name << ": " << qPrintable(error);
        EXPECT_TRUE(error.contains(c.name)) << qPrintable(error);
        EXPECT_EQ(table, before) << c.name;
    }
    QString error;
    EXPECT_FALSE(steps::loadArchive(filePath("missing.CSV"), table, &error));
    EXPECT_EQ(error, "Cannot open file " + filePath("missing.CSV"));
    EXPECT_EQ(table, before);
}

TEST_F(Files, ASaveThatCannotBeWrittenSaysSo) {
    QString error;
    const QString path = filePath("no/such/folder/t.CSV");
    EXPECT_FALSE(steps::saveArchive(path, built({1}), &error));
    EXPECT_EQ(error, "Cannot Create file " + path);

    // A named pipe or a folder of that name is left as it is, not replaced by a file.
    const QString fifo = filePath("pipe.CSV");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = filePath("folder.CSV");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &target : {fifo, folder}) {
        EXPECT_FALSE(steps::saveArchive(target, built({1}), &error)) << qPrintable(target);
        EXPECT_EQ(error, "Cannot Create file " + target);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A cell GBK cannot store would come back changed, and a NUL (pasted into a cell) would make
// a file the reader refuses as not text, a cell longer than a cell takes would be refused by the
// reader: the save is refused and an existing file stays as it was.
TEST_F(Files, ACellThatCannotBeStoredRefusesTheSave) {
    const QString cells[] = {QString::fromUtf8("\xF0\x9F\x98\x80"), // an emoji
                             QStringLiteral("12") + QChar(u'\0') + QStringLiteral("3"),
                             QString(steps::MaxCellChars + 1, u'5')}; // more than a cell takes
    for (const QString &cell : cells) {
        const QString path = write("old.CSV", "old");
        StepTable table = built({1});
        table.setCell(3, 2, cell);
        QString error;
        EXPECT_FALSE(steps::saveArchive(path, table, &error));
        EXPECT_TRUE(error.contains("第3行第4列")) << qPrintable(error);
        EXPECT_EQ(read(path), "old");
    }
}

// Tables that the old writer saved into archives that did not read back: a comma cell that
// lost its line breaks, line breaks in the first two lines, cells of a foreign file that
// outvote the comma in the first two lines, and tables of one column. Every one reads back
// identically; an ordinary table keeps its bytes.
TEST_F(Files, EveryTableSavedLoadsBackIdentically) {
    const auto roundTrip = [](const StepTable &table, const char *what) {
        QByteArray bytes;
        QString reason;
        ASSERT_TRUE(steps::archiveBytes(table, &bytes, &reason)) << what << ": " << qPrintable(reason);
        StepTable back(1, 1); // columns only grow when a table is loaded
        ASSERT_TRUE(steps::archiveFromBytes(bytes, back, &reason)) << what << ": " << qPrintable(reason);
        EXPECT_EQ(back, table) << what << "\n" << bytes.toStdString();
    };
    StepTable longest = built({1});
    longest.setCell(5, 2, QString(steps::MaxCellChars, u'9')); // as long as a cell may be
    roundTrip(longest, "the longest cell");

    StepTable commaBreak = built({1});
    commaBreak.setCell(2, 2, "1,5\r\n2");
    roundTrip(commaBreak, "a comma cell with CR LF");

    for (const char *cell : {"two\nlines", "a\r\nb", "x\ry", "\n", "1-\n-2"}) {
        StepTable table = built({1, 2});
        table.setCell(3, 0, cell);
        table.setCell(4, 1, cell);
        roundTrip(table, "line breaks in the first two lines");
    }

    // Labels taken over from a file of another program, where other characters separate fields.
    StepTable foreign = built({1});
    for (int c = 0; c < 11; ++c) {
        foreign.setCell(c, 0, "a;b;c;d-e");
        foreign.setCell(c, 1, "1;2;3;4-5");
    }
    roundTrip(foreign, "labels full of other separators");
    StepTable dashes = built({1});
    dashes.setCell(0, 0, "x-y-z-w-v-u-t-s-r-q-p-o");
    dashes.setCell(0, 1, "1-2-3-4-5-6-7-8-9-0-1-2");
    roundTrip(dashes, "more dashes than commas");

    // A file without separators gave a table of one column.
    for (const QStringList &column : {QStringList{"a-b", "c-d", "", "x"}, QStringList{"", ""},
                                      QStringList{"1;2", "3", "\"q\"", "a,b"}, QStringList{"one"}}) {
        StepTable table(1, int(column.size()));
        for (int r = 0; r < column.size(); ++r)
            table.setCell(0, r, column[r]);
        roundTrip(table, qPrintable("one column: " + column.join('|')));
    }

    // An ordinary table is written as it always was.
    StepTable ordinary = built({3});
    ordinary.setCell(1, 1, "5");
    ordinary.setCell(1, 2, "1.5");
    QByteArray bytes;
    QString reason;
    ASSERT_TRUE(steps::archiveBytes(ordinary, &bytes, &reason));
    EXPECT_EQ(bytes, gbk("通道,数据1,数据2,数据3,数据4,数据5,数据6,数据7,数据8,数据9,数据10\r\n"
                         "延时s,5" + QString(",\"\"").repeated(9) + "\r\nCH3,1.5" + QString(",\"\"").repeated(9) + "\r\n"));
}

// Only regular files are archives: a named pipe (which would wait for a writer for ever), a
// folder or a device is refused before it is read.
TEST_F(Files, OnlyRegularFilesAreRead) {
    StepTable table = built({1});
    const StepTable before = table;
    const QString fifo = filePath("pipe.CSV");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {fifo, dir.path(), QStringLiteral("/dev/zero")}) {
        QString error;
        EXPECT_FALSE(steps::loadArchive(path, table, &error)) << qPrintable(path);
        EXPECT_TRUE(error.contains("不是普通文件")) << qPrintable(error);
        EXPECT_TRUE(error.contains(path)) << qPrintable(error);
        EXPECT_EQ(table, before);
    }
}

// A table whose archive would pass what a load accepts is not saved.
TEST_F(Files, ASaveTooLargeToLoadIsRefused) {
    StepTable table(1000, 1000);
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < 1000; ++c)
            table.setCell(c, r, "123456789012345678");
    QString error;
    EXPECT_FALSE(steps::saveArchive(filePath("big.CSV"), table, &error));
    EXPECT_TRUE(error.contains("太大")) << qPrintable(error);
    EXPECT_FALSE(QFile::exists(filePath("big.CSV")));
}

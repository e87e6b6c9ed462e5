// The step archive: the reader on any file, and the round trip of what the tool saves.
//
// The first byte chooses:
//  - the rest is a file: loadArchive must refuse it or load it; a table it loaded is saved
//    again, and that file must load back into the same table.
//  - the rest builds a table as the step panel has it (the grid of the output channels,
//    delays and values typed into cells): once saved, it must load back identically.
// Reading and writing go through real files in a private temporary folder (in memory where
// the system offers /dev/shm). The reader lives in steps/StepTable.cpp, which knows no widget.
#include "steps/StepTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

QString place(const char *name) {
    return folder->filePath(QString::fromLatin1(name));
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QString describe(const steps::StepTable &t) {
    QString s = QStringLiteral("%1x%2\n").arg(t.colCount()).arg(t.rowCount());
    for (int r = 0; r < t.rowCount(); ++r) {
        for (int c = 0; c < t.colCount(); ++c)
            s += QLatin1Char('[') + t.cell(c, r) + QLatin1Char(']');
        s += QLatin1Char('\n');
    }
    return s;
}

// Saves the table; when the tool accepts to save it, it must load back as it was.
void roundTrip(const steps::StepTable &table) {
    QString error;
    const QString saved = place("saved.CSV");
    if (!steps::saveArchive(saved, table, &error)) return; // refused with a message: fine
    steps::StepTable back;
    if (!steps::loadArchive(saved, back, &error)) {
        std::fprintf(stderr, "a saved table does not load: %s\n%s\n", qPrintable(error), qPrintable(describe(table)));
        std::abort();
    }
    if (!(back == table)) {
        std::fprintf(stderr, "a saved table loads back differently\n--- saved\n%s--- loaded\n%s",
                     qPrintable(describe(table)), qPrintable(describe(back)));
        std::abort();
    }
}

void anyFile(FuzzedDataProvider &in) {
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const QString path = place("input.CSV");
    writeFile(path, QByteArray(bytes.data(), qsizetype(bytes.size())));
    steps::StepTable table;
    QString error;
    if (!steps::loadArchive(path, table, &error)) {
        if (error.isEmpty()) {
            std::fprintf(stderr, "refused without a reason\n");
            std::abort();
        }
        return;
    }
    roundTrip(table);
}

// Cell texts as an operator (or a pasted text) might give them.
QString cellText(FuzzedDataProvider &in) {
    static const char *const pieces[] = {"1", "2.5", "-7", "0", ",", ";", "\"", "\t", "|", "#", "-", "+", "&", "@",
                                         "*", " ", "\r\n", "\n", "\r", "数据", "CH", "通道", "延时", "1E5", ""};
    QString s;
    const int n = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < n; ++i) {
        if (in.ConsumeBool()) {
            s += QString::fromUtf8(pieces[in.ConsumeIntegralInRange<size_t>(0, std::size(pieces) - 1)]);
        } else {
            const std::string raw = in.ConsumeRandomLengthString(6);
            s += QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        }
    }
    return s;
}

void builtTable(FuzzedDataProvider &in) {
    QList<int> outputs;
    for (int ch = 1; ch <= 16; ++ch)
        if (in.ConsumeBool()) outputs << ch;
    steps::StepTable table(steps::GridColumns, steps::FirstChannelRow);
    steps::buildStepGrid(table, outputs);
    const int edits = in.ConsumeIntegralInRange(0, 40);
    for (int i = 0; i < edits && in.remaining_bytes() > 0; ++i) {
        const int col = in.ConsumeIntegralInRange(0, table.colCount() - 1);
        const int row = in.ConsumeIntegralInRange(0, table.rowCount() - 1);
        table.setCell(col, row, cellText(in));
    }
    roundTrip(table);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc, (void)argv;
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/fuzz_archive-XXXXXX")
                                                                   : QDir::temp().filePath("fuzz_archive-XXXXXX");
    folder = std::make_unique<QTemporaryDir>(base);
    if (!folder->isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::abort();
    }
    std::atexit([] { folder.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool())
        builtTable(in);
    else
        anyFile(in);
    return 0;
}

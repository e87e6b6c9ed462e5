// The log-file reader on any bytes, in a time zone with daylight-saving time.
//
// The first byte chooses the file's name (its creation time: an ordinary day, the night the
// clocks go back, the night they go forward, just before midnight) and whether the rest is
// one file or two files of one split series cut at a chosen place. The reader must refuse a
// file with one message or read it; what it reads must be in time order, with finite times and
// values, as many readings as it counts, and the counts must add up to no more lines than the
// files hold. Files go through real files in a private temporary folder (in memory where the
// system offers /dev/shm).
#include "plot/LogFileReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

QString writeFile(const QString &name, const char *data, std::size_t size) {
    const QString path = folder->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data, qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const QString base = QDir(QStringLiteral("/dev/shm")).exists()
                             ? QStringLiteral("/dev/shm/fuzz_logs-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/fuzz_logs-XXXXXX");
    folder = std::make_unique<QTemporaryDir>(base);
    if (!folder->isValid()) fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    static const char *const created[] = {"20240506070809", "20261025014500", "20261025025959",
                                          "20260329015959", "20261231235959", "20261025000000",
                                          "20260329000000", "20240229120000"};
    const int pick = data[0] & 7;
    const bool two = data[0] & 8;
    const std::size_t cut = two ? std::size_t(data[1]) * (size - 2) / 255 : size - 2;
    const char *text = reinterpret_cast<const char *>(data + 2);
    const std::size_t length = size - 2;
    QStringList paths;
    paths << writeFile(QStringLiteral("ch3_%1.txt").arg(QLatin1String(created[pick])), text, cut);
    if (two)
        paths << writeFile(QStringLiteral("ch3_%1_2.txt").arg(QLatin1String(created[pick])), text + cut,
                           length - cut);

    const LogReadResult r = readLogFiles(paths);
    if (r.errors.size() + r.filesRead != paths.size()) fail("a file neither read nor refused");
    const qint64 newlines = std::count(text, text + length, '\n') + 2;
    if (r.lines + r.damagedLines + r.switchLines > newlines) fail("more lines counted than the files hold");
    std::size_t points = 0;
    for (const LogChannelData &c : r.channels) {
        if (c.channel != 3) fail("a channel the names do not give");
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            if (!std::isfinite(c.points[i].t) || !std::isfinite(c.points[i].v))
                fail("a time or value not finite");
            if (i > 0 && c.points[i].t < c.points[i - 1].t) fail("readings out of time order");
        }
        points += c.points.size();
    }
    if (qint64(points) != r.lines) fail("readings and their count differ");
    if (r.damagedLines > 0 && r.firstDamaged.isEmpty()) fail("damaged lines without the first one named");
    for (const QString &p : paths)
        QFile::remove(p);
    return 0;
}

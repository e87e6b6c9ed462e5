// Log file names that are already taken: by another writer logging the same channel into the
// same folder in the same second, by this writer's own earlier run in that second, or by
// something else entirely (a link, a folder). A taken name is never opened over: the new file
// gets a numbered name, every line ends up in exactly one file, and what was there is untouched.

#include "base/Helpers.h"
#include "support/Wait.h"
#include "device/Device.h"
#include "plot/LogFileReader.h"
#include "support/fakes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int Channel = 7;

// One instrument's log writer: a device with a measuring channel 7 whose readings are logged.
struct Writer {
    RecordingView view;
    Device d{&view};
    double base;
    int written = 0;

    Writer(const QString &folder, double valueBase, qint64 recordsPerFile) : base(valueBase) {
        ChannelRecord &c = d.channel(Channel);
        c.present = true;
        c.moduleType = 33;
        buildRangeList(c);
        c.recordNo = 1;
        c.logFolder = folder;
        d.setContinuousRun(true);
        view.split = true;
        view.recordsPerFileSetting = recordsPerFile;
    }
    // Writes the next reading: its value tells the writer and its number.
    void write() {
        ++written;
        d.channel(Channel).valueText = QString::number(base + written, 'f', 0);
        d.writeLogEntry(Channel);
    }
};

// Every value in every line of the channel's files, with how often it occurs; the names of
// the files each value came from.
std::map<qint64, int> valuesIn(const QString &folder, std::map<qint64, QString> *fileOf = nullptr) {
    std::map<qint64, int> seen;
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("ch%1_*.txt").arg(Channel)}, QDir::Files, QDir::Name)) {
        QFile f(QDir(folder).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            EXPECT_TRUE(line.endsWith('\r')) << name.toStdString() << ": " << line.toStdString();
            const QList<QByteArray> fields = line.trimmed().split('\t');
            EXPECT_EQ(fields.size(), 3) << name.toStdString() << ": " << line.toStdString();
            const qint64 v = fields.value(2).trimmed().toLongLong();
            ++seen[v];
            if (fileOf) (*fileOf)[v] = name;
        }
    }
    return seen;
}

// Runs `open` at the start of a second, again until it all happened within one second (a
// loaded machine may need more than one try); `undo` clears what a late try left.
template <class Open, class Undo> void withinOneSecond(Open open, Undo undo) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        QElapsedTimer t;
        t.start();
        while (QTime::currentTime().msec() > 100 && t.elapsed() < 1500) {
        }
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        open();
        if (QDateTime::currentSecsSinceEpoch() == second) return;
        undo();
    }
    FAIL() << "could not open the logs within one second";
}

} // namespace

// Two instruments log channel 7 into one folder, started in the same second and splitting in
// the same seconds: each file is one writer's, and every line of both is in some file once.
TEST(LogNames, TwoWritersInOneFolderKeepEveryLine) {
    QTemporaryDir dir;
    constexpr int PerFile = 40, Lines = 300;
    Writer a(dir.path(), 100000, PerFile), b(dir.path(), 200000, PerFile);
    withinOneSecond(
        [&] {
            ASSERT_TRUE(a.d.openChannelLog(Channel));
            ASSERT_TRUE(b.d.openChannelLog(Channel));
        },
        [&] {
            a.d.closeChannelLog(Channel);
            b.d.closeChannelLog(Channel);
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
                QFile::remove(dir.filePath(name));
        });
    // Both fill files faster than one a second: their splits land in the same seconds too.
    for (int i = 0; i < Lines; ++i) {
        a.write();
        b.write();
        if (i % 25 == 0) waitProcessingEvents(120); // hand-overs and splits on their timers
    }
    ASSERT_TRUE(a.d.closeChannelLog(Channel));
    ASSERT_TRUE(b.d.closeChannelLog(Channel));
    EXPECT_TRUE(a.view.logFailures.isEmpty()) << qPrintable(a.view.logFailures.join('\n'));
    EXPECT_TRUE(b.view.logFailures.isEmpty()) << qPrintable(b.view.logFailures.join('\n'));

    std::map<qint64, QString> fileOf;
    const std::map<qint64, int> seen = valuesIn(dir.path(), &fileOf);
    for (const Writer *w : {&a, &b})
        for (int k = 1; k <= w->written; ++k) {
            const qint64 v = qint64(w->base) + k;
            const auto it = seen.find(v);
            ASSERT_NE(it, seen.end()) << "line " << v << " lost";
            EXPECT_EQ(it->second, 1) << "line " << v;
        }
    EXPECT_EQ(seen.size(), std::size_t(a.written + b.written)) << "no line comes from nowhere";
    // No file holds lines of both writers.
    std::map<QString, std::set<int>> writersOf;
    for (const auto &[v, name] : fileOf)
        writersOf[name].insert(int(v / 100000));
    for (const auto &[name, writers] : writersOf)
        EXPECT_EQ(writers.size(), 1u) << name.toStdString();
    const QStringList names = QDir(dir.path()).entryList({QStringLiteral("ch7_*_2.txt")}, QDir::Files);
    EXPECT_FALSE(names.isEmpty()) << "the second writer's first file took a numbered name";

    // The reader takes the numbered names and puts every line on the plot.
    QStringList paths;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        paths << dir.filePath(name);
    const LogReadResult r = readLogFiles(paths);
    EXPECT_TRUE(r.errors.isEmpty()) << qPrintable(r.errors.join('\n'));
    EXPECT_EQ(r.lines, a.written + b.written);
}

// A name already present is left as it is, whatever it is; the writer takes the next number.
TEST(LogNames, ANamePresentIsNeverOpenedOver) {
    struct Case {
        const char *what;
        std::function<void(const QString &path, const QString &outside)> plant;
    };
    const Case cases[] = {
        {"another writer's file",
         [](const QString &path, const QString &) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("keep\r\n");
         }},
        {"a link to a file elsewhere",
         [](const QString &path, const QString &outside) {
             QFile f(outside);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("keep\r\n");
             f.close();
             ASSERT_TRUE(QFile::link(outside, path));
         }},
        {"a link to nothing",
         [](const QString &path, const QString &outside) { ASSERT_TRUE(QFile::link(outside, path)); }},
        {"a folder", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkpath(path)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir, elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("target"));
        Writer w(dir.path(), 0, 50000);
        QString planted;
        withinOneSecond(
            [&] {
                planted = dir.filePath(
                    QStringLiteral("ch7_%1.txt")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))));
                c.plant(planted, outside);
                ASSERT_TRUE(w.d.openChannelLog(Channel));
            },
            [&] {
                w.d.closeChannelLog(Channel);
                QDir(dir.path()).removeRecursively();
                QDir().mkpath(dir.path());
                QFile::remove(outside);
            });
        for (int i = 0; i < 3; ++i)
            w.write();
        ASSERT_TRUE(w.d.closeChannelLog(Channel));
        const QString taken = planted.chopped(4) + QStringLiteral("_2.txt");
        QFile log(taken);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().count("\r\n"), 3);
        QFile target(outside);
        if (target.exists()) {
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), QByteArray("keep\r\n"));
        }
        const QFileInfo there(planted);
        EXPECT_TRUE(there.isSymLink() || there.isDir() || there.size() == 6);
    }
}

// Started, stopped and started again within one second: the first run's file keeps its lines,
// the second run's goes into a numbered file, and the reader puts them in that order.
TEST(LogNames, ARestartWithinTheSecondKeepsTheFirstFile) {
    QTemporaryDir dir;
    Writer w(dir.path(), 0, 50000);
    withinOneSecond(
        [&] {
            ASSERT_TRUE(w.d.openChannelLog(Channel));
            w.write();
            w.write();
            ASSERT_TRUE(w.d.closeChannelLog(Channel));
            ASSERT_TRUE(w.d.openChannelLog(Channel));
        },
        [&] {
            w.d.closeChannelLog(Channel);
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
                QFile::remove(dir.filePath(name));
            w.written = 0;
        });
    w.write();
    ASSERT_TRUE(w.d.closeChannelLog(Channel));
    const QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 2) << qPrintable(names.join(' '));
    EXPECT_TRUE(names[1].endsWith(QStringLiteral("_2.txt")));
    EXPECT_EQ(names[0], names[1].chopped(6) + QStringLiteral(".txt"));
    const LogReadResult r = readLogFiles({dir.filePath(names[1]), dir.filePath(names[0])});
    ASSERT_EQ(r.channels.size(), 1u);
    EXPECT_EQ(r.channels[0].files, QStringList({dir.filePath(names[0]), dir.filePath(names[1])}));
    EXPECT_EQ(r.lines, 3);
}

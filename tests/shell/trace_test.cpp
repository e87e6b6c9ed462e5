// The communication trace: every line exportable while the panel shows a bounded tail, the
// panel following the newest line, and the check boxes following their state however it
// changes.

#include "ShellTestSupport.h"
#include "support/Wait.h"

#include "recording/TraceStore.h"
#include "recording/TraceView.h"
#include "panel/ChannelRow.h"
#include "sim/SimHost.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
QString traceLineNo(int i) {
    return QStringLiteral("收：%1 ").arg(i, 8, 10, QLatin1Char('0'));
}

// A reply of 16 readings as the trace shows it: long enough to wrap in the panel.
QString longTraceLineNo(int i) {
    QString text = QStringLiteral("收：");
    for (int b = 0; b < 160; ++b)
        text += QStringLiteral("%1 ").arg((i + b) & 0xff, 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QByteArray exportBytes(const QStringList &lines) {
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

TEST(Trace, ExportHoldsEveryLineAfterThePanelTailIsExceeded) {
    Window win;
    MainWindow &w = win.w;
    w.setTraceTail(50);
    w.traceBox()->setChecked(true);
    QStringList all;
    // Batches of different sizes, one of them larger than the tail on its own; odd lines too.
    const int batches[] = {1, 30, 49, 120, 7, 60};
    int i = 0;
    for (int size : batches) {
        for (int k = 0; k < size; ++k) {
            QString line = traceLineNo(i++);
            if (i % 37 == 0) line = QStringLiteral("连接USB的：VID:72A0  PID:1234\r");
            if (i % 41 == 0) line = QStringLiteral("  ");
            all << line;
            w.addTraceLine(line);
        }
        w.flushView();
    }
    w.addTraceLine(QStringLiteral("still waiting")); // not yet shown: exported all the same
    all << QStringLiteral("still waiting");

    EXPECT_LE(w.traceView()->lineCount(), 50);
    EXPECT_EQ(w.traceView()->lastLine(), all[all.size() - 2]);
    EXPECT_EQ(w.traceLines(), all);

    QTemporaryDir dir;
    const QString path = dir.filePath("trace");
    ASSERT_TRUE(w.exportTrace(path));
    EXPECT_EQ(readAll(path), exportBytes(all));
    EXPECT_TRUE(win.prompts.shown.isEmpty()) << qPrintable(win.prompts.shown.join('\n'));

    // "清屏" empties both the panel and what an export writes.
    w.clearTraceButton()->click();
    EXPECT_TRUE(w.traceView()->toPlainText().isEmpty());
    EXPECT_TRUE(w.traceLines().isEmpty());
    w.addTraceLine(QStringLiteral("after"));
    ASSERT_TRUE(w.exportTrace(path));
    EXPECT_EQ(readAll(path), QByteArray("after\r\n"));
}

TEST(Trace, LinesThatCannotBeKeptAreReportedInThePanelAndAtExport) {
    QTemporaryDir dir;
    Window win;
    MainWindow &w = win.w;
    w.setTraceFolder(dir.filePath("no-such-folder"));
    w.addTraceLine(traceLineNo(1));
    w.addTraceLine(traceLineNo(2));
    w.flushView();
    // The lines are still shown, with the reason beneath.
    const QString shown = w.traceView()->toPlainText();
    EXPECT_TRUE(shown.contains(traceLineNo(2).trimmed()));
    EXPECT_TRUE(shown.contains(QStringLiteral("通讯指令暂存文件写入失败"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QStringLiteral("no-such-folder"))) << qPrintable(shown);

    const QString path = dir.filePath("trace.txt");
    ASSERT_TRUE(w.exportTrace(path));
    ASSERT_EQ(win.prompts.shown.size(), 1);
    EXPECT_TRUE(win.prompts.shown[0].contains(QStringLiteral("缺少 2 行")))
        << qPrintable(win.prompts.shown[0]);

    // An export that cannot be written says so.
    win.prompts.shown.clear();
    EXPECT_FALSE(w.exportTrace(dir.filePath("missing/trace.txt")));
    ASSERT_EQ(win.prompts.shown.size(), 1);
    EXPECT_TRUE(win.prompts.shown[0].contains(QStringLiteral("无法写入文件")));
}

TEST(Trace, StoreKeepsBatchesInOrderAndStartsAgainAfterClear) {
    QTemporaryDir dir;
    TraceStore store(dir.path());
    EXPECT_TRUE(store.lines().isEmpty());
    ASSERT_TRUE(store.append({"a", "", "b\r"}));
    ASSERT_TRUE(store.append({"c"}));
    EXPECT_EQ(store.lineCount(), 4);
    EXPECT_EQ(store.lines(), QStringList({"a", "", "b\r", "c"}));
    const QString path = dir.filePath("out");
    QString error;
    ASSERT_TRUE(store.exportTo(path, &error)) << qPrintable(error);
    EXPECT_EQ(readAll(path), QByteArray("a\r\n\r\nb\r\r\nc\r\n"));
    ASSERT_TRUE(store.append({"d"})); // appending goes on after an export
    store.clear();
    ASSERT_TRUE(store.append({"e"}));
    EXPECT_EQ(store.lines(), QStringList({"e"}));
    ASSERT_TRUE(store.exportTo(path, &error));
    EXPECT_EQ(readAll(path), QByteArray("e\r\n"));
}

namespace {
// Batches of numbered lines go into a store whose file stops growing for a while (`full`
// turns the stop on and off) and then grows again. A batch is kept whole or counted as lost
// whole; the export holds exactly the kept batches, in order, and nothing of a lost one, not
// even a tail that reaches the disk once it has room again.
void fillFreeAndExport(const QString &folder, const std::function<void(bool)> &full) {
    TraceStore store(folder);
    QStringList kept;
    qint64 lostLines = 0;
    int next = 0;
    auto batch = [&next](int size) {
        QStringList lines;
        for (int k = 0; k < size; ++k)
            lines << traceLineNo(next++) + QStringLiteral("00 11 22 33 44 55 66 77 ");
        return lines;
    };
    for (int i = 0; i < 20; ++i) { // a few kilobytes while there is room
        const QStringList lines = batch(1 + i % 4);
        ASSERT_TRUE(store.append(lines)) << qPrintable(store.lastError());
        kept << lines;
    }
    full(true);
    int failed = 0;
    for (int i = 0; i < 400 && failed < 5; ++i) {
        const QStringList lines = batch(3 + i % 5);
        if (store.append(lines)) {
            kept << lines;
        } else {
            ++failed;
            lostLines += lines.size();
        }
    }
    ASSERT_EQ(failed, 5) << "the file never stopped growing";
    EXPECT_FALSE(store.lastError().isEmpty());
    full(false);
    for (int i = 0; i < 10; ++i) {
        const QStringList lines = batch(2);
        ASSERT_TRUE(store.append(lines)) << qPrintable(store.lastError());
        kept << lines;
    }
    EXPECT_EQ(store.lineCount(), kept.size());
    EXPECT_EQ(store.lost(), lostLines);
    const QStringList back = store.lines();
    for (qsizetype i = 0; i < std::max(back.size(), kept.size()); ++i)
        ASSERT_EQ(back.value(i).toStdString(), kept.value(i).toStdString()) << "line " << i + 1;
    QTemporaryDir out;
    QString error;
    ASSERT_TRUE(store.exportTo(out.filePath("trace.txt"), &error)) << qPrintable(error);
    EXPECT_TRUE(readAll(out.filePath("trace.txt")) == exportBytes(kept));
}
} // namespace

// A file size limit cuts the writes mid-line every time (a deterministic stand-in for a full
// disk); raising it again is the disk that has room again.
TEST(Trace, StoreWhoseFileCannotGrowForAWhileExportsWholeLines) {
    QTemporaryDir dir;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
    fillFreeAndExport(dir.path(), [&before](bool full) {
        rlimit limit = before;
        if (full) limit.rlim_cur = 6007; // not on a line boundary
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    });
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
}

// The same on a small file system that fills up and is then given room: another file takes
// the space, and goes. Mounting needs the right to: skipped without it.
TEST(Trace, StoreWhoseFolderFillsAndIsFreedExportsWholeLines) {
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    const QString filler = dir.filePath("filler");
    fillFreeAndExport(dir.path(), [&filler](bool full) {
        if (!full) {
            ASSERT_TRUE(QFile::remove(filler));
            return;
        }
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1000, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
    });
    ::umount2(mountPoint.constData(), MNT_DETACH);
}

// "导出" to a named pipe, a folder or a device: refused with a message, the target left as it
// was, and the window goes on at once (a pipe would hold it until a reader came).
TEST(Trace, ExportToSomethingThatIsNotARegularFileIsRefused) {
    QTemporaryDir dir;
    Window win;
    MainWindow &w = win.w;
    w.setTraceFolder(dir.path());
    w.addTraceLine(traceLineNo(1));
    w.flushView();
    const QString fifo = dir.filePath("trace.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {fifo, folder, QStringLiteral("/dev/null")}) {
        win.prompts.shown.clear();
        EXPECT_FALSE(w.exportTrace(path)) << qPrintable(path);
        ASSERT_EQ(win.prompts.shown.size(), 1) << qPrintable(path);
        EXPECT_TRUE(win.prompts.shown[0].contains(QStringLiteral("无法写入文件 ") + path))
            << qPrintable(win.prompts.shown[0]);
        EXPECT_TRUE(win.prompts.shown[0].contains(QStringLiteral("不是普通文件")))
            << qPrintable(win.prompts.shown[0]);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // A regular file there is replaced, as always.
    const QString file = dir.filePath("trace.txt");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents that are longer\r\n");
    old.close();
    win.prompts.shown.clear();
    EXPECT_TRUE(w.exportTrace(file));
    EXPECT_EQ(readAll(file), exportBytes({traceLineNo(1)}));
}

TEST(Trace, PanelFollowsTheNewestLineUnlessScrolledUp) {
    Window win;
    MainWindow &w = win.w;
    w.traceBox()->setChecked(true);
    QScrollBar *bar = w.traceView()->verticalScrollBar();
    auto add = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            w.addTraceLine(i % 2 ? QStringLiteral("  ") : longTraceLineNo(i));
            if (i % 5 == 0) w.flushView();
        }
        w.flushView();
    };
    // Overflowing the panel from the start, batch after batch: the newest line stays in view.
    for (int b = 0; b < 5; ++b) {
        add(b * 40, 40);
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << "batch " << b;
    }
    // The operator scrolls up to read: new lines do not move the view.
    bar->setValue(10);
    add(200, 40);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_GT(bar->maximum(), 10);
    // Back at the bottom: following again.
    bar->setValue(bar->maximum());
    add(240, 40);
    EXPECT_EQ(bar->value(), bar->maximum());
    // After "清屏", the refilled panel follows as well.
    bar->setValue(0);
    w.clearTraceButton()->click();
    add(0, 200);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Trace, HiddenPanelShownLaterStartsAtTheNewestLine) {
    Window win;
    MainWindow &w = win.w;
    ASSERT_FALSE(w.traceBox()->isChecked());
    for (int i = 0; i < 300; ++i)
        w.addTraceLine(traceLineNo(i));
    w.flushView();
    w.traceBox()->setChecked(true);
    QApplication::processEvents();
    QScrollBar *bar = w.traceView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The two option boxes act on their state, whether it changed by mouse, keyboard or code.
TEST(OptionBoxes, FollowTheStateByKeyboardAndByCode) {
    Window win;
    MainWindow &w = win.w;
    w.activateWindow();
    struct Case {
        QCheckBox *box;
        std::function<bool()> shown;
    } cases[] = {
        {w.traceBox(), [&] { return w.traceTabs()->isVisible() && w.width() == MainWindow::WideWidth; }},
        {w.splitLogsBox(), [&] { return w.recordsPerFilePanel()->isVisible(); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.box->objectName()));
        ASSERT_FALSE(c.box->isChecked());
        c.box->setFocus();
        QTest::keyClick(c.box, Qt::Key_Space);
        ASSERT_TRUE(c.box->isChecked());
        EXPECT_TRUE(c.shown()) << "space checked the box";
        QTest::keyClick(c.box, Qt::Key_Space);
        ASSERT_FALSE(c.box->isChecked());
        EXPECT_FALSE(c.shown()) << "space cleared the box";
        c.box->setChecked(true);
        EXPECT_TRUE(c.shown()) << "checked by code";
        c.box->toggle();
        EXPECT_FALSE(c.shown()) << "cleared by code";
    }
}

// The real path: the handshake's frames and replies arrive in small batches while the
// operator watches; the panel keeps its newest line in view, also after "清屏".
TEST(Trace, PanelFollowsTheHandshakeAndAgainAfterClear) {
    qmsim::SimHost sim(qmsim::Config::defaults());
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0)) << qPrintable(sim.errorString());
    Window win;
    MainWindow &w = win.w;
    w.traceBox()->click();
    QScrollBar *bar = w.traceView()->verticalScrollBar();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
        QApplication::processEvents();
        ASSERT_GT(bar->maximum(), 0) << "the handshake overflows the panel";
        EXPECT_EQ(bar->value(), bar->maximum());
        w.clearTraceButton()->click();
    }
}

namespace {
// The reading blocks of the received lines of a trace export, per channel: the magnitudes in
// the order they came (the simulator's counting readings go 1, 2, 3, ... per channel).
std::array<std::vector<quint32>, 17> readingsInExport(const QByteArray &bytes, int *badLines) {
    std::array<std::vector<quint32>, 17> out;
    *badLines = 0;
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray received = QStringLiteral("收：").toUtf8();
    for (QByteArray line : lines) {
        if (!line.startsWith(received)) continue;
        const QList<QByteArray> tokens = line.mid(received.size()).trimmed().split(' ');
        if (tokens.size() % 10 != 0) {
            ++*badLines;
            continue;
        }
        for (qsizetype i = 0; i + 10 <= tokens.size(); i += 10) {
            std::array<quint32, 10> b{};
            for (int k = 0; k < 10; ++k)
                b[std::size_t(k)] = tokens[i + k].toUInt(nullptr, 16);
            const quint32 ch = b[0];
            if (ch < 1 || ch > 16 || b[1] != 0) continue; // not a reading
            out[ch].push_back(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]) & 0x7FFFFFFFu);
        }
    }
    return out;
}
} // namespace

// A burst of readings with the trace shown: the panel shows a tail of it, and "导出" writes every
// line received, in order, byte for byte as the trace holds them.
TEST(Trace, ExportAfterABurstHoldsEveryReadingInOrder) {
    qmsim::Config config = qmsim::Config::defaults();
    config.streamRate = 4000; // a second per channel
    config.countingReadings = true;
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startTcp(QHostAddress::LocalHost, 0)) << qPrintable(sim.errorString());
    QTemporaryDir dir;
    Window win;
    MainWindow &w = win.w;
    w.setTraceFolder(dir.path());
    w.traceBox()->setChecked(true);
    win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
    w.manualRangeBox()->setChecked(false); // choosing a range sends nothing
    const int channels[] = {7, 8, 9, 10};
    for (int n : channels) {
        ChannelRow &row = w.row(n);
        const int i = row.range->findText(QStringLiteral("±10V"));
        ASSERT_GE(i, 0) << n;
        row.range->setCurrentIndex(i);
        emit row.range->activated(i);
        row.select->setChecked(true);
    }
    w.continuousButton()->click();
    ASSERT_TRUE(waitFor([&] { return sim.readingsSent(10) > 3000; }, 10000));
    w.continuousButton()->click();
    // Every reading on the way arrives before the export.
    quint64 last = ~0ull;
    for (int quiet = 0; quiet < 5;) {
        waitProcessingEvents(60);
        const quint64 now = sim.totalReadingsSent() + quint64(w.traceLines().size());
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    w.flushView();
    EXPECT_LE(w.traceView()->lineCount(), MainWindow::TraceTailLines);
    EXPECT_GT(w.traceLines().size(), MainWindow::TraceTailLines);
    EXPECT_EQ(w.traceView()->lastLine(), w.traceLines().last());

    const QString path = dir.filePath("burst.txt");
    ASSERT_TRUE(w.exportTrace(path));
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes == exportBytes(w.traceLines()));
    int bad = 0;
    const auto readings = readingsInExport(bytes, &bad);
    EXPECT_EQ(bad, 0);
    for (int n : channels) {
        SCOPED_TRACE(n);
        const std::vector<quint32> &values = readings[std::size_t(n)];
        ASSERT_EQ(values.size(), sim.readingsSent(n)) << "lost or repeated";
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], quint32(i + 1)) << "reading " << i;
    }
    EXPECT_TRUE(win.prompts.shown.isEmpty()) << qPrintable(win.prompts.shown.join('\n'));
}

// The panel on its own: a bounded tail, whole lines, a batch larger than the tail, lines with
// breaks, and the lines being read staying in view while the oldest go.
TEST(TraceViewTail, KeepsTheNewestLinesAndTheLinesBeingRead) {
    TraceView view;
    view.resize(300, 200);
    view.setTailLines(100);
    view.show();
    QStringList all;
    auto add = [&](int from, int count) {
        QStringList batch;
        for (int i = from; i < from + count; ++i)
            batch << traceLineNo(i);
        all << batch;
        view.appendLines(batch);
    };
    struct Case {
        const char *name;
        int count;
    } cases[] = {{"a few", 3}, {"up to the tail", 97}, {"past the tail", 40}, {"larger than the tail", 250}};
    int next = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        add(next, c.count);
        next += c.count;
        const int expect = std::min<int>(100, int(all.size()));
        ASSERT_EQ(view.lineCount(), expect);
        EXPECT_EQ(view.line(0), all[all.size() - expect]);
        EXPECT_EQ(view.lastLine(), all.last());
        EXPECT_TRUE(view.follows());
        EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    }
    // A line with breaks shows as several lines.
    view.appendLines({QStringLiteral("first\nsecond")});
    EXPECT_EQ(view.line(view.lineCount() - 2), QStringLiteral("first"));
    EXPECT_EQ(view.lastLine(), QStringLiteral("second"));

    // Scrolled up: the line at the top stays the same line while older ones are let go.
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(50);
    ASSERT_FALSE(view.follows());
    const QString top = view.line(50);
    add(next, 20);
    next += 20;
    EXPECT_EQ(bar->value(), 30);
    EXPECT_EQ(view.line(bar->value()), top);
    // Back at the bottom: following again.
    bar->setValue(bar->maximum());
    add(next, 5);
    EXPECT_TRUE(view.follows());
    EXPECT_EQ(bar->value(), bar->maximum());
    // A smaller tail drops the oldest at once; clearing empties the view and follows again.
    view.setTailLines(10);
    EXPECT_EQ(view.lineCount(), 10);
    EXPECT_EQ(view.lastLine(), all.last());
    bar->setValue(0);
    view.clear();
    EXPECT_EQ(view.lineCount(), 0);
    EXPECT_TRUE(view.follows());
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

// Lines that come faster than the view shows them: the label tells the rate, and goes when the
// flood ends. A trickle that is shown whole leaves it hidden.
TEST(TraceViewTail, TellsTheRateWhenLinesGoByUnseen) {
    QWidget host;
    auto *view = new TraceView(&host);
    view->setGeometry(0, 40, 300, 200);
    auto *label = new QLabel(&host);
    view->setRateLabel(label, 100);
    host.show();
    int next = 0;
    auto batch = [&next](int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << traceLineNo(next++);
        return lines;
    };
    // A trickle: a line or two per refresh, all shown.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 250) {
        view->appendLines(batch(1));
        waitProcessingEvents(20);
    }
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(view->linesNotShown(), 0);
    // A flood: hundreds of lines per refresh, far more than fit.
    t.restart();
    while (t.elapsed() < 250) {
        view->appendLines(batch(500));
        waitProcessingEvents(20);
    }
    EXPECT_FALSE(label->isHidden());
    EXPECT_GT(view->linesNotShown(), 0);
    EXPECT_TRUE(label->text().contains(QStringLiteral("行/秒"))) << qPrintable(label->text());
    const qint64 rate = label->text().section(QLatin1Char(' '), 0, 0).toLongLong();
    EXPECT_GT(rate, 1000) << qPrintable(label->text());
    // The flood ends: the label goes.
    EXPECT_TRUE(waitFor([&] { return label->isHidden(); }, 2000));
}

// The lines on screen can be chosen with the mouse (Shift+click extends), all of them with
// Ctrl+A, and copied with Ctrl+C; a choice stays on its lines while new ones come and older
// ones go. Screen readers read the lines on screen as read-only text, with the choice.
TEST(TraceViewText, LinesAreSelectedCopiedAndReadByScreenReaders) {
    TraceView view;
    view.setAccessibleName(QStringLiteral("通讯指令"));
    view.resize(400, 200);
    view.setTailLines(50);
    view.show();
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << traceLineNo(i);
    view.appendLines(lines);
    view.setFocus();

    // What is on screen: the newest lines, ending with the last.
    const QString shown = view.visibleText();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.endsWith(lines.last()));
    const QStringList shownLines = shown.split(QLatin1Char('\n'));
    EXPECT_LT(shownLines.size(), 30);

    // A click on a line, a Shift+click two lines further down: three whole lines.
    auto yOf = [&view](const QString &line) {
        for (int y = 0; y < view.viewport()->height(); ++y)
            if (const int at = view.lineAt(y); at >= 0 && view.line(at) == line) return y + 1;
        return -1;
    };
    const QString first = shownLines[shownLines.size() - 4], third = shownLines[shownLines.size() - 2];
    ASSERT_GE(yOf(first), 0);
    ASSERT_GT(yOf(third), yOf(first));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, yOf(first)));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, yOf(third)));
    ASSERT_TRUE(view.hasSelection());
    EXPECT_EQ(view.selectedText(), shownLines.mid(shownLines.size() - 4, 3).join(QLatin1Char('\n')));

    // Ctrl+C puts them on the clipboard.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selectedText());

    // New lines come and the oldest go: the choice stays on its lines.
    const QString chosen = view.selectedText();
    QStringList more;
    for (int i = 30; i < 60; ++i)
        more << traceLineNo(i);
    view.appendLines(more);
    EXPECT_EQ(view.selectedText(), chosen);

    // Screen readers: named, read-only text holding the lines on screen, the choice as its
    // selection.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("通讯指令"));
    EXPECT_TRUE(iface->state().readOnly);
    QAccessibleTextInterface *text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), view.visibleText());

    // Ctrl+A: every line held; Escape lets the choice go.
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectedText(), view.toPlainText());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.hasSelection());
    // The lines of a choice that all went are no choice any more.
    view.selectLines(0, 1);
    view.setTailLines(5);
    view.appendLines({traceLineNo(100)});
    EXPECT_FALSE(view.hasSelection());
}

// The trend panel in the main window against the simulated instrument on loopback: it gets the
// readings of the channels being read, all of them and in order, and the values sent to
// outputs; it opens below the rows without moving them; log files open into it.

#include "support/SimBench.h"
#include "support/Wait.h"

#include "device/Device.h"
#include "device/LogFormat.h"
#include "plot/TrendHistory.h"
#include "plot/TrendPanel.h"

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

#include <cmath>

namespace {
// Measuring modules on 2, 3 and 5, outputs on 1 and 4.
qmsim::Config instrumentConfig() {
    qmsim::Config c;
    c.modules = {qmsim::OutputModule, qmsim::MeasuringModule, qmsim::MeasuringModule, qmsim::OutputModule,
                 qmsim::MeasuringModule, qmsim::NoModule, qmsim::NoModule, qmsim::NoModule,
                 qmsim::NoModule, qmsim::NoModule, qmsim::NoModule, qmsim::NoModule,
                 qmsim::NoModule, qmsim::NoModule, qmsim::NoModule, qmsim::NoModule};
    c.completeNames();
    return c;
}

// The values of a channel's log lines, in order, over all its files.
std::vector<double> loggedValues(const QString &folder, int channel) {
    std::vector<double> values;
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("ch%1_*.txt").arg(channel)}, QDir::Files, QDir::Name)) {
        QFile f(QDir(folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QByteArray value = line.trimmed().split('\t').value(2).trimmed();
            if (!value.isEmpty()) values.push_back(value.toDouble());
        }
    }
    return values;
}

// A run logged as the channel logs write it: `channels` read at `rate` readings a second each
// for `seconds`, a new file after every `rowsPerFile` lines (named by the second it was
// started in). The values wander slowly with noise on them, as a real signal does. Returns
// the files.
QStringList writeLoggedRun(const QString &folder, const QList<int> &channels, int rate, int seconds,
                           int rowsPerFile, const QDateTime &start) {
    QStringList paths;
    for (int n : channels) {
        QByteArray lines;
        qint64 fileStartMs = 0;
        int record = 0;
        auto flush = [&] {
            if (lines.isEmpty()) return;
            const QDateTime created = start.addMSecs(fileStartMs - fileStartMs % 1000);
            QFile f(QDir(folder).filePath(logformat::fileName(n, created)));
            if (f.open(QIODevice::WriteOnly)) f.write(lines);
            paths << f.fileName();
            lines.clear();
        };
        for (qint64 i = 0; i < qint64(rate) * seconds; ++i) {
            const qint64 ms = i * 1000 / rate;
            if (record == rowsPerFile) {
                flush();
                record = 0;
            }
            if (record == 0) fileStartMs = ms;
            const QTime at = start.time().addMSecs(int(ms));
            char stamp[logformat::TimeLength];
            logformat::writeTime(stamp, at.hour(), at.minute(), at.second(), at.msec());
            const double v = n + std::sin(double(i) / 3000.0) + 0.05 * std::sin(double(i) * 1.3);
            const QByteArray value = QByteArray::number(v, 'f', 4);
            logformat::appendLine(lines, ++record, stamp, value.constData(), int(value.size()));
        }
        flush();
    }
    return paths;
}

// The pixel columns of the plot's data area between a channel's first and last reading that its
// line does not cross, as the graph's points lie on the axis (a gap point, without a value,
// breaks the line).
QList<int> columnsWithoutLine(const QCPGraph *g, double first, double last) {
    const QCPAxis *x = g->keyAxis();
    std::vector<std::pair<int, int>> spans; // pixel columns each segment (or lone point) covers
    bool joined = false;
    double previous = 0;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it) {
        if (std::isnan(it->value)) {
            joined = false;
            continue;
        }
        const double px = x->coordToPixel(it->key);
        const double from = joined ? previous : px;
        spans.push_back({int(std::floor(std::min(from, px))), int(std::floor(std::max(from, px)))});
        previous = px;
        joined = true;
    }
    std::vector<bool> covered(4096, false);
    for (const auto &[a, b] : spans)
        for (int c = std::max(0, a); c <= std::min(4095, b); ++c)
            covered[std::size_t(c)] = true;
    QList<int> missing;
    for (int c = int(std::ceil(x->coordToPixel(first))) + 1; c < int(std::floor(x->coordToPixel(last))); ++c)
        if (c >= 0 && c < 4096 && !covered[std::size_t(c)]) missing << c;
    return missing;
}

// The pixel columns of the data area between two times where the picture of the plot holds no
// pixel of the colour.
QList<int> columnsWithoutColour(QCustomPlot *plot, const QColor &colour, double first, double last) {
    const QImage image = plot->toPixmap(plot->width(), plot->height(), 1.0).toImage();
    const QRect area = plot->axisRect()->rect();
    QList<int> missing;
    const int from = int(std::ceil(plot->xAxis->coordToPixel(first))) + 1;
    const int to = int(std::floor(plot->xAxis->coordToPixel(last)));
    for (int c = std::max(from, area.left()); c < std::min(to, area.right()); ++c) {
        bool found = false;
        for (int y = area.top(); y <= area.bottom() && !found; ++y)
            found = image.pixelColor(c, y).rgb() == colour.rgb();
        if (!found) missing << c;
    }
    return missing;
}

class Trend : public BenchSuite<Trend> {
public:
    static qmsim::Config config() { return instrumentConfig(); }

protected:
    void SetUp() override {
        ASSERT_TRUE(bench && bench->connected());
        b().untickAll();
        w().manualRangeBox()->setChecked(false);
        b().prompts.shown.clear();
    }
    void TearDown() override {
        if (w().continuousButton()->text() != QStringLiteral("选中连续读取")) w().continuousButton()->click();
    }
};
} // namespace

TEST_F(Trend, GetsEveryReadingOfTheChannelsReadInOrder) {
    QTemporaryDir folder;
    for (int n : {2, 5})
        w().device->channel(n).logFolder = folder.path();
    b().choose(2, QStringLiteral("±10V"));
    b().choose(5, QStringLiteral("±25mA 无源"));
    b().choose(3, QStringLiteral("±10V")); // measuring, but not ticked: not read
    for (int n : {2, 5}) {
        b().row(n).rate->setCurrentText(QStringLiteral("2000"));
        w().setSamplingRate(n);
        b().row(n).select->setChecked(true);
    }
    const qint64 before2 = w().trendHistory().channel(2).total();
    const qint64 before5 = w().trendHistory().channel(5).total();
    w().splitLogsBox()->setChecked(true);
    w().continuousButton()->click();
    ASSERT_TRUE(waitFor([&] { return w().trendHistory().channel(5).total() - before5 > 400; }));
    w().continuousButton()->click();
    w().splitLogsBox()->setChecked(false);
    waitProcessingEvents(200); // readings still on the way after the stop are shown, not logged

    for (int n : {2, 5}) {
        SCOPED_TRACE(n);
        const ChannelHistory &h = w().trendHistory().channel(n);
        const std::vector<double> logged = loggedValues(folder.path(), n);
        ASSERT_GT(logged.size(), 100u);
        ASSERT_GE(h.total() - (n == 2 ? before2 : before5), qint64(logged.size()));
        ASSERT_LE(qint64(logged.size()), h.rawSize());
        // The logged readings are in the history whole, one after the other, in the same order.
        int start = -1;
        for (int i = 0; i + int(logged.size()) <= h.rawSize() && start < 0; ++i) {
            bool same = true;
            for (std::size_t k = 0; k < logged.size() && same; ++k)
                same = std::abs(h.raw(i + int(k)).v - logged[k]) <= 1e-9 * std::max(1.0, std::abs(logged[k]));
            if (same) start = i;
        }
        EXPECT_GE(start, 0) << "the logged readings are not a run of the history";
        for (int i = 1; i < h.rawSize(); ++i)
            ASSERT_LE(h.raw(i - 1).t, h.raw(i).t);
    }
    EXPECT_TRUE(w().trendHistory().channel(3).isEmpty());
    for (int n : {1, 4, 6, 16})
        EXPECT_TRUE(w().trendHistory().channel(n).isEmpty()) << n;
    EXPECT_EQ(w().trendHistory().label(2).unit, QStringLiteral("V"));
    EXPECT_EQ(w().trendHistory().label(5).unit, QStringLiteral("mA"));

    // Drawn: one line per channel read, one value axis per unit, a legend click hides a line.
    w().setTrendPanelShown(true);
    TrendPanel &panel = w().trendPanel();
    panel.setPaused(false);
    panel.setSpanSeconds(60);
    panel.redrawNow();
    ASSERT_NE(panel.graph(2), nullptr);
    ASSERT_NE(panel.graph(5), nullptr);
    EXPECT_EQ(panel.graph(3), nullptr);
    // The line shows the extremes of what was read in view.
    double t0 = 0, t1 = 0;
    panel.visibleSpan(&t0, &t1);
    for (int n : {2, 5}) {
        const TrendStats s = w().trendHistory().channel(n).stats(t0, t1);
        ASSERT_GT(s.count, 100);
        double lo = INFINITY, hi = -INFINITY;
        for (auto it = panel.graph(n)->data()->constBegin(); it != panel.graph(n)->data()->constEnd(); ++it)
            if (!std::isnan(it->value)) lo = std::min(lo, it->value), hi = std::max(hi, it->value);
        EXPECT_EQ(lo, s.min) << n;
        EXPECT_EQ(hi, s.max) << n;
    }
    EXPECT_EQ(panel.unitAxisCount(), 2);
    EXPECT_NE(panel.graph(2)->valueAxis(), panel.graph(5)->valueAxis());
    EXPECT_EQ(panel.statsTable()->rowCount(), 2);
    // A click on the legend entry hides the line, as the operator does it.
    QCPPlottableLegendItem *entry = panel.plot()->legend->itemWithPlottable(panel.graph(5));
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(panel.plot(), Qt::LeftButton, {}, entry->outerRect().center());
    EXPECT_TRUE(panel.channelHidden(5));
    EXPECT_FALSE(panel.graph(5)->visible());
    EXPECT_EQ(panel.statsTable()->rowCount(), 1);
    panel.setChannelHidden(5, false);
    EXPECT_TRUE(panel.graph(5)->visible());
    w().setTrendPanelShown(false);
}

TEST_F(Trend, ValuesSentToOutputsAreSteps) {
    b().choose(1, QStringLiteral("10V"));
    b().choose(4, QStringLiteral("10V"));
    b().row(1).value->setText(QStringLiteral("2.5"));
    b().row(1).outputButton->click();
    b().settle(); // the values are told once their frames went out
    const auto &one = w().trendHistory().setpoints(1).points();
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.back().v, 2.5);
    EXPECT_EQ(w().trendHistory().setpointLabel(1).unit, QStringLiteral("V"));

    // "选中输出": every ticked row; a refused command adds nothing.
    b().row(1).value->setText(QStringLiteral("4"));
    b().row(4).value->setText(QStringLiteral("7"));
    b().row(1).select->setChecked(true);
    b().row(4).select->setChecked(true);
    w().outputTickedButton()->click();
    b().settle();
    ASSERT_FALSE(w().trendHistory().setpoints(4).points().empty());
    EXPECT_EQ(w().trendHistory().setpoints(1).points().back().v, 4);
    EXPECT_EQ(w().trendHistory().setpoints(4).points().back().v, 7);
    const std::size_t steps = w().trendHistory().setpoints(4).points().size();
    b().row(4).value->setText(QStringLiteral("x"));
    w().outputTickedButton()->click();
    b().settle();
    EXPECT_EQ(w().trendHistory().setpoints(4).points().size(), steps);
    b().prompts.shown.clear();
}

TEST_F(Trend, PanelOpensBelowTheRowsAndLeavesThemWhereTheyAre) {
    const QSize size = w().size();
    const QRect continuous = w().continuousButton()->geometry();
    EXPECT_FALSE(w().trendPanelShown());
    w().trendButton()->click();
    ASSERT_TRUE(w().trendPanelShown());
    // Taller by the panel, as far as the screen has room.
    const int frame = w().frameGeometry().height() - w().height();
    const int shownHeight = std::min(MainWindow::FormHeight + w().barsHeight() + MainWindow::TrendPanelHeight,
                                     w().availableArea().height() - frame);
    EXPECT_EQ(w().height(), shownHeight);
    EXPECT_EQ(w().width(), size.width());
    EXPECT_GE(w().trendPanel().mapTo(&w(), QPoint(0, 0)).y(), MainWindow::FormHeight);
    EXPECT_EQ(w().continuousButton()->geometry(), continuous);
    // The trace switched on or off keeps the panel (its dock) as wide as the window.
    w().traceBox()->setChecked(!w().traceBox()->isChecked());
    EXPECT_EQ(w().trendDock().width(), w().width());
    EXPECT_EQ(w().height(), shownHeight);
    w().traceBox()->setChecked(!w().traceBox()->isChecked());
    w().trendButton()->click();
    EXPECT_FALSE(w().trendPanelShown());
    EXPECT_EQ(w().size(), size);
}

TEST_F(Trend, LogFilesOpenIntoThePanelAndADamagedOneIsNamed) {
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QString a = write(QStringLiteral("ch7_20240506070809.txt"),
                            "1   \t07:08:09:100   \t1.5\r\n2   \t07:08:10:100   \t2.5\r\nbroken\r\n");
    const QString b2 = write(QStringLiteral("ch7_20240506070811.txt"), "1   \t07:08:11:100   \t3.5\r\n");
    const QString damaged = write(QStringLiteral("ch8_20240506070809.txt"), QByteArray(300, '\x01'));
    ASSERT_TRUE(w().openLogFiles({b2, damaged, a}));
    TrendPanel &panel = w().trendPanel();
    ASSERT_TRUE(waitFor([&] { return !panel.loadingLogs(); }));
    EXPECT_TRUE(panel.showingLogs());
    const ChannelHistory &h = panel.shown().channel(7);
    ASSERT_EQ(h.rawSize(), 3);
    EXPECT_EQ(h.raw(0).v, 1.5);
    EXPECT_EQ(h.raw(2).v, 3.5);
    ASSERT_EQ(b().prompts.shown.size(), 1);
    EXPECT_TRUE(b().prompts.shown[0].contains(QStringLiteral("ch8_20240506070809.txt")));
    // The visible span exported: a time column, then one column per channel; and the picture.
    const QString csv = dir.filePath(QStringLiteral("span.csv"));
    ASSERT_TRUE(panel.exportCsv(csv));
    QFile exported(csv);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), QByteArray("time,CH7\r\n"
                                             "2024-05-06 07:08:09.100,1.5\r\n"
                                             "2024-05-06 07:08:10.100,2.5\r\n"
                                             "2024-05-06 07:08:11.100,3.5\r\n"));
    const QString png = dir.filePath(QStringLiteral("span.png"));
    ASSERT_TRUE(panel.exportPng(png));
    EXPECT_FALSE(QImage(png).isNull());
    EXPECT_FALSE(panel.exportCsv(dir.filePath(QStringLiteral("missing/span.csv"))));
    ASSERT_EQ(b().prompts.shown.size(), 2);
    EXPECT_TRUE(b().prompts.shown[1].contains(QStringLiteral("span.csv")));
    // Back to live: the window's own readings again.
    panel.backToLive();
    EXPECT_FALSE(panel.showingLogs());
    b().prompts.shown.clear();
    QSignalSpy ended(&panel, &TrendPanel::logsOpened);
    EXPECT_TRUE(w().openLogFiles({damaged})); // tried: the reading tells
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended[0][0].toBool(), false);
    EXPECT_FALSE(panel.showingLogs());
    ASSERT_EQ(b().prompts.shown.size(), 1);
    EXPECT_TRUE(b().prompts.shown[0].contains(QStringLiteral("已损坏")));
    w().setTrendPanelShown(false);
}

// A logged run opened back is drawn as the live view draws it: one line from its first reading
// to its last wherever the readings are continuous (the min and max of many readings in a pixel
// column), whether a column is drawn from the readings kept whole or from the buckets that keep
// the older ones: no column inside the run without its line, in the points given to the plot
// and in the picture drawn. A run of one channel at 2000/s (80 000 readings, 8 files) and of 16
// channels at 2000/s each (32 000 a second, 64 files).
TEST_F(Trend, LoggedRunsOpenAsOneLineAtAnyDensity) {
    struct Case {
        const char *name;
        QList<int> channels;
        int rowsPerFile;
    };
    QList<int> all;
    for (int n = 1; n <= 16; ++n)
        all << n;
    const Case cases[] = {{"one channel at 2000/s", {7}, 10000}, {"16 channels at 2000/s", all, 20000}};
    TrendPanel &panel = w().trendPanel();
    w().setTrendPanelShown(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QDateTime start(QDate(2026, 12, 14), QTime(10, 20, 30, 250));
        const int seconds = 40;
        const QStringList paths = writeLoggedRun(dir.path(), c.channels, 2000, seconds, c.rowsPerFile, start);
        QSignalSpy ended(&panel, &TrendPanel::logsOpened);
        ASSERT_TRUE(w().openLogFiles(paths));
        ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }, 180000));
        ASSERT_TRUE(ended[0][0].toBool());
        EXPECT_TRUE(b().prompts.shown.isEmpty()) << qPrintable(b().prompts.shown.join('\n'));
        panel.redrawNow();
        const double first = double(start.toMSecsSinceEpoch()) / 1000.0;
        const double last = first + seconds - 0.0005;
        double t0 = 0, t1 = 0;
        panel.visibleSpan(&t0, &t1);
        EXPECT_LE(t0, first + 0.001);
        EXPECT_GE(t1, last - 0.001);
        for (int n : c.channels) {
            SCOPED_TRACE(n);
            const ChannelHistory &h = panel.shown().channel(n);
            ASSERT_EQ(h.total(), qint64(2000) * seconds);
            ASSERT_GT(h.droppedWhole(), 0) << "the first readings are drawn from buckets";
            QCPGraph *g = panel.graph(n);
            ASSERT_TRUE(g);
            const QList<int> missing = columnsWithoutLine(g, first, last);
            EXPECT_TRUE(missing.isEmpty()) << missing.size() << " columns without a line, the first at pixel "
                                           << missing.value(0) << " of "
                                           << panel.plot()->axisRect()->width();
        }
        // The picture: each channel alone, so no line covers another.
        for (int n : c.channels)
            panel.setChannelHidden(n, true);
        for (int n : c.channels) {
            SCOPED_TRACE(n);
            panel.setChannelHidden(n, false);
            const QList<int> missing =
                columnsWithoutColour(panel.plot(), panel.graph(n)->pen().color(), first, last);
            EXPECT_TRUE(missing.isEmpty()) << missing.size() << " columns without the line's colour, the first at "
                                           << missing.value(0);
            panel.setChannelHidden(n, true);
        }
        panel.backToLive();
    }
    w().setTrendPanelShown(false);
}

// Many files that cannot be shown: one message naming a few of them and counting the rest.
// Files under a log's name that are no regular files (a FIFO, a link to /dev/zero) are refused
// at once instead of holding the window.
TEST_F(Trend, UnreadableLogsGetOneShortMessage) {
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 10000; ++i)
        paths << dir.filePath(QStringLiteral("reading%1.txt").arg(i));
    const QString fifo = dir.filePath(QStringLiteral("ch4_20261213120000.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("ch5_20261213120000.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    paths << fifo << zero;
    TrendPanel &panel = w().trendPanel();
    QSignalSpy ended(&panel, &TrendPanel::logsOpened);
    EXPECT_TRUE(w().openLogFiles(paths));
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended[0][0].toBool(), false);
    ASSERT_EQ(b().prompts.shown.size(), 1);
    const QString &text = b().prompts.shown[0];
    EXPECT_LE(text.count(QLatin1Char('\n')), 8) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("reading0.txt"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("另有 9997 个文件"))) << qPrintable(text);
    w().setTrendPanelShown(false);
}

// A large load goes on in slices: the progress shows, the window keeps handling events, the
// first readings are drawn before the end, and "取消" lets it go.
TEST_F(Trend, ALargeLoadShowsProgressAndCanBeCancelled) {
    QTemporaryDir dir;
    QStringList paths;
    QByteArray lines;
    for (int i = 0; i < 50000; ++i)
        lines += QByteArray::number(i + 1) + "   \t07:08:09:100   \t" + QByteArray::number(i) + "\r\n";
    for (int f = 0; f < 60; ++f) {
        const QString path = dir.filePath(QStringLiteral("ch7_202405060%1.txt").arg(70000 + f * 100, 5, 10, QLatin1Char('0')));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
        paths << path;
    }
    TrendPanel &panel = w().trendPanel();
    w().setTrendPanelShown(true);
    QSignalSpy ended(&panel, &TrendPanel::logsOpened);
    ASSERT_TRUE(w().openLogFiles(paths));
    EXPECT_TRUE(panel.loadingLogs());
    auto *progress = panel.findChild<QProgressBar *>(QStringLiteral("trendLoadProgress"));
    auto *cancel = panel.findChild<QPushButton *>(QStringLiteral("trendLoadCancel"));
    ASSERT_TRUE(progress && cancel);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->maximum(), 60);
    ASSERT_TRUE(waitFor([&] { return panel.firstFrameAfterMs() >= 0; }));
    EXPECT_TRUE(panel.loadingLogs()) << "the first frame came before the end";
    EXPECT_TRUE(panel.showingLogs());
    cancel->click();
    EXPECT_FALSE(panel.loadingLogs());
    EXPECT_FALSE(panel.showingLogs());
    EXPECT_FALSE(progress->isVisible());
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0][0].toBool(), false);
    // Loaded to the end: bounded memory, every reading counted.
    ASSERT_TRUE(w().openLogFiles(paths));
    ASSERT_TRUE(waitFor([&] { return ended.size() == 2; }, 120000));
    EXPECT_EQ(ended[1][0].toBool(), true);
    EXPECT_EQ(panel.shown().channel(7).total(), 60 * 50000);
    EXPECT_LE(panel.shown().channel(7).rawSize(), ChannelHistory::DefaultRawCapacity);
    EXPECT_TRUE(b().prompts.shown.isEmpty()) << qPrintable(b().prompts.shown.join('\n'));
    panel.backToLive();
    w().setTrendPanelShown(false);
}

// Two instruments logged channel 7 into one folder in the same second: the second file took a
// numbered name. Both load, every reading is counted, and the readings the history had to draw
// after a later one (the files overlap in time) are counted in the status.
TEST_F(Trend, OverlappingFilesOfOneChannelAreCountedInTheStatus) {
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    const QString a = write(QStringLiteral("ch7_20240506070809.txt"),
                            "1   \t07:08:09:100   \t1\r\n2   \t07:08:10:100   \t2\r\n");
    const QString b2 = write(QStringLiteral("ch7_20240506070809_2.txt"),
                             "1   \t07:08:09:500   \t3\r\n2   \t07:08:10:500   \t4\r\n");
    TrendPanel &panel = w().trendPanel();
    QSignalSpy ended(&panel, &TrendPanel::logsOpened);
    ASSERT_TRUE(w().openLogFiles({b2, a}));
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended[0][0].toBool(), true);
    EXPECT_EQ(panel.shown().channel(7).total(), 4);
    auto *status = panel.findChild<QLabel *>(QStringLiteral("trendStatus"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->text().contains(QStringLiteral("2 个文件，4 行读数"))) << qPrintable(status->text());
    EXPECT_TRUE(status->text().contains(QStringLiteral("1 行读数早于"))) << qPrintable(status->text());
    EXPECT_TRUE(b().prompts.shown.isEmpty());
    panel.backToLive();
    w().setTrendPanelShown(false);
}

// With all 16 channels read the legend stays a compact block above the plot: at the size the
// panel opens with in a default window, and in a narrower one, at least half of the plot's
// height shows the lines; hidden, the legend gives its height to them.
TEST(TrendLegend, SixteenChannelsLeaveTheLinesMostOfThePlot) {
    TrendHistory history;
    const TrendLabel labels[] = {{QStringLiteral("±10V"), QStringLiteral("V")},
                                 {QStringLiteral("4-20mA"), QStringLiteral("mA")},
                                 {QStringLiteral("RTD-Pt100 3线"), QStringLiteral("℃")}};
    for (int n = 1; n <= 16; ++n) {
        history.setLabel(n, labels[n % 3]);
        for (int i = 0; i < 50; ++i)
            history.addReading(n, 1000.0 + i * 0.1, n + std::sin(i * 0.3));
    }
    for (const QSize size : {QSize(790, 340), QSize(984, 340), QSize(600, 300)}) {
        SCOPED_TRACE(size.width());
        TrendPanel panel(history);
        panel.resize(size);
        panel.show();
        panel.redrawNow();
        panel.redrawNow(); // the legend's columns follow the plot's width at the next frame
        QCustomPlot *plot = panel.plot();
        int entries = 0;
        for (int i = 0; i < plot->legend->itemCount(); ++i)
            entries += plot->legend->item(i) != nullptr;
        ASSERT_EQ(entries, 16);
        const int lines = plot->axisRect()->height();
        EXPECT_GE(2 * lines, plot->height()) << "legend " << panel.legendHeight() << " of " << plot->height();
        EXPECT_LE(2 * panel.legendHeight(), plot->height());
        // Every entry whole inside the plot's width.
        for (int i = 0; i < plot->legend->itemCount(); ++i)
            if (plot->legend->item(i)) EXPECT_LE(plot->legend->item(i)->outerRect().right(), plot->width()) << i;
        panel.setLegendShown(false);
        EXPECT_EQ(panel.legendHeight(), 0);
        EXPECT_GT(plot->axisRect()->height(), lines);
        panel.setLegendShown(true);
        EXPECT_EQ(plot->axisRect()->height(), lines);
    }
}

// Without readings the plot shows its frame and one time axis whose labels do not overlap;
// with one channel the plot is as wide as without.
// QM724_SHOT_DIR keeps a picture for a look by eye.
TEST(TrendLegend, AnEmptyPlotAndOneLineGetThePlotsWidth) {
    TrendHistory history;
    TrendPanel panel(history);
    panel.resize(790, 340);
    panel.show();
    panel.redrawNow();
    QCustomPlot *plot = panel.plot();
    EXPECT_GE(plot->axisRect()->width(), plot->width() / 2) << "the axes are not squeezed to one side";
    const QVector<double> ticks = plot->xAxis->tickVector();
    const QVector<QString> labels = plot->xAxis->tickVectorLabels();
    const QFontMetrics fm(plot->xAxis->tickLabelFont());
    for (int i = 1; i < ticks.size(); ++i) {
        const double gap = plot->xAxis->coordToPixel(ticks[i]) - plot->xAxis->coordToPixel(ticks[i - 1]);
        EXPECT_GT(gap, (fm.horizontalAdvance(labels[i]) + fm.horizontalAdvance(labels[i - 1])) / 2.0) << i;
    }
    const QString dir = qEnvironmentVariable("QM724_SHOT_DIR");
    if (!dir.isEmpty()) panel.grab().save(dir + QStringLiteral("/trend-empty.png"));
    // One channel: its legend entry does not narrow the plot either.
    TrendHistory one;
    one.setLabel(3, TrendLabel{QStringLiteral("±10V"), QStringLiteral("V")});
    one.addReading(3, 1000.0, 1.0);
    one.addReading(3, 1001.0, 2.0);
    TrendPanel single(one);
    single.resize(790, 340);
    single.show();
    single.redrawNow();
    EXPECT_GE(single.plot()->axisRect()->width(), single.plot()->width() / 2);
}


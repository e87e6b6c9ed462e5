// The link goes while the window reads continuously: over TCP the peer closes, over serial the
// port vanishes, over USB the instrument is pulled out. Each time the window leaves continuous
// reading by itself (caption, running mark, locked boxes), its logs are closed with every line on
// disk, the connect button shows the loss, the trace says it once, and nothing spins afterwards.

#include "ShellTestSupport.h"
#include "support/Wait.h"

#include "device/Device.h"
#include "link/HidController.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "simusb/SimHidBackend.h"
#include "simusb/SimUsbInstrument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/resource.h>

namespace {

enum class Over { Tcp, Serial, Usb };

struct LossCase {
    const char *name;
    Over over;
    const char *connectedCaption;
    const char *lostCaption;
};

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The lines of a log file, each "number   \ttime   \tvalue".
QStringList logLines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

const QString Idle = QStringLiteral("选中连续读取");
const QString LossLine = QStringLiteral("与设备的连接已断开，连续读取已终止，记录文件已关闭。");

} // namespace

TEST(LinkLossWindow, ContinuousReadingEndsWithTheLinkOverEveryTransport) {
    const LossCase cases[] = {
        {"TCP peer closes", Over::Tcp, "机器编号：72400001", "724:失败"},
        {"serial port vanishes", Over::Serial, "机器编号：72400001", "724:失败"},
        {"USB instrument pulled out", Over::Usb, "724：72400001", "724：失败"},
    };
    for (const LossCase &c : cases) {
        SCOPED_TRACE(c.name);
        qmsim::Config config = qmsim::Config::defaults();
        config.streamRate = 20; // a few readings quickly
        SimHidBackend bus;
        std::unique_ptr<SimUsbInstrument> usb;
        std::unique_ptr<qmsim::SimHost> sim;
        if (c.over == Over::Usb) {
            usb = std::make_unique<SimUsbInstrument>(bus, config);
        } else {
            sim = std::make_unique<qmsim::SimHost>(config);
            ASSERT_TRUE(c.over == Over::Tcp ? sim->startTcp(QHostAddress::LocalHost, 0) : sim->startPty())
                << qPrintable(sim->errorString());
        }
        Window win({}, [&](MainWindow &w) { w.setHidBackend(&bus); });
        MainWindow &w = win.w;
        switch (c.over) {
        case Over::Tcp:
            win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
            break;
        case Over::Serial:
            w.serialRadio()->click();
            w.portBox()->setEditText(sim->ptyPath());
            w.connectButton()->click();
            finishConnect(w);
            break;
        case Over::Usb:
            ASSERT_TRUE(waitFor([&] { return w.hid()->hidDevices().size() == 1; }));
            w.connectButton()->click();
            finishConnect(w);
            break;
        }
        ASSERT_EQ(win.caption(), c.connectedCaption);

        // Channel 7 measures continuously into a log file.
        QTemporaryDir logs;
        w.device->channel(7).logFolder = logs.path();
        ChannelRow &row = w.row(7);
        row.range->setCurrentIndex(row.range->findText(QStringLiteral("±10V")));
        w.showChosenRange(7);
        row.select->setChecked(true);
        w.splitLogsBox()->setChecked(true);
        // The log's lines are numbered on from the channel's record number; the highest number
        // it reached is one more than the last line written.
        const qint64 firstLine = w.device->channel(7).recordNo;
        qint64 nextLine = firstLine;
        QObject::connect(w.device, &Device::replyDecoded, &w, [&] {
            const ChannelRecord &r = w.device->channel(7);
            if (r.logOpen) nextLine = std::max(nextLine, r.recordNo);
        });
        w.continuousButton()->click();
        ASSERT_EQ(w.continuousButton()->text(), "终止");
        ASSERT_TRUE(waitFor([&] { return nextLine >= firstLine + 5; })) << "no readings came";
        // The status bar says what runs and where it logs.
        w.updateStatusBar();
        EXPECT_TRUE(w.runStatusLabel()->toolTip().startsWith(QStringLiteral("连续读取：1 个通道，")))
            << qPrintable(w.runStatusLabel()->toolTip());
        EXPECT_TRUE(w.runStatusLabel()->toolTip().contains(QStringLiteral("记录到 ") + logs.path()))
            << qPrintable(w.runStatusLabel()->toolTip());
        EXPECT_TRUE(w.eventStatusLabel()->toolTip().contains(QStringLiteral("连续读取已开始，记录到 ") + logs.path()))
            << qPrintable(w.eventStatusLabel()->toolTip());

        if (usb)
            usb->unplug();
        else
            sim->stop();
        EXPECT_TRUE(waitFor([&] { return w.continuousButton()->text() == Idle; })) << "still marked running";
        waitProcessingEvents(200); // anything still on its way
        w.flushView();

        EXPECT_EQ(win.caption(), c.lostCaption);
        // In words too, with the trace hidden or not: the link, and the loss as the last event.
        EXPECT_TRUE(w.linkStatusLabel()->toolTip().startsWith(QStringLiteral("连接已断开 · ")))
            << qPrintable(w.linkStatusLabel()->toolTip());
        EXPECT_TRUE(w.eventStatusLabel()->toolTip().endsWith(QStringLiteral("与设备的连接已断开，连续读取已终止")))
            << qPrintable(w.eventStatusLabel()->toolTip());
        EXPECT_EQ(w.runStatusLabel()->toolTip(), QStringLiteral("连续读取：停止"));
        EXPECT_FALSE(w.continuousRunningMark()->isChecked());
        EXPECT_TRUE(w.splitLogsBox()->isEnabled());
        EXPECT_TRUE(w.thermoCompensationBox()->isEnabled());
        EXPECT_FALSE(w.device->isConnected());
        EXPECT_TRUE(w.device->machineNumber().isEmpty());
        EXPECT_TRUE(w.stepsButton()->isHidden());

        // The log is closed with every line the run took, numbered without a gap.
        EXPECT_FALSE(w.device->channel(7).logOpen);
        const QStringList files = QDir(logs.path()).entryList({QStringLiteral("ch7_*.txt")}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        const QStringList lines = logLines(QDir(logs.path()).filePath(files[0]));
        EXPECT_EQ(lines.size(), nextLine - firstLine);
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].section(QLatin1Char(' '), 0, 0).toLongLong(), firstLine + i)
                << qPrintable(lines[i]);

        // Said once, without a box (readings may have been streaming up to the loss).
        EXPECT_EQ(w.traceLines().count(LossLine), 1) << qPrintable(w.traceLines().join('\n'));
        EXPECT_TRUE(win.prompts.shown.isEmpty()) << qPrintable(win.prompts.shown.join('\n'));

        // Nothing spins on the lost link.
        const double before = threadCpuSeconds();
        waitProcessingEvents(500);
        EXPECT_LT(threadCpuSeconds() - before, 0.1) << "busy in half an idle second";
    }
}

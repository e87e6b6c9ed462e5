// Commands as transactions against the simulated instrument over a real TCP connection: one
// command in flight, the frames in the order queued, every command ended exactly once (answered,
// settled, timed out, link lost, not sent, cancelled), the handshake's steps moving on when their
// answers come, and nothing anywhere waiting in a nested event loop.

#include "device/ChannelOps.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "link/TcpLink.h"
#include "sim/SimHost.h"
#include "support/Wait.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

qmsim::Config quiet(int delayMs = 0) {
    qmsim::Config c = qmsim::Config::defaults();
    c.noise = 0;
    c.faults.delayMs = delayMs;
    return c;
}

struct Rig {
    qmsim::SimHost sim;
    RecordingView view;
    Device d{&view};
    std::array<RangeItem, 17> items;

    explicit Rig(const qmsim::Config &config = quiet()) : sim(config) {
        d.setLinkFactory([](int, QObject *parent) { return new TcpLink(parent); });
        if (sim.startTcp(QHostAddress::LocalHost, 0)) view.host = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
    }
    ops::RowInput row(int n, const QString &range, const QString &value = {}) {
        ops::RowInput r;
        r.channel = n;
        for (const RangeItem &item : d.channel(n).ranges)
            if (item.name == range) items[n] = item;
        r.range = &items[n];
        r.rangeText = range;
        r.valueText = value;
        r.output = d.channel(n).isOutputModule();
        r.ticked = true;
        return r;
    }
};

// Runs `script` from the test's one event loop (loop level 1, as the window and serve run theirs),
// until it calls the `done` it is given.
void runAtTopLevel(const std::function<void(std::function<void()> done)> &script) {
    ASSERT_EQ(QThread::currentThread()->loopLevel(), 0);
    QEventLoop loop;
    bool ended = false;
    QTimer::singleShot(0, &loop, [&] {
        script([&] {
            ended = true;
            loop.quit();
        });
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(ended) << "the script did not end";
}

// Chains steps: each starts when the result before it finished.
struct Chain {
    std::vector<std::function<std::shared_ptr<PendingResult>()>> steps;
    std::function<void()> done;
    size_t next = 0;
    void run() {
        if (next == steps.size()) return done();
        const std::shared_ptr<PendingResult> p = steps[next++]();
        QObject::connect(p.get(), &PendingResult::finished, p.get(), [this] { run(); });
    }
};

} // namespace

// A scripted session of the window's kind, driven from the top-level loop: the handshake, an
// output, a group output, single reads, a run started and stopped, and the link's loss. Every
// callback the device makes runs in that loop, never in one nested inside it.
TEST(Transactions, EveryCallbackRunsInTheProgramsOwnLoop) {
    Rig rig;
    QTemporaryDir logs;
    ContinuousReading reading(rig.d);
    QList<ops::RowInput> runRows;
    std::vector<ops::OpResult> results;
    Chain chain;
    auto keep = [&](const ops::Pending &p) {
        QObject::connect(p.get(), &PendingResult::finished, p.get(), [&results, r = p.get()] { results.push_back(r->result()); });
        return std::shared_ptr<PendingResult>(p);
    };
    chain.steps = {
        [&] { return rig.d.connectInstrument(); },
        [&] { return keep(ops::outputChannel(rig.d, rig.row(1, "10V", "2.5"), {})); },
        [&] {
            return keep(ops::outputSelected(rig.d, {rig.row(1, "10V", "1.25"), rig.row(4, "25mA 无源", "12")},
                                            ops::GroupMode::ByHand, {}));
        },
        [&] { return keep(ops::readChannels(rig.d, {rig.row(7, "±10V"), rig.row(8, "±10V")})); },
        [&] {
            runRows = {rig.row(7, "±10V"), rig.row(9, "±10V")};
            for (int n : {7, 9})
                rig.d.channel(n).logFolder = logs.path();
            return keep(reading.start(runRows, true));
        },
        [&] { return std::shared_ptr<PendingResult>(reading.stop(runRows, true)); },
        [&] { return keep(reading.start(runRows, true)); },
        [&] {
            // The instrument goes away while readings stream; a read queued then never has
            // its answer: it ends with the link.
            rig.sim.stop();
            return keep(ops::readChannels(rig.d, {rig.row(8, "±10V")}, {2000, true}));
        },
    };
    runAtTopLevel([&](std::function<void()> done) {
        chain.done = [&, done] {
            // The run ends by the loss (only its logs are closed).
            reading.linkLost(runRows, true);
            done();
        };
        chain.run();
    });
    ASSERT_EQ(rig.d.machineNumber(), QString()) << "the link's loss forgets the number";
    ASSERT_EQ(results.size(), 6u);
    EXPECT_TRUE(results[0].ok());
    EXPECT_TRUE(results[1].ok());
    EXPECT_TRUE(results[2].ok());
    ASSERT_EQ(results[2].readings.size(), 2);
    EXPECT_FALSE(results[2].readings[0].second.isEmpty());
    EXPECT_TRUE(results[3].ok());
    EXPECT_TRUE(results[4].ok());
    // The read went out before the loss was seen, or found the link gone.
    EXPECT_TRUE(results[5].error == ops::OpError::LinkLost || results[5].error == ops::OpError::NotSent)
        << int(results[5].error);
    EXPECT_GT(rig.view.readings.size(), 2);
    EXPECT_GT(rig.view.peerClosedCount, 0);
    EXPECT_EQ(rig.view.deepestLoop, 1) << "a callback ran inside a nested event loop";
}

// The queue keeps the frames in the order they were queued and sends the next only when the
// one before ended; each result finishes exactly once.
TEST(Transactions, FramesKeepTheirOrderAndEachCommandEndsOnce) {
    Rig rig;
    ASSERT_TRUE(awaitFinished(rig.d.connectInstrument()));
    ASSERT_TRUE(rig.d.isConnected());
    std::vector<ops::Pending> pending;
    std::vector<int> finishedCount(5, 0);
    const quint64 framesBefore = rig.sim.framesReceived();
    pending.push_back(ops::outputChannel(rig.d, rig.row(1, "10V", "1"), {}));
    pending.push_back(ops::switchRange(rig.d, rig.row(7, "±1V")));
    pending.push_back(ops::outputChannel(rig.d, rig.row(1, "10V", "2"), {}));
    pending.push_back(ops::readChannels(rig.d, {rig.row(8, "±10V")}));
    pending.push_back(ops::outputChannel(rig.d, rig.row(1, "10V", "3"), {}));
    EXPECT_EQ(rig.d.commandsWaiting(), 5) << "one in flight, four queued";
    for (size_t i = 0; i < pending.size(); ++i)
        QObject::connect(pending[i].get(), &PendingResult::finished, [&finishedCount, i] { ++finishedCount[i]; });
    ASSERT_TRUE(awaitFinished(pending.back()));
    waitProcessingEvents(10);
    for (size_t i = 0; i < pending.size(); ++i) {
        EXPECT_TRUE(pending[i]->result().ok()) << i;
        EXPECT_EQ(finishedCount[i], 1) << i;
    }
    EXPECT_EQ(rig.sim.framesReceived() - framesBefore, 5u);
    EXPECT_EQ(rig.sim.outputValue(1), 3.0) << "the last output queued is the last the instrument took";
    EXPECT_EQ(rig.d.commandsWaiting(), 0);
}

// Against a peer that accepts the connection and never answers, the handshake fails at the
// machine number after that step's wait, the same as it always took; a read times out after its
// own wait, and one given more patience waits that much longer and gives its question up.
TEST(Transactions, SilenceEndsEachStepAfterItsWait) {
    qmsim::Config silent = quiet();
    silent.faults.silent = true;
    Rig rig(silent);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(awaitFinished(rig.d.connectInstrument()));
    EXPECT_GE(t.elapsed(), Device::MachineNumberWaitMs + Device::TcpFramePauseMs - 5);
    EXPECT_FALSE(rig.d.isConnected());
    EXPECT_EQ(rig.d.handshakeFailure().step, Device::HandshakeStep::MachineNumber);
    EXPECT_FALSE(rig.d.handshakeFailure().linkLost);

    // A measuring module assumed on channel 7 of the silent instrument.
    rig.d.channel(7).present = true;
    rig.d.channel(7).moduleType = qm::ModuleMeasure33;
    buildRangeList(rig.d.channel(7));
    t.restart();
    EXPECT_EQ(finished(ops::readChannels(rig.d, {rig.row(7, "±10V")})).error, ops::OpError::NoAnswer);
    EXPECT_GE(t.elapsed(), ops::ReadWaitMs + Device::TcpFramePauseMs - 5);
    t.restart();
    const ops::OpResult patient = finished(ops::readChannels(rig.d, {rig.row(7, "±10V")}, {300, true}));
    EXPECT_EQ(patient.error, ops::OpError::NoAnswer);
    EXPECT_GE(t.elapsed(), ops::ReadWaitMs + Device::TcpFramePauseMs + 300 - 5);
    EXPECT_FALSE(rig.d.expectations().channels[7].read) << "the question was given up";
}

// A link lost ends the command in flight and every one queued behind it; commands queued after
// that are not sent.
TEST(Transactions, ALostLinkEndsEveryCommandQueued) {
    qmsim::Config slow = quiet(400); // replies held back: the read is still in flight
    Rig rig(slow);
    ASSERT_TRUE(awaitFinished(rig.d.connectInstrument()));
    ASSERT_TRUE(rig.d.isConnected());
    const ops::Pending read = ops::readChannels(rig.d, {rig.row(7, "±10V")}, {2000, true});
    const ops::Pending output = ops::outputChannel(rig.d, rig.row(1, "10V", "1"), {});
    rig.sim.stop();
    EXPECT_EQ(finished(read).error, ops::OpError::LinkLost);
    EXPECT_EQ(finished(output).error, ops::OpError::LinkLost);
    EXPECT_EQ(finished(ops::outputChannel(rig.d, rig.row(1, "10V", "2"), {})).error, ops::OpError::NotSent);
}

// Several channels read in one frame: the read ends when the last answer came, each channel's
// reading in the order asked.
TEST(Transactions, ReadsOfSeveralChannelsTravelInOneFrame) {
    Rig rig;
    ASSERT_TRUE(awaitFinished(rig.d.connectInstrument()));
    ASSERT_TRUE(finished(ops::outputChannel(rig.d, rig.row(1, "10V", "2.5"), {})).ok());
    const quint64 framesBefore = rig.sim.framesReceived();
    QList<ops::RowInput> rows;
    for (int n : {12, 7, 8, 9, 10, 11})
        rows << rig.row(n, "±10V");
    const ops::OpResult r = finished(ops::readChannels(rig.d, rows));
    ASSERT_TRUE(r.ok()) << int(r.error);
    EXPECT_EQ(rig.sim.framesReceived() - framesBefore, 1u);
    ASSERT_EQ(r.readings.size(), 6);
    QList<int> order;
    for (const auto &[n, text] : r.readings) {
        order << n;
        EXPECT_FALSE(text.isEmpty()) << n;
    }
    EXPECT_EQ(order, (QList<int>{12, 7, 8, 9, 10, 11}));
}

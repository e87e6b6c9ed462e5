/*
 * Runs Device over SerialLink against the simulated instrument on a pseudo-terminal: the
 * handshake, an output value, single and continuous reading, ports that cannot be opened, and a
 * line lost while reading or during the handshake. SerialRig installs recording prompt and popup
 * services, a RecordingView and a Device whose link factory builds links for the serial transport
 * alone. Each test connects with awaitFinished, sends frames with sendAndWait, and then polls the
 * simulator or the view with waitUntil. The CPU check uses getrusage with RUSAGE_THREAD, which
 * Linux provides.
 */
#include "device/Device.h"
#include "support/Wait.h"
#include "link/SerialLink.h"
#include "link_support.h"
#include "sim/SimHost.h"
#include "support/fakes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <sys/resource.h>
#include <unistd.h>

namespace {
struct SerialRig {
    InstalledServices services;
    RecordingView view;
    Device device{&view};
    SerialRig() {
        device.setLinkFactory([](int transport, QObject *parent) -> InstrumentLink * {
            // Any other transport gets nullptr.
            return transport == qm::TransportSerial ? new SerialLink(parent) : nullptr;
        });
    }
    // Readings are pairs whose first member is the channel; this counts the readings of one
    // channel.
    int readingsOf(int ch) const {
        return int(std::count_if(view.readings.begin(), view.readings.end(),
                                 [ch](const auto &r) { return r.first == ch; }));
    }
};
} // namespace

TEST(Serial, HandshakeOutputAndReadOverAPseudoTerminal) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
    SerialRig rig;
    awaitFinished(rig.device.connectInstrument(sim.ptyPath()));
    EXPECT_TRUE(rig.device.linkError().isEmpty()) << rig.device.linkError().toStdString();
    EXPECT_EQ(rig.device.transport(), qm::TransportSerial);
    ASSERT_TRUE(rig.device.isConnected());
    EXPECT_EQ(rig.device.machineNumber(), "72400001");
    // The handshake fills the channel table: channel 1 reports an output module, and channel 7 a
    // Measure33 module with a name.
    EXPECT_EQ(rig.device.channel(1).moduleType, qm::ModuleOutput);
    EXPECT_EQ(rig.device.channel(7).moduleType, qm::ModuleMeasure33);
    EXPECT_FALSE(rig.device.channel(7).moduleName.isEmpty());

    Frame output;
    ASSERT_TRUE(output.addOutput(1, 4, 2.5));
    // The third argument is how many milliseconds sendAndWait waits after sending.
    sendAndWait(rig.device, output, 50);
    EXPECT_TRUE(waitUntil([&] { return sim.outputValue(1) == 2.5; }));

    Frame read;
    // Once must produce exactly one reading on channel 7.
    ASSERT_TRUE(read.addRangeSelect(7, 0 /* ±10V */, ReadMode::Once));
    sendAndWait(rig.device, read, 50);
    EXPECT_TRUE(waitUntil([&] { return rig.readingsOf(7) == 1; }));

    // Connecting again closes and reopens the port.
    awaitFinished(rig.device.connectInstrument(sim.ptyPath()));
    EXPECT_TRUE(rig.device.isConnected());
}

TEST(Serial, ReadingsArrivingFasterThanTheGatheringWaitAreAllDecoded) {
    qmsim::Config config = qmsim::Config::defaults();
    config.serialPacketGapMs = 0; // packets back to back
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
    SerialRig rig;
    awaitFinished(rig.device.connectInstrument(sim.ptyPath()));
    ASSERT_TRUE(rig.device.isConnected());

    const int first = 7, last = 12; // the measuring channels
    const int range = 0;            // ±10V
    // 80 readings a second on each of six channels: a packet every 12.5 ms.
    for (int ch = first; ch <= last; ++ch) {
        Frame rate;
        // The nested choice maps range 0 to 1, range 2 to 2 and any other range to 0; with range
        // fixed at 0 it passes 1.
        rate.addRate(ch, range == 0 ? 1 : range == 2 ? 2 : 0, 5); // 80 per second
        sendAndWait(rig.device, rate, 20);
    }
    // One frame selects the range on all six channels; an ASSERT that fails inside the lambda
    // returns only from the lambda.
    auto sendAll = [&](ReadMode readMode, int waitMs) {
        Frame frame;
        for (int ch = first; ch <= last; ++ch)
            ASSERT_TRUE(frame.addRangeSelect(ch, range, readMode));
        sendAndWait(rig.device, frame, waitMs);
    };
    // The list is cleared so that only readings from the continuous run below are counted.
    rig.view.readings.clear();
    // One second at 80 readings per second on six channels gives about 480 readings, well above
    // the 300 the test demands.
    sendAll(ReadMode::Continuous, 1000);
    sendAll(ReadMode::None, 300); // stop
    quint64 sent = 0;
    for (int ch = first; ch <= last; ++ch)
        EXPECT_FALSE(sim.continuous(ch)) << ch;
    for (int ch = first; ch <= last; ++ch)
        sent += sim.readingsSent(ch);
    ASSERT_GT(sent, 300u);
    // Every reading handed to the line is decoded once, each as the channel it came from.
    EXPECT_TRUE(waitUntil([&] { return quint64(rig.view.readings.size()) >= sent; }));
    // The extra 100 ms lets any duplicate decoding show as a count above sent.
    waitProcessingEvents(100);
    EXPECT_EQ(quint64(rig.view.readings.size()), sent);
    for (int ch = first; ch <= last; ++ch)
        EXPECT_EQ(quint64(rig.readingsOf(ch)), sim.readingsSent(ch)) << ch;
}

TEST(Serial, APortThatCannotBeOpenedRunsNoHandshake) {
    SerialRig rig;
    awaitFinished(rig.device.connectInstrument("/dev/qm724-no-such-port"));
    EXPECT_FALSE(rig.device.isConnected());
    EXPECT_TRUE(rig.device.linkError().contains("/dev/qm724-no-such-port"))
        << rig.device.linkError().toStdString();
    EXPECT_TRUE(rig.device.linkError().contains("does not exist")) << rig.device.linkError().toStdString();
    // The busy popup is still taken down although no handshake ran.
    EXPECT_GE(rig.services.popup.hidden, 1);
    ASSERT_NE(rig.device.comm(), nullptr);
    // A link object exists but is closed.
    EXPECT_FALSE(rig.device.comm()->isOpen());
}

TEST(Serial, PermissionDeniedSaysHowToGetAccess) {
    // The advice, for a port this user may not open.
    const QString text = SerialLink::openFailureText("/dev/qm724-no-such-port", QSerialPort::PermissionError,
                                                     "Permission denied");
    EXPECT_TRUE(text.contains("/dev/qm724-no-such-port"));
    EXPECT_TRUE(text.contains("permission denied"));
    EXPECT_TRUE(text.contains("sudo usermod -aG dialout $USER")) << text.toStdString();

    if (::geteuid() == 0) GTEST_SKIP() << "root opens any port; the real refusal needs an ordinary user";
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startPty());
    // An empty permission set removes all access to the pty node, so an ordinary user's open
    // fails.
    ASSERT_TRUE(QFile::setPermissions(sim.ptyPath(), QFileDevice::Permissions()));
    SerialLink link;
    QString error;
    EXPECT_FALSE(link.open(sim.ptyPath(), &error));
    EXPECT_TRUE(error.contains("permission denied")) << error.toStdString();
    EXPECT_TRUE(error.contains("usermod")) << error.toStdString();
}

TEST(Serial, APortThatVanishesWhileReadingIsClosedAndReportedAtOnce) {
    qmsim::SimHost sim;
    ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
    SerialRig rig;
    awaitFinished(rig.device.connectInstrument(sim.ptyPath()));
    ASSERT_TRUE(rig.device.isConnected());
    Frame start;
    // Continuous reading keeps data flowing when the line goes.
    ASSERT_TRUE(start.addRangeSelect(7, 0 /* ±10V */, ReadMode::Continuous));
    sendAndWait(rig.device, start, 50);
    ASSERT_TRUE(waitUntil([&] { return rig.readingsOf(7) >= 2; }));

    sim.stop(); // the other end of the line goes: the adapter is pulled out
    EXPECT_TRUE(waitUntil([&] { return rig.view.peerClosedCount > 0; }, 1000)) << "the loss was not noticed";
    // The loss is reported exactly once, the machine number is cleared and the port is closed.
    EXPECT_EQ(rig.view.peerClosedCount, 1);
    EXPECT_FALSE(rig.device.isConnected());
    EXPECT_TRUE(rig.device.machineNumber().isEmpty());
    EXPECT_FALSE(rig.device.comm()->isOpen());
    EXPECT_TRUE(rig.device.linkError().contains("is gone")) << rig.device.linkError().toStdString();

    // No busy loop: a second of events costs this thread almost nothing.
    rusage before{}, after{};
    // User and system time of this thread are taken around one idle second.
    getrusage(RUSAGE_THREAD, &before);
    waitProcessingEvents(1000);
    getrusage(RUSAGE_THREAD, &after);
    // Seconds and microseconds are differenced separately, and a negative microsecond part is
    // offset by the seconds: going from 1.900000 to 2.000050 gives 1 + 1e-6 × (50 − 900000) =
    // 0.10005 s.
    const double cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec -
                              before.ru_stime.tv_sec) +
                       1e-6 * double(after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec -
                                     before.ru_stime.tv_usec);
    EXPECT_LT(cpu, 0.1) << "cpu " << cpu << " s in one idle second";

    // A frame sent now is refused, not lost silently.
    Frame select;
    ASSERT_TRUE(select.addRangeSelect(7, 0, ReadMode::None));
    EXPECT_FALSE(rig.device.send(select));
}

TEST(Serial, ALinkLostInTheHandshakeFailsItAndNamesTheStep) {
    qmsim::Config config = qmsim::Config::defaults();
    config.faults.closeAfter = 1; // the machine number comes, then the line goes
    qmsim::SimHost sim(config);
    ASSERT_TRUE(sim.startPty()) << sim.errorString().toStdString();
    SerialRig rig;
    QElapsedTimer t;
    t.start();
    awaitFinished(rig.device.connectInstrument(sim.ptyPath()));
    // A time under 2.5 s shows the handshake stopped at the loss instead of going on.
    EXPECT_LT(t.elapsed(), 2500) << "the handshake went on after the loss";
    EXPECT_FALSE(rig.device.isConnected());
    // The module types are asked as soon as the number came: the line may go before their
    // answer or after it; either way the step named is one after the number.
    EXPECT_TRUE(rig.device.handshakeFailure().step == Device::HandshakeStep::ModuleTypes ||
                rig.device.handshakeFailure().step == Device::HandshakeStep::ModuleNames)
        << int(rig.device.handshakeFailure().step);
    // linkLost marks that the failure came from the lost line.
    EXPECT_TRUE(rig.device.handshakeFailure().linkLost);
}

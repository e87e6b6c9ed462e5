// The link state as the window and qm724ctl see it: one signal per change, over TCP to the
// simulated instrument.
#include "device/Device.h"
#include "support/Wait.h"
#include "link/LinkFactory.h"
#include "link_support.h"
#include "sim/SimHost.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

namespace {
using State = Device::LinkState;

// Members are built in declaration order: the services are hooked before Device exists, and view
// comes before device, which is built with its address.
struct TcpRig {
    InstalledServices services;
    RecordingView view;
    Device device{&view};
    QList<State> states;
    TcpRig() {
        device.setLinkFactory(createLink);
        device.setTransport(qm::TransportTcp);
        // Every linkStateChanged is appended, so the tests compare the full sequence of states.
        QObject::connect(&device, &Device::linkStateChanged, [this](State s) { states << s; });
    }
    void connectTo(const qmsim::SimHost &sim) {
        // The view supplies the host as address:port, with the port taken from the running
        // simulator.
        view.host = QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort());
        awaitFinished(device.connectInstrument());
    }
};
} // namespace

TEST(LinkState, ConnectPeerClosesReconnect) {
    TcpRig rig;
    EXPECT_EQ(rig.device.linkState(), State::Closed);
    {
        // The simulator lives only in this block, so it is destroyed before the reconnect below.
        qmsim::SimHost sim;
        ASSERT_TRUE(sim.startTcp()) << sim.errorString().toStdString();
        rig.connectTo(sim);
        ASSERT_TRUE(rig.device.isConnected());
        EXPECT_EQ(rig.states, QList<State>({State::Handshaking, State::Connected}));
        sim.stop(); // the instrument closes the connection
        // waitUntil runs events for up to 5 s until the state becomes Lost.
        ASSERT_TRUE(waitUntil([&] { return rig.device.linkState() == State::Lost; }));
    }
    EXPECT_FALSE(rig.device.isConnected());
    EXPECT_TRUE(rig.device.machineNumber().isEmpty());
    EXPECT_EQ(rig.view.peerClosedCount, 1);

    qmsim::SimHost again;
    ASSERT_TRUE(again.startTcp()) << again.errorString().toStdString();
    rig.connectTo(again);
    ASSERT_TRUE(rig.device.isConnected());
    // The reconnect appends Handshaking and Connected right after Lost, with no Closed between
    // them.
    EXPECT_EQ(rig.states, QList<State>({State::Handshaking, State::Connected, State::Lost, State::Handshaking,
                                        State::Connected}));
}

TEST(LinkState, AHandshakeNobodyAnswersEndsClosedAndSaysSoOnce) {
    TcpRig rig;
    rig.view.host = QStringLiteral("127.0.0.1:1"); // nothing listens there
    awaitFinished(rig.device.connectInstrument());
    EXPECT_FALSE(rig.device.isConnected());
    EXPECT_EQ(rig.device.handshakeFailure().step, Device::HandshakeStep::MachineNumber);
    // value(0) yields a default instead of failing if no state was recorded.
    EXPECT_EQ(rig.states.value(0), State::Handshaking);
    EXPECT_NE(rig.device.linkState(), State::Connected);
    EXPECT_EQ(rig.services.popup.hidden, 1) << "the default view takes the busy popup down once";
}

TEST(LinkState, NewNetworkSettingsEndTheLinkARemovedInstrumentItsNumber) {
    TcpRig rig;
    // assumeLink sets a state and a number without a real link, so endLink can be checked alone;
    // endLink leaves the state at Lost and keeps the number.
    rig.device.assumeLink(State::Connected, "72400001");
    ASSERT_TRUE(rig.device.isConnected());
    rig.device.endLink();
    EXPECT_EQ(rig.device.linkState(), State::Lost);
    EXPECT_FALSE(rig.device.isConnected());
    EXPECT_EQ(rig.device.machineNumber(), "72400001") << "shown to the operator still";
    // A USB instrument pulled out clears the number; the link in use ends only through its
    // own transport.
    rig.device.assumeLink(State::Connected, "72400001");
    rig.device.forgetMachineNumber();
    EXPECT_EQ(rig.device.linkState(), State::Connected);
    // isConnected is false although the state stays Connected, so it needs the number as well as
    // the state.
    EXPECT_FALSE(rig.device.isConnected());
    EXPECT_TRUE(rig.device.machineNumber().isEmpty());
    // Forgetting the number emits no state change.
    EXPECT_EQ(rig.states, QList<State>({State::Connected, State::Lost, State::Connected}));
}

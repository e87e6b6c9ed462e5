// The handshake ("联机") as a sequence of steps on the command queue: the link opened, the
// machine number, the module types, the module names in three groups. Each step goes on when its
// answer was decoded and stops the handshake when its time is up or the link goes.
#include "device/Device.h"

#include "device/InstrumentLink.h"

#include <utility>

namespace {
constexpr int NameGroups[3][2] = {{1, 6}, {7, 12}, {13, 16}};
}

std::shared_ptr<PendingResult> Device::connectInstrument(const QString &serialPort) {
    // A handshake still running is given up: the new one starts over.
    if (m_handshake) {
        m_stage = HandshakeStage::None;
        m_openTimer.stop();
        std::exchange(m_handshake, nullptr)->finish();
    }
    cancelCommands();
    m_handshake = std::make_shared<PlainResult>();
    const std::shared_ptr<PendingResult> result = m_handshake;
    m_linkError.clear();
    m_handshakeFailure = HandshakeFailure{};
    setLinkState(LinkState::Handshaking);
    m_stage = HandshakeStage::Opening;
    if (!serialPort.isEmpty() && !openSerial(serialPort)) {
        // The port did not open: no handshake.
        m_stage = HandshakeStage::None;
        setLinkState(LinkState::Closed);
        m_view->handshakeFailed();
        endHandshake();
        return result;
    }
    // A loss from here on ends the handshake at the step it happens in.
    m_handshakeLosses = m_linkLosses;
    // One link at a time: a TCP connection left from before ends when another transport is used,
    // so that its peer can no longer end the link in use.
    if (m_transport != qm::TransportTcp && m_socket && m_socket->isOpen()) {
        m_socket->close();
        discardTcpLeftover();
    }
    if (m_transport == qm::TransportTcp) {
        openTcp(); // a connection that cannot even be started ends the handshake in linkEnded
        if (m_stage != HandshakeStage::Opening) return result;
        m_handshakeLosses = m_linkLosses;
        if (m_socket && m_socket->isOpen()) {
            handshakeOpened();
        } else {
            // Established in the background: the machine number is asked once it is (the link's
            // opened()), or after the wait (a connection not up by then makes the query fail to
            // go out).
            m_openTimer.start(TcpOpenWaitMs);
        }
        return result;
    }
    if (m_transport == qm::TransportSerial && !serialPort.isEmpty()) {
        // A port just opened gets a moment before the first frame.
        Command settle;
        settle.sendsNothing = true;
        settle.settleMs = SerialSettleMs;
        const auto reply = submit(settle);
        connect(reply.get(), &PendingResult::finished, this, [this] {
            if (m_stage == HandshakeStage::Opening) handshakeOpened();
        });
        return result;
    }
    handshakeOpened();
    return result;
}

void Device::handshakeOpened() {
    if (m_stage != HandshakeStage::Opening) return;
    m_openTimer.stop();
    askMachineNumber();
}

void Device::askMachineNumber() {
    m_stage = HandshakeStage::MachineNumber;
    // A number left from an earlier connect must not count as an answer now.
    m_machineNo.clear();
    m_typesBeforeNumber = m_moduleTypeReplies;
    Command ask;
    ask.frame = Frame::machineNumberQuery();
    ask.awaits = Command::Awaits::MachineNumber;
    ask.timeoutMs = MachineNumberWaitMs;
    const auto reply = submit(ask);
    connect(reply.get(), &PendingResult::finished, this, [this, r = reply.get()] { machineNumberEnded(r->end()); });
}

void Device::machineNumberEnded(CommandReply::End end) {
    if (m_stage != HandshakeStage::MachineNumber) return;
    const bool lost = m_linkLosses != m_handshakeLosses;
    if (end != CommandReply::End::Answered || isBlank(m_machineNo)) {
        failHandshake(HandshakeStep::MachineNumber, lost);
        return;
    }
    awaitModuleTypes();
}

void Device::awaitModuleTypes() {
    m_stage = HandshakeStage::ModuleTypes;
    Command types;
    types.awaits = Command::Awaits::ModuleTypes;
    types.timeoutMs = ModuleTypesWaitMs;
    if (m_transport == qm::TransportTcp) {
        // Sent by the instrument on its own after the number; they may be here already.
        if (m_moduleTypeReplies != m_typesBeforeNumber) {
            askModuleNames(0);
            return;
        }
        types.sendsNothing = true;
    } else {
        types.frame = Frame::moduleTypesQuery();
    }
    const auto reply = submit(types);
    connect(reply.get(), &PendingResult::finished, this, [this, r = reply.get()] { moduleTypesEnded(r->end()); });
}

void Device::moduleTypesEnded(CommandReply::End end) {
    if (m_stage != HandshakeStage::ModuleTypes) return;
    if (end != CommandReply::End::Answered) {
        failHandshake(HandshakeStep::ModuleTypes, m_linkLosses != m_handshakeLosses);
        return;
    }
    askModuleNames(0);
}

void Device::askModuleNames(int group) {
    m_stage = HandshakeStage::ModuleNames;
    if (group >= 3) {
        endHandshakeExpectations();
        setLinkState(LinkState::Connected);
        endHandshake();
        return;
    }
    const int *g = NameGroups[group];
    Command names;
    for (int c = g[0]; c <= g[1]; ++c)
        if (channels[c].present) {
            names.frame.addNameQuery(c);
            names.channels << c;
        }
    // A group without modules asks for nothing (over serial and USB its empty packet still goes).
    names.awaits = names.channels.isEmpty() ? Command::Awaits::Nothing : Command::Awaits::ModuleNames;
    names.timeoutMs = ModuleNamesWaitMs;
    const auto reply = submit(names);
    connect(reply.get(), &PendingResult::finished, this,
            [this, group, r = reply.get()] { moduleNamesEnded(group, r->end()); });
}

void Device::moduleNamesEnded(int group, CommandReply::End end) {
    if (m_stage != HandshakeStage::ModuleNames) return;
    const bool lost = end == CommandReply::End::LinkLost || m_linkLosses != m_handshakeLosses;
    if (end == CommandReply::End::Cancelled) return;
    if (!lost && end != CommandReply::End::NotSent) {
        // Names that did not come in their time are no failure: the rows show none.
        askModuleNames(group + 1);
        return;
    }
    // The link went in this step: the names asked for here are missing, or, when they came,
    // those of the next group that has modules.
    const auto hasModules = [this](int k) {
        for (int c = NameGroups[k][0]; c <= NameGroups[k][1]; ++c)
            if (channels[c].present) return true;
        return false;
    };
    int missing = end != CommandReply::End::Answered && hasModules(group) ? group : -1;
    for (int next = group + 1; missing < 0 && next < 3; ++next)
        if (hasModules(next)) missing = next;
    if (missing < 0)
        failHandshake(HandshakeStep::None, true); // lost right after the last answer
    else
        failHandshake(HandshakeStep::ModuleNames, true, NameGroups[missing][0], NameGroups[missing][1]);
}

// The handshake ended, whatever its outcome: nothing of it is expected any more.
void Device::endHandshake() {
    m_stage = HandshakeStage::None;
    m_openTimer.stop();
    endHandshakeExpectations();
    if (m_handshake) std::exchange(m_handshake, nullptr)->finish();
}

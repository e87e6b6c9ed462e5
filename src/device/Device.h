#pragma once
// The device object: the link to one instrument and its state, the 16 channel records, the
// handshake, sending frames (Frame.h builds them) and reply decoding.

#include "device/ChannelLog.h"
#include "device/ChannelRecord.h"
#include "device/Command.h"
#include "device/DeviceView.h"
#include "device/Frame.h"
#include "device/Protocol.h"
#include "device/ReplyFramer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class InstrumentLink;

class Device : public QObject, private ChannelLog::Host {
    Q_OBJECT
public:
    // Creates the TCP or serial link when the device first needs one.
    using LinkFactory = std::function<InstrumentLink *(int transport, QObject *parent)>;

    explicit Device(DeviceView *view = nullptr, QObject *parent = nullptr);
    ~Device() override;

    void setView(DeviceView *view);
    DeviceView *view() const { return m_view; }
    void setLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
    // The USB link in use (the chosen HID device); nullptr when none is chosen. Its peerClosed
    // (the instrument in use was pulled out) ends the link as a closed TCP peer does.
    void setUsbLink(InstrumentLink *link);
    InstrumentLink *usbLink() const { return m_usbLink; }
    InstrumentLink *socket() const { return m_socket; }
    InstrumentLink *comm() const { return m_comm; }

    // --- the link -------------------------------------------------------------------
    // Closed: never connected, or the last handshake failed without a link lost. Handshaking:
    // connectInstrument runs. Connected: the handshake completed. Lost: the link in use went
    // (peer closed, port vanished, instrument pulled out, new network settings written) or
    // was lost during a handshake.
    enum class LinkState { Closed, Handshaking, Connected, Lost };
    LinkState linkState() const { return m_linkState; }
    // The instrument can be talked to: the handshake completed with a machine number.
    bool isConnected() const;
    // The machine number the instrument gave in the last handshake; empty once the link ended.
    QString machineNumber() const { return m_machineNo; }
    // The instrument was told something that ends the link (new network settings: it must be
    // restarted). The machine number stays for the operator to see.
    void endLink();
    // An accepted USB instrument was pulled out, in use or not: the machine number is no longer
    // known, so the device is not connected (isConnected). The link itself ends only when the
    // instrument in use goes (its link's peerClosed).
    void forgetMachineNumber();
    // For tests and tools that stand in for a handshake: the state and machine number a
    // handshake would have left.
    void assumeLink(LinkState state, const QString &machineNumber);

    int transport() const { return m_transport; }
    void setTransport(int transport) { m_transport = transport; }
    QString serialPort() const { return m_serialPort; } // the serial port last opened
    // Why the last connectInstrument could not open its transport (empty when it could).
    QString linkError() const { return m_linkError; }

    // The steps of the handshake, in order. Over TCP the instrument sends its module types on
    // its own after the machine number; over serial and USB they are asked for.
    enum class HandshakeStep { None, MachineNumber, ModuleTypes, ModuleNames };
    // The step of the last connectInstrument that had no answer (None when it completed), the
    // channels of that module-name group, and whether the link was lost in it. A handshake
    // that stops at a step leaves the device not connected.
    struct HandshakeFailure {
        HandshakeStep step = HandshakeStep::None;
        int firstChannel = 0;
        int lastChannel = 0;
        bool linkLost = false;
    };
    const HandshakeFailure &handshakeFailure() const { return m_handshakeFailure; }

    // --- what the instrument told -------------------------------------------------------
    // Channels 1..16.
    ChannelRecord &channel(int n) { return channels[n]; }
    const ChannelRecord &channel(int n) const { return channels[n]; }
    // The network settings of the last read-back: address, gateway, mask.
    const std::array<int, 12> &netInfo() const { return m_netInfo; }
    // The value of the last parameter reply with sub-code 2.
    QString paramText() const { return m_paramText; }

    // --- handshake ---------------------------------------------------------------------
    // Opens the transport when needed and starts the handshake: the link opened, the machine
    // number asked, the module types asked (over TCP they follow the number unasked), the module
    // names asked in three groups; each step goes on when its answer is decoded. Commands still
    // queued are cancelled. `serialPort` non-empty opens that serial port (transport becomes
    // serial). The result finishes when the handshake ended; the outcome: linkState(),
    // machineNumber(), handshakeFailure(), linkError().
    std::shared_ptr<PendingResult> connectInstrument(const QString &serialPort = QString());
    bool handshakeRunning() const { return m_stage != HandshakeStage::None; }
    // The longest waits of the handshake's steps (TCP adds TcpFramePauseMs to every answer's wait).
    static constexpr int TcpOpenWaitMs = 600;      // the connection to be established
    static constexpr int SerialSettleMs = 50;      // a serial port just opened
    static constexpr int MachineNumberWaitMs = 1500;
    static constexpr int ModuleTypesWaitMs = 500;
    static constexpr int ModuleNamesWaitMs = 500;  // names that do not come are no failure

    // --- the command queue ------------------------------------------------------------
    // Queues a command; commands go out one at a time in the order queued, each after the one
    // before ended (answered, timed out, settled, not sent, link lost, cancelled). The reply
    // ends exactly once.
    std::shared_ptr<CommandReply> submit(Command command);
    // Commands queued and in flight.
    int commandsWaiting() const { return int(m_commands.size()) + (m_inFlight ? 1 : 0); }
    // Ends every command queued and the one in flight as cancelled.
    void cancelCommands();
    // The pause the instrument gets after a TCP frame before the next (the tool always gave it):
    // added to the settle time of a frame without an answer and to the wait for an answer.
    static constexpr int TcpFramePauseMs = 200;
    int framePauseMs() const { return m_transport == qm::TransportTcp ? TcpFramePauseMs : 0; }

    // Sends the frame over the chosen transport now, outside the queue (the queue sends with
    // it). False, with the reason in `why`, when it did not go out (no open link, or the
    // transport refused it).
    bool send(const Frame &frame, QString *why = nullptr);
    // The frame last handed to send().
    const Frame &lastFrame() const { return m_frame; }

    // --- decoding ---------------------------------------------------------------------
    // Decodes one reply as if it had come in over the link: the bytes (at most
    // qm::BufferSize; zero past them) and its length (the byte count when negative). Safe for
    // any bytes.
    void decode(const QByteArray &reply, int length = -1);
    // The reply last handed to the decoder (qm::BufferSize bytes, zero past its length).
    QByteArray lastReply() const {
        return QByteArray(reinterpret_cast<const char *>(m_reply.data()), qm::BufferSize);
    }
    int lastReplyLength() const { return m_replyLen; }
    // The length of a reply in a zero-padded packet: blocks up to the first that starts with
    // two zero bytes, at most six.
    static int detectReplyLength(const QByteArray &packet);

    // --- receive paths, one per transport -------------------------------------------
    void onSocketRead(const QByteArray &bytes); // TCP: a byte stream
    void onSocketDisconnect();
    void onSocketError(const QString &reason);
    void onCommData(const QByteArray &bytes); // serial: gathered, decoded as 64-byte packets
    void onCommLost(); // the serial port vanished (adapter pulled out, line hung up)
    void onHidData(const QByteArray &report); // USB: one input report without its id
    void onUsbLost();                         // the USB instrument in use was pulled out

    // --- measurement logs (DeviceLogs.cpp; a channel's log is a ChannelLog) ---------------
    // Creates the channel's first file in its logFolder; false (with the reason) when it cannot.
    bool openChannelLog(int channel, QString *error = nullptr);
    // Writes what is gathered, closes the file. False (with the reason) when that failed.
    bool closeChannelLog(int channel, QString *error = nullptr);
    // Gathers one line with the channel's valueText for its log; the gathered lines are handed
    // to the system every LogFlushMs, and at every split, close and destruction. A line reaches
    // the file whole or not at all. At each hand-over the log checks that the open file is
    // still the one at its path: when it is not (the folder was removed), the folder is made
    // again and the log goes on in a new file.
    void writeLogEntry(int channel);
    // Hands every channel's gathered lines to the system now.
    void flushLogs();
    static constexpr int LogFlushMs = 100;

    // What went wrong with a channel's log since its troubles were last cleared (the start of
    // continuous reading clears them).
    const LogTrouble &logTrouble(int channel) const { return m_logs[channel].trouble(); }
    void clearLogTrouble(int channel) { m_logs[channel].clearTrouble(); }

    // --- falling behind on TCP ----------------------------------------------------------
    // Received TCP bytes wait here while the decoder is behind. Past this many, the oldest
    // whole replies are dropped and counted (droppedBlocks) and the view is told. The bound is
    // what a long stall needs: 16 MiB hold about 50 s of all 16 channels at 2000 readings/s
    // each (10 bytes a reading), 5 s at ten times that.
    static constexpr qint64 DefaultTcpBacklogLimit = qint64(16) << 20;
    void setTcpBacklogLimit(qint64 bytes) {
        m_tcpBacklogLimit = bytes;
        m_tcpFramer.setBound(bytes);
    }
    // Decodes at once everything received and waiting (the stop of continuous reading: what
    // came before it is logged, not left behind).
    void decodeReceived();
    qint64 tcpBacklog() const { return m_tcpFramer.waiting(); }
    // The bytes a link that is not the one in use may hold until it is chosen again; past it
    // the oldest are dropped and counted as above.
    static constexpr qint64 IdleLinkBacklogLimit = qint64(1) << 20;
    // Blocks dropped so far: readings per channel 1..16; index 0 counts other replies.
    quint64 droppedBlocks(int channel) const { return m_dropped[channel]; }
    quint64 droppedReadings() const;
    // Received bytes that could not be placed as any reply (a stray write, a damaged reply):
    // shown in the trace, never decoded, counted here and told to the view.
    quint64 discardedBytes() const { return m_discardedBytes; }
    // The decoder hands control back to the event loop after this long and resumes at once.
    static constexpr int DecodeSliceMs = 8;

    // --- questions and their answers ---------------------------------------------------
    // The protocol carries no request number. Every question the device sends (a single read,
    // a compensation query, the network read-back) opens when its frame goes out; a reply of
    // its kind and channel that arrives while it is open answers it, whatever became of
    // earlier ones, and closes it. A question its asker gave up on (giveUp), or that stayed
    // open for QuestionLifetimeMs, no longer counts: a reply after that is set aside.
    enum class Question { Reading, Compensation, NetSettings };
    static constexpr int QuestionLifetimeMs = 5000;
    // The number the next question of that kind and channel will have when its frame goes out.
    quint64 askQuestion(Question kind, int channel);
    // Whether a reply came for that question (or a later one of its kind and channel).
    bool isAnswered(Question kind, int channel, quint64 number) const;
    // The asker stopped waiting: when that question is the open one, it closes unanswered.
    void giveUp(Question kind, int channel, quint64 number);

    // What the device expects the instrument to send now (the framer takes nothing else): the
    // open questions, the channels told to read continuously and the ranges they were told,
    // and during a handshake its answers. Kept from the frames that go out (send, and
    // expectReplies for a frame that went out another way).
    const framing::Expectations &expectations() const { return m_expect; }
    void expectReplies(const Frame &frame);
    // Continuous readings of a channel told to stop still arrive for a while (they were on their
    // way); they are taken for this long after the stop went out.
    static constexpr int StopGraceMs = 2000;
    // No bytes for this long: what was received is taken as complete (a unit that ends where
    // the bytes end is taken; a machine number or module-type reply ends there).
    static constexpr int PauseMs = 20;
    // Bytes came and their pause is still to come.
    bool pausePending() const { return m_pauseTimer.isActive(); }

    // --- helpers ----------------------------------------------------------------------
    // The pause after which received bytes are taken as complete (PauseMs); 0 takes every
    // read as complete at once, for tools and tests that hand over whole replies or packets;
    // below 0, only reachPause() says that no more bytes are coming.
    void setPauseMs(int ms) { m_pauseMs = ms; }
    void reachPause() { pauseReached(); }

    // Gives back the network settings held before a read-back that had no answer.
    void restoreNetInfo(const std::array<int, 12> &settings) { m_netInfo = settings; }

    // --- continuous reading ------------------------------------------------------------
    // Continuous reading runs (ContinuousReading sets it from just before its start frame until
    // its stop ended): a reading of a run is then logged, and a single read does not reset the
    // record count of a channel whose log is open.
    void setContinuousRun(bool on) { m_continuousRun = on; }
    bool continuousRun() const { return m_continuousRun; }

signals:
    void replyDecoded(); // after each decoded reply (for tools that wait on replies)
    void linkStateChanged(Device::LinkState state);

private:
    bool sendPackets(InstrumentLink *link, bool usb, QString *why);
    void decodeReply();
    void trace(const QString &prefix, const std::uint8_t *bytes, int count, const QString &after);
    void decodeCopy(const std::uint8_t *bytes, int len, bool traced);
    void decodeFramed(const std::uint8_t *bytes, int len, bool traced);
    void decodePacket(const QByteArray &packet);
    int moduleOf(int channel) const;
    void countDiscarded(const std::uint8_t *bytes, int len, bool traced);
    void answerQuestion(Question kind, int channel);
    void decodeOne(const std::uint8_t *r, int len);
    void decodeReading(const std::uint8_t *block);
    void processTcpPending();
    void discardTcpLeftover();
    // Frames the oldest bytes without decoding until at most `limit` wait; every reading
    // dropped is counted per channel, other replies in slot 0, unplaceable bytes as discarded,
    // and the view is told.
    void dropOldest(framing::ReplyFramer &framer, qint64 limit);
    framing::Sink receiveSink();
    void reportDrops();
    void setUpLogs();
    void writeLogsAtExit();
    void appendLogLine(int channel, const char *text, int len);
    void stampLogTime();
    void startLogSplit(int channel);
    void finishLogSplits();
    bool finishLogSplit(int channel, bool closing);
    // ChannelLog::Host: the folder is the channel record's; troubles go to the view.
    QString logFolder(int channel) const override;
    void logFailed(int channel, const QString &why) override;
    void logReopened(int channel, const QString &lostFile, const QString &newFile) override;
    void processSerial(bool paused);
    void pauseReached();
    void refreshExpectations();
    void endHandshakeExpectations();
    void forgetExpectations();
    void linkEnded(int transport, bool peerClosed, const QString &reason = QString());
    InstrumentLink *ensureLink(int transport);
    void failHandshake(HandshakeStep step, bool lost, int firstChannel = 0, int lastChannel = 0);
    void endHandshake();
    void handshakeOpened();
    void askMachineNumber();
    void machineNumberEnded(CommandReply::End end);
    void awaitModuleTypes();
    void moduleTypesEnded(CommandReply::End end);
    void askModuleNames(int group);
    void moduleNamesEnded(int group, CommandReply::End end);
    void runCommands();
    void commandTimerFired();
    void endInFlight(CommandReply::End end, const QString &reason = QString());
    void endAllCommands(CommandReply::End end);
    bool inFlightAnswered() const;
    void afterReplyDecoded();
    bool openSerial(const QString &port);
    void openTcp();
    void setLinkState(LinkState state);
    void linkWentAway();

    // Channels 1..16, index 0 unused. (The log code reaches the records by this name.)
    std::array<ChannelRecord, 17> channels;
    std::array<int, 12> m_netInfo{};
    QString m_paramText;
    QString m_machineNo;
    LinkState m_linkState = LinkState::Closed;
    int m_transport = qm::TransportTcp;
    QString m_serialPort;
    QString m_linkError;
    HandshakeFailure m_handshakeFailure;

    Frame m_frame;                                      // the frame last sent
    std::array<std::uint8_t, qm::BufferSize> m_reply{}; // the reply last decoded
    int m_replyLen = 0;
    DeviceView *m_view = nullptr;
    DeviceView m_defaultView;
    LinkFactory m_linkFactory;
    InstrumentLink *m_socket = nullptr;
    InstrumentLink *m_comm = nullptr;
    InstrumentLink *m_usbLink = nullptr;
    QString m_tcpTarget;
    quint64 m_linkLosses = 0;        // the link in use was lost (peer closed, port vanished)
    quint64 m_numberReplies = 0;     // machine-number replies with a number in them
    quint64 m_moduleTypeReplies = 0; // module-type replies
    quint64 m_nameReplies = 0;       // module-name replies
    std::array<quint64, 17> m_channelNameReplies{}; // module-name replies per channel
    bool m_continuousRun = false;

    // The command queue: at most one command in flight, waiting for its answer or settling.
    struct InFlight {
        Command command;
        std::shared_ptr<CommandReply> reply;
        std::array<quint64, 17> questions{}; // the numbers of the questions its frame opened
        quint64 typesBefore = 0;
        std::array<quint64, 17> namesBefore{};
        quint64 numbersBefore = 0;
        bool settling = false;
    };
    std::deque<std::pair<Command, std::shared_ptr<CommandReply>>> m_commands;
    std::optional<InFlight> m_inFlight;
    bool m_runningCommands = false;
    QTimer m_commandTimer;

    // The handshake in progress.
    enum class HandshakeStage { None, Opening, MachineNumber, ModuleTypes, ModuleNames };
    HandshakeStage m_stage = HandshakeStage::None;
    std::shared_ptr<PlainResult> m_handshake;
    quint64 m_handshakeLosses = 0;  // link losses when the handshake started its link
    quint64 m_typesBeforeNumber = 0; // module-type replies before the machine number was asked
    QTimer m_openTimer;

    framing::Expectations m_expect;
    framing::ReplyFramer m_tcpFramer{&m_expect, framing::ReplyFramer::Mode::Stream, DefaultTcpBacklogLimit};
    framing::ReplyFramer m_serialFramer{&m_expect, framing::ReplyFramer::Mode::Packets};
    QTimer m_pauseTimer;
    int m_pauseMs = PauseMs;
    bool m_tcpResumePosted = false;
    qint64 m_tcpBacklogLimit = DefaultTcpBacklogLimit;
    std::array<quint64, 17> m_dropped{};
    std::array<quint64, 17> m_droppedReported{};
    struct QuestionCount {
        quint64 asked = 0;    // questions sent so far
        quint64 answered = 0; // the number of the last question answered
        bool open = false;    // the last one asked waits for its reply
        qint64 askedMs = 0;
    };
    std::array<std::array<QuestionCount, 17>, 3> m_questions{};
    std::array<qint64, 17> m_runStopMs{}; // when a channel's continuous reading was told to stop (0: not)
    void openQuestion(Question kind, int channel, int rangeCode = 0);
    bool &questionExpected(Question kind, int channel);
    void closeQuestion(Question kind, int channel);
    QElapsedTimer m_questionClock;
    quint64 m_discardedBytes = 0;
    quint64 m_discardedReported = 0;
    QTimer m_dropReportTimer;

    std::array<ChannelLog, 17> m_logs; // 1..16, index 0 unused
    QTimer m_logSplitTimer;            // a split waits for the next second
    QTimer m_logFlushTimer;            // the gathered lines are handed over after LogFlushMs
    char m_logTime[logformat::TimeLength + 1] = "00:00:00:000"; // local time of the reply being decoded
};

// "01 00 20 1C " for the bytes 1, 0, 32, 28.
QString formatTraceBytes(const std::uint8_t *bytes, int count);

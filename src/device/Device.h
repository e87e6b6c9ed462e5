#pragma once
// The device object: the link to one instrument, the command and reply buffers, the 16
// channel records, the handshake, sending, channel block encoding and reply decoding.

#include "device/ChannelLog.h"
#include "device/DeviceView.h"
#include "device/Protocol.h"
#include "device/ChannelRecord.h"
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

    // --- buffers and state ---------------------------------------------------------
    std::array<std::uint8_t, qm::BufferSize> frame{};
    std::array<std::uint8_t, qm::BufferSize> reply{};
    int frameLen = 0;
    int replyLen = 0;
    std::array<int, 12> netInfo{};
    QString paramText;
    QString machineNo;
    bool connected = false;
    int transport = qm::TransportTcp;
    QString serialPort;                 // name of the serial port last opened
    std::array<ChannelRecord, 17> channels; // 1..16, index 0 unused
    // Why the last connectInstrument could not open its transport (empty when it could).
    QString linkError;

    // The steps of the handshake, in order. Over TCP the instrument sends its module types on
    // its own after the machine number; over serial and USB they are asked for.
    enum class HandshakeStep { None, MachineNumber, ModuleTypes, ModuleNames };
    // The step of the last connectInstrument that had no answer (None when it completed), the
    // channels of that module-name group, and whether the link was lost in it. A handshake
    // that stops at a step leaves Connected false.
    HandshakeStep unansweredStep = HandshakeStep::None;
    int unansweredFirstChannel = 0;
    int unansweredLastChannel = 0;
    bool linkLostInHandshake = false;

    ChannelRecord &channel(int n) { return channels[n]; }

    // --- handshake and sending ---------------------------------------------------
    // Opens the transport when needed and runs the handshake. `serialPort` non-empty
    // opens that serial port (transport becomes serial). Result: connected, MachineNo.
    void connectInstrument(const QString &serialPort = QString());
    void clearFrame();
    void clearFrameBytes();
    // Sends Frame[0..FrameLen) over the chosen transport. False, with the reason in `why`,
    // when the frame did not go out (no open link, or the transport refused it); the trace
    // line and the TCP pause happen either way.
    bool sendFrame(QString *why = nullptr);
    void sendAndWait(int length, int ms);
    void detectReplyLength();

    // --- encoding ---------------------------------------------------------------------
    // Appends one channel block at FrameLen. Returns false (and writes nothing) when the
    // channel is out of range, the frame is full, or the value cannot be encoded in 32 bits.
    // A module type without a block layout writes nothing but returns true, as does an
    // output module with a Mode other than 0 or 3.
    bool encodeChannelBlock(int channel, int rangeCode, double value, bool extFlag, bool flag24V, int mode,
                            int readMode, const QString &pattern);

    // --- decoding ---------------------------------------------------------------------
    // Decodes Reply[0..ReplyLen). Safe for any bytes. A reply that arrives while another is
    // being decoded (a view that pumps events while it shows a reading) is queued and decoded
    // after it, in order.
    void decodeReply();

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
    // Blocks dropped so far: readings per channel 1..16; index 0 counts other replies.
    quint64 droppedBlocks(int channel) const { return m_dropped[channel]; }
    quint64 droppedReadings() const;
    // Received bytes that could not be placed as any reply (a stray write, a damaged reply):
    // shown in the trace, never decoded, counted here and told to the view.
    quint64 discardedBytes() const { return m_discardedBytes; }
    // The decoder hands control back to the event loop after this long and resumes at once.
    static constexpr int DecodeSliceMs = 8;

    // --- questions and their answers ---------------------------------------------------
    // The protocol carries no request number, so a reply that comes after its asker stopped
    // waiting would answer the next question of its kind. Each question gets a number; the
    // replies of its kind and channel are counted, and a question is answered only when as
    // many replies came as questions were asked up to it. A question without any reply for
    // QuestionLifetimeMs is taken as lost (so a silent instrument does not block the next).
    enum class Question { Reading, Compensation, NetSettings };
    static constexpr int QuestionLifetimeMs = 5000;
    quint64 askQuestion(Question kind, int channel);
    bool isAnswered(Question kind, int channel, quint64 number) const;

    // --- helpers ----------------------------------------------------------------------
    static std::uint8_t bitsToByte(const QString &bits);
    static QString byteToBits(std::uint8_t b);
    static constexpr int SerialGatherMs = 25;
    // The serial gathering wait (SerialGatherMs); 0 decodes at once what is there, for tools
    // that hand over whole packets.
    void setSerialGatherMs(int ms) { m_serialGatherMs = ms; }

signals:
    void replyDecoded(); // after each decoded reply (for tools that wait on replies)

private:
    bool sendPackets(InstrumentLink *link, bool usb, QString *why);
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
    void dropOldestTcpUnits(qint64 limit, bool count);
    framing::Sink tcpSink();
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
    void processSerialPending();
    InstrumentLink *ensureLink(int transport);
    bool waitForStep(int ms, quint64 lossesBefore);
    void failHandshake(HandshakeStep step, bool lost, int firstChannel = 0, int lastChannel = 0);
    bool openSerial(const QString &port);
    void openTcp();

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

    bool m_decoding = false;
    struct PendingReply {
        QByteArray bytes;
        bool traced;
    };
    std::deque<PendingReply> m_pendingReplies;
    framing::StreamFramer m_tcpFramer{[this](int c) { return moduleOf(c); }, DefaultTcpBacklogLimit};
    bool m_tcpDecoding = false;
    bool m_tcpResumePosted = false;
    qint64 m_tcpBacklogLimit = DefaultTcpBacklogLimit;
    std::array<quint64, 17> m_dropped{};
    std::array<quint64, 17> m_droppedReported{};
    struct QuestionCount {
        quint64 asked = 0;
        quint64 answered = 0;
        qint64 lastAskedMs = 0;
    };
    std::array<std::array<QuestionCount, 17>, 3> m_questions{};
    QElapsedTimer m_questionClock;
    quint64 m_discardedBytes = 0;
    quint64 m_discardedReported = 0;
    QTimer m_dropReportTimer;
    QByteArray m_serialPending;
    int m_serialGatherMs = SerialGatherMs;
    bool m_serialGathering = false;

    std::array<ChannelLog, 17> m_logs; // 1..16, index 0 unused
    QTimer m_logSplitTimer;            // a split waits for the next second
    QTimer m_logFlushTimer;            // the gathered lines are handed over after LogFlushMs
    char m_logTime[logformat::TimeLength + 1] = "00:00:00:000"; // local time of the reply being decoded
};

// "01 00 20 1C " for the bytes 1, 0, 32, 28.
QString formatTraceBytes(const std::uint8_t *bytes, int count);
// Value rounded to whole steps, upwards or downwards.
long long roundToStep(double value, bool upwards, int step);
// The 32-bit form of an output value as the plain output block carries it; false when it
// does not fit.
bool scaledOutputValue(int rangeCode, double value, std::int32_t *scaled);
// The factor of the plain output block for a range code.
double outputFactor(int rangeCode);
// The 32-bit form of a thermocouple/RTD value (magnitude of value*100 rounded up, sign bit
// set for negatives); false when it does not fit.
bool scaledTemperatureValue(double value, std::uint32_t *word);

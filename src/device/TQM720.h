#pragma once
// The device object: the link to one instrument, the command and reply buffers, the 16
// channel records, the handshake, sending, channel block encoding and reply decoding.

#include "device/DeviceView.h"
#include "device/Protocol.h"
#include "device/TQM720sub.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QmLink;

class TQM720 : public QObject {
    Q_OBJECT
public:
    // Creates the TCP or serial link when the device first needs one.
    using LinkFactory = std::function<QmLink *(int transport, QObject *parent)>;

    explicit TQM720(DeviceView *view = nullptr, QObject *parent = nullptr);
    ~TQM720() override;

    void SetView(DeviceView *view);
    DeviceView *View() const { return view_; }
    void SetLinkFactory(LinkFactory factory) { linkFactory_ = std::move(factory); }
    // The USB link in use (the chosen HID device); nullptr when none is chosen.
    void SetUsbLink(QmLink *link) { usbLink_ = link; }
    QmLink *UsbLink() const { return usbLink_; }
    QmLink *Socket() const { return socket_; }
    QmLink *Comm() const { return comm_; }

    // --- buffers and state ---------------------------------------------------------
    std::array<std::uint8_t, qm::BufferSize> Frame{};
    std::array<std::uint8_t, qm::BufferSize> Reply{};
    int FrameLen = 0;
    int ReplyLen = 0;
    std::array<int, 12> NetInfo{};
    QString ParamText;
    QString MachineNo;
    bool Connected = false;
    int Transport = qm::TransportTcp;
    QString SerialPort;                 // name of the serial port last opened
    std::array<TQM720sub, 17> Channels; // 1..16, index 0 unused
    // Why the last Connect could not open its transport (empty when it could).
    QString LinkError;

    TQM720sub &Channel(int n) { return Channels[n]; }

    // --- handshake and sending ---------------------------------------------------
    // Opens the transport when needed and runs the handshake. `serialPort` non-empty
    // opens that serial port (Transport becomes serial). Result: Connected, MachineNo.
    void Connect(const QString &serialPort = QString());
    void ClearFrame();
    void ClearFrameBytes();
    // Sends Frame[0..FrameLen) over the chosen transport. False, with the reason in `why`,
    // when the frame did not go out (no open link, or the transport refused it); the trace
    // line and the TCP pause happen either way.
    bool SendFrame(QString *why = nullptr);
    void SendAndWait(int length, int ms);
    void DetectReplyLength();

    // --- encoding ---------------------------------------------------------------------
    // Appends one channel block at FrameLen. Returns false (and writes nothing) when the
    // channel is out of range, the frame is full, or the value cannot be encoded in 32 bits.
    // A module type without a block layout writes nothing but returns true, as does an
    // output module with a Mode other than 0 or 3.
    bool EncodeChannelBlock(int channel, int rangeCode, double value, bool extFlag, bool flag24V, int mode,
                            int readMode, const QString &pattern);

    // --- decoding ---------------------------------------------------------------------
    // Decodes Reply[0..ReplyLen). Safe for any bytes. A reply that arrives while another is
    // being decoded (a view that pumps events while it shows a reading) is queued and decoded
    // after it, in order.
    void DecodeReply();

    // --- receive paths, one per transport -------------------------------------------
    void OnSocketRead(const QByteArray &bytes); // TCP: a byte stream
    void OnSocketDisconnect();
    void OnSocketError(const QString &reason);
    void OnCommData(const QByteArray &bytes); // serial: gathered, decoded as 64-byte packets
    void OnHidData(const QByteArray &report); // USB: one input report without its id

    // --- measurement logs --------------------------------------------------------------
    bool OpenChannelLog(int channel, QString *error = nullptr);
    // Writes what is gathered, closes the file. False (with the reason) when that failed.
    bool CloseChannelLog(int channel, QString *error = nullptr);
    // Gathers one line for the channel's log; the gathered lines are handed to the system
    // every LogFlushMs, and at every split, close and destruction.
    void WriteLogEntry(int channel);
    // Hands every channel's gathered lines to the system now.
    void FlushLogs();
    static constexpr int LogFlushMs = 100;

    // --- falling behind on TCP ----------------------------------------------------------
    // Received TCP bytes wait here while the decoder is behind. Past this many, the oldest
    // whole blocks are dropped and counted (DroppedBlocks) and the view is told.
    static constexpr qint64 DefaultTcpBacklogLimit = qint64(256) << 20;
    void SetTcpBacklogLimit(qint64 bytes) { tcpBacklogLimit_ = bytes; }
    qint64 TcpBacklog() const { return tcpPending_.size(); }
    // Blocks dropped so far: readings per channel 1..16; index 0 counts other replies.
    quint64 DroppedBlocks(int channel) const { return dropped_[channel]; }
    quint64 DroppedReadings() const;
    // The decoder hands control back to the event loop after this long and resumes at once.
    static constexpr int DecodeSliceMs = 8;

    // --- helpers ----------------------------------------------------------------------
    static std::uint8_t BitsToByte(const QString &bits);
    static QString ByteToBits(std::uint8_t b);
    // Hold time for a trailing part of a TCP block before it is decoded as it is.
    static constexpr int TcpPartialHoldMs = 40;
    static constexpr int SerialGatherMs = 25;

signals:
    void replyDecoded(); // after each decoded reply (for tools that wait on replies)

private:
    bool SendPackets(QmLink *link, bool usb, QString *why);
    void Trace(const QString &prefix, const std::uint8_t *bytes, int count, const QString &after);
    void DecodeCopy(const std::uint8_t *bytes, int len);
    void DecodeOne(const std::uint8_t *r, int len);
    void DecodeReading(const std::uint8_t *block);
    void ProcessTcpPending(bool flushPartial);
    void DropOldestTcpUnits(qint64 limit, bool count);
    void ReportDrops();
    void AppendLogLine(int channel, const char *text, int len);
    bool FlushLog(int channel);
    void StampLogTime();
    void ProcessSerialPending();
    QString LogFileName(int channel) const;
    void StartLogSplit(int channel);
    void FinishLogSplits();
    bool FinishLogSplit(int channel, bool mayWait);
    QmLink *EnsureLink(int transport);
    bool OpenSerial(const QString &port);
    void OpenTcp();

    DeviceView *view_ = nullptr;
    DeviceView defaultView_;
    LinkFactory linkFactory_;
    QmLink *socket_ = nullptr;
    QmLink *comm_ = nullptr;
    QmLink *usbLink_ = nullptr;
    QString tcpTarget_;

    bool decoding_ = false;
    std::deque<QByteArray> pendingReplies_;
    QByteArray tcpPending_; // received and not yet decoded; starts at a unit boundary
    QTimer tcpHold_;
    bool tcpDecoding_ = false;
    bool tcpResumePosted_ = false;
    qint64 tcpBacklogLimit_ = DefaultTcpBacklogLimit;
    std::array<quint64, 17> dropped_{};
    std::array<quint64, 17> droppedReported_{};
    QTimer dropReportTimer_;
    QByteArray serialPending_;
    bool serialGathering_ = false;

    // A log split waits for the next second (log names carry the second of creation) without
    // holding up the decoder: the lines of the meantime are kept and start the next file.
    struct LogSplit {
        bool pending = false;
        QByteArray lines;
        QString lastName; // the file last created for the channel
    };
    std::array<LogSplit, 17> logSplits_;
    QTimer logSplitTimer_;
    std::array<QByteArray, 17> logLines_; // gathered for the open file, not yet written
    QTimer logFlushTimer_;
    QString logFlushError_;
    char logTime_[13] = "00:00:00:000"; // local time of the reply being decoded
    bool destroying_ = false;
};

// "01 00 20 1C " for the bytes 1, 0, 32, 28.
QString FormatTraceBytes(const std::uint8_t *bytes, int count);
// Value rounded to whole steps, upwards or downwards.
long long RoundToStep(double value, bool upwards, int step);
// The 32-bit form of an output value as the plain output block carries it; false when it
// does not fit.
bool ScaledOutputValue(int rangeCode, double value, std::int32_t *scaled);
// The factor of the plain output block for a range code.
double OutputFactor(int rangeCode);
// The 32-bit form of a thermocouple/RTD value (magnitude of value*100 rounded up, sign bit
// set for negatives); false when it does not fit.
bool ScaledTemperatureValue(double value, std::uint32_t *word);

#pragma once
// The simulated QM724: 16 slots with their modules, the machine number, the network settings,
// the loopback wiring, and the behaviour behind every frame the tool sends. Transports hand it
// what they received (one TCP frame, one serial packet, one USB report) and forward what it
// emits. It lives on one thread; the snapshot getters may be called from any thread.

#include "sim/Config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <array>
#include <random>

namespace qmsim {

// What the instrument holds for one channel. For output modules `range` is the range of the
// last output (0-12 plain, 100-107 thermocouple, 200-205 resistance thermometer, 28 off) and
// `value` the engineering value in its unit (mV, V, mA, Ω, Hz, °C); ranges 1, 3 and 5 are the
// negative ones, so their value is never positive. For measuring modules `range` is the range
// measured in; for switch modules it is the range byte of the last block.
struct ChannelState {
    int module = NoModule;
    QByteArray name;
    int range = 0;
    double value = 0;          // output: the value output; measuring: the last reading sent
    bool compensation = false; // thermocouple output with the module's own cold-junction compensation
    bool plus24V = false;      // switch modules: the +24 V kind; plain output: byte 2 was 1
    double pulseVolt = 0;      // frequency output: peak voltage
    qint64 pulseCount = 0;     // frequency output: pulses to emit, 0 = continuous
    quint16 switches = 0;      // switch modules: bit k-1 is switch k (last output / last reading)
    int rateCode = 1;          // sampling-rate code last accepted
    double rate = 5;           // readings per second in continuous mode
    bool continuous = false;
    Port streamPort = Port::Tcp; // where continuous readings go
    quint64 readingsSent = 0;    // every reading block handed to a transport, single or continuous
    quint64 readingsDropped = 0; // continuous readings that were due while the transport was full
};

class Instrument : public QObject {
    Q_OBJECT
public:
    explicit Instrument(const Config &config = Config::defaults(), QObject *parent = nullptr);
    ~Instrument() override;

    // --- Input: call on the instrument's thread -----------------------------------------------
    // One TCP frame: whole 10-byte blocks, or a 14-byte network frame (00 01 / 00 41 + 12 bytes).
    void receiveTcpFrame(const QByteArray &frame);
    // One 64-byte serial packet: six blocks, the rest ignored; all-zero blocks are padding.
    void receiveSerialPacket(const QByteArray &packet);
    // One USB output report: byte 0 is the report number, bytes 1-63 are read like a serial packet.
    void receiveUsbReport(const QByteArray &report);
    // The transport lost its peer: channels streaming there leave continuous mode.
    void portClosed(Port port);
    // A transport that cannot keep up sets this; continuous readings due meanwhile are dropped
    // (and counted as dropped) instead of queueing without bound.
    void setPortBusy(Port port, bool busy);
    // A transport wrote stray bytes (a fault option): they are counted for the stats.
    void countStrayBytes(int count);

    // --- Snapshots: any thread ----------------------------------------------------------------
    const Config &config() const { return m_config; }
    ChannelState channel(int ch) const; // ch 1-16
    NetSettings netSettings() const;
    quint64 framesReceived() const;
    quint64 readingsSent(int ch) const;
    quint64 totalReadingsSent() const;
    // Stray bytes the transports wrote on the fault options' request, none of any reply.
    quint64 strayBytes() const;
    // Counters and rates of every fitted channel, as written to the stats file.
    QJsonObject stats() const;

    // The compensation temperature the output modules report at `seconds` after start.
    double compensationTemperature(int ch, double seconds) const;

signals:
    // Output of the instrument. Emitted on the instrument's thread.
    // TCP: one write; the blocks of one reply, or the readings due at one tick.
    void tcpOutput(const QByteArray &bytes);
    // Serial: one 64-byte packet of at most six blocks, zero padded.
    void serialOutput(const QByteArray &packet);
    // USB: the 64 data bytes of one input report, without a report id (the tool's HID layer
    // strips the id, so a device adds report id 0 in front when it hands this out).
    void usbOutput(const QByteArray &payload);
    // Every frame taken in, after the transport cut it out (for tracing).
    void frameReceived(qmsim::Port port, const QByteArray &frame);

private:
    struct Stream {
        qint64 startNs = 0;
        quint64 scheduled = 0;
        quint32 counted = 0; // counting readings: the last one sent
    };
    using Units = QList<QByteArray>;

    void handleUnits(Port port, const Units &units, const QByteArray &raw);
    void handleBlock(Port port, const QByteArray &block, Units &replies, bool &typesFollow);
    void handleChannelBlock(Port port, int ch, const QByteArray &block, Units &replies);
    void deliver(Port port, const Units &units);
    void emitBytes(Port port, QByteArray content, bool padToPacket);
    Units moduleTypeBlocks() const;
    void startStream(int ch, Port port);
    void stopStream(int ch);
    void updateStreamTimer();
    void tick();
    double seconds() const;
    double measure(int ch, double t);
    quint16 switchInputPattern(int ch) const;
    int wiredOutputOf(int input) const;

    const Config m_config;
    mutable QMutex m_mutex; // guards everything below that the snapshot getters read
    std::array<ChannelState, Channels> m_channels;
    NetSettings m_net;
    quint64 m_frames = 0;
    quint64 m_repliesSent = 0; // writes and packets sent, for the junk fault
    quint64 m_strayBytes = 0;

    std::array<Stream, Channels> m_streams;
    std::array<bool, 3> m_busy{};
    QElapsedTimer m_clock;
    QTimer m_streamTimer;
    std::mt19937 m_random;
};

} // namespace qmsim

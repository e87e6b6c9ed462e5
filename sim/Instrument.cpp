/*
 * Simulates the instrument's side of the protocol. The three receive methods cut incoming bytes
 * into units. handleUnits then processes them under the mutex through handleBlock and
 * handleChannelBlock, which update per-channel state and collect replies, and it groups those
 * replies by kind before handing them to deliver. Continuous readings are scheduled per channel in
 * m_streams: a precise timer, running only while some channel streams, calls tick, which works out
 * the readings due since each stream started and sends them per port. measure builds each reading
 * from an idle wave, replaces it with a wired output's value of matching quantity, adds noise and
 * clamps it to the range. deliver counts reading blocks, and emitBytes applies the configured
 * faults before emitting one signal per write or packet.
 */
#include "sim/Instrument.h"

#include "sim/Wire.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace qmsim {

namespace {

// None marks a range with nothing comparable to measure; measure takes a wired output's value only
// when both sides name the same quantity other than None.
enum class Quantity { None, Volt, MilliAmp, Ohm, Pt100 };

// What a measuring range measures: the quantity, the factor from the quantity's base unit
// (V, mA, Ω, °C) to the unit of the range, the limits in that unit, and a value the input
// shows when nothing it understands is wired to it.
struct MeasuringRange {
    Quantity quantity = Quantity::None;
    // Scales a driven value from the base unit into the range's unit: range 6 has factor 1000, so
    // an output driving 0.05 V reads 0.05 × 1000 = 50 there.
    double unitFactor = 1;
    double low = 0, high = 0;
    // idle is the centre of the reading when nothing matching is wired, and idleSwing is the
    // amplitude of the sine that measure draws around it.
    double idle = 0, idleSwing = 0;
};

// Codes 10 and 11 share one resistance range. Any code not listed returns the default range, with
// quantity None and limits 0 to 0, so measure clamps every reading on it to 0.
MeasuringRange measuringRange(int code) {
    switch (code) {
    case 0:
        return {Quantity::Volt, 1, -10, 10, 1.2, 0.05};
    case 2:
        return {Quantity::MilliAmp, 1, -25, 25, 12, 0.5};
    case 4:
        return {Quantity::Volt, 1, -1, 1, 0.12, 0.005};
    case 6:
        return {Quantity::Volt, 1000, -100, 100, 12, 0.5};
    case 8:
        return {Quantity::Volt, 1, -100, 100, 12, 0.5};
    case 10:
    case 11:
        return {Quantity::Ohm, 1, 0, 500, 109.73, 0.2};
    case wire::RangePt100:
    case wire::RangePt100FourWire:
        return {Quantity::Pt100, 1, -200, 850, 23.5, 0.3};
    default:
        return {};
    }
}

// The quantity an output module drives on its range, in the quantity's base unit.
std::pair<Quantity, double> drivenQuantity(const ChannelState &out) {
    // Ranges 0 and 1 are divided by 1000 to give volts: a value of 250 on range 0 drives 0.25 V. A
    // range not listed drives Quantity::None, which no measuring range accepts.
    switch (out.range) {
    case 0:
    case 1:
        return {Quantity::Volt, out.value / 1000.0};
    case 2:
    case 3:
    case 4:
    case 5:
        return {Quantity::Volt, out.value};
    case 6:
    case 7:
        return {Quantity::MilliAmp, out.value};
    case 9:
    case 10:
    case 11:
        return {Quantity::Ohm, out.value};
    case 200: // RTD-Pt100
        return {Quantity::Pt100, out.value};
    default:
        return {Quantity::None, 0};
    }
}

// Kind of a reply unit, so that replies of different kinds never share one write or packet
// (the tool recognises a reply by its first block only).
int replyKind(const QByteArray &unit) {
    // A unit that is not exactly one block gets a kind of its own. A block's kind joins "channel 0
    // or not" with its command byte, so blocks of any two nonzero channels with the same command
    // byte share a kind.
    if (unit.size() != wire::Block) return 0x400;
    return (unit[0] == 0 ? 0x100 : 0x200) | quint8(unit[1]);
}

// A reading block is one block whose command byte is 0 and whose channel byte lies in 1..Channels,
// which makes it safe to index m_channels with it.
bool isReadingBlock(const QByteArray &unit) {
    return unit.size() == wire::Block && unit[1] == 0 && unit[0] >= 1 && unit[0] <= Channels;
}

} // namespace

Instrument::Instrument(const Config &config, QObject *parent)
    : QObject(parent), m_config(config), m_net(config.net), m_streamTimer(this), m_random(config.seed) {
    // Names are taken from a completed copy of the config, while m_config keeps the config as
    // given.
    Config named = config;
    named.completeNames();
    for (int i = 0; i < Channels; ++i) {
        ChannelState &c = m_channels[i];
        // An unknown module type turns the slot empty, and handleBlock never answers an empty
        // slot.
        c.module = isKnownModuleType(config.modules[i]) ? config.modules[i] : NoModule;
        c.name = named.names[i];
        switch (c.module) {
        case OutputModule:
            c.range = wire::RangeOff;
            break;
        case SwitchOutputModule:
        case SwitchInputModule:
            c.range = 1;
            break;
        default:
            c.range = 0;
        }
    }
    // The clock is the time base for seconds(), for measurements and for every stream schedule.
    m_clock.start();
    m_streamTimer.setTimerType(Qt::PreciseTimer);
    // The interval stays at least 1 ms even when the config gives 0 or less.
    m_streamTimer.setInterval(std::max(1, config.streamTickMs));
    connect(&m_streamTimer, &QTimer::timeout, this, &Instrument::tick);
}

Instrument::~Instrument() = default;

double Instrument::seconds() const {
    return m_clock.nsecsElapsed() * 1e-9;
}

// --- Input ---------------------------------------------------------------------------------

void Instrument::receiveTcpFrame(const QByteArray &frame) {
    Units units;
    // Each unit's length comes from wire::unitLengthAt at the current position. A unit that would
    // run past the end stops the loop, so a trailing partial unit is ignored, and padding units
    // are skipped.
    for (qsizetype pos = 0; pos + 2 <= frame.size();) {
        const int len = wire::unitLengthAt(QByteArrayView(frame).sliced(pos));
        if (pos + len > frame.size()) break;
        const QByteArray unit = frame.mid(pos, len);
        if (!wire::isPadding(unit)) units.append(unit);
        pos += len;
    }
    handleUnits(Port::Tcp, units, frame);
}

void Instrument::receiveSerialPacket(const QByteArray &packet) {
    // Only the first 64 bytes reach wire::unitsOfPacket; anything beyond them in a longer packet
    // is ignored.
    handleUnits(Port::Serial,
                wire::unitsOfPacket(QByteArrayView(packet).first(std::min<qsizetype>(packet.size(), 64))),
                packet);
}

void Instrument::receiveUsbReport(const QByteArray &report) {
    // Byte 0 is the report number; the frame bytes follow.
    const QByteArray payload = report.mid(1, 63);
    handleUnits(Port::Usb, wire::unitsOfPacket(payload), report);
}

void Instrument::handleUnits(Port port, const Units &units, const QByteArray &raw) {
    // Emitted before any processing and outside the mutex, so a trace shows every frame, including
    // those that get no answer.
    emit frameReceived(port, raw);
    Units replies;
    bool typesFollow = false;
    {
        // All state changes of one frame happen under a single lock, so a snapshot getter sees
        // either none of them or all of them.
        QMutexLocker lock(&m_mutex);
        ++m_frames;
        for (const QByteArray &unit : units) {
            // A unit of network-frame length is a network frame: a write replaces m_net, and any
            // other command byte is answered with the current settings.
            if (unit.size() == wire::NetFrame) {
                if (quint8(unit[1]) == wire::CmdNetWrite)
                    m_net = wire::decodeNetFrame(unit); // kept; the instrument would use it after a restart
                else
                    replies.append(wire::netReply(m_net));
            } else {
                handleBlock(port, unit, replies, typesFollow);
            }
        }
    }
    // Called only after the lock is released, because updateStreamTimer takes the mutex itself and
    // QMutex is not recursive.
    updateStreamTimer();

    // Consecutive replies of one kind are delivered together, and a change of kind flushes the
    // group: kinds A A B A give three deliveries, AA, then B, then A.
    Units group;
    for (const QByteArray &r : replies) {
        if (!group.isEmpty() && replyKind(group.first()) != replyKind(r)) {
            deliver(port, group);
            group.clear();
        }
        group.append(r);
    }
    // Delivers the last group; deliver returns at once on an empty group, so a frame without
    // replies sends nothing.
    deliver(port, group);

    // The timer uses this object as its context, so the call is dropped if the instrument is
    // destroyed first. A negative delay is clamped to 0.
    if (typesFollow) {
        // Over TCP the tool never asks for the module types: they follow the machine number on
        // the instrument's own initiative, late enough to arrive as a read of their own.
        QTimer::singleShot(std::max(0, m_config.typesAfterNumberMs), this,
                           [this] { deliver(Port::Tcp, moduleTypeBlocks()); });
    }
}

// Returns one type block per fitted channel, in channel order, leaving out empty slots.
Instrument::Units Instrument::moduleTypeBlocks() const {
    Units blocks;
    for (int ch = 1; ch <= Channels; ++ch)
        if (m_channels[ch - 1].module != NoModule)
            blocks.append(wire::moduleTypeBlock(ch, m_channels[ch - 1].module));
    return blocks;
}

void Instrument::handleBlock(Port port, const QByteArray &block, Units &replies, bool &typesFollow) {
    const int ch = quint8(block[0]);
    const quint8 command = quint8(block[1]);
    // Channel 0 addresses the instrument itself, and only identification and module queries get a
    // reply there.
    if (ch == 0) {
        if (command == wire::CmdIdent) {
            replies.append(wire::machineNumberBlock(m_config.machineNumber));
            // Only TCP schedules the module types after the machine number; serial and USB get
            // just the number.
            if (port == Port::Tcp) typesFollow = true;
        } else if (command == wire::CmdModules) {
            replies.append(moduleTypeBlocks());
        }
        return; // anything else addressed to the instrument is not understood
    }
    // Channel numbers above Channels are ignored without a reply.
    if (ch > Channels) return;
    ChannelState &c = m_channels[ch - 1];
    if (c.module == NoModule) return; // an empty slot does not answer

    switch (command) {
    case wire::CmdIdent:
        replies.append(wire::nameBlock(ch, c.name));
        break;
    case wire::CmdParam:
        // Only a parameter request with byte 2 equal to 1, sent to an output module, is answered,
        // with the compensation temperature at the current time.
        if (quint8(block[2]) == 1 && c.module == OutputModule)
            replies.append(wire::compensationBlock(ch, compensationTemperature(ch, seconds())));
        break;
    case wire::CmdTempOut:
        if (c.module == OutputModule) {
            const bool rtd = quint8(block[2]) == 1;
            const quint8 code = quint8(block[3]);
            // Stored as 100 or 200 plus the low five bits of the code, so resistance-thermometer
            // code 3 gives range 203. Only a thermocouple output can have compensation.
            c.range = (rtd ? 200 : 100) + (code & 0x1F);
            c.compensation = !rtd && (code & wire::CompensationBit);
            c.value = wire::decodeTemperatureValue(block);
        }
        break;
    case wire::CmdRate:
        if (c.module == MeasuringModule || c.module == MeasuringModule2 || c.module == SwitchInputModule) {
            const int code = quint8(block[3]);
            const double rate = wire::rateForCode(code);
            if (rate > 0) { // a code the module does not know leaves the rate as it was
                c.rateCode = code;
                c.rate = rate;
                // A streaming channel restarts its schedule, so the new rate is counted from now.
                if (c.continuous) startStream(ch, c.streamPort);
            }
        }
        break;
    case wire::CmdChannel:
        handleChannelBlock(port, ch, block, replies);
        break;
    default:
        break;
    }
}

void Instrument::handleChannelBlock(Port port, int ch, const QByteArray &block, Units &replies) {
    ChannelState &c = m_channels[ch - 1];
    const quint8 mode = quint8(block[2]);
    const quint8 rangeByte = quint8(block[3]);

    switch (c.module) {
    case OutputModule: {
        const int code = rangeByte;
        const double value = wire::decodePlainValue(code, block);
        // Pulse-voltage and pulse-count blocks set only their own parameter; range, value and +24
        // V stay as they were.
        if (code == wire::RangePulseVolt) {
            c.pulseVolt = value;
        } else if (code == wire::RangePulseCount) {
            c.pulseCount = qint64(value);
        } else {
            c.range = code;
            c.compensation = false;
            // Only the low seven bits of byte 2 decide +24 V, so a mode of 0x81 counts as 1.
            c.plus24V = (mode & 0x7F) == 1;
            // The negative ranges take the magnitude and output it negative, whichever form came.
            c.value = (code == 1 || code == 3 || code == 5) ? -std::fabs(value) : value;
            // Off forces the value to 0, whatever the block carried.
            if (code == wire::RangeOff) c.value = 0;
        }
        return;
    }
    case SwitchOutputModule:
        // Switch outputs keep the whole range byte, including the +24 V flag, and the new pattern,
        // and they return without any reading.
        c.range = rangeByte;
        c.plus24V = rangeByte & wire::Plus24VBit;
        c.switches = wire::decodeSwitchPattern(block);
        return;
    case MeasuringModule:
    case MeasuringModule2:
        // Below 200 only the five low bits name the range; an odd code below 10 is the negative
        // reading form of its even range.
        c.range = rangeByte >= 200 ? rangeByte : rangeByte & 0x1F;
        // Examples: byte 0x25 keeps 5 and becomes 4, byte 0x2B keeps 11 and stays 11, and byte 201
        // is kept whole.
        if (c.range < 10) c.range &= ~1;
        break;
    case SwitchInputModule:
        c.range = rangeByte;
        c.plus24V = rangeByte & wire::Plus24VBit;
        break;
    default:
        return;
    }

    // A single reading goes out for a switch input, or for a range where wire::readingStep is
    // nonzero; otherwise a read-once request gets no reply.
    if (mode & wire::ReadOnce) {
        const double t = seconds();
        if (c.module == SwitchInputModule) {
            c.switches = switchInputPattern(ch);
            replies.append(wire::switchReadingBlock(ch, wire::ReadOnce, quint8(c.range), c.switches));
        } else if (wire::readingStep(c.range) > 0) {
            replies.append(wire::readingBlock(ch, wire::ReadOnce, c.range, measure(ch, t)));
        }
    }
    // Continuous starts or restarts the stream on this port. A block with neither mode bit stops
    // streaming, while a single read leaves a running stream alone.
    if (mode & wire::ReadContinuous)
        startStream(ch, port);
    else if (!(mode & wire::ReadOnce))
        stopStream(ch);
}

void Instrument::portClosed(Port port) {
    {
        QMutexLocker lock(&m_mutex);
        // Only streams going to this port stop; streams on other ports keep running.
        for (int ch = 1; ch <= Channels; ++ch)
            if (m_channels[ch - 1].continuous && m_channels[ch - 1].streamPort == port) stopStream(ch);
        // The busy flag is cleared too, so a new peer on this port starts unthrottled.
        m_busy[int(port)] = false;
    }
    updateStreamTimer();
}

void Instrument::setPortBusy(Port port, bool busy) {
    m_busy[int(port)] = busy;
}

void Instrument::countStrayBytes(int count) {
    QMutexLocker lock(&m_mutex);
    // A negative count adds nothing.
    m_strayBytes += quint64(std::max(0, count));
}

// --- Continuous readings ---------------------------------------------------------------------

void Instrument::startStream(int ch, Port port) {
    // Runs under the caller's lock; both callers, handleBlock and the rate change, hold m_mutex.
    // The timer is started separately, by updateStreamTimer.
    ChannelState &c = m_channels[ch - 1];
    Stream &s = m_streams[ch - 1];
    const qint64 now = m_clock.nsecsElapsed();
    if (c.continuous && c.streamPort == port) {
        // Already streaming there (a repeated start, or a new rate): the schedule restarts
        // now at the channel's current rate.
        s.startNs = now;
        s.scheduled = 0;
        s.counted = 0;
        return;
    }
    // Starting a stream, or moving it to another port, resets the schedule just as a repeated
    // start does.
    c.continuous = true;
    c.streamPort = port;
    s.startNs = now;
    s.scheduled = 0;
    s.counted = 0;
}

void Instrument::stopStream(int ch) {
    // The stream's counters stay as they are; the next startStream resets them.
    m_channels[ch - 1].continuous = false;
}

void Instrument::updateStreamTimer() {
    bool any = false;
    {
        QMutexLocker lock(&m_mutex);
        for (const ChannelState &c : m_channels)
            any = any || c.continuous;
    }
    if (any && !m_streamTimer.isActive())
        m_streamTimer.start();
    else if (!any && m_streamTimer.isActive())
        m_streamTimer.stop();
}

void Instrument::tick() {
    struct Due {
        qint64 at;
        int ch;
    };
    std::vector<Due> due;
    std::array<Units, 3> byPort;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = m_clock.nsecsElapsed();
        for (int ch = 1; ch <= Channels; ++ch) {
            ChannelState &c = m_channels[ch - 1];
            if (!c.continuous) continue;
            Stream &s = m_streams[ch - 1];
            // A configured stream rate overrides every channel's own sampling rate.
            const double rate = m_config.streamRate > 0 ? m_config.streamRate : c.rate;
            const double periodNs = 1e9 / rate;
            // Readings due are the whole periods elapsed plus one for the start. At rate 5, with a
            // 200 ms period, 450 ms elapsed gives 2 + 1 = 3.
            const quint64 target = quint64(double(now - s.startNs) / periodNs) + 1; // one at the start
            if (target <= s.scheduled) continue;
            quint64 n = target - s.scheduled;
            // After a stall (a suspended process, a debugger) catch up at most one second.
            const quint64 burst = quint64(std::ceil(rate));
            if (n > burst) {
                c.readingsDropped += n - burst;
                s.scheduled += n - burst;
                n = burst;
            }
            // Readings due while the port is busy count as dropped, but a range without a reading
            // step just produces nothing. Both cases advance the schedule, so those readings are
            // never sent later.
            const bool off = c.module != SwitchInputModule && wire::readingStep(c.range) == 0;
            if (m_busy[int(c.streamPort)] || off) {
                if (!off) c.readingsDropped += n;
                s.scheduled += n;
                continue;
            }
            for (quint64 k = 0; k < n; ++k)
                due.push_back({s.startNs + qint64(double(s.scheduled + k) * periodNs), ch});
            s.scheduled += n;
        }
        // Readings of all channels are merged in time order; stable_sort keeps channel order when
        // times are equal.
        std::stable_sort(due.begin(), due.end(), [](const Due &a, const Due &b) { return a.at < b.at; });
        for (const Due &d : due) {
            ChannelState &c = m_channels[d.ch - 1];
            QByteArray block;
            if (m_config.countingReadings) {
                // In counting mode the counter restarts at 1 after each start and is masked to 31
                // bits. It goes big-endian into bytes 4-7 of a reading block, or its low 16 bits
                // become the switch pattern.
                const quint32 k = ++m_streams[d.ch - 1].counted & 0x7FFFFFFFu;
                if (c.module == SwitchInputModule) {
                    c.switches = quint16(k);
                    block = wire::switchReadingBlock(d.ch, wire::ReadContinuous, quint8(c.range), c.switches);
                } else {
                    block = wire::readingBlock(d.ch, wire::ReadContinuous, c.range, 0);
                    for (int i = 0; i < 4; ++i)
                        block[4 + i] = char(k >> (24 - 8 * i));
                }
            } else if (c.module == SwitchInputModule) {
                c.switches = switchInputPattern(d.ch);
                block = wire::switchReadingBlock(d.ch, wire::ReadContinuous, quint8(c.range), c.switches);
            } else {
                block = wire::readingBlock(d.ch, wire::ReadContinuous, c.range, measure(d.ch, d.at * 1e-9));
            }
            byPort[int(c.streamPort)].append(block);
        }
    }
    // One delivery per port, made outside the lock, because deliver locks by itself to count
    // readings.
    deliver(Port::Tcp, byPort[int(Port::Tcp)]);
    deliver(Port::Serial, byPort[int(Port::Serial)]);
    deliver(Port::Usb, byPort[int(Port::Usb)]);
}

// --- Values ----------------------------------------------------------------------------------

int Instrument::wiredOutputOf(int input) const {
    // The first wiring pair whose input matches wins; 0 means nothing is wired.
    for (const auto &[out, in] : m_config.wiring)
        if (in == input) return out;
    return 0;
}

double Instrument::measure(int ch, double t) {
    ChannelState &c = m_channels[ch - 1];
    const MeasuringRange r = measuringRange(c.range);
    // The idle value follows a 60 s sine whose phase is shifted by the channel number, so
    // neighbouring channels differ.
    double value = r.idle + r.idleSwing * std::sin(2 * std::numbers::pi * t / 60.0 + ch);
    if (const int out = wiredOutputOf(ch);
        out >= 1 && out <= Channels && m_channels[out - 1].module == OutputModule) {
        const auto [quantity, driven] = drivenQuantity(m_channels[out - 1]);
        if (quantity != Quantity::None && quantity == r.quantity) value = driven * r.unitFactor;
    }
    if (m_config.noise > 0) {
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        // The noise is uniform within ±noise × span: a noise of 0.00002 on the −10..10 V range
        // adds at most 0.0004 V.
        value += noise(m_random) * m_config.noise * (r.high - r.low);
    }
    // Clamped to the range limits and stored as the channel's last reading.
    value = std::clamp(value, r.low, r.high);
    c.value = value;
    return value;
}

quint16 Instrument::switchInputPattern(int ch) const {
    const int out = wiredOutputOf(ch);
    // Only a fitted switch output passes its pattern on; anything else wired reads as open.
    if (out >= 1 && out <= Channels && m_channels[out - 1].module == SwitchOutputModule)
        return m_channels[out - 1].switches;
    return 0; // nothing wired: every contact open
}

double Instrument::compensationTemperature(int ch, double s) const {
    // Room temperature drifting by a few tenths of a degree over ten minutes, each module a
    // little different from its neighbours.
    return m_config.roomTemperature + 0.6 * std::sin(2 * std::numbers::pi * s / 600.0 + 0.7 * ch) +
           0.05 * (ch % 4);
}

// --- Output ----------------------------------------------------------------------------------

void Instrument::deliver(Port port, const Units &units) {
    // The silent fault drops all output here, so neither replies nor stream readings are sent or
    // counted.
    if (units.isEmpty() || m_config.faults.silent) return;
    {
        QMutexLocker lock(&m_mutex);
        // Reading blocks of non-output channels are counted before sending; isReadingBlock
        // guarantees that u[0] is a valid channel.
        for (const QByteArray &u : units)
            if (isReadingBlock(u) && m_channels[quint8(u[0]) - 1].module != OutputModule)
                ++m_channels[quint8(u[0]) - 1].readingsSent;
    }
    if (port == Port::Tcp) {
        // TCP sends all units as one unpadded write.
        emitBytes(port, units.join(), false);
        return;
    }
    // Faults apply to the blocks; the zero padding of the packet stays.
    for (const QByteArray &content : wire::packContents(units))
        emitBytes(port, content, true);
}

void Instrument::emitBytes(Port port, QByteArray content, bool padToPacket) {
    const Faults &f = m_config.faults;
    // Garbage replaces every byte in place and keeps the length.
    if (f.garbage)
        for (char &b : content)
            b = char(m_random() & 0xFF);
    // Truncation always leaves at least one byte: truncate 15 on a 10-byte write chops 9.
    if (f.truncate > 0) content.chop(std::min<qsizetype>(f.truncate, content.size() - 1));
    // A junk block travels with the reply it precedes (in the same write, the same packet
    // while the packet has room).
    if (f.junkEvery > 0 && ++m_repliesSent % f.junkEvery == 0 &&
        (!padToPacket || content.size() <= wire::Packet - 10))
        content.prepend(QByteArray::fromHex("EE000000000000000900"));
    // Packets are zero-filled up to wire::Packet after the faults, so the padding is never garbled
    // or cut.
    if (padToPacket) content = content.leftJustified(wire::Packet, '\0');
    switch (port) {
    case Port::Tcp:
        emit tcpOutput(content);
        break;
    case Port::Serial:
        emit serialOutput(content);
        break;
    case Port::Usb:
        emit usbOutput(content);
        break;
    }
}

// --- Snapshots -------------------------------------------------------------------------------

ChannelState Instrument::channel(int ch) const {
    QMutexLocker lock(&m_mutex);
    // A channel outside 1..Channels gives a default-constructed state.
    if (ch < 1 || ch > Channels) return {};
    return m_channels[ch - 1];
}

NetSettings Instrument::netSettings() const {
    QMutexLocker lock(&m_mutex);
    return m_net;
}

quint64 Instrument::framesReceived() const {
    QMutexLocker lock(&m_mutex);
    return m_frames;
}

quint64 Instrument::readingsSent(int ch) const {
    // Takes the lock through channel().
    return channel(ch).readingsSent;
}

quint64 Instrument::totalReadingsSent() const {
    QMutexLocker lock(&m_mutex);
    quint64 total = 0;
    for (const ChannelState &c : m_channels)
        total += c.readingsSent;
    return total;
}

quint64 Instrument::strayBytes() const {
    QMutexLocker lock(&m_mutex);
    return m_strayBytes;
}

QJsonObject Instrument::stats() const {
    QMutexLocker lock(&m_mutex);
    QJsonArray channels;
    quint64 total = 0, dropped = 0;
    for (int ch = 1; ch <= Channels; ++ch) {
        const ChannelState &c = m_channels[ch - 1];
        // Only fitted channels appear. Counters are cast to qint64 because QJsonValue has no
        // unsigned 64-bit type.
        if (c.module == NoModule) continue;
        total += c.readingsSent;
        dropped += c.readingsDropped;
        channels.append(QJsonObject{{"channel", ch},
                                    {"module", c.module},
                                    {"range", c.range},
                                    {"rate", c.rate},
                                    {"continuous", c.continuous},
                                    {"readings_sent", qint64(c.readingsSent)},
                                    {"readings_dropped", qint64(c.readingsDropped)}});
    }
    return QJsonObject{{"machine_number", QString::fromLatin1(m_config.machineNumber)},
                       {"uptime_s", seconds()},
                       {"frames_received", qint64(m_frames)},
                       {"readings_sent", qint64(total)},
                       {"readings_dropped", qint64(dropped)},
                       {"stray_bytes", qint64(m_strayBytes)},
                       {"channels", channels}};
}

} // namespace qmsim

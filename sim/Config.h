#pragma once
// What a simulated instrument is made of (modules, names, wiring, network settings) and how
// its transports misbehave on request. Plain data, copied into the objects that use it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>

namespace qmsim {

inline constexpr int Channels = 16;

// Module type codes as the instrument reports them.
enum ModuleType : int {
    NoModule = 0,
    OutputModule = 16,
    MeasuringModule2 = 32, // measuring module with the ±10 V and ±25 mA ranges
    MeasuringModule = 33,  // measuring module with every range (V, mA, mV, Ω, Pt100)
    SwitchOutputModule = 48,
    SwitchInputModule = 64,
};

bool isKnownModuleType(int type);

// Where replies and readings go: the transport a frame came in on.
enum class Port { Tcp, Serial, Usb };

struct NetSettings {
    std::array<quint8, 4> ip{192, 168, 1, 225};
    std::array<quint8, 4> gateway{192, 168, 1, 1};
    std::array<quint8, 4> mask{255, 255, 255, 0};
    bool operator==(const NetSettings &) const = default;
};

// Ways to misbehave, for tests of the tool's error paths.
struct Faults {
    bool silent = false;  // receive everything, answer nothing, stream nothing
    int closeAfter = 0;   // close the connection after this many frames were answered (0: never)
    int closeAfterMs = 0; // close the connection this long after the client's first frame (0: never)
    bool garbage = false; // replace every reply by random bytes of the same length
    int truncate = 0;     // drop this many bytes from the end of every reply
    bool split = false;   // write every reply in pieces cut at random byte positions
    int splitGapMs = 5;   // pause between those pieces
    int delayMs = 0;      // hold every reply back this long
    int splitAt = 0;      // cut every reply at this byte (0: never); the rest follows after splitGapMs
    int junkEvery = 0;    // put a block with channel byte 0xEE in front of every Nth reply (0: never)
    // Cut every write into pieces written apart, splitGapMs between them: pieces of cutWrites
    // bytes (the last one shorter), or with CutRandom pieces of 1 to CutRandomMax random bytes
    // (0: never). Over serial the bytes of every packet are cut.
    static constexpr int CutRandom = -1;
    static constexpr int CutRandomMax = 45;
    int cutWrites = 0;

    // Bytes that belong to no reply, with every Nth write (serial: every Nth packet).
    struct Stray {
        enum class Place {
            Alone,   // a write of their own in front of the write, which follows splitGapMs later
            Glued,   // in front of the write's bytes, in the same write
            Inside,  // inserted at a random offset inside the write's replies
            Between, // the write is cut in two at a random offset inside its replies; the stray
                     // bytes are a write of their own between the halves, splitGapMs apart
        };
        static constexpr int MaxLength = 19;
        int every = 0;  // 0: never
        int length = 5; // 1 to MaxLength
        // Repeated or cut to `length`; empty: fresh random bytes each time. The default looks
        // like the start of a reading of channel 7.
        QByteArray bytes = QByteArray::fromHex("0700000000");
        Place place = Place::Alone;
        bool readingsOnly = false; // only with writes that carry continuous readings
    };
    Stray stray;

    // Whether writes go out in pieces that the reader must see apart.
    bool writesInPieces() const { return split || splitAt > 0 || cutWrites != 0 || stray.every > 0; }
    bool any() const {
        return silent || closeAfter > 0 || closeAfterMs > 0 || garbage || truncate > 0 || delayMs > 0 ||
               junkEvery > 0 || writesInPieces();
    }
};

struct Config {
    QByteArray machineNumber = "72400001";  // up to 8 ASCII characters
    std::array<int, Channels> modules{};    // module type per channel (index 0 = channel 1)
    std::array<QByteArray, Channels> names; // exactly 8 bytes per fitted module (GBK)
    QList<QPair<int, int>> wiring;          // (output channel, input channel)
    NetSettings net;
    double noise = 2e-5;           // reading noise, a fraction of the range span (0: exact readings)
    quint32 seed = 724;            // random source of noise and garbage
    double roomTemperature = 23.0; // centre of the drifting compensation temperature, °C
    int streamTickMs = 1;          // continuous readings due within one tick travel together
    int typesAfterNumberMs = 50;   // TCP: gap between the machine-number reply and the module types
    int serialPacketGapMs = 30;    // serial: idle time between two packets (the tool gathers 25 ms)
    bool serialPaced = false;      // serial: emit bytes no faster than 57600 baud would carry them
    // Stress source: continuous readings per channel per second, beyond any sampling rate the
    // instrument offers (0: the channel's sampling rate).
    double streamRate = 0;
    // Continuous readings count up per channel: the k-th reading since the channel's start
    // carries the magnitude k (switch inputs: the pattern k mod 65536), so a checker can tell
    // that none was lost, repeated or reordered.
    bool countingReadings = false;
    Faults faults;

    // The standard instrument: outputs on 1-4, 13, 14; switch output 5; switch input 6;
    // measuring modules on 7-12; 15 and 16 empty; outputs 1-4 wired to 7-10, 5 to 6.
    static Config defaults();
    // The 8-byte GBK name a module of `type` in `channel` gets unless told otherwise.
    static QByteArray defaultName(int type, int channel);
    // GBK bytes of `text`, padded with spaces to 8 bytes; empty when it does not fit or
    // holds characters that GBK cannot encode.
    static QByteArray encodeName(const QString &text);
    // Fills the names of fitted modules that have none and clears the names of empty slots.
    void completeNames();
};

} // namespace qmsim

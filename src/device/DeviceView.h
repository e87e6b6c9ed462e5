#pragma once
// What the device object needs from whoever shows it: the window, the command-line tool
// or a test. The device reads a few switches through it and reports what the operator
// should see (trace lines, readings, record counters, switch states, a lost link).
// Every function has a quiet default, so a user overrides only what it shows.

#include "base/Helpers.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>

// A reading of a run of continuous reading, or the answer to a single read.
enum class ReadingKind { Single, Continuous };

class DeviceView {
public:
    virtual ~DeviceView() = default;

    // State read by the device.
    virtual bool traceOn() const { return false; }            // "显示通讯指令(HEX)"
    virtual bool thermoCompensation() const { return false; } // "热电偶内置温补"
    virtual bool splitLogs() const { return false; }          // "记录分文档存储"
    virtual qint64 recordsPerFile() const { return 50000; }
    virtual QString hostText() const { return QStringLiteral("192.168.1.225"); }

    // What the device reports.
    virtual void addTraceLine(const QString &line) { (void)line; }
    virtual void showReading(int channel, const QString &text, ReadingKind kind) {
        (void)channel, (void)text, (void)kind;
    }
    virtual void showRecordNo(int channel, qint64 recordNo) { (void)channel, (void)recordNo; }
    virtual void showSwitches(int channel, const std::array<std::uint8_t, 17> &switches) {
        (void)channel, (void)switches;
    }
    // A value went out to an output channel (in its range's unit), as the trend plot shows it.
    virtual void outputSent(int channel, double value) { (void)channel, (void)value; }
    // The link in use was lost: the TCP peer closed the connection, the serial port vanished, or
    // the USB instrument in use was pulled out. The link state is Lost and the machine number
    // cleared already.
    virtual void peerClosed() {}
    // The handshake ended without a link (the port did not open, or a step had no answer). The
    // default takes down the busy popup that whoever started the handshake put up.
    virtual void handshakeFailed() { hideBusyPopup(); }
    // A log file could not be written or created while readings were decoded.
    virtual void logFailed(int channel, const QString &reason) { (void)channel, (void)reason; }
    // The channel's open log file vanished from its path (its folder was removed): the folder
    // was made again and the log goes on in `newFile`.
    virtual void logReopened(int channel, const QString &lostFile, const QString &newFile) {
        (void)channel, (void)lostFile, (void)newFile;
    }
    // The decoder fell so far behind that readings of the channel were dropped: `total` so far
    // (channel 0: replies other than readings). Told at most about once a second.
    virtual void readingsDropped(int channel, quint64 total) { (void)channel, (void)total; }
    // Received bytes that could not be placed as any reply were discarded: `total` so far on
    // this device. Told at most about once a second.
    virtual void bytesDiscarded(quint64 total) { (void)total; }
};

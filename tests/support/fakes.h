#pragma once
// Test doubles for the device object: a scripted link that records what is sent and lets
// the test answer, and a view that records what the device shows.

#include "device/DeviceView.h"
#include "device/InstrumentLink.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>

class ScriptLink : public InstrumentLink {
public:
    // Called with each complete unit the device sends: a TCP send, a 64-byte serial packet
    // (gathered from its single bytes) or a USB report. May call inject() to answer.
    std::function<void(const QByteArray &unit)> responder;
    QList<QByteArray> units;
    QStringList opened;
    bool openOk = true;
    bool serialBytes = false; // gather single bytes into 64-byte packets
    bool refuse = false;      // the transport refuses every unit
    int discards = 0;

    bool open(const QString &target, QString *error) override {
        opened << target;
        if (!openOk) {
            if (error) *error = QStringLiteral("cannot open %1").arg(target);
            return false;
        }
        m_isOpen = true;
        return true;
    }
    void close() override { m_isOpen = false; }
    bool isOpen() const override { return m_isOpen; }
    void discardInput() override { ++discards; }
    bool send(const QByteArray &bytes, QString *error) override {
        if (refuse) {
            if (error) *error = QStringLiteral("refused");
            return false;
        }
        if (serialBytes) {
            m_partial += bytes;
            if (m_partial.size() < 64) return true;
            deliver(m_partial);
            m_partial.clear();
            return true;
        }
        deliver(bytes);
        return true;
    }
    // Delivers bytes as the transport would: later, from the event loop.
    void inject(const QByteArray &bytes, int afterMs = 0) {
        QTimer::singleShot(afterMs, this, [this, bytes] { emit bytesReceived(bytes); });
    }

private:
    void deliver(const QByteArray &unit) {
        units << unit;
        if (responder) responder(unit);
    }
    bool m_isOpen = false;
    QByteArray m_partial;
};

class RecordingView : public DeviceView {
public:
    bool trace = false, compensation = false, split = false;
    // The deepest event loop any callback ran in (1: the program's own loop, nothing nested).
    int deepestLoop = 0;
    void noteLoop() { deepestLoop = std::max(deepestLoop, int(QThread::currentThread()->loopLevel())); }
    qint64 recordsPerFileSetting = 50000;
    QString host = QStringLiteral("127.0.0.1");
    QStringList traceLines;
    QList<std::pair<int, QString>> readings;
    std::map<int, qint64> recordNos;
    std::map<int, std::array<std::uint8_t, 17>> switches;
    int peerClosedCount = 0;
    QStringList logFailures;

    bool traceOn() const override { return trace; }
    bool thermoCompensation() const override { return compensation; }
    bool splitLogs() const override { return split; }
    qint64 recordsPerFile() const override { return recordsPerFileSetting; }
    QString hostText() const override { return host; }
    void addTraceLine(const QString &line) override {
        noteLoop();
        traceLines << line;
    }
    void showReading(int ch, const QString &text, ReadingKind kind) override {
        noteLoop();
        readings.append({ch, text});
        readingKinds.append(kind);
    }
    QList<ReadingKind> readingKinds;
    void showRecordNo(int ch, qint64 no) override { recordNos[ch] = no; }
    void showSwitches(int ch, const std::array<std::uint8_t, 17> &s) override { switches[ch] = s; }
    void peerClosed() override {
        noteLoop();
        ++peerClosedCount;
    }
    void logFailed(int ch, const QString &why) override {
        logFailures << QStringLiteral("%1:%2").arg(ch).arg(why);
    }
    QStringList logReopenings; // "channel:new file"
    void logReopened(int ch, const QString &lost, const QString &newFile) override {
        (void)lost;
        logReopenings << QStringLiteral("%1:%2").arg(ch).arg(newFile);
    }
    std::map<int, quint64> dropped; // the last total told per channel
    void readingsDropped(int ch, quint64 total) override { dropped[ch] = total; }
    QList<std::pair<int, double>> outputs; // values told as sent to output channels, in order
    void outputSent(int ch, double value) override {
        noteLoop();
        outputs.append({ch, value});
    }
    int handshakeFailures = 0;
    void handshakeFailed() override {
        noteLoop();
        ++handshakeFailures;
        DeviceView::handshakeFailed(); // the busy popup comes down
    }
};

// "01 00 02" -> bytes.
inline QByteArray fromHex(const char *spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

#pragma once
// The instrument's serial side on a pseudo-terminal: the tool opens the slave device as its
// serial port. Input is taken in 64-byte packets; output leaves as 64-byte packets with a pause
// after each (so that the tool's 25 ms gathering sees one packet at a time), optionally paced
// at the 57600 baud of the real line.

#include "sim/Config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>

class QSocketNotifier;

namespace qmsim {

class Instrument;
class ReplyWriter;

class PtyServer : public QObject {
    Q_OBJECT
public:
    explicit PtyServer(Instrument *instrument, QObject *parent = nullptr);
    ~PtyServer() override;

    // Opens a new pseudo-terminal; with a link path, also makes that path a symbolic link to the
    // slave device (an existing symbolic link there is replaced, any other file is not touched).
    bool open(const QString &linkPath = {});
    void close();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }
    QString errorString() const { return m_error; }

    static constexpr int Baud = 57600;
    // A partial packet older than this is thrown away: the next byte starts a new packet.
    static constexpr int ResyncMs = 500;
    // Above this many packets waiting, continuous readings are dropped rather than queued.
    static constexpr int BacklogPackets = 16;

private:
    void readMaster();
    void enqueueLine(const QByteArray &bytes, bool endsPacket);
    void pumpLine();
    void updateBusy();
    bool fail(const QString &what);

    Instrument *m_instrument;
    ReplyWriter *m_writer;
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the line open (and raw) while the tool has not opened it
    QString m_slavePath, m_linkPath, m_error;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;

    QByteArray m_input;
    QElapsedTimer m_lastInput;
    int m_frames = 0;
    bool m_goingAway = false; // the frames to answer were answered: the rest is not read
    int m_openCount = 0; // tells a timer of an earlier opening from the current one

    struct Chunk {
        QByteArray bytes;
        bool endsPacket; // the pause follows it
    };
    std::deque<Chunk> m_line; // waiting for the line, in order
    qsizetype m_lineBytes = 0;
    qint64 m_quietUntilMs = 0; // the pause after a packet
    double m_credit = 0;       // pacing: bytes the line could have carried since last time
    qint64 m_creditAtMs = 0;
    QElapsedTimer m_clock;
    QTimer m_lineTimer;
};

} // namespace qmsim

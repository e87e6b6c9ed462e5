#pragma once
// One channel's measurement log: its open file, the lines gathered for it, a split waiting for
// the next second, the bytes in the file, and what went wrong during the run. The device holds
// one per channel, feeds it the lines of the readings it decodes and decides when lines are
// handed over and when a file is full (its timers); the log itself never waits. QtCore only.

#include "device/LogFormat.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// What went wrong with a channel's log during a run of continuous reading.
struct LogTrouble {
    QString failure;       // why the log stopped (the system's reason); empty while it runs
    quint64 unlogged = 0;  // readings that could not be written since it stopped
    QStringList lostFiles; // files that vanished from their path during the run (folder removed)
    QStringList newFiles;  // the file the log went on in after each of them
};

class ChannelLog {
public:
    // Where the log's files go and who hears what happens to it while readings are decoded.
    class Host {
    public:
        // The folder of the channel's next file, asked at each creation (the operator may choose
        // another folder during a run: the next file goes there).
        virtual QString logFolder(int channel) const = 0;
        // The log stopped: its file is closed and the lines it could not take are counted.
        virtual void logFailed(int channel, const QString &why) = 0;
        // The open file vanished from its path: the folder was made again and the log goes on in
        // `newFile`.
        virtual void logReopened(int channel, const QString &lostFile, const QString &newFile) = 0;

    protected:
        ~Host() = default;
    };

    ChannelLog() = default;
    ChannelLog(const ChannelLog &) = delete;
    ChannelLog &operator=(const ChannelLog &) = delete;
    void attach(int channel, Host *host) {
        m_channel = channel;
        m_host = host;
    }

    // The log takes lines: a file is open, or a split waits for its next file.
    bool isOpen() const { return m_open; }
    bool splitWaiting() const { return m_split.waiting; }
    // Why the log last failed (the system's reason).
    const QString &lastError() const { return m_lastError; }
    const LogTrouble &trouble() const { return m_trouble; }
    void clearTrouble() { m_trouble = LogTrouble{}; }

    // Creates the log's first file. A log still open from an earlier run is closed first, its
    // lines written. A missing folder is the operator's to fix: false, with the reason.
    bool open(QString *error) { return openFile(false, error); }

    // Gathers one line: for the open file, or for the next file while a split waits.
    void append(qint64 recordNo, const char *time, const char *value, int length);
    // A reading came while the log does not take lines: counted when the log failed in this run.
    void countMissed();

    // Hands the gathered lines to the system, then checks that the file is still the one at its
    // path; when it is not, the folder is made again and the lines go into a new file. A line
    // reaches the file whole or not at all. False when the log failed (told to the host).
    bool flush();

    // The current file is full: its lines are written and it is closed now; the next file is made
    // by finishSplit. True when a split starts waiting; false when one already waits or the log
    // failed.
    bool startSplit();
    enum class SplitStep { NoneWaiting, StillWaiting, NextFileMade, Failed };
    // Creates the next file of a waiting split and writes the kept lines into it. Without
    // `closing` the split keeps waiting while the next file's name would still be the last one's
    // (the clock is in the same second), so a split series reads in the order of its names.
    SplitStep finishSplit(bool closing);

    // Closes the file and ends the log (a waiting split is dropped: finish it first). False, with
    // the reason, when the file could not be closed cleanly.
    bool close(QString *error);

    // The local wall-clock time now, as a line stamps it (logformat::TimeLength characters and
    // a closing zero).
    static void timeNow(char *out);

private:
    QString nameNow() const;
    bool openFile(bool remakeFolder, QString *error);
    static bool createFile(QFile &file, int channel, const QString &folder, const QDateTime &created,
                           QString *why);
    bool writeLines(const QByteArray &lines, QString *why, quint64 *unwritten);
    bool stillThere() const;
    bool reopenVanished(QString *why);
    void broke(const QString &why, quint64 unwritten);

    int m_channel = 0;
    Host *m_host = nullptr;
    bool m_open = false;
    std::unique_ptr<QFile> m_file;
    QByteArray m_lines;     // gathered for the open file, not yet written
    qint64 m_fileBytes = 0; // written into the open file so far
    // A split waits for the next second (names carry the second of creation) without holding up
    // the decoder: the lines of the meantime are kept and start the next file.
    struct Split {
        bool waiting = false;
        QByteArray lines;
        QString lastName; // the plain name of the file last created
    };
    Split m_split;
    LogTrouble m_trouble;
    QString m_lastError;
};

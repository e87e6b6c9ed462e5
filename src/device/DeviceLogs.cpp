// The device's side of the measurement logs: it feeds each channel's log the lines of the
// readings it decodes, numbers them, decides when a file is full, and times the hand-overs
// (every LogFlushMs) and the splits (at the next second) on its one thread.
#include "device/Device.h"

#include <QTime>

namespace {
// Milliseconds until the clock shows the next whole second.
int msToNextSecond() {
    return 1000 - QTime::currentTime().msec() + 5;
}
} // namespace

void Device::setUpLogs() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        m_logs[n].attach(n, this);
    m_logSplitTimer.setSingleShot(true);
    m_logSplitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_logSplitTimer, &QTimer::timeout, this, [this] { finishLogSplits(); });
    m_logFlushTimer.setSingleShot(true);
    m_logFlushTimer.setInterval(LogFlushMs);
    connect(&m_logFlushTimer, &QTimer::timeout, this, [this] { flushLogs(); });
}

// Lines already taken must reach the disk, those of a split in progress included.
void Device::writeLogsAtExit() {
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        m_logs[n].flush();
        finishLogSplit(n, true);
    }
}

void Device::stampLogTime() {
    ChannelLog::timeNow(m_logTime);
}

QString Device::logFolder(int channel) const {
    return channels[channel].logFolder;
}

void Device::logFailed(int channel, const QString &why) {
    channels[channel].logOpen = false;
    m_view->logFailed(channel, why);
    m_view->showRecordNo(channel, channels[channel].recordNo);
}

void Device::logReopened(int channel, const QString &lostFile, const QString &newFile) {
    m_view->logReopened(channel, lostFile, newFile);
}

bool Device::openChannelLog(int channel, QString *error) {
    const bool ok = m_logs[channel].open(error);
    channels[channel].logOpen = ok;
    return ok;
}

bool Device::closeChannelLog(int channel, QString *error) {
    ChannelLog &log = m_logs[channel];
    // Gathered lines go into the file first; lines waiting for the next file of a split go
    // into that one before the log closes.
    if (log.isOpen() && !log.flush()) {
        if (error) *error = log.lastError();
        return false; // reported and closed by the log
    }
    bool ok = finishLogSplit(channel, true);
    if (!ok && error) *error = log.lastError();
    channels[channel].logOpen = false;
    return log.close(error) && ok;
}

// The current file is full: it is closed at once, and the next one is created when the clock
// reaches the next second, so the two names differ. The log stays open meanwhile; the lines
// of the meantime are kept and written first into the next file.
void Device::startLogSplit(int n) {
    if (!m_logs[n].startSplit()) return;
    channels[n].recordNo = 1;
    if (!m_logSplitTimer.isActive()) m_logSplitTimer.start(msToNextSecond());
}

void Device::finishLogSplits() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        finishLogSplit(n, false);
    for (int n = 1; n <= qm::ChannelCount; ++n)
        if (m_logs[n].splitWaiting() && !m_logSplitTimer.isActive()) m_logSplitTimer.start(msToNextSecond());
}

// False when the next file could not be created or written (told to the view).
bool Device::finishLogSplit(int n, bool closing) {
    switch (m_logs[n].finishSplit(closing)) {
    case ChannelLog::SplitStep::Failed:
        return false;
    case ChannelLog::SplitStep::NextFileMade:
        // The kept lines may already fill the new file.
        if (m_view->splitLogs() && m_view->recordsPerFile() < channels[n].recordNo) startLogSplit(n);
        return true;
    case ChannelLog::SplitStep::NoneWaiting:
    case ChannelLog::SplitStep::StillWaiting:
        break;
    }
    return true;
}

void Device::writeLogEntry(int n) {
    const QByteArray text = channels[n].valueText.toLatin1();
    appendLogLine(n, text.constData(), int(text.size()));
}

void Device::appendLogLine(int n, const char *text, int len) {
    ChannelRecord &c = channels[n];
    ChannelLog &log = m_logs[n];
    if (m_continuousRun && log.isOpen()) {
        log.append(c.recordNo, m_logTime, text, len);
        if (!log.splitWaiting() && !m_logFlushTimer.isActive()) m_logFlushTimer.start();
        ++c.recordNo;
        if (m_view->splitLogs() && m_view->recordsPerFile() < c.recordNo) startLogSplit(n);
    } else {
        if (m_continuousRun) log.countMissed();
        c.recordNo = 1;
    }
    m_view->showRecordNo(n, c.recordNo);
}

void Device::flushLogs() {
    for (int n = 1; n <= qm::ChannelCount; ++n)
        m_logs[n].flush();
}

#include "plot/LogFileReader.h"

#include "device/LogFormat.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 HourMs = 3600 * 1000;
constexpr qint64 DayMs = 24 * HourMs;
constexpr qint64 SliceBytes = 1 << 20;

enum class LineKind { Reading, Switches, Damaged, Blank };

// One line without its end (logformat::appendLine): "17   \t09:05:03:007   \t1.2345". Read
// tolerantly: any run of separator characters between the fields, trailing spaces, a '+'.
LineKind parseLine(const char *begin, const char *end, int *msOfDay, double *value) {
    while (end > begin && (end[-1] == '\r' || end[-1] == ' '))
        --end;
    if (begin == end) return LineKind::Blank;
    const char *p = begin;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    if (p == begin) return LineKind::Damaged;
    while (p < end && logformat::isSeparatorChar(*p))
        ++p;
    if (end - p < logformat::TimeLength || !logformat::readTime(p, msOfDay)) return LineKind::Damaged;
    p += logformat::TimeLength;
    if (p == end || !logformat::isSeparatorChar(*p)) return LineKind::Damaged;
    while (p < end && logformat::isSeparatorChar(*p))
        ++p;
    if (p == end) return LineKind::Damaged;
    if (logformat::isSwitchText(p, end - p)) return LineKind::Switches;
    const char *first = *p == '+' ? p + 1 : p;
    const auto [rest, ec] = std::from_chars(first, end, *value);
    if (ec != std::errc() || rest != end || !std::isfinite(*value)) return LineKind::Damaged;
    return LineKind::Reading;
}

struct NamedFile {
    QString path;
    int channel = 0;
    QDate day;
    QTime time;
    int sequence = 1;
};

// Why a file could not be opened or read, in the window's language (the system's own texts
// would mix languages in one message).
QString reasonFor(int err) {
    switch (err) {
    case ENOENT:
        return QCoreApplication::translate("LogFileReader", "文件不存在");
    case EACCES:
    case EPERM:
        return QCoreApplication::translate("LogFileReader", "没有读取权限");
    case EISDIR:
        return QCoreApplication::translate("LogFileReader", "不是普通文件");
    default:
        return QCoreApplication::translate("LogFileReader", "系统错误 %1").arg(err);
    }
}

QDateTime utcAt(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// The local calendar of one day: wall-clock times of that day to instants. Worked out once per
// day from the system time zone; placing a reading is arithmetic.
struct ZoneDay {
    QDate day;
    qint64 midnightWall = 0; // the day's midnight as if the wall clock were UTC
    qint64 offsetBefore = 0; // ms east of UTC at the start of the day
    bool changes = false;    // the offset changes during the day (at most one change is expected)
    qint64 changeAt = 0;     // the instant of the change
    qint64 offsetAfter = 0;

    void set(const QTimeZone &zone, QDate d) {
        day = d;
        midnightWall = (d.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * DayMs;
        changes = false;
        if (!zone.isValid()) {
            offsetBefore = 0;
            return;
        }
        qint64 off = qint64(zone.offsetFromUtc(utcAt(midnightWall))) * 1000;
        off = qint64(zone.offsetFromUtc(utcAt(midnightWall - off))) * 1000;
        offsetBefore = off;
        const qint64 start = midnightWall - off;
        if (!zone.hasTransitions()) return;
        const QTimeZone::OffsetData next = zone.nextTransition(utcAt(start));
        if (!next.atUtc.isValid()) return;
        const qint64 at = next.atUtc.toMSecsSinceEpoch();
        if (at <= start || at >= start + DayMs + HourMs) return;
        const qint64 after = qint64(next.offsetFromUtc) * 1000;
        if (after == off) return;
        changes = true;
        changeAt = at;
        offsetAfter = after;
    }

    // The instant of wall time `msOfDay` on this day. A time in the hour that comes twice is
    // its first pass unless the readings before it were already past the change, or it would
    // place the reading before the one before it (the clock went back: the second pass). A
    // time the clock skipped is read with the offset before the change.
    qint64 place(qint64 msOfDay, bool havePrevious, qint64 previous) const {
        const qint64 wall = midnightWall + msOfDay;
        const qint64 first = wall - offsetBefore;
        if (!changes) return first;
        const qint64 second = wall - offsetAfter;
        const bool firstValid = first < changeAt, secondValid = second >= changeAt;
        if (firstValid && secondValid)
            return havePrevious && (previous >= changeAt || first < previous) ? second : first;
        if (secondValid) return second;
        return first;
    }
};

// Where one file's reading has got to.
struct FileRead {
    NamedFile file;
    QString shown;
    int fd = -1;
    qint64 left = 0; // bytes still to read: the size when opened, no more
    std::vector<char> buffer;
    std::size_t carried = 0; // start of an unfinished line kept at the front of the buffer
    bool skippingLong = false;
    qint64 lineNo = 0;
    qint64 taken = 0, switches = 0, damaged = 0;
    QString firstDamaged;
    ZoneDay zone;
    int days = 0;
    int previousWall = 0; // the previous reading's time of day
    bool havePrevious = false;
    qint64 previousAt = 0;
    qint64 rolls = 0;
    qint64 coveredMs = 0; // time the readings cover, steps of up to an hour
    QString refused;      // why the file adds nothing
    std::vector<TrendPoint> held;
    bool handedOn = false;
};
} // namespace

struct LogFileReader::State {
    std::vector<NamedFile> files;
    std::size_t next = 0;
    int done = 0;
    LogReadResult result;
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::size_t heldLimit = LogFileReader::HeldReadings;
    std::unique_ptr<FileRead> current;
    std::map<qint64, ZoneDay> days; // worked out once per day: asking the zone is slow

    const ZoneDay &dayOf(QDate day) {
        auto [at, added] = days.try_emplace(day.toJulianDay());
        if (added) at->second.set(zone, day);
        return at->second;
    }

    bool openNext();
    void readSlice(const Sink &sink);
    void lines(const char *begin, const char *end, bool atEof, const Sink &sink);
    void line(const char *begin, const char *end, const Sink &sink);
    void finish(const Sink &sink);
};

bool parseLogFileName(const QString &fileName, int *channel, QDateTime *created, int *sequence) {
    return logformat::parseFileName(fileName, channel, created, sequence);
}

LogFileReader::LogFileReader(const QStringList &paths) : d(std::make_unique<State>()) {
    for (const QString &path : paths) {
        NamedFile f;
        f.path = path;
        QDateTime created;
        if (!parseLogFileName(path, &f.channel, &created, &f.sequence)) {
            d->result.errors << QCoreApplication::translate(
                                    "LogFileReader", "%1：不是记录文件的名称（应为 chN_年月日时分秒.txt）")
                                    .arg(QFileInfo(path).fileName());
            continue;
        }
        f.day = created.date();
        f.time = created.time();
        d->files.push_back(f);
    }
    // A split series in the order it was written: by creation time, then by the clash number,
    // then by name. Wall-clock times compare as they read (no time zone is asked).
    std::stable_sort(d->files.begin(), d->files.end(), [](const NamedFile &a, const NamedFile &b) {
        if (a.channel != b.channel) return a.channel < b.channel;
        if (a.day != b.day) return a.day < b.day;
        if (a.time != b.time) return a.time < b.time;
        if (a.sequence != b.sequence) return a.sequence < b.sequence;
        return a.path < b.path;
    });
}

LogFileReader::~LogFileReader() {
    if (d->current && d->current->fd >= 0) ::close(d->current->fd);
}

bool LogFileReader::atEnd() const {
    return !d->current && d->next >= d->files.size();
}

int LogFileReader::fileCount() const {
    return int(d->files.size());
}

int LogFileReader::filesDone() const {
    return d->done;
}

const LogReadResult &LogFileReader::result() const {
    return d->result;
}

bool LogFileReader::readSome(qint64 bytes, const Sink &sink) {
    if (m_holdWhole) d->heldLimit = std::size_t(-1);
    qint64 budget = std::max<qint64>(bytes, 1);
    while (budget > 0 && !atEnd()) {
        if (!d->current && !d->openNext()) continue;
        const qint64 before = d->current->left;
        d->readSlice(sink);
        budget -= std::max<qint64>(d->current ? before - d->current->left : before, 1);
    }
    return !atEnd();
}

// Opens the next file without blocking (a FIFO under a log's name would wait for a writer)
// and takes it only when it is a regular file; false when it is refused.
bool LogFileReader::State::openNext() {
    const NamedFile &f = files[next++];
    auto r = std::make_unique<FileRead>();
    r->file = f;
    r->shown = QFileInfo(f.path).fileName();
    const int fd =
        ::open(QFile::encodeName(f.path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.errors << QCoreApplication::translate("LogFileReader", "%1：无法读取（%2）")
                             .arg(r->shown, reasonFor(errno));
        ++done;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        result.errors << QCoreApplication::translate("LogFileReader", "%1：无法读取（%2）")
                             .arg(r->shown, S_ISREG(st.st_mode) ? reasonFor(err)
                                                                : QCoreApplication::translate(
                                                                      "LogFileReader", "不是普通文件"));
        ::close(fd);
        ++done;
        return false;
    }
    r->fd = fd;
    r->left = st.st_size;
    // A slice and an unfinished line carried over; a small file needs no more than itself.
    r->buffer.resize(std::size_t(std::min<qint64>(st.st_size, SliceBytes)) +
                     std::size_t(LogFileReader::LongestLine));
    r->zone = dayOf(f.day);
    // A reading line takes some 25 bytes: room for the file's readings from the start.
    r->held.reserve(std::min<std::size_t>(std::size_t(st.st_size / 24) + 1, heldLimit));
    r->previousWall = f.time.msecsSinceStartOfDay() - 1000; // the first line may carry the creation second
    current = std::move(r);
    return true;
}

void LogFileReader::State::readSlice(const Sink &sink) {
    FileRead &r = *current;
    char *into = r.buffer.data() + r.carried;
    const qint64 want = std::min<qint64>(SliceBytes, r.left);
    qint64 got = 0;
    while (want > 0) {
        const ssize_t k = ::read(r.fd, into, std::size_t(want));
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) {
            r.refused = QCoreApplication::translate("LogFileReader", "%1：无法读取（%2）")
                            .arg(r.shown, reasonFor(errno));
            finish(sink);
            return;
        }
        got = k;
        break;
    }
    r.left -= got;
    const bool atEof = got == 0 || r.left == 0; // a file that shrank ends where it ends now
    lines(r.buffer.data(), into + got, atEof, sink);
    if (atEof || !current->refused.isEmpty()) finish(sink);
}

// The whole lines of the buffer; an unfinished one at the end is kept for the next slice.
void LogFileReader::State::lines(const char *begin, const char *end, bool atEof, const Sink &sink) {
    FileRead &r = *current;
    const char *p = begin;
    if (r.skippingLong) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', std::size_t(end - p)));
        if (!eol && !atEof) {
            r.carried = 0;
            return;
        }
        r.skippingLong = false;
        p = eol ? eol + 1 : end;
    }
    while (p < end && r.refused.isEmpty()) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', std::size_t(end - p)));
        if (!eol) {
            if (atEof) {
                line(p, end, sink);
                p = end;
            }
            break;
        }
        line(p, eol, sink);
        p = eol + 1;
    }
    const std::size_t rest = std::size_t(end - p);
    if (p >= end || !r.refused.isEmpty()) {
        r.carried = 0;
    } else if (rest > std::size_t(LogFileReader::LongestLine)) {
        // Damaged: counted once, the rest of it skipped in the slices that follow.
        ++r.lineNo;
        ++r.damaged;
        if (r.firstDamaged.isEmpty()) r.firstDamaged = QStringLiteral("%1:%2").arg(r.shown).arg(r.lineNo);
        r.skippingLong = true;
        r.carried = 0;
    } else {
        std::memmove(r.buffer.data(), p, rest);
        r.carried = rest;
    }
}

void LogFileReader::State::line(const char *begin, const char *end, const Sink &sink) {
    FileRead &r = *current;
    ++r.lineNo;
    int ms = 0;
    double v = 0;
    switch (parseLine(begin, end, &ms, &v)) {
    case LineKind::Reading: {
        // A day on only when the time of day steps back by more than half a day: the hour
        // repeated at the end of daylight-saving time steps back by one.
        if (ms < r.previousWall - 12 * HourMs) {
            ++r.days;
            ++r.rolls;
            r.zone = dayOf(r.file.day.addDays(r.days));
            // A day needs readings through it: one midnight is free (a file may begin just
            // before one), every further one needs an hour of readings.
            if (r.rolls > 1 + r.coveredMs / HourMs) {
                r.refused = QCoreApplication::translate(
                                "LogFileReader",
                                "%1：时间不合理（到第 %2 行已过了 %3 次午夜，读数却只有 %4 分钟），未读入")
                                .arg(r.shown)
                                .arg(r.lineNo)
                                .arg(r.rolls)
                                .arg(r.coveredMs / 60000);
                return;
            }
        }
        const qint64 at = r.zone.place(ms, r.havePrevious, r.previousAt);
        if (r.havePrevious && at > r.previousAt && at - r.previousAt <= HourMs)
            r.coveredMs += at - r.previousAt;
        r.previousWall = ms;
        r.previousAt = at;
        r.havePrevious = true;
        r.held.push_back({double(at) / 1000.0, v});
        if (r.held.size() >= heldLimit) {
            sink(r.file.channel, r.held.data(), r.held.size());
            r.held.clear();
            r.handedOn = true;
        }
        ++r.taken;
        break;
    }
    case LineKind::Switches:
        ++r.switches;
        break;
    case LineKind::Damaged:
        if (r.firstDamaged.isEmpty()) r.firstDamaged = QStringLiteral("%1:%2").arg(r.shown).arg(r.lineNo);
        ++r.damaged;
        break;
    case LineKind::Blank:
        break;
    }
}

// The file is read through (or refused): its readings go on, or its message is kept.
void LogFileReader::State::finish(const Sink &sink) {
    std::unique_ptr<FileRead> r = std::move(current);
    ::close(r->fd);
    ++done;
    if (r->refused.isEmpty() && r->taken == 0 && r->switches == 0 && r->damaged > 0)
        r->refused = QCoreApplication::translate("LogFileReader", "%1：已损坏，没有一行是读数记录")
                         .arg(r->shown); // not a log at all
    if (!r->refused.isEmpty()) {
        // Readings already handed on (a very long file) stay where they went.
        result.errors << r->refused;
        return;
    }
    if (!r->held.empty()) sink(r->file.channel, r->held.data(), r->held.size());
    if (result.firstDamaged.isEmpty()) result.firstDamaged = r->firstDamaged;
    result.damagedLines += r->damaged;
    result.lines += r->taken;
    result.switchLines += r->switches;
    ++result.filesRead;
    auto at = std::lower_bound(result.channels.begin(), result.channels.end(), r->file.channel,
                               [](const LogChannelData &c, int n) { return c.channel < n; });
    if (at == result.channels.end() || at->channel != r->file.channel) {
        at = result.channels.insert(at, LogChannelData{});
        at->channel = r->file.channel;
    }
    at->files << r->file.path;
}

LogReadResult readLogFiles(const QStringList &paths) {
    LogFileReader reader(paths);
    reader.holdWholeFiles();
    std::map<int, std::vector<TrendPoint>> points;
    const auto sink = [&](int channel, const TrendPoint *p, std::size_t count) {
        std::vector<TrendPoint> &to = points[channel];
        to.insert(to.end(), p, p + count);
    };
    while (reader.readSome(qint64(64) << 20, sink)) {
    }
    LogReadResult result = reader.result();
    std::vector<LogChannelData> channels;
    for (LogChannelData &c : result.channels) {
        std::vector<TrendPoint> &p = points[c.channel];
        if (p.empty()) continue;
        // Files of one channel that overlap in time (two runs on one day, two writers) still
        // draw in order.
        const auto earlier = [](const TrendPoint &a, const TrendPoint &b) { return a.t < b.t; };
        if (!std::is_sorted(p.begin(), p.end(), earlier)) std::stable_sort(p.begin(), p.end(), earlier);
        c.points = std::move(p);
        channels.push_back(std::move(c));
    }
    result.channels = std::move(channels);
    return result;
}

#include "plot/LogFileReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace {
bool digits(const char *p, int n, int *out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return true;
}

enum class LineKind { Reading, Switches, Damaged, Blank };

// One line without its end: "17   \t09:05:03:007   \t1.2345".
LineKind parseLine(const char *begin, const char *end, int *msOfDay, double *value) {
    while (end > begin && (end[-1] == '\r' || end[-1] == ' ')) --end;
    if (begin == end) return LineKind::Blank;
    const char *p = begin;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p == begin) return LineKind::Damaged;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // hh:mm:ss:zzz
    if (end - p < 12 || p[2] != ':' || p[5] != ':' || p[8] != ':') return LineKind::Damaged;
    int h, m, s, z;
    if (!digits(p, 2, &h) || !digits(p + 3, 2, &m) || !digits(p + 6, 2, &s) || !digits(p + 9, 3, &z))
        return LineKind::Damaged;
    if (h > 23 || m > 59 || s > 59) return LineKind::Damaged;
    p += 12;
    if (p == end || (*p != ' ' && *p != '\t')) return LineKind::Damaged;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p == end) return LineKind::Damaged;
    *msOfDay = ((h * 60 + m) * 60 + s) * 1000 + z;
    if (end - p == 16 && std::all_of(p, end, [](char c) { return c == '0' || c == '1'; }))
        return LineKind::Switches;
    const char *first = *p == '+' ? p + 1 : p;
    const auto [rest, ec] = std::from_chars(first, end, *value);
    if (ec != std::errc() || rest != end || !std::isfinite(*value)) return LineKind::Damaged;
    return LineKind::Reading;
}

struct NamedFile {
    QString path;
    int channel;
    QDateTime created;
};
} // namespace

bool parseLogFileName(const QString &fileName, int *channel, QDateTime *created) {
    static const QRegularExpression name(QStringLiteral("^ch([0-9]{1,2})_([0-9]{14})\\.txt$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = name.match(QFileInfo(fileName).fileName());
    if (!m.hasMatch()) return false;
    const int n = m.captured(1).toInt();
    if (n < 1 || n > 16) return false;
    const QDateTime t = QDateTime::fromString(m.captured(2), QStringLiteral("yyyyMMddHHmmss"));
    if (!t.isValid()) return false;
    *channel = n;
    *created = t;
    return true;
}

LogReadResult readLogFiles(const QStringList &paths) {
    LogReadResult result;
    std::vector<NamedFile> files;
    for (const QString &path : paths) {
        NamedFile f{path, 0, {}};
        if (!parseLogFileName(path, &f.channel, &f.created)) {
            result.errors << QCoreApplication::translate("LogFileReader", "%1：不是记录文件的名称（应为 chN_年月日时分秒.txt）").arg(QFileInfo(path).fileName());
            continue;
        }
        files.push_back(f);
    }
    // A split series in the order it was written: by creation time, then by name.
    std::stable_sort(files.begin(), files.end(), [](const NamedFile &a, const NamedFile &b) {
        if (a.channel != b.channel) return a.channel < b.channel;
        if (a.created != b.created) return a.created < b.created;
        return a.path < b.path;
    });

    std::map<int, LogChannelData> byChannel;
    for (const NamedFile &f : files) {
        const QString shown = QFileInfo(f.path).fileName();
        QFile file(f.path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.errors << QCoreApplication::translate("LogFileReader", "%1：无法读取（%2）").arg(shown, file.errorString());
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            result.errors << QCoreApplication::translate("LogFileReader", "%1：无法读取（%2）").arg(shown, file.errorString());
            continue;
        }
        LogChannelData &data = byChannel[f.channel];
        data.channel = f.channel;
        const std::size_t before = data.points.size();
        // Times of day count from the file's creation; each step back past midnight is a day on.
        const QDate day = f.created.date();
        qint64 dayStart = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
        const int createdMs = f.created.time().msecsSinceStartOfDay();
        int days = 0, previous = createdMs - 1000; // the first line may carry the creation second
        qint64 damaged = 0, taken = 0, switches = 0;
        const char *p = bytes.constData(), *end = p + bytes.size();
        int lineNo = 0;
        while (p < end) {
            const char *eol = static_cast<const char *>(memchr(p, '\n', std::size_t(end - p)));
            if (!eol) eol = end;
            ++lineNo;
            int ms = 0;
            double v = 0;
            switch (parseLine(p, eol, &ms, &v)) {
            case LineKind::Reading: {
                if (ms < previous - 12 * 3600 * 1000) { // past midnight (local: a day need not be 24 h)
                    ++days;
                    dayStart = QDateTime(day.addDays(days), QTime(0, 0)).toMSecsSinceEpoch();
                }
                previous = ms;
                const qint64 at = dayStart + ms;
                data.points.push_back({double(at) / 1000.0, v});
                ++taken;
                break;
            }
            case LineKind::Switches:
                ++switches;
                break;
            case LineKind::Damaged:
                if (result.firstDamaged.isEmpty())
                    result.firstDamaged = QStringLiteral("%1:%2").arg(shown).arg(lineNo);
                ++damaged;
                break;
            case LineKind::Blank:
                break;
            }
            p = eol + 1;
        }
        if (taken == 0 && switches == 0 && damaged > 0) {
            // Nothing in it reads like a log: the file is damaged or not a log at all.
            data.points.resize(before);
            result.errors << QCoreApplication::translate("LogFileReader", "%1：已损坏，没有一行是读数记录").arg(shown);
            continue;
        }
        result.damagedLines += damaged;
        result.lines += taken;
        result.switchLines += switches;
        ++result.filesRead;
        data.files << f.path;
    }
    for (auto &[n, data] : byChannel) {
        if (data.points.empty()) continue;
        // Files of one channel that overlap in time (two runs on one day) still draw in order.
        const auto earlier = [](const TrendPoint &a, const TrendPoint &b) { return a.t < b.t; };
        if (!std::is_sorted(data.points.begin(), data.points.end(), earlier))
            std::stable_sort(data.points.begin(), data.points.end(), earlier);
        result.channels.push_back(std::move(data));
    }
    return result;
}

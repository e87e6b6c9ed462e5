#pragma once
// The measurement log's format: written by the channel logs (device/ChannelLog.cpp), read back
// by the trend panel's log reader (plot/LogFileReader.cpp). Both take the layout from here.
//
// A file per channel and run, and per part of a split run, named chN_yyyyMMddhhmmss.txt by the
// local time of its creation (N = 1..16), or chN_yyyyMMddhhmmss_K.txt (K = 2, 3, ...) when that
// name was already taken. One line per reading:
//
//     <record number>   \t<hh:mm:ss:zzz>   \t<value>\r\n
//
// the record number counting from 1 in each file, the local wall-clock time of the reply the
// reading came in, and the value as the channel's row shows it: a decimal number (a sign only
// when negative; the general form with an exponent below 0.00001) or, for a switch input, its
// 16 switch states as '0' and '1', switch 1 first. QtCore only.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <charconv>
#include <cstddef>

namespace logformat {

// --- a line --------------------------------------------------------------------------------
// Between the fields. A reader takes any run of its characters (spaces and tabs) as one.
inline constexpr char Separator[] = "   \t";
inline constexpr int SeparatorLength = 4;
inline constexpr bool isSeparatorChar(char c) {
    return c == ' ' || c == '\t';
}
inline constexpr char LineEnd[] = "\r\n";
inline constexpr int LineEndLength = 2;

// The time stamp, "hh:mm:ss:zzz" (24-hour clock).
inline constexpr int TimeLength = 12;
inline constexpr char TimeMark = ':';

// Writes the stamp of a time of day into out[0..TimeLength) (no closing zero).
inline void writeTime(char *out, int hour, int minute, int second, int milli) {
    const auto two = [](char *p, int v) {
        p[0] = char('0' + v / 10 % 10);
        p[1] = char('0' + v % 10);
    };
    two(out, hour);
    out[2] = TimeMark;
    two(out + 3, minute);
    out[5] = TimeMark;
    two(out + 6, second);
    out[8] = TimeMark;
    out[9] = char('0' + milli / 100 % 10);
    out[10] = char('0' + milli / 10 % 10);
    out[11] = char('0' + milli % 10);
}

// Reads the stamp at p[0..TimeLength): milliseconds since midnight; false when it is not one
// (a mark missing, a field not all digits, an hour, minute or second out of range).
inline bool readTime(const char *p, int *msOfDay) {
    if (p[2] != TimeMark || p[5] != TimeMark || p[8] != TimeMark) return false;
    const auto number = [](const char *q, int n, int *out) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (q[i] < '0' || q[i] > '9') return false;
            v = v * 10 + (q[i] - '0');
        }
        *out = v;
        return true;
    };
    int h, m, s, z;
    if (!number(p, 2, &h) || !number(p + 3, 2, &m) || !number(p + 6, 2, &s) || !number(p + 9, 3, &z))
        return false;
    if (h > 23 || m > 59 || s > 59) return false;
    *msOfDay = ((h * 60 + m) * 60 + s) * 1000 + z;
    return true;
}

// A switch input's value: one character per switch.
inline constexpr int SwitchCount = 16;
inline constexpr char SwitchOff = '0';
inline constexpr char SwitchOn = '1';
inline bool isSwitchText(const char *p, std::ptrdiff_t length) {
    if (length != SwitchCount) return false;
    for (std::ptrdiff_t i = 0; i < length; ++i)
        if (p[i] != SwitchOff && p[i] != SwitchOn) return false;
    return true;
}

// Appends one line: the record number, the stamp (TimeLength characters) and the value text.
inline void appendLine(QByteArray &out, qint64 recordNo, const char *time, const char *value,
                       int valueLength) {
    char number[24];
    const auto end = std::to_chars(number, number + sizeof number, recordNo).ptr;
    out.append(number, end - number);
    out.append(Separator, SeparatorLength);
    out.append(time, TimeLength);
    out.append(Separator, SeparatorLength);
    out.append(value, valueLength);
    out.append(LineEnd, LineEndLength);
}

// --- a file's name -------------------------------------------------------------------------
// The highest K a writer tries before it gives up on a name.
inline constexpr int MostClashes = 1000;

// The name of the channel's file created at `created` (local time); `clash` > 1 gives the
// numbered name used when the plain one is taken.
QString fileName(int channel, const QDateTime &created, int clash = 1);

// The channel, the creation time (local) and K (1 for a plain name) of a log file's name,
// folders before it ignored; false when it is not one. Letters in any case.
bool parseFileName(const QString &name, int *channel, QDateTime *created, int *clash = nullptr);

} // namespace logformat

// Memory of this process, as the benchmarks report it (Linux /proc and getrusage).
#pragma once

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

namespace bench {

// Resident memory now, in MiB; -1 when /proc cannot be read.
inline double residentMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The highest resident memory of this process so far, in MiB.
inline double peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// The highest resident memory of this program image (VmHWM: since its exec, not inherited from
// the process that started it, as getrusage's figure is), in MiB; -1 when /proc cannot be read.
inline double peakSinceExecMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

} // namespace bench

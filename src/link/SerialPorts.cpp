/*
 * Lists and orders serial port names. listSerialPorts takes the names Qt's port enumeration
 * reports and passes them through sortPortNames, which drops exact duplicates and sorts with
 * naturalLess. portNumbersFromRegistry turns registry value texts into the port numbers from 1 to
 * 200 they hold.
 */
#include "link/SerialPorts.h"

#include "base/Helpers.h"

#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>

// Walks both strings together. Where both hold a digit, it compares the whole digit runs as
// numbers; otherwise it compares single characters. For "ttyUSB2" and "ttyUSB10" the runs "2" and
// "10" differ in length after stripping, so the result is true.
bool naturalLess(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare by value without converting: strip leading zeros, then length, then digits.
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            // At least one digit is kept, so "000" becomes "0" and still compares equal to "0".
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // With no leading zeros, a shorter run is a smaller number, and runs of equal length
            // order like their digits.
            if (da.size() != db.size()) return da.size() < db.size();
            if (const int c = da.compare(db); c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // After the loop the string with less left over comes first: "ttyS" before "ttyS0".
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b; // equal by value ("ttyS01" and "ttyS1"): a stable tie-break
}

QStringList sortPortNames(QStringList names) {
    // Only exact duplicates go. "ttyS01" and "ttyS1" both stay and are ordered by the tie-break in
    // naturalLess.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

QStringList listSerialPorts() {
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return sortPortNames(names);
}

QStringList portNumbersFromRegistry(const QStringList &values) {
    QSet<int> present;
    for (const QString &v : values) {
        bool ok = false;
        // A text whose digitsOnly result does not convert to an int is skipped.
        const int n = digitsOnly(v).toInt(&ok);
        if (ok) present.insert(n);
    }
    QStringList result;
    // Scanning 1 to 200 both bounds and orders the result. Numbers outside the range are dropped,
    // and the set collapses repeats: values giving 3, 12 and 3 yield "3", "12".
    for (int n = 1; n <= 200; ++n)
        if (present.contains(n)) result << QString::number(n);
    return result;
}

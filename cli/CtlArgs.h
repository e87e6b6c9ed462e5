#pragma once
// The command line of qm724ctl taken apart: the connection, the switches, the command word,
// its arguments and its own options. No meaning is checked here beyond the shape.

#include <QMap>
#include <QString>
#include <QStringList>

namespace ctl {

enum class LinkKind { None, Tcp, Serial, Usb, Sim };

struct Invocation {
    LinkKind link = LinkKind::None;
    QString target;   // --tcp HOST[:PORT], --serial PORT
    int usbIndex = 1; // --usb [N]: the N-th accepted instrument
    bool trace = false;
    bool json = false;
    bool help = false;
    bool version = false;
    QString command;               // first word that is not an option ("output", "net", ...)
    QStringList args;              // the words after it
    QMap<QString, QString> extras; // command options: "volts" -> "2.5"
    QStringList flags;             // command options without a value: "stop-on-error"
    QString error;                 // the shape is wrong (empty when it is fine)
};

// Options that belong to a command and take a value (the command table says which command
// accepts which), and those that take none. Everything else that starts with "--" is a global
// option.
Invocation parseArgs(const QStringList &argv, const QStringList &commandOptions,
                     const QStringList &commandFlags = {});

} // namespace ctl

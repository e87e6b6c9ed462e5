#pragma once
// The command line of qm724-sim, turned into a Config and the transports to open.

#include "sim/Config.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace qmsim {

struct Options {
    Config config = Config::defaults();
    bool tcp = true; // listen over TCP (the default unless only --pty is given)
    QHostAddress tcpAddress = QHostAddress::LocalHost;
    quint16 tcpPort = 8080;
    bool pty = false;
    QString ptyLink;
    QString statsFile;
    bool trace = false;
};

enum class ParseResult { Run, Help, Version, Error };

// `arguments` includes the program name. For Help the text goes to `message`, for Error the reason.
ParseResult parseOptions(const QStringList &arguments, Options &options, QString &message);

} // namespace qmsim

// qm724ctl: the instrument from the command line, for test rigs and scripts.
#include "CtlCommands.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qm724ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM724_VERSION));
    return ctl::runCtl(QCoreApplication::arguments());
}

// qm724ctl: the instrument from the command line, for test rigs and scripts.
#include "CtlCommands.h"

#include "base/Language.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // A file that reaches the size limit of the process gives the writer an error to report
    // (EFBIG), instead of ending the program in the middle of a line.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("qm724ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QM724_VERSION));
    // The language of the help and the messages; what the commands print for scripts (readings,
    // --json) is the same in every language.
    QStringList arguments = QCoreApplication::arguments();
    const LanguageChoice language = takeLanguageOption(arguments);
    if (!language.error.isEmpty()) {
        std::fprintf(stderr, "qm724ctl: %s\n", qPrintable(language.error));
        return ctl::ExitUsage;
    }
    QString why;
    if (!installLanguage(language.language, &why))
        std::fprintf(stderr, "qm724ctl: the texts stay in Chinese: %s\n", qPrintable(why));
    return ctl::runCtl(arguments);
}

// The tool's start: the application, the main window, the busy popup, the event loop.
// USB instruments are looked for among the system's HID devices. `--demo` runs a simulated
// instrument in-process instead, attached over USB (and reachable over TCP and a
// pseudo-terminal), so the tool can be tried without hardware.

#include "base/Language.h"
#include "shell/AboutBox.h"
#include "shell/DemoMode.h"
#include "shell/DialogLanguage.h"
#include "shell/WidgetPrompts.h"
#include "shell/BusyPopup.h"
#include "shell/MainWindow.h"
#include "shell/WindowSettings.h"

#include "link/HidapiBackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <memory>
#include <QCoreApplication>

namespace {
// The command line. Built once the language is installed, so that --help speaks it.
void describeOptions(QCommandLineParser &options) {
    options.setApplicationDescription(QStringLiteral(
        "QM724 control & development tool: connect to a QM724 instrument over USB, TCP (RJ45) or a "
        "serial port and drive its 16 channels."));
    options.addHelpOption();
    options.addVersionOption();
    options.addOption(QCommandLineOption(
        QStringLiteral("demo"),
        QCoreApplication::translate("main", "Start a simulated instrument inside the tool, attached over USB: press \"联机\" to "
                       "connect. The same instrument listens on 127.0.0.1 (its address is in the host field, "
                       "for \"RJ45\") and on a pseudo-terminal (the first entry of the serial port box).")));
    options.addOption(QCommandLineOption(
        QStringLiteral("open"),
        QCoreApplication::translate("main", "Show these log files (chN_yyyymmddhhmmss.txt, a whole split series at once) in the "
                       "trend panel; no instrument is needed. Every argument after it is a file."),
        QStringLiteral("file")));
    options.addOption(QCommandLineOption(
        QStringLiteral("reset-settings"),
        QStringLiteral(
            "Forget what the window remembered from earlier runs (its size and position, the trace "
            "and trend panel shown or not, where the trend panel is docked, its split and span, the "
            "transport, host and serial port last "
            "used, the folders the file dialogs last used) and start as on a first run.")));
    options.addPositionalArgument(QStringLiteral("files"), QStringLiteral("More log files for --open."),
                                  QStringLiteral("[files...]"));
    options.addOption(QCommandLineOption(
        QStringLiteral("lang"),
        QStringLiteral("The language of the window: en (English) or zh (Chinese). Without it, English "
                       "on an English system and Chinese on any other."),
        QStringLiteral("en|zh")));
}

// Installs the chosen language for the tool's texts and Qt's own dialogs; a missing
// translation is reported and the texts it would have changed stay as they are.
void installChosenLanguage(Language language) {
    QString missing;
    if (!installLanguage(language, &missing))
        std::fprintf(stderr, "qm724: the window stays in Chinese: %s\n", qPrintable(missing));
    if (!installQtTranslations(dialogLocale(localeLanguage(language)), &missing) && language != Language::English)
        std::fprintf(stderr, "qm724: dialogs stay in English: %s\n", qPrintable(missing));
}
} // namespace

int main(int argc, char **argv) {
    QApplication::setApplicationName(QStringLiteral("qm724"));
    QApplication::setApplicationVersion(buildVersion());

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LanguageChoice language = chooseLanguage(arguments);

    // Help and version need no window system, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version") {
            QCoreApplication core(argc, argv);
            if (language.error.isEmpty()) installLanguage(language.language);
            QCommandLineParser options;
            describeOptions(options);
            options.process(core); // prints and exits
            return 0;
        }
    }

    QApplication app(argc, argv); // takes the window system's own options out of argv
    // A file that reaches the size limit of the process gives the writer an error to report
    // (EFBIG), instead of ending the program in the middle of a line.
    std::signal(SIGXFSZ, SIG_IGN);
    if (language.error.isEmpty()) installChosenLanguage(language.language);
    QApplication::setApplicationDisplayName(QCoreApplication::translate("MainWindow", "QM724控制&开发工具"));
    QCommandLineParser options;
    describeOptions(options);
    options.process(app); // reports an unknown option and exits
    if (!language.error.isEmpty()) {
        std::fprintf(stderr, "qm724: %s\n", qPrintable(language.error));
        return 1;
    }
    if (!options.isSet(QStringLiteral("open")) && !options.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "qm724: files are opened with --open FILE...\n");
        return 1;
    }

    WidgetPrompts prompts;
    setPromptService(&prompts);

    // The HID devices outlive the window, whose USB side reads from them until it goes.
    std::unique_ptr<HidapiBackend> systemHid;
    std::unique_ptr<DemoInstrument> simulated;
    MainWindow window;
    if (options.isSet(QStringLiteral("demo"))) {
        QString error;
        simulated = startDemo(window, &error);
        if (!simulated) {
            std::fprintf(stderr, "qm724: the simulated instrument could not start: %s\n", qPrintable(error));
            return 1;
        }
    } else {
        systemHid = std::make_unique<HidapiBackend>();
        window.setHidBackend(systemHid.get());
    }
    BusyPopup waitForm(&window);
    WidgetBusyPopup waitPopup(&waitForm);
    setBusyPopupService(&waitPopup);

    window.show();
    // What the operator set up last time, once the window's start-up steps are done. The demo
    // brings its own connection (addresses that change every run), so that part is neither
    // restored nor saved with it.
    // Only a regular file of a settings file's size is read: anything else at that place is
    // left alone (neither read nor written) and the window starts as on a first run.
    const QString settingsPath = userSettingsPath();
    const bool reset = options.isSet(QStringLiteral("reset-settings"));
    QString settingsProblem = settingsFileProblem(settingsPath);
    if (reset && !settingsProblem.isEmpty() && QFileInfo(settingsPath).isFile()) {
        QFile::remove(settingsPath); // too large to read: forgetting it is removing it
        settingsProblem = settingsFileProblem(settingsPath);
    }
    const std::unique_ptr<QSettings> settings = openSettingsFile(settingsPath);
    if (!settings)
        std::fprintf(stderr, "qm724: settings not read and not saved: %s\n", qPrintable(settingsProblem));
    const bool rememberConnection = !simulated;
    if (settings && reset) forgetWindowSettings(*settings);
    if (settings) restoreWindowSettings(window, *settings, rememberConnection);
    if (options.isSet(QStringLiteral("open"))) {
        const QStringList files = options.values(QStringLiteral("open")) + options.positionalArguments();
        window.openLogFiles(files); // what could not be shown is told in the window
    }

    const int rc = app.exec();
    // Looked at again: what was put at the place meanwhile is left alone as well.
    if (settings) {
        if (const QString problem = settingsFileProblem(settingsPath); problem.isEmpty())
            saveWindowSettings(window, *settings, rememberConnection);
        else
            std::fprintf(stderr, "qm724: settings not saved: %s\n", qPrintable(problem));
    }
    setBusyPopupService(nullptr);
    setPromptService(nullptr);
    return rc;
}

// The tool's start: the application, the main window, the busy popup, the event loop.
// USB instruments are looked for among the system's HID devices. `--demo` runs a simulated
// instrument in-process instead, attached over USB (and reachable over TCP and a
// pseudo-terminal), so the tool can be tried without hardware.

#include "shell/AboutBox.h"
#include "shell/DemoMode.h"
#include "shell/DialogLanguage.h"
#include "shell/WidgetPrompts.h"
#include "shell/BusyPopup.h"
#include "shell/MainWindow.h"

#include "link/HidapiBackend.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <memory>

int main(int argc, char **argv) {
    QApplication::setApplicationName(QStringLiteral("qm724"));
    QApplication::setApplicationDisplayName(QStringLiteral("QM724控制&开发工具"));
    QApplication::setApplicationVersion(buildVersion());

    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral(
        "QM724 control & development tool: connect to a QM724 instrument over USB, TCP (RJ45) or a "
        "serial port and drive its 16 channels."));
    options.addHelpOption();
    options.addVersionOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a simulated instrument inside the tool, attached over USB: press \"联机\" to "
                       "connect. The same instrument listens on 127.0.0.1 (its address is in the host field, "
                       "for \"RJ45\") and on a pseudo-terminal (the first entry of the serial port box)."));
    options.addOption(demo);
    // Help and version need no window system, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version") {
            QCoreApplication core(argc, argv);
            options.process(core); // prints and exits
            return 0;
        }
    }

    QApplication app(argc, argv); // takes the window system's own options out of argv
    options.process(app);         // reports an unknown option and exits

    // The window speaks Simplified Chinese; Qt's own dialogs follow it.
    QString noTranslation;
    if (!installQtTranslations(dialogLocale(QLocale::Chinese), &noTranslation))
        std::fprintf(stderr, "qm724: dialogs stay in English: %s\n", qPrintable(noTranslation));

    WidgetPrompts prompts;
    setPromptService(&prompts);

    // The HID devices outlive the window, whose USB side reads from them until it goes.
    std::unique_ptr<HidapiBackend> systemHid;
    std::unique_ptr<DemoInstrument> simulated;
    MainWindow window;
    if (options.isSet(demo)) {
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

    const int rc = app.exec();
    setBusyPopupService(nullptr);
    setPromptService(nullptr);
    return rc;
}

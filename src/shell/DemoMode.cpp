#include "shell/DemoMode.h"

#include "link/SerialPorts.h"
#include "shell/MainWindow.h"

#include <QLineEdit>

std::unique_ptr<DemoInstrument> startDemo(MainWindow &window, QString *error) {
    auto demo = std::make_unique<DemoInstrument>(); // the instrument runs on a thread of its own
    if (!demo->host().startTcp(QHostAddress::LocalHost, 0)) {
        if (error) *error = demo->host().errorString();
        return nullptr;
    }
    window.setHidBackend(&demo->bus());
    window.hostEdit()->setText(QStringLiteral("127.0.0.1:%1").arg(demo->host().tcpPort()));
    // Serial is a convenience of the demo: without a pseudo-terminal the other two still work.
    if (demo->host().startPty()) {
        const QString pty = demo->host().ptyPath();
        window.setSerialPortLister([pty] { return QStringList{pty} + listSerialPorts(); });
    }
    return demo;
}

#include "shell/DemoMode.h"

#include "link/SerialPorts.h"
#include "shell/mainform.h"

#include <QLineEdit>

std::unique_ptr<DemoInstrument> StartDemo(Tfmmain &window, QString *error) {
    auto demo = std::make_unique<DemoInstrument>(); // the instrument runs on a thread of its own
    if (!demo->Host().startTcp(QHostAddress::LocalHost, 0)) {
        if (error) *error = demo->Host().errorString();
        return nullptr;
    }
    window.SetHidBackend(&demo->Bus());
    window.RzEdit133->setText(QStringLiteral("127.0.0.1:%1").arg(demo->Host().tcpPort()));
    // Serial is a convenience of the demo: without a pseudo-terminal the other two still work.
    if (demo->Host().startPty()) {
        const QString pty = demo->Host().ptyPath();
        window.SetSerialPortLister([pty] { return QStringList{pty} + ListSerialPorts(); });
    }
    return demo;
}

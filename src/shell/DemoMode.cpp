#include "shell/DemoMode.h"

#include "shell/mainform.h"
#include "sim/SimHost.h"

#include <QLineEdit>
#include <QRadioButton>

std::unique_ptr<qmsim::SimHost> StartDemo(Tfmmain &window, QString *error) {
    auto sim = std::make_unique<qmsim::SimHost>(); // runs on a thread of its own
    if (!sim->startTcp(QHostAddress::LocalHost, 0)) {
        if (error) *error = sim->errorString();
        return nullptr;
    }
    window.RzEdit133->setText(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
    window.RzRadioButton2->setChecked(true);
    window.RzRadioButton2Click();
    return sim;
}

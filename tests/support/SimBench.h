#pragma once
// A main window connected over TCP to the simulated instrument on loopback, for the tests of the
// window's commands: what the instrument receives and holds, and what the window shows.

#include "shell/ShellTestSupport.h"

#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "shell/mainform.h"
#include "sim/SimHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

inline QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// A main window connected over TCP to a simulated instrument, with every frame the
// instrument receives recorded as hexadecimal text.
struct Bench {
    qmsim::SimHost sim;
    AnsweringPrompts prompts;
    Tfmmain w;
    QObject sink;
    QStringList frames;

    explicit Bench(const qmsim::Config &config) : sim(config) {
        TestDesktop();
        w.SetSerialPortLister([] { return QStringList(); });
        w.show();
        if (!sim.startTcp(QHostAddress::LocalHost, 0)) return;
        QObject::connect(sim.instrument(), &qmsim::Instrument::frameReceived, &sink,
                         [this](qmsim::Port, const QByteArray &frame) { frames << Hex(frame); });
        w.RzRadioButton2->click();
        w.RzEdit133->setText(QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort()));
        w.RzToolButton5->click();
        w.FlushView();
        DelayPumping(100);
    }
    bool Connected() const { return w.RzToolButton5->text().startsWith("机器编号："); }
    ChannelRow &Row(int n) { return w.Row(n); }

    // Chooses a range as the operator does (the change handler runs).
    void Choose(int n, const QString &name) {
        QComboBox *box = Row(n).range;
        const int i = box->findText(name);
        ASSERT_GE(i, 0) << qPrintable(name);
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    void Unchoose(int n) {
        Row(n).range->setCurrentIndex(-1);
        w.ShowChosenRange(n);
    }
    void SetSwitches(int n, std::initializer_list<int> on) {
        for (int k = 1; k <= 16; ++k)
            Row(n).switches[k]->setChecked(std::find(on.begin(), on.end(), k) != on.end());
    }
    void UntickAll() {
        for (int n = 1; n <= 16; ++n)
            Row(n).select->setChecked(false);
    }
    // Frames received from now on.
    void Mark() {
        DelayPumping(30);
        frames.clear();
    }
    // The frames received since Mark, once `count` arrived (and a moment more for strays).
    QStringList Received(int count) {
        WaitFor([&] { return frames.size() >= count; });
        DelayPumping(50);
        return frames;
    }
};

// A 10-byte block in hexadecimal from its leading bytes; the rest are zero.
inline QString Block(const QString &head) {
    QString block = head;
    while (block.size() < 10 * 3 - 1)
        block += QStringLiteral(" 00");
    return block;
}

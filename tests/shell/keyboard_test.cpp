// The window worked from the keyboard alone: the Tab order, Enter on buttons, the way through
// the channel rows, the Alt shortcuts in both languages, accessible names and a visible focus.
// Controls are found by their object names.

#include "ShellTestSupport.h"

#include "base/Language.h"
#include "device/Device.h"
#include "netcfg/NetworkSettingsDialog.h"
#include "panel/ChannelPanel.h"
#include "panel/ChannelRow.h"
#include "panel/PulseParameterDialog.h"
#include "shell/AboutBox.h"
#include "shell/KeyboardAccess.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

template <class W = QWidget> W *named(const QWidget &top, const QString &name) {
    return top.findChild<W *>(name);
}

void activate(QWidget &w) {
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// One key to whatever has the focus (the window itself when nothing has).
void press(QWidget &window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target ? target : &window, Qt::Key(key), mods);
}

QString focusName() {
    const QWidget *f = QApplication::focusWidget();
    // The line edit inside a spin box or combo box stands for its control.
    while (f && f->objectName().startsWith(QLatin1String("qt_")) && f->parentWidget())
        f = f->parentWidget();
    return f ? f->objectName() : QStringLiteral("(none)");
}

// Which row (1..16) a control belongs to, 0 for none, found by the row naming scheme.
int rowOf(const QWidget &window, const QWidget *w) {
    for (; w && w != &window; w = w->parentWidget())
        for (int n = 1; n <= 16; ++n)
            if (w->objectName() == rowname::rowPanel(n)) return n;
    return 0;
}

// The name an assistive tool reads. Qt on Linux reads a combo box by its text and gives its name
// as a relation: the name set on the widget counts too.
QString accessibleName(QWidget *w) {
    if (!w->accessibleName().trimmed().isEmpty()) return w->accessibleName().trimmed();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// Every control under `top` a user could reach, by the kinds that take the focus; the parts of
// spin and combo boxes stand for nothing of their own.
QList<QWidget *> controls(QWidget &top) {
    QList<QWidget *> found;
    for (QWidget *w : top.findChildren<QWidget *>()) {
        if (w->objectName().startsWith(QLatin1String("qt_"))) continue;
        bool part = false; // the list and line edit of a combo box, the line edit of a spin box
        for (const QWidget *p = w->parentWidget(); p && p != &top; p = p->parentWidget())
            part = part || qobject_cast<const QComboBox *>(p) || qobject_cast<const QAbstractSpinBox *>(p);
        if (part) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) continue;
        if (qobject_cast<QTabBar *>(w)) continue; // named by its tabs
        found << w;
    }
    return found;
}

QStringList unnamed(QWidget &top) {
    QStringList missing;
    for (QWidget *w : controls(top))
        if (accessibleName(w).isEmpty())
            missing << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                     QLatin1String(w->metaObject()->className()));
    return missing;
}

class Keyboard : public SharedSimulatorTest {
protected:
    void connect(Window &win) {
        MainWindow &w = win.w;
        named<QRadioButton>(w, "RzRadioButton2")->click();
        named<QLineEdit>(w, "RzEdit133")->setText(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
        // Enter on the focused connect button starts the handshake.
        auto *connectButton = named<QToolButton>(w, "RzToolButton5");
        connectButton->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), connectButton);
        press(w, Qt::Key_Return);
        finishConnect(w);
        w.flushView();
        ASSERT_TRUE(connectButton->text().startsWith(QCoreApplication::translate("MainWindow", "机器编号：")))
            << qPrintable(connectButton->text());
    }
};

TEST_F(Keyboard, EnterConnectsAndTabRunsThroughTheWindowInOrder) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    connect(win);
    ASSERT_EQ(focusName(), "RzToolButton5");

    // Tab from the connect button: options, the current row (row 1), group commands, the window
    // buttons, and round to the connection bar.
    QStringList visited;
    for (int i = 0; i < 80 && (visited.isEmpty() || visited.last() != "RzToolButton5"); ++i) {
        press(w, Qt::Key_Tab);
        visited << focusName();
    }
    ASSERT_EQ(visited.last(), "RzToolButton5") << qPrintable(visited.join(' '));
    QStringList head{"czl", "RzCheckBox4", "rtc", "Cjlwd"};
    if (named(w, "RzNumericEdit2")->isVisible()) head << "RzNumericEdit2"; // with "记录分文档存储"
    EXPECT_EQ(visited.mid(0, head.size()), head);
    qsizetype at = head.size();
    QStringList row1;
    while (at < visited.size() && rowOf(w, named(w, visited[at])) == 1)
        row1 << visited[at++];
    EXPECT_EQ(row1.value(0), rowname::selectBox(1));
    EXPECT_TRUE(row1.contains(rowname::rangeBox(1)) && row1.contains(rowname::valueEdit(1)) &&
                row1.contains(rowname::outputButton(1)))
        << qPrintable(row1.join(' '));
    const QStringList tail{"RzCheckBox2", "RzCheckBox3", "RzBitBtn17", "RzBitBtn20", "RzBitBtn18",
                           "trendButton", "RzBitBtn21", "RzBitBtn2222", "RzBitBtn155", "RzBitBtn3333",
                           // The radio buttons are one stop, at the chosen transport.
                           "RzRadioButton2", "ccom", "RzEdit133", "RzToolButton5"};
    EXPECT_EQ(visited.mid(at), tail) << qPrintable(visited.join(' '));
    // No control of another row in the cycle, and the cycle is what the order says.
    for (const QString &name : visited)
        EXPECT_TRUE(rowOf(w, named(w, name)) <= 1) << qPrintable(name);
    QStringList ordered;
    for (const QWidget *stop : keyboard::tabOrder(w))
        ordered << stop->objectName();
    const qsizetype connectAt = ordered.indexOf("RzToolButton5");
    EXPECT_EQ(ordered.mid(connectAt + 1) + ordered.mid(0, connectAt + 1), visited)
        << qPrintable(ordered.join(' '));

    // Shift+Tab goes back the same way.
    press(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), "RzEdit133");
    press(w, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "RzToolButton5");

    // Channel 7 from the connect button: Tab into the rows, then its number.
    int keys = 0;
    while (rowOf(w, QApplication::focusWidget()) == 0 && keys < 10) {
        press(w, Qt::Key_Tab);
        ++keys;
    }
    press(w, Qt::Key_7);
    ++keys;
    EXPECT_EQ(focusName(), rowname::selectBox(7));
    EXPECT_LE(keys, 8); // was 45 Tabs

    // Tab now runs through row 7 and leaves it for the group commands.
    QStringList row7;
    for (int i = 0; i < 30 && rowOf(w, QApplication::focusWidget()) == 7; ++i) {
        row7 << focusName();
        press(w, Qt::Key_Tab);
    }
    EXPECT_EQ(focusName(), "RzCheckBox2");
    EXPECT_TRUE(row7.contains(rowname::rateBox(7)) && row7.contains(rowname::rangeButton(7)))
        << qPrintable(row7.join(' '));
    // ... and back into it.
    press(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(rowOf(w, QApplication::focusWidget()), 7);
}

TEST_F(Keyboard, UpAndDownKeepTheColumnAcrossRows) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    connect(win);
    struct Move {
        QString from;
        int key;
        Qt::KeyboardModifiers mods;
        QString to;
    };
    // Outputs on 1..6, measuring modules on 7..12, switches on 13 and 14, 15 and 16 empty.
    const Move moves[] = {
        {rowname::selectBox(1), Qt::Key_Down, Qt::NoModifier, rowname::selectBox(2)},
        {rowname::valueEdit(3), Qt::Key_Down, Qt::NoModifier, rowname::valueEdit(4)},
        {rowname::rangeBox(5), Qt::Key_Down, Qt::ControlModifier, rowname::rangeBox(6)},
        {rowname::rangeBox(6), Qt::Key_Up, Qt::ControlModifier, rowname::rangeBox(5)},
        {rowname::selectBox(1), Qt::Key_Up, Qt::NoModifier, rowname::selectBox(1)},        // nothing above
        {rowname::selectBox(2), Qt::Key_End, Qt::ControlModifier, rowname::selectBox(14)}, // 15, 16 empty
        {rowname::selectBox(14), Qt::Key_Home, Qt::ControlModifier, rowname::selectBox(1)},
        {rowname::selectBox(14), Qt::Key_Down, Qt::NoModifier, rowname::selectBox(14)},
        {rowname::rangeButton(7), Qt::Key_Down, Qt::NoModifier, rowname::rangeButton(8)},
        // A row without the column: the nearest control across.
        {rowname::rangeButton(6), Qt::Key_Down, Qt::NoModifier, rowname::rangeButton(7)},
        {rowname::outputButton(1), Qt::Key_Down, Qt::NoModifier, rowname::outputButton(2)},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(qPrintable(m.from + " -> " + m.to));
        QWidget *from = named(w, m.from);
        ASSERT_NE(from, nullptr);
        if (!from->isEnabled() || !from->isVisible()) {
            // The range button of an output row is hidden, the output button waits for a range.
            ADD_FAILURE() << "not a stop: " << qPrintable(m.from);
            continue;
        }
        from->setFocus(Qt::OtherFocusReason);
        press(w, m.key, m.mods);
        EXPECT_EQ(focusName(), m.to);
    }
    // A channel's number typed on a row's check box or button: its row, the same column.
    struct Typed {
        QString from;
        QList<int> keys;
        QString to;
    };
    const Typed typed[] = {
        {rowname::selectBox(2), {Qt::Key_9}, rowname::selectBox(9)},
        {rowname::selectBox(2), {Qt::Key_0}, rowname::selectBox(10)},
        {rowname::selectBox(2), {Qt::Key_1, Qt::Key_3}, rowname::selectBox(13)},
        {rowname::outputButton(2), {Qt::Key_4}, rowname::outputButton(4)},
        {rowname::selectBox(3), {Qt::Key_1, Qt::Key_6}, rowname::selectBox(1)}, // 16 is empty: stays on 1
        {rowname::selectBox(2), {Qt::Key_1}, rowname::selectBox(1)}, // last: a "1" waits for a second digit
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(qPrintable(t.from + " -> " + t.to));
        named(w, t.from)->setFocus(Qt::OtherFocusReason);
        for (int key : t.keys)
            press(w, key);
        EXPECT_EQ(focusName(), t.to);
    }

    // Up and down in a range box keep choosing ranges (nothing moves, nothing is sent).
    named(w, rowname::rangeBox(7))->setFocus(Qt::OtherFocusReason);
    press(w, Qt::Key_Down);
    EXPECT_EQ(focusName(), rowname::rangeBox(7));
}

// A closed range box stepped with the arrow keys (or the wheel) only shows the ranges passed;
// the range is chosen, and its frame sent, once: at Enter or when the focus leaves the box.
TEST_F(Keyboard, TheRangeBoxSendsOnceWhenARangeIsConfirmed) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    connect(win);
    int n = 0;
    for (int k = 1; k <= 16 && !n; ++k)
        if (w.row(k).isMeasureRow() && w.row(k).range->count() >= 4) n = k;
    ASSERT_GT(n, 0);
    auto *range = w.row(n).range;
    QSignalSpy chosen(w.channelPanel(), &ChannelPanel::rangeChosen);
    w.traceBox()->setChecked(true);
    w.flushView();
    const auto sentFrames = [&w] {
        // Every frame queued has gone out (a range frame waits for the one before to settle).
        waitFor([&w] { return w.device->commandsWaiting() == 0; }, 10000);
        w.flushView();
        int count = 0;
        for (const QString &line : w.traceLines())
            if (line.startsWith(QCoreApplication::translate("Device", "发："))) ++count;
        return count;
    };
    const int before = sentFrames();
    range->setFocus(Qt::OtherFocusReason);
    range->setCurrentIndex(0);
    for (int i = 0; i < 3; ++i)
        press(w, Qt::Key_Down);
    EXPECT_EQ(range->currentIndex(), 3); // the box shows where the keys went
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(sentFrames(), before);
    press(w, Qt::Key_Return);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), n);
    EXPECT_EQ(sentFrames(), before + 1) << "one range frame";
    // Confirmed once: Enter again, or leaving the box, sends nothing more.
    press(w, Qt::Key_Return);
    w.selectAllOutputsBox()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(chosen.count(), 1);
    // Stepped and left: the focus leaving the box confirms.
    range->setFocus(Qt::OtherFocusReason);
    press(w, Qt::Key_Up);
    EXPECT_EQ(chosen.count(), 1);
    w.selectAllOutputsBox()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(sentFrames(), before + 2);
    // Chosen from the list (the popup's activation), it is sent at once.
    emit range->activated(1);
    EXPECT_EQ(chosen.count(), 3);

    // The rate box the same way: Up / Down show rates, Enter sends the one shown, once.
    auto *rate = w.row(n).rate;
    QSignalSpy rated(w.channelPanel(), &ChannelPanel::rateChanged);
    rate->setFocus(Qt::OtherFocusReason);
    const int at = rate->currentIndex();
    press(w, at > 2 ? Qt::Key_Up : Qt::Key_Down);
    press(w, at > 2 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_NE(rate->currentIndex(), at);
    EXPECT_EQ(rated.count(), 0);
    press(w, Qt::Key_Return);
    EXPECT_EQ(rated.count(), 1);
    w.selectAllOutputsBox()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(rated.count(), 1);
}

// Return in the host field connects, as "联机" does.
TEST_F(Keyboard, ReturnInTheHostFieldConnects) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    named<QRadioButton>(w, "RzRadioButton2")->click();
    auto *host = named<QLineEdit>(w, "RzEdit133");
    host->setText(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
    host->setFocus(Qt::OtherFocusReason);
    press(w, Qt::Key_Return);
    finishConnect(w);
    w.flushView();
    EXPECT_TRUE(w.connectButton()->text().startsWith(QCoreApplication::translate("MainWindow", "机器编号：")))
        << qPrintable(w.connectButton()->text());
}

TEST_F(Keyboard, EnterOnARowsOutputButtonSendsItsFrame) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    connect(win);
    auto *range = named<QComboBox>(w, rowname::rangeBox(1));
    const int i = range->findText(QStringLiteral("10V"));
    ASSERT_GE(i, 0);
    range->setCurrentIndex(i);
    emit range->activated(i);
    named<QLineEdit>(w, rowname::valueEdit(1))->setText(QStringLiteral("2.5"));
    auto *output = named<QPushButton>(w, rowname::outputButton(1));
    ASSERT_TRUE(output->isEnabled());
    output->setFocus(Qt::OtherFocusReason);
    const quint64 before = sim->framesReceived();
    press(w, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(waitFor([&] { return sim->framesReceived() > before; }));
    // A check box is ticked by Enter too.
    auto *select = named<QCheckBox>(w, rowname::selectBox(2));
    select->setFocus(Qt::OtherFocusReason);
    const bool was = select->isChecked();
    press(w, Qt::Key_Return);
    EXPECT_NE(select->isChecked(), was);
}

// The main actions and their buttons; each Alt+letter clicks its button, in either language.
const char *const MainActions[] = {"RzToolButton5", "czl",         "RzBitBtn17",  "RzBitBtn20",
                                   "RzBitBtn18",    "trendButton", "RzBitBtn21",  "RzBitBtn2222",
                                   "RzBitBtn133",   "RzBitBtn144", "RzBitBtn155", "RzBitBtn3333"};

void checkShortcuts(Window &win, bool english) {
    MainWindow &w = win.w;
    activate(w);
    // The trace buttons and the step button show only with the trace and after a connect.
    named<QCheckBox>(w, "czl")->setChecked(true);
    named(w, "RzBitBtn21")->show();
    QString letters;
    for (const char *name : MainActions) {
        SCOPED_TRACE(name);
        auto *button = named<QAbstractButton>(w, QLatin1String(name));
        ASSERT_NE(button, nullptr);
        const QChar letter = keyboard::mnemonicLetter(w, QLatin1String(name));
        ASSERT_FALSE(letter.isNull());
        EXPECT_FALSE(letters.contains(letter)) << "taken twice: " << letter.toLatin1();
        letters += letter;
        EXPECT_TRUE(button->toolTip().contains(QStringLiteral("Alt+") + letter))
            << qPrintable(button->toolTip());
        const QString text = button->text();
        if (english) {
            // Underlined where the text has the letter.
            if (text.contains(letter, Qt::CaseInsensitive))
                EXPECT_TRUE(text.contains(QLatin1Char('&') + QString(letter), Qt::CaseInsensitive))
                    << qPrintable(text);
        } else {
            EXPECT_FALSE(text.contains(QLatin1Char('&'))) << qPrintable(text);
        }
        named<QCheckBox>(w, "czl")->setChecked(true); // Alt on "czl" took the trace away
        // Only the click is counted: what the action does is tested elsewhere.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        QTest::keyClick(&w, Qt::Key(Qt::Key_A + (letter.unicode() - u'A')), Qt::AltModifier);
        EXPECT_EQ(clicked.count(), 1);
    }
    // The window's own change of a caption keeps the underline where the text has the letter.
    auto *continuous = named<QPushButton>(w, "RzBitBtn18");
    const QChar letter = keyboard::mnemonicLetter(w, "RzBitBtn18");
    continuous->setText(QCoreApplication::translate("MainWindow", "终止"));
    continuous->repaint();
    if (english && continuous->text().contains(letter, Qt::CaseInsensitive))
        EXPECT_TRUE(continuous->text().contains(QLatin1Char('&'))) << qPrintable(continuous->text());
    if (!english) EXPECT_EQ(continuous->text(), "终止");
    QSignalSpy clicked(continuous, &QAbstractButton::clicked);
    QTest::keyClick(&w, Qt::Key(Qt::Key_A + (letter.unicode() - u'A')), Qt::AltModifier);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(KeyboardShortcuts, AltLettersClickTheMainActionsInChinese) {
    Window win;
    checkShortcuts(win, false);
}

TEST(KeyboardShortcuts, AltLettersClickTheMainActionsInEnglish) {
    ASSERT_TRUE(installLanguage(Language::English));
    struct Restore {
        ~Restore() { removeLanguage(); }
    } restore;
    Window win;
    checkShortcuts(win, true);
}

TEST(KeyboardShortcuts, AHiddenOrDisabledActionIsNotClicked) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    auto *steps = named<QPushButton>(w, "RzBitBtn21"); // hidden until connected
    ASSERT_TRUE(steps->isHidden());
    QSignalSpy clicked(steps, &QAbstractButton::clicked);
    const QChar letter = keyboard::mnemonicLetter(w, "RzBitBtn21");
    QTest::keyClick(&w, Qt::Key(Qt::Key_A + (letter.unicode() - u'A')), Qt::AltModifier);
    EXPECT_EQ(clicked.count(), 0);
    steps->show();
    steps->setEnabled(false);
    QTest::keyClick(&w, Qt::Key(Qt::Key_A + (letter.unicode() - u'A')), Qt::AltModifier);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(Keyboard, EveryControlOfTheWindowAndItsDialogsHasAName) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    connect(win);
    named<QCheckBox>(w, "czl")->setChecked(true);
    named<QPushButton>(w, "trendButton")->click();
    named<QPushButton>(w, "RzBitBtn21")->click(); // the step panel
    named(w, "GroupBox2")->show();                // the USB device choice
    EXPECT_TRUE(unnamed(w).isEmpty()) << qPrintable(unnamed(w).join('\n'));

    // The names the row controls get, by channel and column.
    const std::pair<QString, QString> names[] = {
        {rowname::folderButton(7), "CH7 选择记录目录"},
        {rowname::openButton(7), "CH7 打开记录目录"},
        {rowname::switchBox(13, 5), "CH13 开关 5"},
        {rowname::rangeBox(3), "CH3 信号"},
        {rowname::rateBox(9), "CH9 采样次/S"},
        {rowname::valueEdit(16), "CH16 数据"},
        {"RzMemo1", "通讯指令"},
        {"RzEdit133", "设备IP"},
        {"ccom", "串口号"},
    };
    for (const auto &[name, expected] : names)
        EXPECT_EQ(accessibleName(named(w, name)), expected) << qPrintable(name);
    // Every control of a row says its channel; a button says its caption after it ("CH7 读取"),
    // also once the connect has given the row its kind.
    for (int n = 1; n <= 16; ++n) {
        const ChannelRow &r = w.row(n);
        const QString ch = QStringLiteral("CH%1 ").arg(n);
        EXPECT_EQ(accessibleName(r.outputButton), ch + r.outputButton->text());
        EXPECT_EQ(accessibleName(r.rangeButton), ch + r.rangeButton->text());
        for (QWidget *c : r.panel->findChildren<QWidget *>())
            if (controls(*r.panel).contains(c))
                EXPECT_TRUE(accessibleName(c).startsWith(ch) || accessibleName(c) == ch.trimmed())
                    << qPrintable(c->objectName() + QLatin1Char(' ') + accessibleName(c));
    }

    // The dialogs, named when they are shown.
    PulseParameterDialog pulse(&w);
    pulse.show();
    EXPECT_TRUE(unnamed(pulse).isEmpty()) << qPrintable(unnamed(pulse).join('\n'));
    EXPECT_EQ(accessibleName(named(pulse, "edy")), "峰值电压");
    NetworkSettingsDialog network(w, *w.device, [] {});
    network.show();
    EXPECT_TRUE(unnamed(network).isEmpty()) << qPrintable(unnamed(network).join('\n'));
    EXPECT_EQ(accessibleName(named(network, "RzNumericEdit2")), "设备IP地址修改 2");
    EXPECT_EQ(accessibleName(named(network, "RzNumericEdit12")), "掩码 4");
    EXPECT_EQ(accessibleName(named(network, "RzEdit1")), "主机编号");
    AboutBox about(&w);
    about.show();
    EXPECT_TRUE(unnamed(about).isEmpty()) << qPrintable(unnamed(about).join('\n'));
}

TEST_F(Keyboard, TabReachesEveryControlOfTheDialogsAndEnterClicks) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    NetworkSettingsDialog network(w, *w.device, [] {});
    network.show();
    activate(network);
    QStringList visited;
    for (int i = 0; i < 40; ++i) {
        press(network, Qt::Key_Tab);
        visited << focusName();
    }
    for (QWidget *c : controls(network))
        if (c->isEnabled()) EXPECT_TRUE(visited.contains(c->objectName())) << qPrintable(c->objectName());
    // Enter on the focused "关闭" closes the dialog.
    named(network, "BitBtn2")->setFocus(Qt::OtherFocusReason);
    press(network, Qt::Key_Return);
    EXPECT_FALSE(network.isVisible());

    PulseParameterDialog pulse(&w);
    pulse.show();
    activate(pulse);
    named(pulse, "cmc")->setFocus(Qt::TabFocusReason);
    press(pulse, Qt::Key_Space); // "脉冲": the count can be typed
    press(pulse, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "edy");
    press(pulse, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "esl");
    press(pulse, Qt::Key_Tab);
    EXPECT_EQ(focusName(), "RzBitBtn1");
    press(pulse, Qt::Key_Return);
    EXPECT_EQ(pulse.result(), QDialog::Accepted);
}

TEST_F(Keyboard, TheAboutBoxClosesFromTheKeyboard) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    AboutBox about(&w);
    about.show();
    activate(about);
    press(about, Qt::Key_Tab);
    ASSERT_EQ(focusName(), "RzBitBtn2"); // "关闭", its one control
    press(about, Qt::Key_Return);
    EXPECT_TRUE(about.fadeTimer->isActive()); // closing fades out
}

// The panels and the USB device choice take their place in the order: the choice after the
// connect button, the step panel and the trend panel after the group commands, the trace
// before the window buttons.
TEST(KeyboardOrder, PanelsAndTheUsbChoiceTakeTheirPlace) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    named(w, "RzBitBtn21")->show();
    named<QPushButton>(w, "RzBitBtn21")->click(); // the step panel
    named<QPushButton>(w, "trendButton")->click();
    named<QCheckBox>(w, "czl")->setChecked(true);
    named(w, "GroupBox2")->show();
    QStringList order;
    for (const QWidget *stop : keyboard::tabOrder(w))
        order << stop->objectName();
    const QStringList sequence{"RzToolButton5", "ListBox1",    "Button1",     "czl",         "RzBitBtn2222",
                               "advs1",         "RzBitBtn26",  "trendPause",  "RzBitBtn133", "RzBitBtn144",
                               "RzMemo1",       "RzBitBtn155", "RzBitBtn3333"};
    qsizetype last = -1;
    for (const QString &name : sequence) {
        const qsizetype at = order.indexOf(name);
        EXPECT_GT(at, last) << qPrintable(name) << " in " << qPrintable(order.join(' '));
        last = std::max(last, at);
    }
    // Each stop once.
    for (const QString &name : order)
        EXPECT_EQ(order.count(name), 1) << qPrintable(name);

    // Enter in the USB device list confirms the choice ("确定").
    auto *list = named<QListWidget>(w, "ListBox1");
    list->addItems({QStringLiteral("QM724 1"), QStringLiteral("QM724 2")});
    list->setCurrentRow(1);
    auto *confirm = named<QPushButton>(w, "Button1");
    QObject::disconnect(confirm, &QAbstractButton::clicked, nullptr, nullptr);
    QSignalSpy confirmed(confirm, &QAbstractButton::clicked);
    list->setFocus(Qt::TabFocusReason);
    press(w, Qt::Key_Return);
    EXPECT_EQ(confirmed.count(), 1);
}

// What the style draws for a focused control differs from the same control without the focus.
TEST(KeyboardFocus, TheFocusIsDrawn) {
    Window win;
    MainWindow &w = win.w;
    activate(w);
    const QString shots = qEnvironmentVariable("QM724_FOCUS_SHOTS");
    // A switch pattern (row 13) as a connect to a switch module shows it, reached through its row.
    named(w, "GroupBox1")->setEnabled(true);
    named(w, rowname::switchPanel(13))->show();
    named(w, rowname::selectBox(13))->setFocus(Qt::OtherFocusReason);
    const QString switchBox = rowname::switchBox(13, 1);
    for (const QString &name :
         {QStringLiteral("RzBitBtn17"), QStringLiteral("rtc"), QStringLiteral("RzRadioButton2"),
          QStringLiteral("ccom"), QStringLiteral("RzEdit133"), QStringLiteral("RzToolButton5"), switchBox}) {
        SCOPED_TRACE(qPrintable(name));
        QWidget *c = named(w, name);
        if (auto *radio = qobject_cast<QRadioButton *>(c)) radio->setChecked(true); // the group's stop
        // Reached by Tab, as a keyboard user reaches it.
        const QList<QWidget *> stops = keyboard::tabOrder(w);
        const qsizetype at = stops.indexOf(c);
        ASSERT_GE(at, 0);
        stops[(at + stops.size() - 1) % stops.size()]->setFocus(Qt::OtherFocusReason);
        const QImage plain = c->grab().toImage();
        press(w, Qt::Key_Tab);
        ASSERT_TRUE(c->hasFocus());
        const QImage focused = c->grab().toImage();
        EXPECT_NE(plain, focused);
        if (!shots.isEmpty()) {
            // Without and with the focus, one above the other, four times enlarged.
            QImage both(plain.width(), plain.height() + focused.height() + 2, QImage::Format_RGB32);
            both.fill(Qt::magenta);
            QPainter p(&both);
            p.drawImage(0, 0, plain);
            p.drawImage(0, plain.height() + 2, focused);
            p.end();
            both.scaled(both.size() * 4).save(QDir(shots).filePath(name + QStringLiteral(".png")));
        }
    }
}

} // namespace

// The continuous-reading button starts and stops by its state, not by a caption that holds
// the '&' of its Alt key in English.
TEST_F(Keyboard, TheUnderlinedContinuousButtonStartsAndStopsInEnglish) {
    ASSERT_TRUE(installLanguage(Language::English));
    struct Restore {
        ~Restore() { removeLanguage(); }
    } restore;
    Window win;
    MainWindow &w = win.w;
    activate(w);
    connect(win);
    auto *range = named<QComboBox>(w, rowname::rangeBox(7));
    const int i = range->findText(QStringLiteral("±10V"));
    ASSERT_GE(i, 0);
    range->setCurrentIndex(i);
    emit range->activated(i);
    named<QCheckBox>(w, rowname::selectBox(7))->setChecked(true);
    auto *continuous = named<QPushButton>(w, "RzBitBtn18");
    ASSERT_TRUE(continuous->text().contains(QLatin1Char('&'))) << qPrintable(continuous->text());
    continuous->click();
    EXPECT_TRUE(w.continuousRunning()) << qPrintable(win.prompts.shown.join(QLatin1Char('\n')));
    continuous->click();
    EXPECT_FALSE(w.continuousRunning());
}

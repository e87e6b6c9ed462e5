// The main window's menus and status bar. The menus reach what the window's buttons do (and a
// few things only they do: the legend, resetting the layout, the keyboard help); the status bar
// says in words what the buttons' captions say in the instrument's short codes, and keeps the
// last event (a link loss, a start of continuous reading) until the next one.

#include "shell/MainWindow.h"

#include "base/Helpers.h"
#include "device/ContinuousReading.h"
#include "device/Device.h"
#include "device/Protocol.h"
#include "plot/TrendPanel.h"
#include "shell/StatusTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDockWidget>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {
// A field of the status bar: as much of its text as its width holds, ending in "…" when cut;
// the whole text in its tooltip and for screen readers.
class StatusField : public QLabel {
public:
    explicit StatusField(QWidget *parent) : QLabel(parent) {}
    // The whole text's width when there is room; down to a few characters when there is not.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full) + 2 * margin() + 8, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }
    void setFullText(const QString &text) {
        if (text == m_full) return;
        m_full = text;
        updateGeometry();
        setToolTip(text);
        setAccessibleDescription(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        const int room = contentsRect().width() - 2 * margin() - 2;
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, room)));
    }
    QString m_full;
};

void setStatusText(QLabel *label, const QString &text) {
    static_cast<StatusField *>(label)->setFullText(text);
}

QString clockNow() {
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

QAction *menuItem(QMenu *menu, const char *name, const QString &text, const QKeySequence &keys = {}) {
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    return action;
}
} // namespace

QAction *MainWindow::menuAction(const QString &name) const {
    return menuBar()->findChild<QAction *>(name);
}

int MainWindow::barsHeight() const {
    const int menu = menuBar()->isHidden() ? 0 : menuBar()->height();
    const int status = statusBar()->isHidden() ? 0 : statusBar()->height();
    return menu + status;
}

// The bars keep the height their font gives them (their hints change once they are shown and
// their fields are filled), so the window's default height is known before it is shown.
void MainWindow::fitBarHeights() {
    menuBar()->setFixedHeight(menuBar()->sizeHint().height());
    statusBar()->setFixedHeight(std::max(statusBar()->sizeHint().height(), fontMetrics().height() + 8));
}

// The menus' letters (F, V, I, P) are not among those of the window's buttons.
void MainWindow::buildMenus() {
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));

    QMenu *file = bar->addMenu(tr("文件(&F)"));
    file->setObjectName(QStringLiteral("menuFile"));
    QAction *open = menuItem(file, "actionOpenLogs", tr("打开记录..."), QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] {
        setTrendPanelShown(true);
        trendPanel().openLogsAsked();
    });
    file->addSeparator();
    connect(menuItem(file, "actionExportTrace", tr("导出通讯指令...")), &QAction::triggered, this,
            &MainWindow::exportTraceAs);
    auto clickPanelButton = [this](const char *name) {
        setTrendPanelShown(true);
        if (auto *button = trendPanel().findChild<QPushButton *>(QLatin1String(name))) button->click();
    };
    connect(menuItem(file, "actionExportPlot", tr("导出趋势图图片...")), &QAction::triggered, this,
            [clickPanelButton] { clickPanelButton("trendExportPng"); });
    connect(menuItem(file, "actionExportData", tr("导出趋势图数据...")), &QAction::triggered, this,
            [clickPanelButton] { clickPanelButton("trendExportCsv"); });
    file->addSeparator();
    QAction *quit = menuItem(file, "actionQuit", tr("退出"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &MainWindow::closeWindow);

    QMenu *view = bar->addMenu(tr("视图(&V)"));
    view->setObjectName(QStringLiteral("menuView"));
    QAction *trace = menuItem(view, "actionTrace", tr("通讯指令"));
    trace->setCheckable(true);
    connect(trace, &QAction::triggered, traceBox(), &QCheckBox::setChecked);
    connect(traceBox(), &QCheckBox::toggled, trace, &QAction::setChecked);
    QAction *trend = menuItem(view, "actionTrend", tr("趋势图"));
    trend->setCheckable(true);
    connect(trend, &QAction::triggered, this, &MainWindow::setTrendPanelShown);
    connect(trendButton(), &QPushButton::toggled, trend, &QAction::setChecked);
    QAction *legend = menuItem(view, "actionLegend", tr("趋势图图例"));
    legend->setCheckable(true);
    legend->setChecked(true);
    connect(legend, &QAction::triggered, this, [this](bool shown) { trendPanel().setLegendShown(shown); });
    QAction *steps = menuItem(view, "actionSteps", tr("多通道步级"));
    connect(steps, &QAction::triggered, this, &MainWindow::showStepPanel);
    view->addSeparator();
    connect(menuItem(view, "actionResetLayout", tr("恢复默认布局")), &QAction::triggered, this,
            &MainWindow::resetLayout);
    connect(view, &QMenu::aboutToShow, this, [this, steps, legend] {
        // The step table is for a connected instrument, as its button is.
        steps->setEnabled(!stepsButton()->isHidden());
        if (m_trendPanel) legend->setChecked(m_trendPanel->legendShown());
    });

    QMenu *instrument = bar->addMenu(tr("仪器(&I)"));
    instrument->setObjectName(QStringLiteral("menuInstrument"));
    connect(menuItem(instrument, "actionConnect", tr("联机")), &QAction::triggered, connectButton(),
            &QToolButton::click);
    connect(menuItem(instrument, "actionNetwork", tr("写入设备网络信息...")), &QAction::triggered, this,
            &MainWindow::openNetworkSettings);
    QAction *compensation = menuItem(instrument, "actionCompensation", tr("热电偶内置温补"));
    compensation->setCheckable(true);
    connect(compensation, &QAction::triggered, thermoCompensationBox(), &QCheckBox::setChecked);
    connect(instrument, &QMenu::aboutToShow, this, [this, compensation] {
        // Locked while continuous reading runs, as its box is.
        compensation->setChecked(thermoCompensationBox()->isChecked());
        compensation->setEnabled(thermoCompensationBox()->isEnabled());
    });

    QMenu *help = bar->addMenu(tr("帮助(&P)"));
    help->setObjectName(QStringLiteral("menuHelp"));
    connect(menuItem(help, "actionKeyboard", tr("键盘操作"), QKeySequence::HelpContents), &QAction::triggered,
            this, &MainWindow::showKeyboardHelp);
    QAction *about = menuItem(help, "actionAbout", tr("关于"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::showAboutBox);
}

void MainWindow::showKeyboardHelp() {
    showInfo(tr("键盘操作：\n"
                "Tab / Shift+Tab：在各控件之间移动，通道行算一组\n"
                "Ctrl+↑ / Ctrl+↓：上一个或下一个通道的同一列\n"
                "Ctrl+Home / Ctrl+End：第一个或最后一个通道\n"
                "在通道的按钮上键入通道号（如 1 6）：转到该通道\n"
                "Enter：按下焦点所在的按钮；在设备IP中：联机\n"
                "Alt+字母：按钮的快捷键（见按钮的提示）\n"
                "信号框中 ↑ / ↓ 只选择，Enter 或离开时才切换\n"
                "通讯指令中 Ctrl+A、Ctrl+C：选择并复制"));
}

// Link, continuous reading, last event: left to right, each cut (its tooltip whole) rather
// than widening the window.
void MainWindow::buildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setSizeGripEnabled(
        false); // the window frame resizes; a grip would change the bar's height once shown
    auto label = [bar](const char *name, const QString &accessible, int stretch) {
        auto *l = new StatusField(bar);
        l->setObjectName(QLatin1String(name));
        l->setAccessibleName(accessible);
        l->setSizePolicy(stretch > 0 ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                         QSizePolicy::Preferred);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        bar->addWidget(l, stretch);
        return l;
    };
    m_linkStatus = label("statusLink", tr("联机状态"), 0);
    m_runStatus = label("statusRun", tr("连续读取状态"), 0);
    m_eventStatus = label("statusEvent", tr("最近事件"), 1);
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(1000);
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::updateStatusBar);
    m_statusTimer->start();
    m_rateClock.start();
    // What the link would use changes the link's words while not connected.
    for (QRadioButton *radio : {usbRadio(), tcpRadio(), serialRadio()})
        connect(radio, &QRadioButton::toggled, this, &MainWindow::updateStatusBar);
    connect(hostEdit(), &QLineEdit::textChanged, this, &MainWindow::updateStatusBar);
    // The running mark is set and cleared by continuous reading itself; a start that sent
    // nothing clears it in the same turn of the event loop, so the state is read afterwards.
    connect(continuousRunningMark(), &QCheckBox::toggled, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { runStateChanged(continuousRunning()); }, Qt::QueuedConnection);
    });
    updateStatusBar();
    fitBarHeights();
}

void MainWindow::watchLink() {
    if (!device) return;
    connect(device, &Device::linkStateChanged, this, &MainWindow::linkStateChanged);
    updateStatusBar();
}

void MainWindow::linkStateChanged() {
    const auto before = Device::LinkState(m_linkStateTold);
    const Device::LinkState now = device->linkState();
    switch (now) {
    case Device::LinkState::Lost:
        setLastEvent(status::linkLostEvent(clockNow()));
        break;
    case Device::LinkState::Connected:
        setLastEvent(status::connectedEvent(device->machineNumber(), clockNow()));
        break;
    case Device::LinkState::Closed:
        if (before == Device::LinkState::Handshaking) setLastEvent(status::connectFailedEvent(clockNow()));
        break;
    case Device::LinkState::Handshaking:
        break;
    }
    m_linkStateTold = int(now);
    updateStatusBar();
}

void MainWindow::runStateChanged(bool running) {
    const bool told = m_runStatus->property("running").toBool();
    if (running == told) return;
    m_runStatus->setProperty("running", running);
    m_readingsAtTick = m_readingsSeen;
    m_readingsPerSecond = 0;
    m_rateClock.restart();
    // The start is told once its channels are known (the start frame may still be going out).
    m_runStartToTell = running;
    updateStatusBar();
    if (running) return;
    if (device && device->linkState() == Device::LinkState::Lost)
        setLastEvent(status::runEndedByLossEvent(clockNow()));
    else
        setLastEvent(status::runEndedEvent(clockNow()));
}

void MainWindow::setLastEvent(const QString &text) {
    setStatusText(m_eventStatus, text);
}

void MainWindow::updateStatusBar() {
    if (!m_linkStatus) return;
    LinkFacts link;
    link.transport = tcpRadio()->isChecked()      ? qm::TransportTcp
                     : serialRadio()->isChecked() ? qm::TransportSerial
                                                  : qm::TransportUsb;
    if (device && device->linkState() != Device::LinkState::Closed) link.transport = device->transport();
    if (link.transport == qm::TransportTcp)
        link.address = hostText();
    else if (link.transport == qm::TransportSerial)
        link.address = device && !device->serialPort().isEmpty() ? device->serialPort() : chosenSerialPort();
    if (device) {
        link.state = device->linkState();
        link.machineNumber = device->machineNumber();
    }
    const QString linkText = status::linkText(link);
    setStatusText(m_linkStatus, linkText);

    RunFacts run;
    run.running = continuousRunning();
    if (run.running) {
        const qint64 elapsed = m_rateClock.elapsed();
        if (elapsed >= 900) {
            m_readingsPerSecond =
                qRound64(double(m_readingsSeen - m_readingsAtTick) * 1000.0 / double(elapsed));
            m_readingsAtTick = m_readingsSeen;
            m_rateClock.restart();
        }
        run.readingsPerSecond = m_readingsPerSecond;
        run.logging = splitLogs();
        if (m_continuous) {
            run.channels = int(m_continuous->started().size());
            if (!m_continuous->started().isEmpty() && device) {
                const QString folder = device->channel(m_continuous->started().first().channel).logFolder;
                run.logFolder = isBlank(folder) ? programFolder() : folder;
            }
        }
    }
    if (m_runStartToTell && run.running && run.channels > 0) {
        m_runStartToTell = false;
        setLastEvent(status::runStartedEvent(run, clockNow()));
    }
    if (device) {
        run.dropped = device->droppedReadings();
        if (run.dropped > m_droppedTold) {
            m_droppedTold = run.dropped;
            setLastEvent(status::droppedEvent(run.dropped, clockNow()));
        }
    }
    const QString runText = status::runText(run);
    setStatusText(m_runStatus, runText);
}

// The trend panel docked below the rows, shown or not as it was, and the window at its default
// size (a maximised window stays maximised).
void MainWindow::resetLayout() {
    const bool shown = trendPanelShown();
    if (shown) setTrendPanelShown(false);
    QDockWidget &dock = trendDock();
    m_placingTrendDock = true;
    dock.setFloating(false);
    addDockWidget(Qt::BottomDockWidgetArea, &dock);
    dock.hide();
    m_placingTrendDock = false;
    m_trendDockMovedByHand = false;
    m_trendDockPlacedArea = Qt::BottomDockWidgetArea;
    if (!isMaximized() && !isFullScreen())
        resizeWithin(QSize(traceBox()->isChecked() ? WideWidth : NarrowWidth, FormHeight + barsHeight()));
    if (shown) setTrendPanelShown(true);
}

#include "shell/WindowSettings.h"

#include "plot/TrendPanel.h"
#include "shell/MainWindow.h"
#include "shell/PortComboBox.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

namespace {
const QString Geometry = QStringLiteral("window/geometry");
const QString TraceShown = QStringLiteral("window/traceShown");
const QString TrendShown = QStringLiteral("trend/shown");
const QString TrendSpan = QStringLiteral("trend/spanSeconds");
// Where the trend panel's dock is (below, beside, torn off) and how big; the split between the
// plot and its statistics.
const QString DockState = QStringLiteral("window/docks");
const QString TrendSplit = QStringLiteral("trend/split");
const QString Transport = QStringLiteral("connection/transport");
const QString Host = QStringLiteral("connection/host");
const QString SerialPort = QStringLiteral("connection/serialPort");

// The trend panel when it was ever made: asking the window for it would build one.
TrendPanel *existingTrendPanel(const MainWindow &window) {
    return window.findChild<TrendPanel *>();
}
} // namespace

QSettings *openUserSettings() {
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("qm724"),
                         QStringLiteral("qm724"));
}

void restoreWindowSettings(MainWindow &window, QSettings &settings, bool connection) {
    if (settings.contains(TraceShown)) window.traceBox()->setChecked(settings.value(TraceShown).toBool());
    if (settings.contains(TrendSpan)) {
        // Only a span the box offers; anything else (an edited file) leaves the panel's own.
        const int span = settings.value(TrendSpan).toInt();
        if (TrendPanel::spanChoices().contains(span)) window.trendPanel().setSpanSeconds(span);
    }
    if (settings.contains(TrendSplit))
        window.trendPanel().restoreSplit(settings.value(TrendSplit).toByteArray());
    // The state brings the dock's place and size; shown or not is the window's own step (the
    // button, the room it takes).
    if (settings.contains(DockState)) {
        window.restoreState(settings.value(DockState).toByteArray());
        window.trendDock().hide();
    }
    window.setTrendPanelShown(settings.value(TrendShown).toBool());
    if (connection) {
        const QString transport = settings.value(Transport).toString();
        if (transport == QLatin1String("tcp"))
            window.tcpRadio()->click();
        else if (transport == QLatin1String("serial"))
            window.serialRadio()->click();
        else if (transport == QLatin1String("usb"))
            window.usbRadio()->click();
        if (settings.contains(Host)) window.hostEdit()->setText(settings.value(Host).toString());
        if (settings.contains(SerialPort)) {
            const QString port = settings.value(SerialPort).toString();
            const int i = window.portBox()->findText(port);
            if (i >= 0)
                window.portBox()->setCurrentIndex(i);
            else if (!port.isEmpty())
                window.portBox()->setCurrentText(port); // a typed device path, or a port not plugged in now
        }
    }
    if (settings.contains(Geometry)) window.restoreGeometry(settings.value(Geometry).toByteArray());
}

void saveWindowSettings(const MainWindow &window, QSettings &settings, bool connection) {
    settings.setValue(Geometry, window.saveGeometry());
    settings.setValue(TraceShown, window.traceBox()->isChecked());
    settings.setValue(TrendShown, window.trendPanelShown());
    if (const TrendPanel *panel = existingTrendPanel(window)) {
        settings.setValue(TrendSpan, panel->spanSeconds());
        settings.setValue(TrendSplit, panel->saveSplit());
    }
    settings.setValue(DockState, window.saveState());
    if (connection) {
        settings.setValue(Transport, window.tcpRadio()->isChecked()      ? QStringLiteral("tcp")
                                     : window.serialRadio()->isChecked() ? QStringLiteral("serial")
                                                                         : QStringLiteral("usb"));
        settings.setValue(Host, window.hostEdit()->text());
        settings.setValue(SerialPort, window.portBox()->currentText());
    }
    settings.sync();
}

void forgetWindowSettings(QSettings &settings) {
    settings.clear();
    settings.sync();
}

#include "shell/WindowSettings.h"

#include "base/UserPlaces.h"
#include "plot/TrendPanel.h"
#include "shell/MainWindow.h"
#include "shell/PortComboBox.h"

#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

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
// The folder each kind of file dialog last used: "files/logFiles", "files/trace", ...
QString dialogFolderKey(FileKind kind) {
    return QStringLiteral("files/") + fileKindName(kind);
}

// The trend panel when it was ever made: asking the window for it would build one.
TrendPanel *existingTrendPanel(const MainWindow &window) {
    return window.findChild<TrendPanel *>();
}
} // namespace

QString userSettingsPath() {
    // Where QSettings keeps "qm724/qm724" for the user on this system, named here so that the
    // file can be looked at before it is read.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("qm724/qm724.conf"));
}

QString settingsFileProblem(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT ? QString() // a first run: the file is made at the end
                               : QStringLiteral("%1 cannot be looked at (%2)")
                                     .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a regular file (a named pipe, a device or a folder)")
            .arg(QDir::toNativeSeparators(path));
    if (qint64(info.st_size) > SettingsFileLimit)
        return QStringLiteral("%1 holds %2 bytes, more than the %3 a settings file of the tool can have")
            .arg(QDir::toNativeSeparators(path))
            .arg(qint64(info.st_size))
            .arg(SettingsFileLimit);
    return QString();
}

std::unique_ptr<QSettings> openSettingsFile(const QString &path, QString *why) {
    const QString problem = settingsFileProblem(path);
    if (!problem.isEmpty()) {
        if (why) *why = problem;
        return nullptr;
    }
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool restoreGeometryWithin(MainWindow &window, const QByteArray &saved) {
    if (saved.isEmpty() || saved.size() > GeometryLimit) return false;
    // What the bytes say, read into a widget that is never shown: no window, no picture of
    // that size is made for it.
    QWidget probe;
    if (!probe.restoreGeometry(saved)) return false;
    const bool maximised = probe.isMaximized() || probe.isFullScreen();
    QRect wanted = maximised ? probe.normalGeometry() : probe.geometry();
    if (!wanted.isValid()) wanted = QRect(window.pos(), window.size());

    // The screen it was on, when that is still there; otherwise the window's own. A window
    // given an area of its own (a test's desktop) keeps to that one.
    QRect area = window.availableArea();
    const QScreen *own = window.screen();
    if (!own || area == own->availableGeometry())
        if (const QScreen *at = QGuiApplication::screenAt(wanted.center())) area = at->availableGeometry();
    if (!area.isValid()) return false;

    // The frame the window manager adds; before it has said, room for a title bar (the style's,
    // or two lines of text, whichever is more: window managers draw them taller than styles).
    QMargins frame(window.geometry().left() - window.frameGeometry().left(),
                   window.geometry().top() - window.frameGeometry().top(),
                   window.frameGeometry().right() - window.geometry().right(),
                   window.frameGeometry().bottom() - window.geometry().bottom());
    if (frame.isNull())
        frame.setTop(std::max(window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window),
                              2 * window.fontMetrics().height()));
    QRect outer = wanted.marginsAdded(frame);
    outer.setWidth(std::min(outer.width(), area.width()));
    outer.setHeight(std::min(outer.height(), area.height()));
    outer.moveLeft(std::clamp(outer.left(), area.left(), area.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.bottom() + 1 - outer.height()));
    const QRect inner = outer.marginsRemoved(frame);

    if (window.isMaximized() || window.isFullScreen()) window.showNormal();
    window.setGeometry(inner.topLeft().x(), inner.topLeft().y(),
                       std::max(inner.width(), window.minimumWidth()),
                       std::max(inner.height(), window.minimumHeight()));
    if (maximised) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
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
    for (FileKind kind : FileKinds)
        if (settings.contains(dialogFolderKey(kind)))
            setRememberedDialogFolder(kind, settings.value(dialogFolderKey(kind)).toString());
    if (settings.contains(Geometry)) restoreGeometryWithin(window, settings.value(Geometry).toByteArray());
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
    for (FileKind kind : FileKinds)
        if (const QString folder = rememberedDialogFolder(kind); !folder.isEmpty())
            settings.setValue(dialogFolderKey(kind), folder);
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

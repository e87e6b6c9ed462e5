#pragma once
// What the main window remembers between runs: its size and position, whether the trace and
// the trend panel are shown, the trend panel's span, the transport, host and serial port last
// used, and the folder each kind of file dialog last used. The program reads and writes them (main.cpp); a window built without a call here
// (every test, unless it says so) starts as on a first run.

#include <QString>
#include <QtGlobal>

#include <memory>

class MainWindow;
class QByteArray;
class QSettings;

// The tool writes a few kilobytes of settings. A file larger than this at their place is no
// file of the tool's (reading 200 MB took 10 s and 650 MB): it is neither read nor written.
inline constexpr qint64 SettingsFileLimit = qint64(1) << 20;
// A saved window geometry is some 70 bytes; a longer value is left out.
inline constexpr int GeometryLimit = 4096;

// The settings file in the desktop's usual place for the tool ("qm724/qm724.conf" under the
// user's configuration folder).
QString userSettingsPath();
// Why the file at `path` must not be read or written as settings, in English for standard
// error; empty when it may be (a regular file within SettingsFileLimit, or nothing there yet).
// A named pipe there would hold the window before it shows and a device may never end, so
// only a regular file is opened (as for every file the operator names).
QString settingsFileProblem(const QString &path);
// The settings in the file at `path`; nullptr when settingsFileProblem has something to say
// (put into `why`): the window then starts as on a first run and nothing is saved over it.
std::unique_ptr<QSettings> openSettingsFile(const QString &path, QString *why = nullptr);

// Brings a shown window (its start-up steps done) to what `settings` holds; what it does not
// hold stays as on a first run. `connection`: the transport, host and serial port too (the
// demo sets its own and leaves them alone). The saved geometry is fitted into the available
// area of its screen (restoreGeometryWithin).
void restoreWindowSettings(MainWindow &window, QSettings &settings, bool connection = true);
// Puts the window where a saved geometry says, as far as the screen has room: no larger than
// the available area of the screen it was on (or the window's own, when that screen is gone),
// the title bar on that area, the frame inside it. Maximised stays maximised. The saved size is
// never given to the window first (a 16000 x 16000 one took 10 s and 1 GB to show). False when
// the bytes are no geometry (or longer than GeometryLimit): the window stays where it is.
bool restoreGeometryWithin(MainWindow &window, const QByteArray &saved);
// Writes the window's state into `settings`.
void saveWindowSettings(const MainWindow &window, QSettings &settings, bool connection = true);
// Forgets everything the window remembered (`qm724 --reset-settings`).
void forgetWindowSettings(QSettings &settings);

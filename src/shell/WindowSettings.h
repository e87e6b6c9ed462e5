#pragma once
// What the main window remembers between runs: its size and position, whether the trace and
// the trend panel are shown, the trend panel's span, and the transport, host and serial port
// last used. The program reads and writes them (main.cpp); a window built without a call here
// (every test, unless it says so) starts as on a first run.

class MainWindow;
class QSettings;

// The settings of the desktop's usual place for the tool ("qm724/qm724" under the user's
// configuration folder); the caller owns the object.
QSettings *openUserSettings();

// Brings a shown window (its start-up steps done) to what `settings` holds; what it does not
// hold stays as on a first run. `connection`: the transport, host and serial port too (the
// demo sets its own and leaves them alone).
void restoreWindowSettings(MainWindow &window, QSettings &settings, bool connection = true);
// Writes the window's state into `settings`.
void saveWindowSettings(const MainWindow &window, QSettings &settings, bool connection = true);
// Forgets everything the window remembered (`qm724 --reset-settings`).
void forgetWindowSettings(QSettings &settings);

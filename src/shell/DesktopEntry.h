#pragma once
// The tool's desktop shortcut as a freedesktop desktop entry ("<name>.desktop") in the
// user's desktop folder. The folder is the XDG desktop folder unless the environment
// variable QM724_DESKTOP_DIR names another one (tests point it at a temporary folder).

#include <QString>

QString desktopFolder();
// "<name>.desktop"
QString desktopEntryFileName(const QString &name);
// Whether the desktop folder holds a file of that name.
bool desktopShortcutExists(const QString &fileName);
// Writes a desktop entry at `linkPath` (which must end in ".desktop", any case) that starts
// `target` with `arguments` in the target's folder. False with a reason otherwise.
bool createShortcut(const QString &target, const QString &arguments, const QString &linkPath,
                    const QString &description, QString *error = nullptr);
// The entry "<name>.desktop" on the desktop, starting the running program. A desktop that
// cannot be written simply gets no entry.
bool createDesktopShortcut(const QString &name);

// Pieces of the entry, exposed for tests.
// One Exec argument, quoted and escaped as desktop entries require.
QString desktopExecArgument(const QString &arg);
QString desktopEntryText(const QString &target, const QString &arguments, const QString &workingDir,
                         const QString &name, const QString &description);

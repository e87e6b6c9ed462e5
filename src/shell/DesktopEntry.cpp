/*
 * Writes a freedesktop desktop entry that launches a program, and checks for such an entry in the
 * desktop folder. desktopEntryText assembles the entry's keys: desktopExecArgument quotes the Exec
 * line and escapeValue escapes every value. createShortcut writes the entry atomically and marks
 * it executable, and createDesktopShortcut points it at the running program in the desktop folder.
 */
#include "shell/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

QString desktopFolder() {
    const QString over = qEnvironmentVariable("QM724_DESKTOP_DIR");
    // A non-empty QM724_DESKTOP_DIR wins over the standard desktop location.
    if (!over.isEmpty()) return over;
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString desktopEntryFileName(const QString &name) {
    return name + QStringLiteral(".desktop");
}

bool desktopShortcutExists(const QString &fileName) {
    return QFileInfo::exists(QDir(desktopFolder()).filePath(fileName));
}

namespace {
// A string value: backslash and line breaks are escaped.
QString escapeValue(const QString &v) {
    QString out;
    for (QChar c : v) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}
} // namespace

QString desktopExecArgument(const QString &arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted too, so that it stays a distinct argument.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) quote = true;
    QString out;
    if (quote) out += u'"';
    for (QChar c : arg) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
        if (c == u'%') out += u'%'; // field codes start with %
        out += c;
    }
    if (quote) out += u'"';
    return out;
}

QString desktopEntryText(const QString &target, const QString &arguments, const QString &workingDir,
                         const QString &name, const QString &description) {
    QString exec = desktopExecArgument(target);
    if (!arguments.isEmpty()) exec += u' ' + arguments;
    QString t;
    t += QStringLiteral("[Desktop Entry]\n");
    t += QStringLiteral("Type=Application\n");
    t += QStringLiteral("Version=1.0\n");
    t += QStringLiteral("Name=") + escapeValue(name) + u'\n';
    t += QStringLiteral("Comment=") + escapeValue(description) + u'\n';
    // The quoted Exec line is escaped once more as a string value, so a backslash added by quoting
    // appears doubled in the file.
    t += QStringLiteral("Exec=") + escapeValue(exec) + u'\n';
    t += QStringLiteral("Path=") + escapeValue(workingDir) + u'\n';
    t += QStringLiteral("Terminal=false\n");
    return t;
}

bool createShortcut(const QString &target, const QString &arguments, const QString &linkPath,
                    const QString &description, QString *error) {
    if (!linkPath.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive)) {
        if (error) *error = QCoreApplication::translate("DesktopEntry", "快捷方式的扩展名必须是 ′′desktop′′!");
        return false;
    }
    // The entry's Name is the file name up to its last dot: QM724.desktop gives QM724.
    const QString name = QFileInfo(linkPath).completeBaseName();
    // QSaveFile writes to a temporary file and replaces linkPath only on commit, so a failed write
    // leaves any existing entry as it was.
    QSaveFile file(linkPath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    file.write(
        desktopEntryText(target, arguments, QFileInfo(target).absolutePath(), name, description).toUtf8());
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    // Desktops start only entries that are executable.
    QFile::setPermissions(linkPath,
                          QFile::permissions(linkPath) | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

bool createDesktopShortcut(const QString &name) {
    const QString folder = desktopFolder();
    // A desktop folder that is unset or missing gives false, with nothing written and no reason
    // reported.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // The description is the application's title.
    const QString description = QGuiApplication::applicationDisplayName();
    // The entry gets no arguments, and its working directory becomes the executable's folder.
    return createShortcut(QCoreApplication::applicationFilePath(), QString(),
                          QDir(folder).filePath(desktopEntryFileName(name)), description);
}

/*
 * Keeps one remembered dialog folder per file kind for the life of the process, and picks a
 * default log folder. A dialog folder falls back from the remembered folder to the documents
 * folder, then to home. The log-folder choice is split in two: chooseDefaultLogFolder is a pure
 * function that takes every input as an argument, and defaultLogFolder gathers those inputs from
 * the system and creates the folder.
 */
#include "base/UserPlaces.h"

#include "base/Helpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <array>
#include <iterator>

namespace {
// The array is indexed by the enum's value, so FileKinds must list every FileKind for each one to
// get a slot.
std::array<QString, std::size(FileKinds)> &remembered() {
    static std::array<QString, std::size(FileKinds)> folders;
    return folders;
}

std::size_t slot(FileKind kind) {
    return std::size_t(kind);
}
} // namespace

QString fileKindName(FileKind kind) {
    switch (kind) {
    case FileKind::LogFiles:
        return QStringLiteral("logFiles");
    case FileKind::PlotImage:
        return QStringLiteral("plotImage");
    case FileKind::PlotData:
        return QStringLiteral("plotData");
    case FileKind::Trace:
        return QStringLiteral("trace");
    case FileKind::StepArchive:
        return QStringLiteral("stepArchive");
    }
    return QString();
}

QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

QString dialogFolder(FileKind kind) {
    const QString &last = remembered()[slot(kind)];
    // A remembered folder that has since been deleted is skipped, not cleared.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = documentsFolder();
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberDialogChoice(FileKind kind, const QString &chosen) {
    if (chosen.isEmpty()) return;
    const QFileInfo info(chosen);
    // A chosen folder is remembered as itself and a chosen file by its parent folder, both made
    // absolute.
    remembered()[slot(kind)] = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

QString rememberedDialogFolder(FileKind kind) {
    return remembered()[slot(kind)];
}

void setRememberedDialogFolder(FileKind kind, const QString &folder) {
    remembered()[slot(kind)] = folder;
}

QStringList installedProgramFolders() {
    QStringList folders = {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/bin")};
#ifdef QM724_INSTALLED_BINDIR
    if (!folders.contains(QStringLiteral(QM724_INSTALLED_BINDIR))) folders << QStringLiteral(QM724_INSTALLED_BINDIR);
#endif
    return folders;
}

QString chooseDefaultLogFolder(const QString &program, bool programWritable, const QStringList &systemFolders,
                               const QString &documents) {
    const QString clean = QDir::cleanPath(program);
    // cleanPath lets "/usr/bin/" match the list; even a writable /usr/bin still yields
    // documents/QM724.
    if (programWritable && !systemFolders.contains(clean)) return program;
    return QDir(documents).filePath(QStringLiteral("QM724"));
}

QString defaultLogFolder() {
    const QString program = programFolder();
    const QString chosen = chooseDefaultLogFolder(program, QFileInfo(program).isWritable(),
                                                  installedProgramFolders(), documentsFolder());
    // Only the documents fallback is created here, and a failed mkpath is not reported.
    if (chosen != program) QDir().mkpath(chosen); // the user's own folder: made for the logs
    return QDir::toNativeSeparators(chosen);
}

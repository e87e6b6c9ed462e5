#pragma once
// The user's places for files: where file dialogs open (the folder last used for that kind of
// file, else the user's documents) and the log folder a channel gets when the operator chose
// none. QtCore only.

#include <QString>

// The kinds of file the dialogs ask for; each remembers its own folder.
enum class FileKind {
    LogFiles,    // log files opened into the trend panel
    PlotImage,   // the trend plot exported as a picture
    PlotData,    // the trend panel's readings exported as CSV
    Trace,       // the communication trace exported
    StepArchive, // the step table saved or loaded
};
inline constexpr FileKind FileKinds[] = {FileKind::LogFiles, FileKind::PlotImage, FileKind::PlotData,
                                         FileKind::Trace, FileKind::StepArchive};
// A name for the settings ("logFiles", "plotImage", ...).
QString fileKindName(FileKind kind);

// The user's documents folder (the desktop's own, such as ~/Documents); the home folder when
// the desktop names none.
QString documentsFolder();

// Where a dialog for this kind of file opens: the folder last used for it while it is still
// there, else the user's documents (the home folder while there is no documents folder).
QString dialogFolder(FileKind kind);
// A file (or folder) chosen in a dialog for this kind: its folder is used next time. An empty
// path (a cancelled dialog) changes nothing.
void rememberDialogChoice(FileKind kind, const QString &chosen);
// The folder remembered for the kind (empty: none), and setting it (the window's settings).
QString rememberedDialogFolder(FileKind kind);
void setRememberedDialogFolder(FileKind kind, const QString &folder);

// The log folder of a channel the operator gave none: the program's folder, where the tool has
// always put them, while that is a folder the user can write and not the system's folder of
// installed programs (/usr/bin); otherwise "QM724" in the user's documents, made when missing.
QString defaultLogFolder();
// The choice itself, for the folders given: `program` when it is not one of `systemFolders` and
// `programWritable`, else documents/QM724 (not made).
QString chooseDefaultLogFolder(const QString &program, bool programWritable, const QStringList &systemFolders,
                               const QString &documents);
// The system's folders of installed programs: /usr/bin, /usr/local/bin, /bin and the folder
// this build installs its programs into.
QStringList installedProgramFolders();

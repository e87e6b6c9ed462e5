/*
 * Lets a log folder be picked and opened in the file browser, each through a replaceable function
 * kept in a function-local static. The setters swap a function in; chooseFolder and openFolder
 * check it on every call and fall back to the real QFileDialog or to QDesktopServices when it is
 * empty.
 */
#include "recording/LogFolders.h"

#include "base/UserPlaces.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace {
FolderChooser &fileChooser() {
    static FolderChooser chooser;
    return chooser;
}
FolderOpener &folderOpener() {
    static FolderOpener opener;
    return opener;
}

QString runFolderDialog(QWidget *parent, const QString &current) {
    QFileDialog rzsd(parent);
    rzsd.setObjectName(QStringLiteral("rzsd"));
    rzsd.setFileMode(QFileDialog::Directory);
    rzsd.setOption(QFileDialog::ShowDirsOnly, true);
    // A channel without a folder yet starts where its logs would go.
    rzsd.setDirectory(current.isEmpty() ? defaultLogFolder() : current);
    // A cancelled dialog, or an accepted one with nothing selected, gives an empty string;
    // otherwise the first selected path is returned.
    if (rzsd.exec() != QDialog::Accepted || rzsd.selectedFiles().isEmpty()) return QString();
    return rzsd.selectedFiles().constFirst();
}
} // namespace

void setFolderChooser(FolderChooser chooser) {
    fileChooser() = std::move(chooser);
}
void setFolderOpener(FolderOpener opener) {
    folderOpener() = std::move(opener);
}

QString chooseFolder(QWidget *parent, const QString &current) {
    return fileChooser() ? fileChooser()(parent, current) : runFolderDialog(parent, current);
}

void openFolder(const QString &folder) {
    if (folderOpener())
        folderOpener()(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); // the result is not reported
}

#include "recording/LogFolders.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace {
FolderChooser &Chooser() {
    static FolderChooser chooser;
    return chooser;
}
FolderOpener &Opener() {
    static FolderOpener opener;
    return opener;
}

QString RunFolderDialog(QWidget *parent, const QString &current) {
    QFileDialog rzsd(parent);
    rzsd.setObjectName(QStringLiteral("rzsd"));
    rzsd.setFileMode(QFileDialog::Directory);
    rzsd.setOption(QFileDialog::ShowDirsOnly, true);
    if (!current.isEmpty()) rzsd.setDirectory(current);
    if (rzsd.exec() != QDialog::Accepted || rzsd.selectedFiles().isEmpty()) return QString();
    return rzsd.selectedFiles().constFirst();
}
} // namespace

void SetFolderChooser(FolderChooser chooser) {
    Chooser() = std::move(chooser);
}
void SetFolderOpener(FolderOpener opener) {
    Opener() = std::move(opener);
}

QString ChooseFolder(QWidget *parent, const QString &current) {
    return Chooser() ? Chooser()(parent, current) : RunFolderDialog(parent, current);
}

void OpenFolder(const QString &folder) {
    if (Opener())
        Opener()(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); // the result is not reported
}

#pragma once
// The desktop side of the log folders: the folder-selection dialog (rzsd) and opening a folder
// in the file browser. Both can be replaced, so tests neither block on a dialog nor launch a
// file browser.

#include <QString>

#include <functional>

class QWidget;

// Asks for a folder, `current` preselected; the chosen folder, or nothing when cancelled.
using FolderChooser = std::function<QString(QWidget *parent, const QString &current)>;
// Opens a folder with the desktop's default action.
using FolderOpener = std::function<void(const QString &folder)>;

// An empty function restores the real dialog / the desktop's file browser.
void setFolderChooser(FolderChooser chooser);
void setFolderOpener(FolderOpener opener);

QString chooseFolder(QWidget *parent, const QString &current);
void openFolder(const QString &folder);

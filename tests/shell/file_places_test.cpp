// File dialogs open in the folder last used for their kind of file, else in the user's
// documents (home while there is none); the folders used are remembered with the window's
// settings.

#include "shell/ShellTestSupport.h"
#include "shell/WindowSettings.h"

#include "base/UserPlaces.h"
#include "plot/TrendPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Where a dialog opens when nothing was used yet.
QString documentsOrHome() {
    return QFileInfo(documentsFolder()).isDir() ? documentsFolder() : QDir::homePath();
}

void forgetFolders() {
    for (FileKind kind : FileKinds)
        setRememberedDialogFolder(kind, QString());
}

// The folder the dialog that `click` opens shows first; the dialog is then cancelled.
QString dialogOpenedIn(const std::function<void()> &click) {
    QString shown = QStringLiteral("(no dialog)");
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            shown = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    look.start();
    click();
    return shown;
}

TEST(FilePlaces, EachKindOpensWhereItWasLastUsedElseInTheDocuments) {
    forgetFolders();
    for (FileKind kind : FileKinds)
        EXPECT_EQ(dialogFolder(kind), documentsOrHome()) << qPrintable(fileKindName(kind));
    QTemporaryDir a, b;
    rememberDialogChoice(FileKind::Trace, QDir(a.path()).filePath(QStringLiteral("trace.txt")));
    rememberDialogChoice(FileKind::LogFiles, b.path()); // a folder chosen: that folder
    rememberDialogChoice(FileKind::PlotImage, QString()); // cancelled: nothing changes
    EXPECT_EQ(dialogFolder(FileKind::Trace), QFileInfo(a.path()).absoluteFilePath());
    EXPECT_EQ(dialogFolder(FileKind::LogFiles), QFileInfo(b.path()).absoluteFilePath());
    EXPECT_EQ(dialogFolder(FileKind::PlotImage), documentsOrHome());
    EXPECT_EQ(dialogFolder(FileKind::StepArchive), documentsOrHome());
    // A folder that is gone: the documents again.
    const QString gone = a.path();
    a.remove();
    EXPECT_EQ(rememberedDialogFolder(FileKind::Trace), QFileInfo(gone).absoluteFilePath());
    EXPECT_EQ(dialogFolder(FileKind::Trace), documentsOrHome());

    // Kept with the window's settings for the next start.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("qm724.conf")), QSettings::IniFormat);
    {
        Window before;
        saveWindowSettings(before.w, settings);
    }
    forgetFolders();
    {
        Window after;
        restoreWindowSettings(after.w, settings);
    }
    EXPECT_EQ(dialogFolder(FileKind::LogFiles), QFileInfo(b.path()).absoluteFilePath());
    forgetFolders();
}

// The dialogs themselves: the trend panel's "打开记录", "导出图片", "导出数据" and the trace's
// "导出" each open in their own kind's folder.
TEST(FilePlaces, TheDialogsOpenInTheirKindsFolder) {
    forgetFolders();
    Window win;
    MainWindow &w = win.w;
    w.traceBox()->setChecked(true);
    w.setTrendPanelShown(true);
    TrendPanel &panel = w.trendPanel();
    auto button = [](QObject *in, const char *name) {
        auto *b = in->findChild<QPushButton *>(QLatin1String(name));
        EXPECT_TRUE(b) << name;
        return b;
    };
    const struct {
        const char *what;
        FileKind kind;
        QPushButton *button;
    } cases[] = {
        {"打开记录", FileKind::LogFiles, button(&panel, "trendOpenLogs")},
        {"导出图片", FileKind::PlotImage, button(&panel, "trendExportPng")},
        {"导出数据", FileKind::PlotData, button(&panel, "trendExportCsv")},
        {"导出 (trace)", FileKind::Trace, button(&w, "RzBitBtn144")},
    };
    QTemporaryDir root;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.button);
        const QString own = QFileInfo(root.filePath(fileKindName(c.kind))).absoluteFilePath();
        ASSERT_TRUE(QDir().mkpath(own));
        setRememberedDialogFolder(c.kind, own);
        EXPECT_EQ(dialogOpenedIn([&] { c.button->click(); }), own);
        // Nothing remembered: the documents (or home while there is no documents folder).
        setRememberedDialogFolder(c.kind, QString());
        EXPECT_EQ(dialogOpenedIn([&] { c.button->click(); }), QFileInfo(documentsOrHome()).absoluteFilePath());
    }
    EXPECT_TRUE(win.prompts.shown.isEmpty()) << qPrintable(win.prompts.shown.join('\n'));
    forgetFolders();
}

} // namespace

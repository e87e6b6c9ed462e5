/*
 * Tests the shell's smaller pieces outside the main window: the busy popup and its wait cursor,
 * the About box's version text and fade-out, desktop entry text and shortcut files, and trace
 * export. Busy popup calls go through a global service set with setBusyPopupService, which the
 * test resets to null at its end. Desktop and export tests write into temporary folders. The test
 * that redirects QM724_DESKTOP_DIR writes back the value it saved.
 */
#include "ShellTestSupport.h"

#include "recording/TraceExport.h"
#include "shell/AboutBox.h"
#include "shell/DesktopEntry.h"
#include "shell/BusyPopup.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

TEST(WaitPopup, WaitCursorWhileShownArrowAfterwards) {
    QWidget anchor;
    anchor.resize(400, 300);
    anchor.show();
    BusyPopup form(&anchor);
    WidgetBusyPopup popup(&form);
    setBusyPopupService(&popup);

    showBusyPopup();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(356, 48));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    showBusyPopup(); // any number of times
    // Someone sets another cursor meanwhile: hiding still leaves the arrow.
    QGuiApplication::setOverrideCursor(Qt::IBeamCursor);
    // Hiding clears every override cursor, including the one pushed after the popup was shown, so
    // no override remains.
    hideBusyPopup();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    hideBusyPopup(); // hiding a hidden popup does nothing
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    setBusyPopupService(nullptr);
}

TEST(AboutBox, VersionAndFadeOut) {
    EXPECT_EQ(versionLabelText("0.1.0"), "版本:0.1.0");
    // An empty version string gives a placeholder text instead of a bare prefix.
    EXPECT_EQ(versionLabelText(""), "Value Not Available");
    EXPECT_FALSE(buildVersion().isEmpty());

    AboutBox about;
    int ticks = 0;
    QObject::connect(about.fadeTimer, &QTimer::timeout, [&] { ++ticks; });
    // exec() runs a modal loop, so the checks are queued on a zero-delay timer and run once that
    // loop is running.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(about.versionLabel->text(), "版本:" + buildVersion());
        EXPECT_EQ(about.supportLabel->text(), "技术支持");
        EXPECT_FALSE(about.fadeTimer->isActive());
        about.closeButton->click(); // "关闭" starts the fade
        EXPECT_TRUE(about.fadeTimer->isActive());
        // A second start 5 ms into the fade must not restart it; a restart would raise the tick
        // count checked below.
        QTimer::singleShot(5, [&] { about.startFadeOut(); }); // a second click does not restart it
    });
    about.exec(); // returns when the fade has reached 0
    // The fade takes exactly 51 timeouts from the close click to opacity 0, and the dialog ends
    // accepted.
    EXPECT_EQ(ticks, 51);
    EXPECT_EQ(about.opacity(), 0);
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(DesktopEntry, ExecArgumentsAreQuotedAsEntriesRequire) {
    // Following the Desktop Entry Exec rules, a path with spaces, $ or quotes is wrapped in
    // quotes, with $ and " escaped by a backslash. A % is doubled, and a path without such
    // characters is left unquoted.
    const std::pair<const char *, const char *> cases[] = {
        {"/opt/qm724/bin/qm724", "/opt/qm724/bin/qm724"},
        {"/home/a b/qm724", "\"/home/a b/qm724\""},
        {"/tmp/x$y\"z", "\"/tmp/x\\$y\\\"z\""},
        {"/tmp/50%/qm724", "/tmp/50%%/qm724"},
        {"/tmp/中文 目录/qm724", "\"/tmp/中文 目录/qm724\""},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(desktopExecArgument(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    const QString text =
        desktopEntryText("/a b/qm724", "", "/a b", "QM724控制&开发工具", "QM724控制&开发工具");
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=QM724控制&开发工具\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/a b/qm724\"\n"));
    EXPECT_TRUE(text.contains("\nPath=/a b\n"));
}

TEST(DesktopEntry, CreateShortcutWantsADesktopFile) {
    QTemporaryDir dir;
    // The extension is matched without regard to case, so ".DESKTOP" is accepted.
    const QString good = dir.filePath("x.DESKTOP");
    EXPECT_TRUE(createShortcut("/usr/bin/true", "", good, "d"));
    EXPECT_TRUE(QFile::exists(good));
    // The created entry is made executable by its owner.
    EXPECT_TRUE(QFile::permissions(good) & QFile::ExeOwner);
    QString error;
    // Any other extension is refused with a message in error, and no file is created.
    EXPECT_FALSE(createShortcut("/usr/bin/true", "", dir.filePath("x.lnk"), "d", &error));
    EXPECT_EQ(error, "快捷方式的扩展名必须是 ′′desktop′′!");
    EXPECT_FALSE(QFile::exists(dir.filePath("x.lnk")));
}

TEST(DesktopEntry, MissingDesktopFolderGetsNoEntry) {
    const QByteArray saved = qgetenv("QM724_DESKTOP_DIR");
    QTemporaryDir dir;
    // Pointing the desktop folder at a path that does not exist makes both creating and finding
    // the entry fail.
    qputenv("QM724_DESKTOP_DIR", dir.filePath("no-such-folder").toUtf8());
    EXPECT_FALSE(createDesktopShortcut("QM724控制&开发工具"));
    EXPECT_FALSE(desktopShortcutExists("QM724控制&开发工具.desktop"));
    qputenv("QM724_DESKTOP_DIR", saved);
}

TEST(TraceExport, LinesEndInCrLfAtThePathAsTyped) {
    QTemporaryDir dir;
    const QString path = dir.filePath("trace-without-extension");
    const QStringList lines = {"发：00 30 00 00 00 00 00 00 00 00 ", " ", "收：00 30 37 32 ", "  "};
    QString error;
    ASSERT_TRUE(writeTraceFile(path, lines, &error)) << qPrintable(error);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(),
              QString("发：00 30 00 00 00 00 00 00 00 00 \r\n \r\n收：00 30 37 32 \r\n  \r\n").toUtf8());
    // No ".txt" is appended: the file is written exactly at the path given.
    EXPECT_FALSE(QFile::exists(path + ".txt"));

    // Replaces an existing file; an empty trace gives an empty file.
    ASSERT_TRUE(writeTraceFile(path, {}, &error));
    f.close();
    EXPECT_EQ(QFile(path).size(), 0);

    // A path that cannot be written reports why and writes nothing.
    EXPECT_FALSE(writeTraceFile(dir.filePath("missing/trace.txt"), lines, &error));
    EXPECT_FALSE(error.isEmpty());

    // In GBK the Chinese prefixes are two bytes each ("发" is B7 A2).
    ASSERT_TRUE(writeTraceFile(path, {"发：01 "}, &error, "GBK"));
    QFile g(path);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll().toHex(' '), QByteArray("b7 a2 a3 ba 30 31 20 0d 0a"));
}

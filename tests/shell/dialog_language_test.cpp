// Qt's own dialogs speak the window's language: the locale chosen for them, and what a message
// box and a file dialog show once Qt's translations are loaded.

#include "ShellTestSupport.h"

#include "shell/DialogLanguage.h"
#include "shell/WidgetPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
TEST(DialogLanguage, LocaleFollowsTheWindowsLanguage) {
    const struct {
        QLocale::Language window;
        const char *system, *expected;
    } cases[] = {
        {QLocale::Chinese, "zh_CN", "zh_CN"}, {QLocale::Chinese, "zh_TW", "zh_TW"},
        {QLocale::Chinese, "en_US", "zh_CN"}, {QLocale::Chinese, "C", "zh_CN"},
        {QLocale::Chinese, "de_DE", "zh_CN"}, {QLocale::English, "en_GB", "en_GB"},
        {QLocale::English, "zh_CN", "en_US"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dialogLocale(c.window, QLocale(QString::fromLatin1(c.system))).name(),
                  QString::fromLatin1(c.expected))
            << c.system;
}

// The texts of a modal dialog's buttons and labels, read while it is open; then it is closed.
QStringList textsOfNextModal(const std::function<void()> &open, const QString &screenshot = {}) {
    QStringList texts;
    QTimer::singleShot(50, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) return;
        for (const QAbstractButton *b : modal->findChildren<QAbstractButton *>())
            if (b->isVisible()) texts << b->text();
        for (const QLabel *l : modal->findChildren<QLabel *>())
            if (l->isVisible()) texts << l->text();
        if (!screenshot.isEmpty()) modal->grab().save(screenshot);
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            box->done(QMessageBox::No);
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
    open();
    return texts;
}

TEST(DialogLanguage, MessageBoxAndFileDialogInChinese) {
    QString error;
    ASSERT_TRUE(installQtTranslations(dialogLocale(QLocale::Chinese, QLocale(QLocale::English)), &error))
        << qPrintable(error);
    WidgetPrompts prompts; // the window's own message boxes
    // QM724_SHOT_DIR keeps a picture of the box for a look by eye.
    const QString shots = qEnvironmentVariable("QM724_SHOT_DIR");
    const QStringList box = textsOfNextModal([&] { prompts.askYesNo(QStringLiteral("确定要清除吗？")); },
                                             shots.isEmpty() ? QString() : shots + "/askyesno.png");
    EXPECT_TRUE(box.contains(QStringLiteral("是(&Y)"))) << qPrintable(box.join('|'));
    EXPECT_TRUE(box.contains(QStringLiteral("否(&N)"))) << qPrintable(box.join('|'));
    EXPECT_FALSE(box.contains(QStringLiteral("&Yes"))) << qPrintable(box.join('|'));
    // A message is acknowledged with "确定", not answered with "是".
    const QStringList info = textsOfNextModal([&] { prompts.info(QStringLiteral("设备尚未联机")); });
    EXPECT_EQ(info.filter(QStringLiteral("确定")).size(), 1) << qPrintable(info.join('|'));
    EXPECT_TRUE(info.filter(QStringLiteral("是")).isEmpty()) << qPrintable(info.join('|'));

    const QStringList files = textsOfNextModal([] {
        QFileDialog::getSaveFileName(nullptr, QString(), QString(), QString(), nullptr,
                                     QFileDialog::DontUseNativeDialog);
    });
    EXPECT_TRUE(files.filter(QStringLiteral("取消")).size() == 1) << qPrintable(files.join('|'));
    EXPECT_TRUE(files.filter(QStringLiteral("Cancel")).isEmpty()) << qPrintable(files.join('|'));
    EXPECT_TRUE(files.filter(QStringLiteral("Look in")).isEmpty()) << qPrintable(files.join('|'));
}
} // namespace

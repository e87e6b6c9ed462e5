// The programs' language: how --lang and the system language choose it, that every text of the
// sources has an English translation, that the English window and its dialogs show no Chinese,
// and that the Chinese window keeps its texts exactly.
//
// QM724_WRITE_TEXTS=<file> writes the Chinese window's texts to <file> (to renew
// chinese_texts.txt after a deliberate change of a text).

#include "ShellTestSupport.h"

#include "base/Language.h"
#include "netcfg/NetworkSettingsDialog.h"
#include "plot/LogFileReader.h"
#include "recording/RunProblemTexts.h"
#include "panel/ChannelRow.h"
#include "panel/PulseParameterDialog.h"
#include "shell/AboutBox.h"
#include "shell/BusyPopup.h"
#include "sim/SimHost.h"
#include "steps/StepPanel.h"

#include "device/Device.h"
#include "panel/ChannelPanel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Han characters, CJK punctuation and full-width forms: none belongs in an English text.
bool hasChinese(const QString &text) {
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(cjk);
}

QString nameOf(const QWidget *w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Every text `top` and its controls show or offer (titles, captions, list items, column
// headings, tips), one "where: text" line each, in a stable order. Texts in `deviceTexts` are
// the instrument's own (its module names) and are left out; so is the trace view, whose lines
// are the same in every language.
QStringList textsOf(QWidget *top, const QStringList &deviceTexts = {}) {
    QStringList found;
    auto add = [&](const QWidget *w, const char *what, const QString &text) {
        if (text.trimmed().isEmpty() || deviceTexts.contains(text)) return;
        QString oneLine = text;
        oneLine.replace(u'\n', QStringLiteral("\\n"));
        found << QStringLiteral("%1.%2: %3").arg(nameOf(w), QLatin1String(what), oneLine);
    };
    QList<QWidget *> all = top->findChildren<QWidget *>();
    all.prepend(top);
    for (QWidget *w : all) {
        // The status bar says what happens now (addresses, times): its words are tested in
        // both languages on their own (status_bar_test).
        if (qobject_cast<QStatusBar *>(w->parentWidget())) continue;
        if (w->isWindow()) add(w, "title", w->windowTitle());
        add(w, "tip", w->toolTip());
        add(w, "status", w->statusTip());
        add(w, "whatsThis", w->whatsThis());
        if (auto *label = qobject_cast<QLabel *>(w)) add(w, "text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w)) add(w, "text", button->text());
        if (auto *group = qobject_cast<QGroupBox *>(w)) add(w, "title", group->title());
        if (auto *edit = qobject_cast<QLineEdit *>(w)) add(w, "placeholder", edit->placeholderText());
        if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i) add(w, "item", combo->itemText(i));
        if (auto *table = qobject_cast<QTableView *>(w)) {
            const QAbstractItemModel *model = table->model();
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, "heading", model->headerData(c, Qt::Horizontal).toString());
            // The cells as the grid draws them (its delegate may show a stored text otherwise).
            for (int r = 0; r < model->rowCount(); ++r)
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex index = model->index(r, c);
                    const QVariant value = index.data(Qt::DisplayRole);
                    auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegateForIndex(index));
                    add(w, "cell", delegate ? delegate->displayText(value, table->locale()) : value.toString());
                }
        }
    }
    return found;
}

class WindowLanguage : public SharedSimulatorTest {
protected:
    void TearDown() override { removeLanguage(); }

    // The texts of the window, connected to the simulated instrument with every range of every
    // row chosen once, and of each of its dialogs.
    // QM724_SHOT_DIR keeps pictures of the connected window and the dialogs for a look by eye.
    static void keepPicture(QWidget &w, const QString &name) {
        const QString dir = qEnvironmentVariable("QM724_SHOT_DIR");
        if (!dir.isEmpty()) w.grab().save(dir + u'/' + name + QStringLiteral(".png"));
    }
    static QStringList everyText(const QString &language) {
        Window win({QStringLiteral("/dev/ttyUSB0")});
        MainWindow &w = win.w;
        w.traceBox()->setChecked(true);
        QStringList texts = textsOf(&w); // before connecting: the idle captions
        win.connectTcp(QStringLiteral("127.0.0.1:%1").arg(sim->tcpPort()));
        EXPECT_TRUE(w.channelPanel()->isEnabled()) << "not connected: " << qPrintable(win.caption());
        QStringList moduleNames;
        for (int n = 1; n <= 16; ++n) moduleNames << w.device->channel(n).moduleName;
        texts << textsOf(&w, moduleNames);
        keepPicture(w, QStringLiteral("window-") + language);
        for (int n = 1; n <= 16; ++n)
            for (int i = 0; i < w.row(n).range->count(); ++i) {
                w.row(n).range->setCurrentIndex(i);
                w.showChosenRange(n);
                texts << textsOf(w.row(n).rangeText, moduleNames) << textsOf(w.row(n).unit);
            }
        AboutBox about(&w);
        about.show();
        texts << textsOf(&about);
        keepPicture(about, QStringLiteral("about-") + language);
        NetworkSettingsDialog network(w, *w.device, {});
        network.show();
        texts << textsOf(&network);
        keepPicture(network, QStringLiteral("network-") + language);
        PulseParameterDialog pulse(&w);
        pulse.show();
        texts << textsOf(&pulse);
        keepPicture(pulse, QStringLiteral("pulse-") + language);
        StepPanel &steps = w.stepPanel();
        steps.show();
        texts << textsOf(&steps);
        keepPicture(steps, QStringLiteral("steps-") + language);
        BusyPopup wait(&w);
        texts << textsOf(&wait);
        texts.removeDuplicates();
        return texts;
    }
};

TEST(LanguageChoice, LangOptionElseTheSystemLanguage) {
    const struct {
        QStringList args;
        const char *system;
        ::Language expected;
        bool error;
        QStringList left;
    } cases[] = {
        {{"qm724"}, "zh_CN", ::Language::Chinese, false, {"qm724"}},
        {{"qm724"}, "en_US", ::Language::English, false, {"qm724"}},
        {{"qm724"}, "en_GB", ::Language::English, false, {"qm724"}},
        {{"qm724"}, "de_DE", ::Language::Chinese, false, {"qm724"}},
        {{"qm724"}, "C", ::Language::Chinese, false, {"qm724"}},
        {{"qm724", "--lang", "en"}, "zh_CN", ::Language::English, false, {"qm724"}},
        {{"qm724", "--lang", "zh", "--demo"}, "en_US", ::Language::Chinese, false, {"qm724", "--demo"}},
        {{"qm724ctl", "--lang=EN", "--sim", "info"}, "C", ::Language::English, false, {"qm724ctl", "--sim", "info"}},
        {{"qm724", "--lang", "zh_CN"}, "en_US", ::Language::Chinese, false, {"qm724"}},
        {{"qm724", "--lang", "en-GB"}, "C", ::Language::English, false, {"qm724"}},
        {{"qm724", "--lang", "en", "--lang", "zh"}, "C", ::Language::Chinese, false, {"qm724"}},
        {{"qm724", "--lang", "fr"}, "en_US", ::Language::English, true, {"qm724"}},
        {{"qm724", "--lang"}, "C", ::Language::Chinese, true, {"qm724"}},
        {{"qm724", "--lang="}, "C", ::Language::Chinese, true, {"qm724"}},
        // Past "--" the words are arguments, and the program's own name is never an option.
        {{"qm724ctl", "--", "--lang", "en"}, "C", ::Language::Chinese, false, {"qm724ctl", "--", "--lang", "en"}},
        {{"--lang=en"}, "C", ::Language::Chinese, false, {"--lang=en"}},
    };
    for (const auto &c : cases) {
        QStringList args = c.args;
        const LanguageChoice choice = takeLanguageOption(args, QLocale(QString::fromLatin1(c.system)));
        const QString what = c.args.join(u' ') + QStringLiteral(" on ") + QString::fromLatin1(c.system);
        EXPECT_EQ(choice.language, c.expected) << qPrintable(what);
        EXPECT_EQ(!choice.error.isEmpty(), c.error) << qPrintable(what) << " " << qPrintable(choice.error);
        EXPECT_EQ(args, c.left) << qPrintable(what);
        EXPECT_EQ(chooseLanguage(c.args, QLocale(QString::fromLatin1(c.system))).language, c.expected);
    }
}

TEST(LanguageChoice, EnglishTranslatesAndChineseTakesItAwayAgain) {
    const QString connect = QCoreApplication::translate("MainWindow", "联机");
    ASSERT_TRUE(installLanguage(::Language::English));
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "联机"), QStringLiteral("Connect"));
    ASSERT_TRUE(installLanguage(::Language::Chinese));
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "联机"), connect);
    EXPECT_EQ(connect, QStringLiteral("联机"));
}

// A log file the trend panel cannot read is told in one language, its reason too (the
// system's own texts would be English inside a Chinese message).
TEST(LanguageChoice, LogFileMessagesKeepToOneLanguage) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ch6_20261213120000.txt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString missing = dir.filePath(QStringLiteral("ch8_20261213120000.txt"));
    ASSERT_TRUE(installLanguage(::Language::English));
    const LogReadResult en = readLogFiles({folder, missing});
    ASSERT_TRUE(installLanguage(::Language::Chinese));
    const LogReadResult zh = readLogFiles({folder, missing});
    removeLanguage();
    EXPECT_EQ(en.errors, QStringList({QStringLiteral("ch6_20261213120000.txt: cannot be read (not a regular file)"),
                                      QStringLiteral("ch8_20261213120000.txt: cannot be read (does not exist)")}));
    EXPECT_EQ(zh.errors, QStringList({QStringLiteral("ch6_20261213120000.txt：无法读取（不是普通文件）"),
                                      QStringLiteral("ch8_20261213120000.txt：无法读取（文件不存在）")}));
}

// What a run's start says about its logs reads in the window's language, the logging box named
// as the window shows it ("Log to files, N rows/file" in English).
TEST(LanguageChoice, TheRunStartSaysWhetherAndWhereItLogs) {
    const QList<RunChannel> channels = {{7, QStringLiteral("/home/ann/Documents/QM724")},
                                        {8, QStringLiteral("/home/ann/Documents/QM724")},
                                        {9, QStringLiteral("/mnt/rig")}};
    ASSERT_TRUE(installLanguage(::Language::English));
    const QString box = QCoreApplication::translate("MainWindow", "记录分文档存储");
    const QString perFile = QCoreApplication::translate("MainWindow", "条/文件");
    const QString enOff = runStartText(false, channels, 50000), enOn = runStartText(true, channels, 50000);
    ASSERT_TRUE(installLanguage(::Language::Chinese));
    const QString zhOn = runStartText(true, channels, 0);
    removeLanguage();
    EXPECT_EQ(box + QStringLiteral(" 50000 ") + perFile, QStringLiteral("Log to files, 50000 rows/file"));
    EXPECT_EQ(enOff, QStringLiteral("Continuous reading started: CH7, CH8, CH9; the readings are not logged to files "
                                    "(\"Log to files\" is not ticked)"));
    EXPECT_EQ(enOn, QStringLiteral("Continuous reading started, logging to files (50000 rows/file): CH7, CH8 → "
                                   "/home/ann/Documents/QM724; CH9 → /mnt/rig"));
    EXPECT_EQ(zhOn, QStringLiteral("连续读取已开始，记录到文件（每个文件 1 行）：CH7、CH8 → /home/ann/Documents/QM724；CH9 → /mnt/rig"));
}

// The placeholders (%1, %2, ...) of a text, sorted.
QStringList placeholders(const QString &text) {
    QStringList found;
    static const QRegularExpression arg(QStringLiteral("%\\d+"));
    for (auto it = arg.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found;
}

// lupdate collects the texts of the sources as they are now into a copy of the translation
// file; every one of them must have a finished English translation that keeps its
// placeholders and holds no Chinese.
TEST(Translation, EveryTextOfTheSourcesHasAFinishedEnglishTranslation) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("qm724_en.ts"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QM724_TRANSLATION_FILE), copy));
    QProcess lupdate;
    lupdate.setWorkingDirectory(QStringLiteral(QM724_SOURCE_DIR));
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(QM724_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral("src"), QStringLiteral("cli"), QStringLiteral("-ts"), copy});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().constData();

    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString context, source;
    int messages = 0;
    QStringList missing, wrong;
    while (xml.readNext() != QXmlStreamReader::EndDocument && !xml.hasError()) {
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            const QString english = xml.readElementText();
            ++messages;
            const QString where = context + QStringLiteral(": \"") + source + u'"';
            if (unfinished || english.isEmpty())
                missing << where;
            else if (hasChinese(english) || placeholders(english) != placeholders(source))
                wrong << where + QStringLiteral(" -> \"") + english + u'"';
        }
    }
    ASSERT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_GT(messages, 100);
    EXPECT_TRUE(missing.isEmpty()) << "no English yet (run the update_translations target, then translate):\n"
                                   << qPrintable(missing.join(u'\n'));
    EXPECT_TRUE(wrong.isEmpty()) << qPrintable(wrong.join(u'\n'));
}

TEST_F(WindowLanguage, TheEnglishWindowAndItsDialogsShowNoChinese) {
    ASSERT_TRUE(installLanguage(::Language::English));
    QStringList chinese;
    for (const QString &t : everyText(QStringLiteral("en")))
        if (hasChinese(t)) chinese << t;
    if (hasChinese(BusyPopup::text())) chinese << QStringLiteral("Fmwait: ") + BusyPopup::text(); // painted
    EXPECT_TRUE(chinese.isEmpty()) << qPrintable(chinese.join(u'\n'));
}

TEST_F(WindowLanguage, TheChineseWindowKeepsItsTexts) {
    ASSERT_TRUE(installLanguage(::Language::Chinese));
    const QStringList texts = everyText(QStringLiteral("zh"));
    if (const QByteArray out = qgetenv("QM724_WRITE_TEXTS"); !out.isEmpty()) {
        QFile f(QString::fromLocal8Bit(out));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texts.join(u'\n').toUtf8() + '\n');
    }
    QFile expected(QStringLiteral(QM724_SOURCE_DIR "/tests/shell/chinese_texts.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QStringList want = QString::fromUtf8(expected.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QStringList gone, added;
    for (const QString &t : want)
        if (!texts.contains(t)) gone << t;
    for (const QString &t : texts)
        if (!want.contains(t)) added << t;
    EXPECT_TRUE(gone.isEmpty() && added.isEmpty())
        << "missing:\n" << qPrintable(gone.join(u'\n')) << "\nnew:\n" << qPrintable(added.join(u'\n'));
}

} // namespace

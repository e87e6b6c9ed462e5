/*
 * Checks the shared helpers from base/Helpers.h with fixed inputs: blank and digit text rules,
 * float formatting and parsing, a delay that keeps dispatching events, the global prompt hook, and
 * the choice of default log folder. Most tests compare a helper's result with a table of expected
 * values. The delay test relies on timers that only fire while the event loop runs, and the last
 * log-folder checks depend on where the test binary runs.
 */
#include "base/Helpers.h"
#include "base/UserPlaces.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Helpers, TextRules) {
    EXPECT_TRUE(isBlank(""));
    // A NUL character counts as blank, along with space, tab, CR and LF.
    EXPECT_TRUE(isBlank(QString(" \t\r\n") + QChar(0)));
    EXPECT_FALSE(isBlank(" 7 "));
    // Non-digits are dropped and the order of the digits is kept, so "a1b2c3" gives "123".
    EXPECT_EQ(digitsOnly("COM10"), "10");
    EXPECT_EQ(digitsOnly("a1b2c3"), "123");
    EXPECT_EQ(twoDigits(3), "03");
    EXPECT_EQ(twoDigits(16), "16");
    EXPECT_FALSE(programFolder().endsWith('/'));
}

// Plain decimals are used from 0.00001 up to 15 integer digits, and exponent form with a capital E
// outside that; 0.1 + 0.2 and 1.0000000000000002 print as 0.3 and 1, so the text keeps fewer
// digits than a double holds.
TEST(Helpers, FloatToTextGeneralForm) {
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {23.5, "23.5"},
        {0.1 + 0.2, "0.3"},
        {100, "100"},
        {-200, "-200"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {-0.0000025, "-2.5E-6"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {2.5 * 0.00001 * 100000, "2.5"},
        {1.0000000000000002, "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(floatToText(c.v), c.text) << c.v;
}

TEST(Helpers, textToFloat) {
    double v = 0;
    EXPECT_TRUE(textToFloat(" -2.5 ", &v));
    EXPECT_DOUBLE_EQ(v, -2.5);
    EXPECT_FALSE(textToFloat("", &v));
    // A comma is not taken as a decimal separator.
    EXPECT_FALSE(textToFloat("2,5", &v));
    EXPECT_FALSE(textToFloat("abc", &v));
}

TEST(Helpers, DelayPumpingDispatchesEventsAndWaits) {
    QElapsedTimer t;
    t.start();
    waitProcessingEvents(0);
    waitProcessingEvents(-5);
    EXPECT_LT(t.elapsed(), 20);

    bool fired = false;
    // The 20 ms timer can only fire if waitProcessingEvents runs the event loop during its 80 ms.
    QTimer::singleShot(20, [&] { fired = true; });
    t.restart();
    waitProcessingEvents(80);
    EXPECT_TRUE(fired);
    EXPECT_GE(t.elapsed(), 79);
}

TEST(Helpers, PromptServiceAnswersWithoutABox) {
    struct Answers : PromptService {
        QStringList shown;
        void info(const QString &t) override { shown << t; }
        bool askYesNo(const QString &t) override {
            shown << t;
            return true;
        }
    } answers;
    setPromptService(&answers);
    showInfo("a");
    EXPECT_TRUE(askYesNo("b"));
    // Unhooking before the test ends keeps the global hook from pointing at a local object;
    // without a hook, askYesNo answers false.
    setPromptService(nullptr);
    EXPECT_EQ(answers.shown, QStringList({"a", "b"}));
    EXPECT_FALSE(askYesNo("default says no"));
}

// A channel without a log folder logs into the program's folder while the user can write
// there and the program is not installed among the system's programs; otherwise into QM724 in
// the user's documents.
TEST(Helpers, DefaultLogFolder) {
    const QStringList system = {"/usr/bin", "/usr/local/bin", "/bin"};
    const struct {
        const char *program;
        bool writable;
        const char *folder;
    } cases[] = {
        {"/home/ann/qm724/build/bin", true, "/home/ann/qm724/build/bin"},
        {"/usr/bin", false, "/home/ann/Documents/QM724"},
        {"/usr/bin", true, "/home/ann/Documents/QM724"}, // root may write there: still the system's
        {"/usr/local/bin/", true, "/home/ann/Documents/QM724"},
        {"/opt/qm724/bin", false, "/home/ann/Documents/QM724"},
    };
    // Only a writable folder outside the system list is kept, and a trailing slash still matches
    // "/usr/local/bin".
    for (const auto &c : cases)
        EXPECT_EQ(chooseDefaultLogFolder(c.program, c.writable, system, "/home/ann/Documents"), c.folder)
            << c.program;
    EXPECT_TRUE(installedProgramFolders().contains("/usr/bin"));
    // The tests run from the build tree: the program's folder, as the tool always had it.
    EXPECT_EQ(defaultLogFolder(), QDir::toNativeSeparators(programFolder()));
}

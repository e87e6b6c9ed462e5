#include "shell/publicfun.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

TEST(Helpers, TextRules) {
    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank(QString(" \t\r\n") + QChar(0)));
    EXPECT_FALSE(IsBlank(" 7 "));
    EXPECT_EQ(DigitsOnly("COM10"), "10");
    EXPECT_EQ(DigitsOnly("a1b2c3"), "123");
    EXPECT_EQ(TwoDigits(3), "03");
    EXPECT_EQ(TwoDigits(16), "16");
    EXPECT_FALSE(ExeDir().endsWith('/'));
}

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
        EXPECT_EQ(FloatToText(c.v), c.text) << c.v;
}

TEST(Helpers, TextToFloat) {
    double v = 0;
    EXPECT_TRUE(TextToFloat(" -2.5 ", &v));
    EXPECT_DOUBLE_EQ(v, -2.5);
    EXPECT_FALSE(TextToFloat("", &v));
    EXPECT_FALSE(TextToFloat("2,5", &v));
    EXPECT_FALSE(TextToFloat("abc", &v));
}

TEST(Helpers, DelayPumpingDispatchesEventsAndWaits) {
    QElapsedTimer t;
    t.start();
    DelayPumping(0);
    DelayPumping(-5);
    EXPECT_LT(t.elapsed(), 20);

    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    t.restart();
    DelayPumping(80);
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
    SetPromptService(&answers);
    ShowInfo("a");
    EXPECT_TRUE(AskYesNo("b"));
    SetPromptService(nullptr);
    EXPECT_EQ(answers.shown, QStringList({"a", "b"}));
    EXPECT_FALSE(AskYesNo("default says no"));
}

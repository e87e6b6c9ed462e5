// Each kind of problem of a run of continuous reading in the words of the window and of
// qm724ctl stream, and how the window groups several into its messages.

#include "StreamProblems.h"
#include "recording/RunProblemTexts.h"

#include <gtest/gtest.h>

namespace {
using Kind = RunProblem::Kind;
} // namespace

TEST(RunProblems, EachKindInTheWindowsAndTheToolsWords) {
    struct Case {
        RunProblem problem;
        QStringList window; // the messages the window shows for it alone
        QString tool;       // the tool's text for it
    };
    const Case cases[] = {
        {{Kind::LogNotClosed, 2, 0, QStringLiteral("No space left on device"), {}, {}},
         {QStringLiteral("记录文件关闭失败：\nCH2：No space left on device")},
         QStringLiteral("CH2：No space left on device")},
        {{Kind::LogFileVanished, 3, 0, {}, QStringLiteral("/d/ch3_1.txt"), QStringLiteral("/d/ch3_2.txt")},
         {QStringLiteral("连续读取的记录文件出现问题：\nCH3 记录文件 /d/ch3_1.txt "
                         "在运行中被删除，之后的读数记录在 /d/ch3_2.txt")},
         QStringLiteral(
             "CH3 log file /d/ch3_1.txt vanished (folder removed?); the folder was made again and the "
             "readings after it are in /d/ch3_2.txt")},
        {{Kind::LogWriteFailed, 16, 12345678901ull, QStringLiteral("File too large"), {}, {}},
         {QStringLiteral("连续读取的记录文件出现问题：\nCH16 记录文件写入失败：File too large；12345678901 "
                         "个读数未能记录")},
         QStringLiteral("CH16 log file failed: File too large; 12345678901 readings not logged")},
        // Told in the trace as they happen: the window's stop says nothing of them.
        {{Kind::ReadingsDropped, 5, 17, {}, {}, {}}, {}, QStringLiteral("CH5 17")},
        {{Kind::ReadingsDropped, 0, 2, {}, {}, {}}, {}, QStringLiteral("other replies 2")},
        // Nothing wrong came of them: the tool gives them only as a JSON number.
        {{Kind::BytesDiscarded, 0, 40, {}, {}, {}}, {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool.toStdString());
        EXPECT_EQ(runProblemMessages({c.problem}), c.window);
        EXPECT_EQ(ctl::streamProblemText(c.problem), c.tool);
    }
    EXPECT_TRUE(runProblemMessages({}).isEmpty());
}

// The window: the logs not closed in one message, everything else that happened to the logs in
// another, each in the order given.
TEST(RunProblems, TheWindowGroupsThemInTwoMessages) {
    const RunProblems problems = {
        {Kind::LogNotClosed, 1, 0, QStringLiteral("a"), {}, {}},
        {Kind::LogNotClosed, 4, 0, QStringLiteral("b"), {}, {}},
        {Kind::LogFileVanished, 1, 0, {}, QStringLiteral("x"), QStringLiteral("y")},
        {Kind::LogWriteFailed, 1, 3, QStringLiteral("c"), {}, {}},
        {Kind::ReadingsDropped, 2, 9, {}, {}, {}},
        {Kind::LogWriteFailed, 4, 0, QStringLiteral("d"), {}, {}},
        {Kind::BytesDiscarded, 0, 5, {}, {}, {}},
    };
    EXPECT_EQ(
        runProblemMessages(problems),
        QStringList({QStringLiteral("记录文件关闭失败：\nCH1：a\nCH4：b"),
                     QStringLiteral(
                         "连续读取的记录文件出现问题：\nCH1 记录文件 x 在运行中被删除，之后的读数记录在 y\n"
                         "CH1 记录文件写入失败：c；3 个读数未能记录\n"
                         "CH4 记录文件写入失败：d；0 个读数未能记录")}));
}

// The step run driven tick by tick through a fake host: which step goes out at which tick,
// manual and timed steps, the end of a run, aborts, and ticks that come in while a step is sent.

#include "steps/StepRun.h"
#include "steps/StepTable.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using steps::StepRun;
using steps::StepTable;

void PrintTo(const QString &text, std::ostream *os); // table_test.cpp

namespace {

struct Channel {
    bool ticked = true;
    bool output = true;
    QString range = "10V";
    QString value; // the row's value edit
};

// One output: the tick it happened at and the value every ticked output channel went out with
// ("0" for a text that is not a number, as a step run sends it).
struct Sent {
    int tick;
    QMap<int, QString> values;
    bool operator==(const Sent &) const = default;
};

class FakeHost : public steps::StepRunHost {
public:
    StepTable table;
    QMap<int, Channel> channels; // the channel rows of the panel
    QSet<QPair<int, int>> applied;
    bool timer = false;
    bool running = false;
    QStringList told;
    QList<Sent> sent;
    int tick = 0;
    std::function<void()> duringOutput; // runs inside the output's wait
    std::function<void()> duringTell;

    int RowCount() const override { return table.RowCount(); }
    QString Cell(int col, int row) const override { return table.Cell(col, row); }
    void ResetColours() override { applied.clear(); }
    void MarkApplied(int col, int row) override {
        if (col < table.ColCount() && row < table.RowCount()) applied.insert({col, row});
    }
    bool HasChannelRow(int n) const override { return channels.contains(n); }
    bool Ticked(int n) const override { return channels.value(n).ticked; }
    bool OutputModule(int n) const override { return channels.value(n).output; }
    bool RangeTextBlank(int n) const override { return channels.value(n).range.trimmed().isEmpty(); }
    void SetValueText(int n, const QString &text) override { channels[n].value = text; }
    void OutputSelected() override {
        Sent s{tick, {}};
        for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
            if (!it->ticked || !it->output) continue;
            bool number = false;
            it->value.toDouble(&number);
            s.values[it.key()] = number ? it->value : "0";
        }
        sent << s;
        if (duringOutput) duringOutput();
    }
    void SetTimerActive(bool active) override { timer = active; }
    void ShowRunning(bool r) override { running = r; }
    void Tell(const QString &text) override {
        EXPECT_FALSE(timer) << "the time of a message box is not part of a delay";
        told << text;
        if (duringTell) duringTell();
    }
};

class Run : public ::testing::Test {
protected:
    FakeHost host;
    StepRun run{host};

    // Channels 1 and 2 ticked with table rows; `delays` and the values of steps 1.. in
    // "CH1 value/CH2 value" pairs.
    void Table(const QStringList &delays, const QList<QPair<QString, QString>> &values) {
        host.table = StepTable();
        steps::BuildStepGrid(host.table, {1, 2});
        for (int c = 0; c < delays.size(); ++c)
            host.table.SetCell(c + 1, 1, delays[c]);
        for (int c = 0; c < values.size(); ++c) {
            host.table.SetCell(c + 1, 2, values[c].first);
            host.table.SetCell(c + 1, 3, values[c].second);
        }
        host.channels[1] = Channel{};
        host.channels[2] = Channel{};
    }
    // Ticks while the timer runs, up to `max` ticks.
    void Tick(int max = 1) {
        for (int i = 0; i < max && host.timer; ++i) {
            ++host.tick;
            run.Tick();
        }
    }
    QMap<int, QString> Values(const QString &one, const QString &two) { return {{1, one}, {2, two}}; }
};

} // namespace

TEST_F(Run, TimedStepsEndByApplyingTheEmptyStep) {
    Table({"2", "2", "2"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
    run.Start();
    EXPECT_TRUE(host.running);
    Tick(100);
    const QList<Sent> expected = {
        {0, Values("1", "10")}, {10, Values("2", "20")}, {20, Values("3", "30")}, {30, Values("0", "0")}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_EQ(host.told, QStringList{steps::MsgDone});
    EXPECT_FALSE(host.running);
    EXPECT_FALSE(host.timer);
    EXPECT_EQ(host.tick, 30);
    EXPECT_EQ(host.channels[1].value, ""); // step 4's empty cell
}

// After a manual step the end test comes first: the outputs keep the last step.
TEST_F(Run, AnEmptyDelayBeforeAnEmptyStepEndsWithoutTheBox) {
    Table({"2", "2", ""}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
    run.Start();
    Tick(100);
    const QList<Sent> expected = {{0, Values("1", "10")}, {10, Values("2", "20")}, {20, Values("3", "30")}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_EQ(host.tick, 21);
    EXPECT_EQ(host.told, QStringList{steps::MsgDone});
    EXPECT_EQ(host.channels[1].value, "3");
    EXPECT_FALSE(host.running);
}

TEST_F(Run, AManualStepAsksBeforeTheNextDelayCounts) {
    Table({"", "3"}, {{"1", "10"}, {"2", "20"}});
    int sentWhenAsked = -1;
    host.duringTell = [&] {
        if (sentWhenAsked < 0) sentWhenAsked = int(host.sent.size());
    };
    run.Start();
    Tick(100);
    const QList<Sent> expected = {{0, Values("1", "10")}, {1, Values("2", "20")}, {16, Values("0", "0")}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_EQ(host.told, (QStringList{steps::MsgConfirm, steps::MsgDone}));
    EXPECT_EQ(sentWhenAsked, 2); // the box comes after step 2 went out
}

// Delays that are not a whole number of seconds, or 0, make a step manual.
TEST_F(Run, DelaysThatAreNotWholeSecondsAreManual) {
    for (const QString delay : {"", "0", "1.5", "abc", " ", "1s"}) {
        Table({delay}, {{"1", "10"}, {"2", "20"}});
        host.sent.clear();
        host.told.clear();
        host.tick = 0;
        run.Start();
        Tick();
        ASSERT_EQ(host.sent.size(), 2) << qPrintable(delay);
        EXPECT_EQ(host.sent[1], (Sent{1, Values("2", "20")})) << qPrintable(delay);
        EXPECT_EQ(host.told, QStringList{steps::MsgConfirm}) << qPrintable(delay);
        run.Abort();
    }
}

TEST_F(Run, ANegativeDelayHoldsTheRunUntilAborted) {
    Table({"-1"}, {{"1", "10"}, {"2", "20"}});
    run.Start();
    Tick(5000);
    EXPECT_TRUE(host.running);
    EXPECT_TRUE(host.timer);
    EXPECT_EQ(run.StepIndex(), 1);
    EXPECT_EQ(host.sent.size(), 1);
    run.Abort();
    EXPECT_FALSE(host.running);
    EXPECT_FALSE(host.timer);
    EXPECT_TRUE(host.told.isEmpty());
}

TEST_F(Run, AllTenStepsThenTheEmptyEleventh) {
    QStringList delays;
    QList<QPair<QString, QString>> values;
    for (int c = 1; c <= 10; ++c) {
        delays << "1";
        values << qMakePair(QString::number(c), QString::number(10 * c));
    }
    Table(delays, values);
    run.Start();
    Tick(1000);
    ASSERT_EQ(host.sent.size(), 11);
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ(host.sent[c - 1], (Sent{5 * (c - 1), Values(values[c - 1].first, values[c - 1].second)}));
    EXPECT_EQ(host.sent[10], (Sent{50, Values("0", "0")}));
    EXPECT_EQ(host.told, QStringList{steps::MsgDone});
    EXPECT_EQ(run.StepIndex(), 11);
    EXPECT_EQ(host.applied.size(), 10 * 3); // step 11 lies beyond the table
}

TEST_F(Run, AbortKeepsValuesAndColoursUntilTheNextStart) {
    Table({"1", "1", "1", "1", "1", "1"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}, {"5", "50"}});
    run.Start();
    Tick(15); // step 4 shown
    ASSERT_EQ(run.StepIndex(), 4);
    run.Abort();
    Tick(100);
    EXPECT_FALSE(host.running);
    EXPECT_EQ(host.sent.size(), 4);
    EXPECT_EQ(host.channels[1].value, "4");
    EXPECT_EQ(host.channels[2].value, "40");
    EXPECT_TRUE(host.told.isEmpty());
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(host.applied.contains({c, 1}), c <= 4) << c;

    run.Start(); // a new run starts at step 1 with white cells
    EXPECT_EQ(run.StepIndex(), 1);
    EXPECT_EQ(host.applied, (QSet<QPair<int, int>>{{1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(host.sent.last(), (Sent{15, Values("1", "10")}));
}

// The run ends at the first empty step even when later steps hold values.
TEST_F(Run, TheStepAfterAnEmptyOneIsNeverRun) {
    Table({"1", "1", "1", "1"}, {{"1", "10"}, {"2", "20"}, {"", ""}, {"4", "40"}});
    run.Start();
    Tick(100);
    ASSERT_EQ(host.sent.size(), 3);
    EXPECT_EQ(host.sent[2], (Sent{10, Values("0", "0")}));
    EXPECT_EQ(host.told, QStringList{steps::MsgDone});
}

// A value only in the row of a channel that is not ticked makes the step not empty.
TEST_F(Run, AValueOfAnUntickedChannelKeepsTheStep) {
    Table({"1", "1"}, {{"1", "10"}, {"", "20"}});
    host.channels[2].ticked = false;
    run.Start();
    Tick(100);
    ASSERT_EQ(host.sent.size(), 3);
    EXPECT_EQ(host.sent[1], (Sent{5, {{1, "0"}}}));
    EXPECT_EQ(host.channels[2].value, ""); // an unticked row's edit is not written
}

// Rows whose label names no channel row are skipped but coloured; ticked channels without a
// table row go out with their own value at every step.
TEST_F(Run, ChannelsWithoutATableRow) {
    Table({"1", "1"}, {{"1", "10"}, {"2", "20"}});
    host.table.SetRowCount(6);
    host.table.SetCell(0, 4, "CH");   // no digits
    host.table.SetCell(0, 5, "CH99"); // no such row
    host.table.SetCell(1, 4, "7");
    host.table.SetCell(1, 5, "8");
    host.channels[4] = Channel{true, true, "10V", "6.5"};
    run.Start();
    Tick(100);
    ASSERT_EQ(host.sent.size(), 3);
    EXPECT_EQ(host.sent[0].values, (QMap<int, QString>{{1, "1"}, {2, "10"}, {4, "6.5"}}));
    EXPECT_EQ(host.sent[2].values, (QMap<int, QString>{{1, "0"}, {2, "0"}, {4, "6.5"}}));
    EXPECT_TRUE(host.applied.contains({1, 4}));
    EXPECT_TRUE(host.applied.contains({1, 5}));
}

TEST_F(Run, StartChecks) {
    const struct {
        const char *what;
        std::function<void(FakeHost &)> setup;
        QString message;
    } cases[] = {
        {"nothing ticked", [](FakeHost &h) { h.channels[1].ticked = h.channels[2].ticked = false; },
         steps::MsgNoChannel},
        {"only a measuring row ticked",
         [](FakeHost &h) {
             h.channels[1].ticked = h.channels[2].ticked = false;
             h.channels[7] = Channel{true, false, "±10V", ""};
         },
         steps::MsgNoChannel},
        {"a ticked output without range", [](FakeHost &h) { h.channels[2].range = "  "; }, steps::MsgNoRange},
    };
    for (const auto &c : cases) {
        Table({"1"}, {{"1", "10"}});
        host.channels.remove(7);
        host.told.clear();
        c.setup(host);
        run.Start();
        EXPECT_EQ(host.told, QStringList{c.message}) << c.what;
        EXPECT_FALSE(run.Running()) << c.what;
        EXPECT_FALSE(host.running) << c.what;
        EXPECT_FALSE(host.timer) << c.what;
        EXPECT_TRUE(host.sent.isEmpty()) << c.what;
    }
}

// An abort clicked while a step is being sent ends the run there: no box, no restarted timer.
TEST_F(Run, AnAbortDuringAStepsOutputEndsTheRunThere) {
    for (const QString delay : {"", "1"}) {
        Table({delay, "1"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
        host.told.clear();
        host.sent.clear();
        host.duringOutput = [&] {
            if (host.sent.size() == 2) run.Abort();
        };
        run.Start();
        Tick(100);
        EXPECT_EQ(host.sent.size(), 2) << qPrintable(delay);
        EXPECT_TRUE(host.told.isEmpty()) << qPrintable(delay);
        EXPECT_FALSE(host.timer) << qPrintable(delay);
        EXPECT_FALSE(host.running) << qPrintable(delay);
    }
}

// Ticks that arrive while step 1 is sent count toward its delay, but the next step is sent
// only after step 1's output has finished.
TEST_F(Run, TicksDuringTheFirstOutputNeverNestAStep) {
    for (const QString delay : {"", "1"}) {
        Table({delay, "1"}, {{"1", "10"}, {"2", "20"}});
        host.sent.clear();
        host.told.clear();
        host.tick = 0;
        bool nested = false;
        int depth = 0;
        host.duringOutput = [&] {
            if (++depth > 1) nested = true;
            if (host.sent.size() == 1)
                for (int i = 0; i < 6; ++i)
                    Tick();
            --depth;
        };
        run.Start();
        EXPECT_EQ(host.sent.size(), 1) << qPrintable(delay);
        Tick(100);
        EXPECT_FALSE(nested) << qPrintable(delay);
        ASSERT_GE(host.sent.size(), 2) << qPrintable(delay);
        EXPECT_EQ(host.sent[1].tick, 7) << qPrintable(delay); // the first tick after step 1 went out
        run.Abort();
    }
}

// The step run driven tick by tick through a fake host: which step goes out at which tick,
// manual and timed steps, the end of a run, aborts, and ticks that come in while a step is sent.

#include "steps/StepRun.h"
#include "steps/StepTable.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using steps::StepRun;
using steps::StepTable;

void PrintTo(const QString &text, std::ostream *os); // table_test.cpp

namespace {

struct FakeRow {
    bool ticked = true;
    bool output = true;
    QString range = "10V";
    QString value; // the row's value edit
};

// One output: the tick it happened at and the value every ticked output channel went out with
// ("0" for a text that is not a number, as a step run sends it; a channel whose value its range
// cannot take is left out).
struct Sent {
    int tick;
    QMap<int, QString> values;
    bool operator==(const Sent &) const = default;
};

class FakeHost : public steps::StepRunHost {
public:
    StepTable table;
    QMap<int, FakeRow> channels; // the channel rows of the panel
    QSet<QPair<int, int>> applied;
    bool timer = false;
    bool running = false;
    QStringList told;
    QList<Sent> sent;
    int tick = 0;
    std::function<void()> duringOutput; // runs inside the output's wait
    std::function<void()> duringTell;
    QStringList asked; // the questions, answered with `answer`
    bool answer = true;
    QStringList refusalsTold;     // "CHn why" for a channel left out of an output and not told before
    QList<QList<int>> toldBefore; // per output: the channels the run says were told before it

    // A negative number on a range that does not reach below 0 is refused.
    QString valueRefusal(int n, const QString &text) const override {
        bool number = false;
        const double v = text.toDouble(&number);
        return number && v < 0 && !channels.value(n).range.startsWith(u'-') ? QStringLiteral("负值")
                                                                            : QString();
    }

    int rowCount() const override { return table.rowCount(); }
    QString cell(int col, int row) const override { return table.cell(col, row); }
    void resetColours() override { applied.clear(); }
    void markApplied(int col, int row) override {
        if (col < table.colCount() && row < table.rowCount()) applied.insert({col, row});
    }
    bool hasChannelRow(int n) const override { return channels.contains(n); }
    bool ticked(int n) const override { return channels.value(n).ticked; }
    bool hasOutputModule(int n) const override { return channels.value(n).output; }
    bool rangeTextBlank(int n) const override { return channels.value(n).range.trimmed().isEmpty(); }
    void setValueText(int n, const QString &text) override { channels[n].value = text; }
    // The output ends at once unless `holdOutput` keeps it: then `release` ends it.
    bool holdOutput = false;
    std::function<void()> release;
    void outputSelected(const QList<int> &told, std::function<void()> done) override {
        Sent s{tick, {}};
        toldBefore << told;
        for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
            if (!it->ticked || !it->output) continue;
            if (const QString why = valueRefusal(it.key(), it->value); !why.isEmpty()) {
                if (!told.contains(it.key()))
                    refusalsTold << QStringLiteral("CH%1 %2").arg(it.key()).arg(why);
                continue;
            }
            bool number = false;
            it->value.toDouble(&number);
            s.values[it.key()] = number ? it->value : "0";
        }
        sent << s;
        if (duringOutput) duringOutput();
        if (holdOutput)
            release = std::move(done);
        else
            done();
    }
    void setTimerActive(bool active) override { timer = active; }
    void showRunning(bool r) override { running = r; }
    void tell(const QString &text) override {
        EXPECT_FALSE(timer) << "the time of a message box is not part of a delay";
        told << text;
        if (duringTell) duringTell();
    }
    bool ask(const QString &text) override {
        EXPECT_FALSE(timer) << "the run asks before it starts";
        asked << text;
        return answer;
    }
};

class Run : public ::testing::Test {
protected:
    FakeHost host;
    StepRun run{host};

    // Channels 1 and 2 ticked with table rows; `delays` and the values of steps 1.. in
    // "CH1 value/CH2 value" pairs.
    void gridTable(const QStringList &delays, const QList<QPair<QString, QString>> &values) {
        host.table = StepTable();
        steps::buildStepGrid(host.table, {1, 2});
        for (int c = 0; c < delays.size(); ++c)
            host.table.setCell(c + 1, 1, delays[c]);
        for (int c = 0; c < values.size(); ++c) {
            host.table.setCell(c + 1, 2, values[c].first);
            host.table.setCell(c + 1, 3, values[c].second);
        }
        host.channels[1] = FakeRow{};
        host.channels[2] = FakeRow{};
    }
    // Ticks while the timer runs, up to `max` ticks.
    void tick(int max = 1) {
        for (int i = 0; i < max && host.timer; ++i) {
            ++host.tick;
            run.tick();
        }
    }
    QMap<int, QString> stepValues(const QString &one, const QString &two) { return {{1, one}, {2, two}}; }
};

} // namespace

TEST_F(Run, TimedStepsEndByApplyingTheEmptyStep) {
    gridTable({"2", "2", "2"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
    run.start();
    EXPECT_TRUE(host.running);
    tick(100);
    const QList<Sent> expected = {
        {0, stepValues("1", "10")}, {10, stepValues("2", "20")}, {20, stepValues("3", "30")}, {30, stepValues("0", "0")}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_EQ(host.told, QStringList{steps::msgDone()});
    EXPECT_FALSE(host.running);
    EXPECT_FALSE(host.timer);
    EXPECT_EQ(host.tick, 30);
    EXPECT_EQ(host.channels[1].value, ""); // step 4's empty cell
}

// After a manual step the end test comes first: the outputs keep the last step.
TEST_F(Run, AnEmptyDelayBeforeAnEmptyStepEndsWithoutTheBox) {
    gridTable({"2", "2", ""}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
    run.start();
    tick(100);
    const QList<Sent> expected = {{0, stepValues("1", "10")}, {10, stepValues("2", "20")}, {20, stepValues("3", "30")}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_EQ(host.tick, 21);
    EXPECT_EQ(host.told, QStringList{steps::msgDone()});
    EXPECT_EQ(host.channels[1].value, "3");
    EXPECT_FALSE(host.running);
}

TEST_F(Run, AManualStepAsksBeforeTheNextDelayCounts) {
    gridTable({"", "3"}, {{"1", "10"}, {"2", "20"}});
    int sentWhenAsked = -1;
    host.duringTell = [&] {
        if (sentWhenAsked < 0) sentWhenAsked = int(host.sent.size());
    };
    run.start();
    tick(100);
    const QList<Sent> expected = {{0, stepValues("1", "10")}, {1, stepValues("2", "20")}, {16, stepValues("0", "0")}};
    EXPECT_EQ(host.sent, expected);
    EXPECT_EQ(host.told, (QStringList{steps::msgConfirm(), steps::msgDone()}));
    EXPECT_EQ(sentWhenAsked, 2); // the box comes after step 2 went out
}

// Delays that are not a whole number of seconds, or 0, make a step manual.
TEST_F(Run, DelaysThatAreNotWholeSecondsAreManual) {
    for (const QString delay : {"", "0", "1.5", "abc", " ", "1s"}) {
        gridTable({delay}, {{"1", "10"}, {"2", "20"}});
        host.sent.clear();
        host.told.clear();
        host.tick = 0;
        run.start();
        tick();
        ASSERT_EQ(host.sent.size(), 2) << qPrintable(delay);
        EXPECT_EQ(host.sent[1], (Sent{1, stepValues("2", "20")})) << qPrintable(delay);
        EXPECT_EQ(host.told, QStringList{steps::msgConfirm()}) << qPrintable(delay);
        run.abort();
    }
}

TEST_F(Run, ANegativeDelayHoldsTheRunUntilAborted) {
    gridTable({"-1"}, {{"1", "10"}, {"2", "20"}});
    run.start();
    tick(5000);
    EXPECT_TRUE(host.running);
    EXPECT_TRUE(host.timer);
    EXPECT_EQ(run.stepIndex(), 1);
    EXPECT_EQ(host.sent.size(), 1);
    run.abort();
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
    gridTable(delays, values);
    run.start();
    tick(1000);
    ASSERT_EQ(host.sent.size(), 11);
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ(host.sent[c - 1], (Sent{5 * (c - 1), stepValues(values[c - 1].first, values[c - 1].second)}));
    EXPECT_EQ(host.sent[10], (Sent{50, stepValues("0", "0")}));
    EXPECT_EQ(host.told, QStringList{steps::msgDone()});
    EXPECT_EQ(run.stepIndex(), 11);
    EXPECT_EQ(host.applied.size(), 10 * 3); // step 11 lies beyond the table
}

TEST_F(Run, AbortKeepsValuesAndColoursUntilTheNextStart) {
    gridTable({"1", "1", "1", "1", "1", "1"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}, {"4", "40"}, {"5", "50"}});
    run.start();
    tick(15); // step 4 shown
    ASSERT_EQ(run.stepIndex(), 4);
    run.abort();
    tick(100);
    EXPECT_FALSE(host.running);
    EXPECT_EQ(host.sent.size(), 4);
    EXPECT_EQ(host.channels[1].value, "4");
    EXPECT_EQ(host.channels[2].value, "40");
    EXPECT_TRUE(host.told.isEmpty());
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(host.applied.contains({c, 1}), c <= 4) << c;

    run.start(); // a new run starts at step 1 with white cells
    EXPECT_EQ(run.stepIndex(), 1);
    EXPECT_EQ(host.applied, (QSet<QPair<int, int>>{{1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(host.sent.last(), (Sent{15, stepValues("1", "10")}));
}

// The run ends at the first empty step even when later steps hold values.
TEST_F(Run, TheStepAfterAnEmptyOneIsNeverRun) {
    gridTable({"1", "1", "1", "1"}, {{"1", "10"}, {"2", "20"}, {"", ""}, {"4", "40"}});
    run.start();
    tick(100);
    ASSERT_EQ(host.sent.size(), 3);
    EXPECT_EQ(host.sent[2], (Sent{10, stepValues("0", "0")}));
    EXPECT_EQ(host.told, QStringList{steps::msgDone()});
}

// A value only in the row of a channel that is not ticked makes the step not empty.
TEST_F(Run, AValueOfAnUntickedChannelKeepsTheStep) {
    gridTable({"1", "1"}, {{"1", "10"}, {"", "20"}});
    host.channels[2].ticked = false;
    run.start();
    tick(100);
    ASSERT_EQ(host.sent.size(), 3);
    EXPECT_EQ(host.sent[1], (Sent{5, {{1, "0"}}}));
    EXPECT_EQ(host.channels[2].value, ""); // an unticked row's edit is not written
}

// Rows whose label names no channel row are skipped but coloured; ticked channels without a
// table row go out with their own value at every step.
TEST_F(Run, ChannelsWithoutATableRow) {
    gridTable({"1", "1"}, {{"1", "10"}, {"2", "20"}});
    host.table.setRowCount(6);
    host.table.setCell(0, 4, "CH");   // no digits
    host.table.setCell(0, 5, "CH99"); // no such row
    host.table.setCell(1, 4, "7");
    host.table.setCell(1, 5, "8");
    host.channels[4] = FakeRow{true, true, "10V", "6.5"};
    run.start();
    tick(100);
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
         steps::msgNoChannel()},
        {"only a measuring row ticked",
         [](FakeHost &h) {
             h.channels[1].ticked = h.channels[2].ticked = false;
             h.channels[7] = FakeRow{true, false, "±10V", ""};
         },
         steps::msgNoChannel()},
        {"a ticked output without range", [](FakeHost &h) { h.channels[2].range = "  "; }, steps::msgNoRange()},
    };
    for (const auto &c : cases) {
        gridTable({"1"}, {{"1", "10"}});
        host.channels.remove(7);
        host.told.clear();
        c.setup(host);
        run.start();
        EXPECT_EQ(host.told, QStringList{c.message}) << c.what;
        EXPECT_FALSE(run.running()) << c.what;
        EXPECT_FALSE(host.running) << c.what;
        EXPECT_FALSE(host.timer) << c.what;
        EXPECT_TRUE(host.sent.isEmpty()) << c.what;
    }
}

// An abort clicked while a step is being sent ends the run there: no box, no restarted timer.
TEST_F(Run, AnAbortDuringAStepsOutputEndsTheRunThere) {
    for (const QString delay : {"", "1"}) {
        gridTable({delay, "1"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
        host.told.clear();
        host.sent.clear();
        host.duringOutput = [&] {
            if (host.sent.size() == 2) run.abort();
        };
        run.start();
        tick(100);
        EXPECT_EQ(host.sent.size(), 2) << qPrintable(delay);
        EXPECT_TRUE(host.told.isEmpty()) << qPrintable(delay);
        EXPECT_FALSE(host.timer) << qPrintable(delay);
        EXPECT_FALSE(host.running) << qPrintable(delay);
    }
}

// Ticks that arrive while step 1's output has not ended count toward its delay, but the next
// step is applied only by the first tick after that output ended.
TEST_F(Run, TicksDuringTheFirstOutputNeverApplyAStep) {
    for (const QString delay : {"", "1"}) {
        gridTable({delay, "1"}, {{"1", "10"}, {"2", "20"}});
        host.sent.clear();
        host.told.clear();
        host.tick = 0;
        host.holdOutput = true;
        run.start();
        EXPECT_EQ(host.sent.size(), 1) << qPrintable(delay);
        for (int i = 0; i < 6; ++i)
            tick();
        EXPECT_EQ(host.sent.size(), 1) << qPrintable(delay) << ": a step was applied inside the first";
        host.holdOutput = false;
        ASSERT_TRUE(host.release);
        std::exchange(host.release, {})();
        tick(100);
        ASSERT_GE(host.sent.size(), 2) << qPrintable(delay);
        EXPECT_EQ(host.sent[1].tick, 7) << qPrintable(delay); // the first tick after step 1 ended
        run.abort();
    }
}

// A delay too large to count (the count of ticks would overflow) refuses the start with a
// message that names the step; the largest delay that can be counted runs.
TEST_F(Run, DelaysBeyondTheBoundAreRefused) {
    const QString largest = QString::number(steps::MaxStepDelaySeconds);
    for (const char *delay : {"922337203685477581", "99999999999999999999999", "100000000", "-100000000",
                                "-922337203685477581"}) {
        gridTable({"1", delay}, {{"1", "10"}, {"2", "20"}});
        host.sent.clear();
        host.told.clear();
        run.start();
        EXPECT_FALSE(run.running()) << qPrintable(delay);
        EXPECT_TRUE(host.sent.isEmpty()) << qPrintable(delay);
        EXPECT_EQ(host.told, QStringList{steps::msgDelayOutOfRange(2, delay)}) << qPrintable(delay);
        EXPECT_TRUE(host.told.value(0).contains(delay)) << qPrintable(host.told.value(0));
    }
    for (const QString &delay : {largest, "-" + largest}) {
        gridTable({delay}, {{"1", "10"}, {"2", "20"}});
        host.told.clear();
        run.start();
        EXPECT_TRUE(run.running()) << qPrintable(delay);
        tick(50);
        EXPECT_EQ(run.stepIndex(), 1);
        EXPECT_TRUE(host.told.isEmpty());
        run.abort();
    }
    EXPECT_EQ(steps::readStepDelay(largest).tenths, 10 * steps::MaxStepDelaySeconds);
}

// The same for a delay typed into the table while the run is on its way: the run ends there.
TEST_F(Run, ADelayBeyondTheBoundTypedDuringTheRunEndsIt) {
    gridTable({"1", "2"}, {{"1", "10"}, {"2", "20"}});
    run.start();
    host.table.setCell(2, 1, "922337203685477581");
    tick(100);
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(host.timer);
    EXPECT_EQ(host.sent.size(), 2); // step 2 went out before its delay was read
    EXPECT_EQ(host.told, QStringList{steps::msgDelayOutOfRange(2, "922337203685477581")});
}

// The cells that the ranges of their rows refuse are named once before the run, step and
// channel; going on, each is left out when its step runs and the other cells of that step go
// out, without a message at the step. Cancelling starts nothing.
TEST_F(Run, RefusedCellsAreNamedBeforeTheRunAndSkippedWhenTheirStepRuns) {
    const QStringList named = {steps::refusedCellLine(2, 1, "负值"), steps::refusedCellLine(3, 2, "负值")};
    for (const bool goOn : {true, false}) {
        SCOPED_TRACE(goOn ? "go on" : "cancel");
        // Step 5 lies after the empty step 4: the run never reaches its value.
        gridTable({"1", "1", "1", "1", "1"},
                  {{"1", "10"}, {"-2", "20"}, {"3", "-30"}, {"", ""}, {"-5", "50"}});
        host.answer = goOn;
        host.asked.clear();
        host.sent.clear();
        host.told.clear();
        host.refusalsTold.clear();
        host.tick = 0;
        run.start();
        EXPECT_EQ(host.asked, QStringList{steps::msgRefusedCells(named)});
        EXPECT_TRUE(host.asked.value(0).contains(QStringLiteral("步2 CH1：负值")))
            << qPrintable(host.asked.value(0));
        EXPECT_TRUE(host.asked.value(0).contains(QStringLiteral("步3 CH2：负值")));
        EXPECT_FALSE(host.asked.value(0).contains(QStringLiteral("步5")));
        EXPECT_EQ(run.running(), goOn);
        tick(100);
        if (!goOn) {
            EXPECT_TRUE(host.sent.isEmpty());
            EXPECT_FALSE(host.running);
            EXPECT_FALSE(host.timer);
            EXPECT_TRUE(host.told.isEmpty());
            continue;
        }
        const QList<Sent> expected = {
            {0, stepValues("1", "10")}, {5, {{2, "20"}}}, {10, {{1, "3"}}}, {15, stepValues("0", "0")}};
        EXPECT_EQ(host.sent, expected);
        EXPECT_EQ(host.toldBefore, (QList<QList<int>>{{}, {1}, {2}, {}}));
        EXPECT_TRUE(host.refusalsTold.isEmpty());
        EXPECT_EQ(host.told, QStringList{steps::msgDone()});
    }
}

// A cell that the run was not told about before it started (typed during the run) is left out
// of its step and told there; the same channel told before for another step does not hide it.
TEST_F(Run, ARefusalNotNamedBeforeTheRunIsToldAtItsStep) {
    gridTable({"1", "1", "1"}, {{"1", "10"}, {"-2", "20"}, {"3", "30"}});
    run.start();
    ASSERT_EQ(host.asked, QStringList{steps::msgRefusedCells({steps::refusedCellLine(2, 1, "负值")})});
    host.table.setCell(3, 2, "-3");
    tick(100);
    ASSERT_EQ(host.sent.size(), 4);
    EXPECT_EQ(host.sent[2], (Sent{10, {{2, "30"}}}));
    EXPECT_EQ(host.refusalsTold, QStringList{"CH1 负值"});
}

// Which cells are named: only those of ticked output channels with a table row, whose value
// their range cannot take, in the steps the run reaches; the first ten named, the rest counted.
TEST_F(Run, WhichCellsAreNamedBeforeTheRun) {
    const struct {
        const char *what;
        std::function<void(FakeHost &)> setup;
        QStringList named;
    } cases[] = {
        {"nothing refused", [](FakeHost &) {}, {}},
        {"an unticked channel",
         [](FakeHost &h) {
             h.table.setCell(2, 3, "-2");
             h.table.setCell(2, 2, "-2");
             h.channels[2].ticked = false;
         },
         {steps::refusedCellLine(2, 1, "负值")}},
        {"a measuring channel with a table row",
         [](FakeHost &h) {
             h.channels[7] = FakeRow{true, false, "±10V", ""};
             h.table.setRowCount(5);
             h.table.setCell(0, 4, "CH7");
             h.table.setCell(1, 4, "-7");
         },
         {}},
        {"a step after an empty one", [](FakeHost &h) { h.table.setCell(5, 2, "-5"); }, {}},
        {"step 1 and step 2, in step order",
         [](FakeHost &h) {
             h.table.setCell(2, 2, "-1");
             h.table.setCell(1, 3, "-1");
         },
         {steps::refusedCellLine(1, 2, "负值"), steps::refusedCellLine(2, 1, "负值")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gridTable({"1", "1", "1"}, {{"1", "10"}, {"2", "20"}, {"3", "30"}});
        c.setup(host);
        const StepRun::RefusedCells refused = run.refusedCells();
        EXPECT_EQ(refused.lines, c.named);
        host.asked.clear();
        run.start();
        EXPECT_EQ(host.asked,
                  c.named.isEmpty() ? QStringList() : QStringList{steps::msgRefusedCells(c.named)});
        run.abort();
        host.channels.remove(7);
    }

    // Ten steps of two refused cells: ten lines named, ten counted.
    QStringList delays;
    QList<QPair<QString, QString>> values;
    for (int c = 1; c <= 10; ++c) {
        delays << "1";
        values << qMakePair(QStringLiteral("-1"), QStringLiteral("-1"));
    }
    gridTable(delays, values);
    const StepRun::RefusedCells refused = run.refusedCells();
    ASSERT_EQ(refused.lines.size(), 20);
    const QString text = steps::msgRefusedCells(refused.lines);
    EXPECT_TRUE(text.contains(steps::refusedCellLine(5, 2, "负值")));
    EXPECT_FALSE(text.contains(steps::refusedCellLine(6, 1, "负值")));
    EXPECT_TRUE(text.contains(QStringLiteral("另有 10 个")));
    EXPECT_EQ(refused.channels.value(10), (QList<int>{1, 2}));
}

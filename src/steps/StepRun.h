#pragma once
// The run of the step sequencer, driven by ticks: which step is applied when, manual and timed
// steps, the end of a run. QtCore only; what it reads and drives (the table, the channel rows,
// the group output, the timer, the button and the message boxes) is behind StepRunHost, so a
// run can be stepped tick by tick without a window.

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace steps {

// The run's messages, in the programs' language.
inline QString msgNoChannel() {
    return QCoreApplication::translate("StepRun", "请先选择输出步级信号的通道！");
}
inline QString msgNoRange() {
    return QCoreApplication::translate("StepRun", "输出通道没有选择信号档位！");
}
inline QString msgConfirm() {
    return QCoreApplication::translate("StepRun", "本次步级为手工确认，确认数据后，按确定继续下一步！");
}
inline QString msgDone() {
    return QCoreApplication::translate("StepRun", "步级执行完成！");
}

// A step's delay is counted in 200 ms ticks: this many seconds (over three years) is as far as
// the count goes.
constexpr qint64 MaxStepDelaySeconds = 99999999;
inline QString msgDelayOutOfRange(int step, const QString &text) {
    return QCoreApplication::translate("StepRun", "步级%1的延时“%2”超出范围：延时最多 %3 秒。")
        .arg(step)
        .arg(text)
        .arg(MaxStepDelaySeconds);
}

// Before a run: the cells that the ranges of their rows will refuse, one "步s CHn：why" line
// each (refusedCellLine), the first ten named and the rest counted, and whether to go on.
inline QString refusedCellLine(int step, int channel, const QString &why) {
    return QCoreApplication::translate("StepRun", "步%1 CH%2：%3").arg(step).arg(channel).arg(why);
}
constexpr int RefusedCellsNamed = 10;
inline QString msgRefusedCells(const QStringList &lines) {
    QString text = QCoreApplication::translate(
        "StepRun", "以下步级数据不能以通道当前的档位输出，执行到该步级时将跳过这些通道：");
    text += u'\n' + lines.mid(0, RefusedCellsNamed).join(u'\n');
    if (lines.size() > RefusedCellsNamed)
        text +=
            u'\n' +
            QCoreApplication::translate("StepRun", "……另有 %1 个数据").arg(lines.size() - RefusedCellsNamed);
    text += u'\n' + QCoreApplication::translate("StepRun", "仍然执行步级吗？");
    return text;
}

// How the text of a delay cell holds its step: a whole number of seconds (a negative one is
// never reached), or manual (empty, 0, a fraction, letters), or a whole number too large to
// count.
struct StepDelay {
    enum Kind { Manual, Timed, OutOfRange } kind = Manual;
    qint64 tenths = 0; // Timed: the delay in tenths of a second
};
StepDelay readStepDelay(const QString &text);

class StepRunHost {
public:
    virtual ~StepRunHost() = default;
    // The step table.
    virtual int rowCount() const = 0;
    virtual QString cell(int col, int row) const = 0; // empty outside the table
    virtual void resetColours() = 0;                  // steps 1..10 of rows 1.. white again
    virtual void markApplied(int col, int row) = 0;   // no effect outside the table
    // The channel rows of the panel.
    virtual bool hasChannelRow(int n) const = 0;
    virtual bool ticked(int n) const = 0;
    virtual bool hasOutputModule(int n) const = 0; // the channel carries an output module
    virtual bool rangeTextBlank(int n) const = 0;
    virtual void setValueText(int n, const QString &text) = 0;
    // Why a step would leave out ticked output row n if its value were `text`, in the range the
    // row has now (the words of the refusal); empty when the row would go out.
    virtual QString valueRefusal(int n, const QString &text) const = 0;
    // "选中输出" for a step: a ticked row without a number goes out as 0; a row whose value its
    // range cannot take is left out and told, unless its channel is in `toldBefore`. `done` is
    // called once the output ended (its frames out, or refused); ticks and clicks may come
    // before that.
    virtual void outputSelected(const QList<int> &toldBefore, std::function<void()> done) = 0;
    // The 200 ms timer that calls Tick.
    virtual void setTimerActive(bool active) = 0;
    // The start/abort button's look for the run state.
    virtual void showRunning(bool running) = 0;
    // A message box; returns when the operator has closed it.
    virtual void tell(const QString &text) = 0;
    // A question box: true for yes.
    virtual bool ask(const QString &text) = 0;
};

class StepRun {
public:
    explicit StepRun(StepRunHost &host) : m_host(host) {}

    bool running() const { return m_running; }
    int stepIndex() const { return m_stepIndex; } // 1..10; 11 when the run is over
    int stepTicks() const { return m_stepTicks; } // tenths of a second since the step was applied

    // "执行步级": checks the delays and the selection, names the cells the rows' ranges will
    // refuse and asks whether to go on, then starts at step 1, which is sent at once.
    void start();
    // "中止步级", "关闭并退出": back to idle, the timer stopped; outputs and colours stay.
    void abort();
    // One tick of the 200 ms timer.
    void tick();

    // Fills the step's values into the ticked rows and outputs them; `then` runs once the output
    // ended, if the run is still the same.
    void applyStep(std::function<void()> then = {});
    void endIfStepEmpty();

    // The ticked output channels each step leaves out as things stand, and the lines that say
    // so (refusedCellLine), steps in order. Only the steps a run reaches count: up to the first
    // one without any value after step 1.
    struct RefusedCells {
        QMap<int, QList<int>> channels; // step -> channels
        QStringList lines;
    };
    RefusedCells refusedCells() const;

private:
    void setIdle();
    bool stillThisRun(unsigned run) const { return m_running && run == m_run; }

    StepRunHost &m_host;
    bool m_running = false;
    int m_stepIndex = 1;
    int m_stepTicks = 0;
    bool m_applying = false; // a step's output has not ended yet: the next step waits for it
    unsigned m_run = 0; // changes whenever a run starts or ends
    QMap<int, QList<int>> m_toldRefused; // step -> channels the operator was told before the run
};

} // namespace steps

/*
 * Reads delay cells and steps a run through the table on 200 ms ticks. start checks every delay,
 * the ticked output rows and their ranges, asks about cells the ranges will refuse, then applies
 * step 1 at once. Each tick adds 2 tenths to the step's count; when the count meets the delay, the
 * next step is applied. A manual step instead waits for the operator's box. m_run changes when a
 * run starts or ends, so output callbacks from an earlier run do nothing. m_applying holds ticks
 * back until the host reports the output ended.
 */
#include "steps/StepRun.h"

#include "base/Helpers.h"
#include "steps/StepTable.h"

#include <QRegularExpression>

namespace steps {

// Example: "5" gives Timed with 50 tenths; "-3" gives Timed with -30, which tick never reaches;
// "0", "", "1.5" and "abc" give Manual.
StepDelay readStepDelay(const QString &text) {
    const QString t = text.trimmed();
    bool whole = false;
    const qint64 d = t.toLongLong(&whole, 10);
    if (!whole) {
        // Digits beyond what a 64-bit number holds are still a whole number, just too large.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        return digits.match(t).hasMatch() ? StepDelay{StepDelay::OutOfRange} : StepDelay{};
    }
    if (d > MaxStepDelaySeconds || d < -MaxStepDelaySeconds) return {StepDelay::OutOfRange};
    if (d == 0) return {};
    return {StepDelay::Timed, 10 * d};
}

void StepRun::start() {
    if (m_running) return;
    m_host.resetColours();
    for (int c = 1; c <= StepCount; ++c) {
        const QString delay = m_host.cell(c, DelayRow);
        // All ten delay cells are checked before anything is sent, including steps the run may
        // never reach.
        if (readStepDelay(delay).kind == StepDelay::OutOfRange) {
            m_host.tell(msgDelayOutOfRange(c, delay.trimmed()));
            return;
        }
    }
    // Only ticked rows with an output module count, and each of them needs a range, or nothing
    // starts.
    int selected = 0, withRange = 0;
    for (int n = 1; n <= 16; ++n) {
        if (!m_host.hasChannelRow(n) || !m_host.ticked(n) || !m_host.hasOutputModule(n)) continue;
        ++selected;
        if (!m_host.rangeTextBlank(n)) ++withRange;
    }
    if (selected == 0) {
        m_host.tell(msgNoChannel());
        return;
    }
    if (withRange != selected) {
        m_host.tell(msgNoRange());
        return;
    }
    const RefusedCells refused = refusedCells();
    if (!refused.lines.isEmpty() && !m_host.ask(msgRefusedCells(refused.lines))) return;
    // Kept per step, so applyStep passes these channels as toldBefore and the operator is not told
    // of them a second time.
    m_toldRefused = refused.channels;
    m_running = true;
    ++m_run;
    m_host.showRunning(true);
    m_stepTicks = 0;
    m_stepIndex = 1;
    m_host.setTimerActive(true);
    applyStep();
}

StepRun::RefusedCells StepRun::refusedCells() const {
    RefusedCells refused;
    for (int c = 1; c <= StepCount; ++c) {
        bool blank = true;
        for (int r = FirstChannelRow; r < m_host.rowCount(); ++r) {
            const QString text = m_host.cell(c, r);
            if (!isBlank(text)) blank = false;
            bool ok = false;
            // The channel number comes from the row label in column 0, such as "CH3"; a row whose
            // label holds no number is skipped.
            const int n = digitsOnly(m_host.cell(0, r)).toInt(&ok);
            if (!ok || !m_host.hasChannelRow(n) || !m_host.ticked(n) || !m_host.hasOutputModule(n)) continue;
            const QString why = m_host.valueRefusal(n, text);
            if (why.isEmpty()) continue;
            refused.channels[c] << n;
            refused.lines << refusedCellLine(c, n, why);
        }
        if (blank && c > 1) break; // the run ends at this step
    }
    return refused;
}

void StepRun::setIdle() {
    m_running = false;
    // Changing m_run here makes any pending output callback return without acting.
    ++m_run;
    m_host.showRunning(false);
    m_host.setTimerActive(false);
}

void StepRun::abort() {
    setIdle();
}

void StepRun::applyStep(std::function<void()> then) {
    m_applying = true;
    m_host.markApplied(m_stepIndex, DelayRow);
    for (int r = FirstChannelRow; r < m_host.rowCount(); ++r) {
        bool ok = false;
        const int n = digitsOnly(m_host.cell(0, r)).toInt(&ok);
        if (ok && m_host.hasChannelRow(n) && m_host.ticked(n)) m_host.setValueText(n, m_host.cell(m_stepIndex, r));
        // Every row of the step is coloured as applied, including unticked ones.
        m_host.markApplied(m_stepIndex, r);
    }
    const unsigned run = m_run;
    m_host.outputSelected(m_toldRefused.value(m_stepIndex), [this, run, then = std::move(then)] {
        if (run != m_run) return; // aborted (or a new run) meanwhile
        m_applying = false;
        if (then && stillThisRun(run)) then();
    });
}

void StepRun::endIfStepEmpty() {
    for (int r = FirstChannelRow; r < m_host.rowCount(); ++r)
        if (!isBlank(m_host.cell(m_stepIndex, r))) return;
    // StepCount + 1 marks the run as over; the callers check for it.
    m_stepIndex = StepCount + 1;
}

void StepRun::tick() {
    if (!m_running) return;
    const QString delayText = m_host.cell(m_stepIndex, DelayRow);
    const StepDelay delay = readStepDelay(delayText);
    if (delay.kind == StepDelay::OutOfRange) { // typed into the cell during the run
        setIdle();
        m_host.tell(msgDelayOutOfRange(m_stepIndex, delayText.trimmed()));
        return;
    }
    const bool manual = delay.kind == StepDelay::Manual;
    const qint64 t = delay.tenths; // a negative delay is never reached

    if (m_applying) {
        // Only the first step's output lets ticks in (the timer runs from just before it).
        // They count toward its delay, but the next step is not applied before that output has
        // ended: the tick after it does it.
        if (!manual && m_stepTicks + 2 != t) m_stepTicks += 2;
        return;
    }

    const unsigned run = m_run;
    if (manual) {
        // The timer stays off while the confirm box is open; it is restarted only after the
        // operator closes it.
        m_host.setTimerActive(false);
        m_stepTicks = 0;
        ++m_stepIndex;
        // Here an empty next step ends the run before it is applied. On the timed path, the check
        // comes only after the step has been applied.
        endIfStepEmpty();
        if (m_stepIndex > StepCount) {
            setIdle();
            m_host.tell(msgDone());
            return;
        }
        applyStep([this, run] {
            m_host.tell(msgConfirm());
            if (!stillThisRun(run)) return;
            m_host.setTimerActive(true);
        });
        return;
    }

    if (t < 0) return; // never reached: the count does not grow without end
    m_stepTicks += 2;
    if (m_stepTicks != t) return;
    m_host.setTimerActive(false);
    ++m_stepIndex;
    applyStep([this, run] {
        m_stepTicks = 0;
        m_host.setTimerActive(true);
        endIfStepEmpty();
        if (m_stepIndex > StepCount) {
            setIdle();
            m_host.tell(msgDone());
        }
    });
}

} // namespace steps

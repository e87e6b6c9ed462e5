#include "steps/StepRun.h"

#include "shell/publicfun.h"
#include "steps/StepTable.h"

namespace steps {

void StepRun::Start() {
    if (running_) return;
    host_.ResetColours();
    int selected = 0, withRange = 0;
    for (int n = 1; n <= 16; ++n) {
        if (!host_.HasChannelRow(n) || !host_.Ticked(n) || !host_.OutputModule(n)) continue;
        ++selected;
        if (!host_.RangeTextBlank(n)) ++withRange;
    }
    if (selected == 0) {
        host_.Tell(MsgNoChannel);
        return;
    }
    if (withRange != selected) {
        host_.Tell(MsgNoRange);
        return;
    }
    running_ = true;
    ++run_;
    host_.ShowRunning(true);
    stepTicks_ = 0;
    stepIndex_ = 1;
    host_.SetTimerActive(true);
    ApplyStep();
}

void StepRun::SetIdle() {
    running_ = false;
    ++run_;
    host_.ShowRunning(false);
    host_.SetTimerActive(false);
}

void StepRun::Abort() {
    SetIdle();
}

void StepRun::ApplyStep() {
    ++applying_;
    host_.MarkApplied(stepIndex_, DelayRow);
    for (int r = FirstChannelRow; r < host_.RowCount(); ++r) {
        bool ok = false;
        const int n = DigitsOnly(host_.Cell(0, r)).toInt(&ok);
        if (ok && host_.HasChannelRow(n) && host_.Ticked(n)) host_.SetValueText(n, host_.Cell(stepIndex_, r));
        host_.MarkApplied(stepIndex_, r);
    }
    host_.OutputSelected();
    --applying_;
}

void StepRun::EndIfStepEmpty() {
    for (int r = FirstChannelRow; r < host_.RowCount(); ++r)
        if (!IsBlank(host_.Cell(stepIndex_, r))) return;
    stepIndex_ = StepCount + 1;
}

void StepRun::Tick() {
    if (!running_) return;
    bool whole = false;
    const qint64 d = host_.Cell(stepIndex_, DelayRow).trimmed().toLongLong(&whole, 10);
    const bool manual = !whole || d == 0;
    const qint64 t = 10 * d; // tenths of a second; a negative delay is never reached

    if (applying_) {
        // Only the first step's output lets ticks in (the timer runs from just before it).
        // They count toward its delay, but the next step is not applied inside that output:
        // it would overwrite the one command buffer while it is being sent. The tick after
        // the output has finished does it.
        if (!manual && stepTicks_ + 2 != t) stepTicks_ += 2;
        return;
    }

    const unsigned run = run_;
    if (manual) {
        host_.SetTimerActive(false);
        stepTicks_ = 0;
        ++stepIndex_;
        EndIfStepEmpty();
        if (stepIndex_ > StepCount) {
            SetIdle();
            host_.Tell(MsgDone);
            return;
        }
        ApplyStep();
        if (!StillThisRun(run)) return; // aborted while the step was sent
        host_.Tell(MsgConfirm);
        if (!StillThisRun(run)) return;
        host_.SetTimerActive(true);
        return;
    }

    stepTicks_ += 2;
    if (stepTicks_ != t) return;
    host_.SetTimerActive(false);
    ++stepIndex_;
    ApplyStep();
    if (!StillThisRun(run)) return;
    stepTicks_ = 0;
    host_.SetTimerActive(true);
    EndIfStepEmpty();
    if (stepIndex_ > StepCount) {
        SetIdle();
        host_.Tell(MsgDone);
    }
}

} // namespace steps

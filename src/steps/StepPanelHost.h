#pragma once
// What the step panel needs of the window it sits in: the timer that paces a run, the channel
// rows, "选中输出" in step mode and the modules of the instrument connected now. The main window
// implements it; the step panel knows nothing else of it.

#include "device/ChannelOps.h"

#include <QList>
#include <QString>

class QTimer;

class StepPanelHost {
public:
    virtual ~StepPanelHost() = default;

    virtual QTimer *stepRunTimer() = 0;
    // Channels 1..16 that carry an output module, ascending (none without an instrument).
    virtual QList<int> outputModuleChannels() const = 0;
    virtual bool hasChannelRow(int n) const = 0;
    virtual bool channelTicked(int n) const = 0;
    virtual bool channelRangeBlank(int n) const = 0;
    virtual void setChannelValueText(int n, const QString &text) = 0;
    // Why a step would leave out ticked output row n if its value edit held `value`, in the
    // range the row has now, worded; empty when the row would go out.
    virtual QString stepValueRefusal(int n, const QString &value) const = 0;
    // "选中输出" as a step applies it: a ticked row whose value is not a number is sent as 0; a
    // row whose value its range cannot take is left out, and told unless its channel is in
    // `toldBefore`.
    virtual ops::Pending outputTickedRowsAsStep(const QList<int> &toldBefore) = 0;
};

#pragma once
// qm724ctl's words for what went wrong in a run of "stream".

#include "device/RunProblem.h"

#include <QString>

namespace ctl {

// One problem as the tool says it: a log not closed ("CH2：reason"), a vanished log file, a
// failed log with the readings it missed, the readings dropped of a channel ("CH3 17") or of
// other replies ("other replies 2"). Bytes discarded get no words (only the JSON's
// discardedBytes: nothing wrong came of them).
QString streamProblemText(const RunProblem &problem);

} // namespace ctl

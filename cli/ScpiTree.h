#pragma once
// The command tree of "qm724ctl serve": one row per command form (docs/scpi.md has the table
// with examples). QtCore only, shared by the server, its tests and the fuzzer.

#include "ScpiParser.h"

namespace scpi {

enum Cmd : int {
    Idn = 1,
    Cls,
    Esr,
    Ese,
    EseQuery,
    Sre,
    SreQuery,
    Stb,
    Opc,
    OpcQuery,
    Wai,
    ErrorNext,
    ErrorCount,
    Version,
    ModuleCatalog,
    ModuleName,
    ModuleKind,
    RangeCatalog,
    RangeInfo,
    LanGet,
    LanSet,
    SourceRange,
    SourceRangeQuery,
    SourceLevel,
    SourceLevelQuery,
    SourcePattern,
    SourcePatternQuery,
    PulseVolts,
    PulseVoltsQuery,
    PulseCount,
    PulseCountQuery,
    Compensation,
    SenseRange,
    SenseRangeQuery,
    SenseRate,
    SenseRateQuery,
    Configure,
    ConfigureQuery,
    Measure,
    Read,
    Initiate,
    Abort,
    Fetch,
    FetchBuffer,
    FetchCount,
    FetchDropped,
};

// The rows, in matching order.
const std::vector<Pattern> &commandPatterns();
// The rows ready for parseLine, built once.
const Tree &commandTree();

} // namespace scpi

// The command tree of "qm724ctl serve".
#include "ScpiTree.h"

namespace scpi {

// Returns a function-local static built on the first call, so the reference stays valid for the
// whole program and the rows are made only once. A set form and its query are separate rows with
// separate Cmd values (SourceRange and SourceRangeQuery), so the trailing '?' alone tells them
// apart.
const std::vector<Pattern> &commandPatterns() {
    static const std::vector<Pattern> rows = {
        {Idn, "*IDN?"},
        {Cls, "*CLS"},
        {Esr, "*ESR?"},
        {Ese, "*ESE", 1, 1},
        {EseQuery, "*ESE?"},
        {Sre, "*SRE", 1, 1},
        {SreQuery, "*SRE?"},
        {Stb, "*STB?"},
        {Opc, "*OPC"},
        {OpcQuery, "*OPC?"},
        {Wai, "*WAI"},
        {ErrorNext, "SYSTem:ERRor[:NEXT]?"},
        {ErrorCount, "SYSTem:ERRor:COUNt?"},
        {Version, "SYSTem:VERSion?"},
        {ModuleCatalog, "SYSTem:MODule[:CATalog]?"},
        {ModuleName, "SYSTem:MODule:NAME?", 1, 1},
        {ModuleKind, "SYSTem:MODule:KIND?", 1, 1},
        {RangeCatalog, "SYSTem:RANGe[:CATalog]?", 1, 1},
        {RangeInfo, "SYSTem:RANGe:INFO?", 2, 2},
        {LanGet, "SYSTem:COMMunicate:LAN[:CONFig]?"},
        {LanSet, "SYSTem:COMMunicate:LAN[:CONFig]", 3, 3},
        {SourceRange, "SOURce#:RANGe", 1, 1},
        {SourceRangeQuery, "SOURce#:RANGe?"},
        {SourceLevel, "SOURce#:LEVel[:IMMediate][:AMPLitude]", 1, 1},
        {SourceLevelQuery, "SOURce#:LEVel[:IMMediate][:AMPLitude]?"},
        {SourcePattern, "SOURce#:PATTern", 1, 1},
        {SourcePatternQuery, "SOURce#:PATTern?"},
        {PulseVolts, "SOURce#:PULSe:VOLTage", 1, 1},
        {PulseVoltsQuery, "SOURce#:PULSe:VOLTage?"},
        {PulseCount, "SOURce#:PULSe:COUNt", 1, 1},
        {PulseCountQuery, "SOURce#:PULSe:COUNt?"},
        {Compensation, "SOURce#:COMPensation[:TEMPerature]?"},
        {SenseRange, "SENSe#:RANGe", 1, 1},
        {SenseRangeQuery, "SENSe#:RANGe?"},
        {SenseRate, "SENSe#:RATE", 1, 1},
        {SenseRateQuery, "SENSe#:RATE?"},
        {Configure, "CONFigure[:SCALar]", 2, 2},
        {ConfigureQuery, "CONFigure[:SCALar]?", 1, 1},
        {Measure, "MEASure[:SCALar]?", 1, 2},
        {Read, "READ?", 1, 1},
        {Initiate, "INITiate[:IMMediate]", 1, 1},
        {Abort, "ABORt"},
        {Fetch, "FETCh[:SCALar]?", 1, 1},
        {FetchBuffer, "FETCh:BUFFer?", 0, 1},
        {FetchCount, "FETCh:COUNt?", 1, 1},
        {FetchDropped, "FETCh:DROPped?"},
    };
    return rows;
}

// The Tree is built from commandPatterns() on the first call and then shared. Every later call,
// and so every parseLine that uses it, gets this same object without building it again.
const Tree &commandTree() {
    static const Tree tree(commandPatterns());
    return tree;
}

} // namespace scpi

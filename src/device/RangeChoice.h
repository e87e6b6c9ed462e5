#pragma once
// The ranges as a script names them: what each range of the catalog measures or outputs (its
// function), the unit without prefix its values are given in (V, A, OHM, CEL, HZ), an ASCII
// name beside the catalog's own, the choice of the smallest range that holds a value, and
// whether a value fits a range. One table (RangeChoice.cpp), beside the catalog; no words.

#include "device/RangeCatalog.h"

#include <QString>

#include <optional>
#include <vector>

enum class RangeFunction {
    None,        // a range no function names: the channel switched off
    Voltage,     // V
    Current,     // A: passive (the loop powered from outside)
    CurrentLoop, // A: the module powers the loop (+24 V)
    Resistance,  // OHM: 3-wire on the measuring modules, 2-wire on the outputs
    FourWireResistance,
    RtdTemperature, // CEL: 3-wire RTD measured, or an RTD simulated by an output
    FourWireRtdTemperature,
    Thermocouple, // CEL: a thermocouple simulated by an output
    Frequency,    // HZ
    Switches,     // 16 contacts
};

struct RangeWord {
    QString ascii; // "PM10V": 7-bit ASCII, unique within its module
    RangeFunction function = RangeFunction::None;
    QString baseUnit;  // "V", "A", "OHM", "CEL", "HZ"; empty for None and Switches
    double toBase = 1; // a value of the range's own unit times this is in the base unit
};

// The word of a range of a module type (found by its catalog name: the switch modules' two
// ranges share one code); a word with an empty ASCII name when the catalog has no such range.
RangeWord rangeWord(int moduleType, const RangeItem &item);
// A range of the module by its ASCII name (any case); nullptr when none has it.
const RangeItem *findRangeByAscii(int moduleType, const QString &ascii);
// The ranges of the module that serve a function, in catalog order.
std::vector<const RangeItem *> rangesOf(int moduleType, RangeFunction function);

// Which range of a function a measuring command picks for an expected value in base units:
// the smallest whose limits hold its magnitude. nullopt (value) picks the widest. nullptr when
// no range of the function holds it (or the module has none of that function).
const RangeItem *measuringRangeFor(int moduleType, RangeFunction function, std::optional<double> magnitude);
// The widest range of a function (AUTO, DEF, MAX) and the narrowest (MIN).
const RangeItem *widestRange(int moduleType, RangeFunction function);
const RangeItem *narrowestRange(int moduleType, RangeFunction function);
// Which range of a function an output of `value` (base units) goes out in: the smallest that
// holds it between its limits (a range from 0 up before one from 0 down for 0 itself); nullptr
// when none does.
const RangeItem *outputRangeFor(int moduleType, RangeFunction function, double value);

// The check that a value (in the range's own unit) lies within the range's limits: the SCPI
// server and qm724ctl refuse one outside, before anything is sent. Ranges without limits (the
// channel switched off, the switch ranges) take any value.
bool valueFitsRange(const RangeItem &range, double value);

/*
 * Gives each catalog range its ASCII name, function and base unit through the Rows table, keyed by
 * module type and catalog name, and picks ranges by span for measuring and output commands. Every
 * choice function walks rangesOf, which asks rangeWord for each catalog item; rangeWord in turn
 * searches Rows linearly, so a lookup costs rows times items. Spans and limits are compared in
 * base units, from lowBase and highBase, so ranges of one function given in different prefixes
 * compare correctly.
 */
#include "device/RangeChoice.h"

#include "device/Protocol.h"

#include <cmath>
#include <map>

namespace {

using F = RangeFunction;

struct Row {
    // The same catalog name appears under several module types ("通道关" under four), so the module
    // type and the name together pick a row.
    int moduleType;
    const char *catalogName; // UTF-8, as the catalog has it
    const char *ascii;
    F function;
};

// Every range of the catalog, its ASCII name and its function. PM: plus-minus; N: the negative
// half; _3W/_4W: the wiring; _24V: powered by the module.
const Row Rows[] = {
    {qm::ModuleOutput, "通道关", "OFF", F::None},
    {qm::ModuleOutput, "100mV", "P100MV", F::Voltage},
    {qm::ModuleOutput, "-100mV", "N100MV", F::Voltage},
    {qm::ModuleOutput, "1V", "P1V", F::Voltage},
    {qm::ModuleOutput, "-1V", "N1V", F::Voltage},
    {qm::ModuleOutput, "10V", "P10V", F::Voltage},
    {qm::ModuleOutput, "-10V", "N10V", F::Voltage},
    {qm::ModuleOutput, "25mA+24V", "P25MA_24V", F::CurrentLoop},
    {qm::ModuleOutput, "25mA 无源", "P25MA", F::Current},
    {qm::ModuleOutput, "4000Ω", "R4000", F::Resistance},
    {qm::ModuleOutput, "400Ω", "R400", F::Resistance},
    {qm::ModuleOutput, "40Ω", "R40", F::Resistance},
    {qm::ModuleOutput, "50000Hz", "F50000", F::Frequency},
    {qm::ModuleOutput, "TC-S", "TC_S", F::Thermocouple},
    {qm::ModuleOutput, "TC-R", "TC_R", F::Thermocouple},
    {qm::ModuleOutput, "TC-J", "TC_J", F::Thermocouple},
    {qm::ModuleOutput, "TC-K", "TC_K", F::Thermocouple},
    {qm::ModuleOutput, "TC-T", "TC_T", F::Thermocouple},
    {qm::ModuleOutput, "TC-N", "TC_N", F::Thermocouple},
    {qm::ModuleOutput, "TC-E", "TC_E", F::Thermocouple},
    {qm::ModuleOutput, "TC-B", "TC_B", F::Thermocouple},
    {qm::ModuleOutput, "RTD-Pt100", "RTD_PT100", F::RtdTemperature},
    {qm::ModuleOutput, "RTD-Pt1000", "RTD_PT1000", F::RtdTemperature},
    {qm::ModuleOutput, "RTD-Cu50", "RTD_CU50", F::RtdTemperature},
    {qm::ModuleOutput, "RTD-BA1", "RTD_BA1", F::RtdTemperature},
    {qm::ModuleOutput, "RTD-BA3", "RTD_BA3", F::RtdTemperature},
    {qm::ModuleOutput, "RTD-G", "RTD_G", F::RtdTemperature},
    {qm::ModuleMeasure32, "通道关", "OFF", F::None},
    {qm::ModuleMeasure32, "±10V", "PM10V", F::Voltage},
    {qm::ModuleMeasure32, "±25mA 无源", "PM25MA", F::Current},
    {qm::ModuleMeasure33, "通道关", "OFF", F::None},
    {qm::ModuleMeasure33, "±10V", "PM10V", F::Voltage},
    {qm::ModuleMeasure33, "±25mA 无源", "PM25MA", F::Current},
    {qm::ModuleMeasure33, "±1V", "PM1V", F::Voltage},
    {qm::ModuleMeasure33, "±100mV", "PM100MV", F::Voltage},
    {qm::ModuleMeasure33, "±100V", "PM100V", F::Voltage},
    {qm::ModuleMeasure33, "500Ω3线", "R500_3W", F::Resistance},
    {qm::ModuleMeasure33, "500Ω4线", "R500_4W", F::FourWireResistance},
    {qm::ModuleMeasure33, "RTD-Pt100 3线", "PT100_3W", F::RtdTemperature},
    {qm::ModuleMeasure33, "RTD-Pt100 4线", "PT100_4W", F::FourWireRtdTemperature},
    {qm::ModuleSwitchOut, "开关(无源)", "SW_PASSIVE", F::Switches},
    {qm::ModuleSwitchOut, "开关(+24V)", "SW_24V", F::Switches},
    {qm::ModuleSwitchIn, "开关(无源)", "SW_PASSIVE", F::Switches},
    {qm::ModuleSwitchIn, "开关(+24V)", "SW_24V", F::Switches},
};

// The base unit of a catalog unit and the factor into it.
bool baseOf(const QString &unit, QString *base, double *factor) {
    // Built once on first call; keys match exactly, so a unit spelled any other way is not found.
    static const std::map<QString, std::pair<QString, double>> units = {
        {QStringLiteral("V"), {QStringLiteral("V"), 1}},
        {QStringLiteral("mV"), {QStringLiteral("V"), 1e-3}},
        {QStringLiteral("mA"), {QStringLiteral("A"), 1e-3}},
        {QString::fromUtf8("Ω"), {QStringLiteral("OHM"), 1}},
        {QStringLiteral("Hz"), {QStringLiteral("HZ"), 1}},
        {QString::fromUtf8("℃"), {QStringLiteral("CEL"), 1}},
    };
    const auto it = units.find(unit);
    // On a miss base and factor are left as they were: rangeWord then keeps an empty baseUnit and
    // toBase 1.
    if (it == units.end()) return false;
    *base = it->second.first;
    *factor = it->second.second;
    return true;
}

// Returns the first row whose module and decoded name both match; nullptr makes rangeWord return
// an empty word.
const Row *rowOf(int moduleType, const QString &catalogName) {
    for (const Row &r : Rows)
        if (r.moduleType == moduleType && QString::fromUtf8(r.catalogName) == catalogName) return &r;
    return nullptr;
}

// The limit in the range's own unit times toBase, e.g. high 100 in a mV range gives 0.1 V.
double lowBase(const RangeItem &r, const RangeWord &w) {
    return r.low * w.toBase;
}
double highBase(const RangeItem &r, const RangeWord &w) {
    return r.high * w.toBase;
}

// A small slack for values typed in another prefix (1500 mV is 1.5000000000000002 V).
bool within(double v, double low, double high) {
    // The slack scales with the larger limit: for limits 0 and 1.5 it is 1.5e-9, enough to let
    // 1.5000000000000002 pass; with both limits 0 it is 0.
    const double slack = 1e-9 * std::max(std::abs(low), std::abs(high));
    return v >= low - slack && v <= high + slack;
}

} // namespace

// When no row matches, the default word comes back: empty ascii, function None, empty baseUnit,
// toBase 1.
RangeWord rangeWord(int moduleType, const RangeItem &item) {
    RangeWord w;
    const Row *row = rowOf(moduleType, item.name);
    if (!row) return w;
    w.ascii = QString::fromLatin1(row->ascii);
    w.function = row->function;
    // The return value of baseOf is ignored: switched-off and switch ranges, like a unit baseOf
    // does not know, keep toBase 1 and no base unit.
    if (row->function != F::None && row->function != F::Switches) baseOf(item.unit, &w.baseUnit, &w.toBase);
    return w;
}

// The first catalog item whose ASCII name matches wins.
const RangeItem *findRangeByAscii(int moduleType, const QString &ascii) {
    for (const RangeItem &item : rangeCatalog(moduleType))
        if (rangeWord(moduleType, item).ascii.compare(ascii, Qt::CaseInsensitive) == 0) return &item;
    return nullptr;
}

std::vector<const RangeItem *> rangesOf(int moduleType, RangeFunction function) {
    std::vector<const RangeItem *> out;
    for (const RangeItem &item : rangeCatalog(moduleType))
        if (rangeWord(moduleType, item).function == function) out.push_back(&item);
    return out;
}

// The sign is dropped, so -0.5 and 0.5 pick the same range. A range holds the magnitude when it
// lies between 0 and the larger of its limits' magnitudes. Of those, the smallest span wins: for
// 0.5 V, limits -1..1 (span 2) beat -10..10 (span 20).
const RangeItem *measuringRangeFor(int moduleType, RangeFunction function, std::optional<double> magnitude) {
    if (!magnitude) return widestRange(moduleType, function);
    const double m = std::abs(*magnitude);
    const RangeItem *best = nullptr;
    double bestSpan = 0;
    for (const RangeItem *r : rangesOf(moduleType, function)) {
        const RangeWord w = rangeWord(moduleType, *r);
        const double top = std::max(std::abs(lowBase(*r, w)), std::abs(highBase(*r, w)));
        if (!within(m, 0, top)) continue;
        const double span = highBase(*r, w) - lowBase(*r, w);
        // The comparison is strict, so of equal spans the first in catalog order stays.
        if (!best || span < bestSpan) best = r, bestSpan = span;
    }
    return best;
}

// The strict comparison keeps the earliest of equally wide ranges.
const RangeItem *widestRange(int moduleType, RangeFunction function) {
    const RangeItem *best = nullptr;
    double bestSpan = 0;
    for (const RangeItem *r : rangesOf(moduleType, function)) {
        const RangeWord w = rangeWord(moduleType, *r);
        const double span = highBase(*r, w) - lowBase(*r, w);
        if (!best || span > bestSpan) best = r, bestSpan = span;
    }
    return best;
}

// As widestRange, but the earliest of equally narrow ranges is kept.
const RangeItem *narrowestRange(int moduleType, RangeFunction function) {
    const RangeItem *best = nullptr;
    double bestSpan = 0;
    for (const RangeItem *r : rangesOf(moduleType, function)) {
        const RangeWord w = rangeWord(moduleType, *r);
        const double span = highBase(*r, w) - lowBase(*r, w);
        if (!best || span < bestSpan) best = r, bestSpan = span;
    }
    return best;
}

const RangeItem *outputRangeFor(int moduleType, RangeFunction function, double value) {
    const RangeItem *best = nullptr;
    double bestSpan = 0;
    for (const RangeItem *r : rangesOf(moduleType, function)) {
        const RangeWord w = rangeWord(moduleType, *r);
        // Unlike measuringRangeFor, the signed value must lie between the signed limits, so -0.5 V
        // fits only a range that reaches below zero.
        if (!within(value, lowBase(*r, w), highBase(*r, w))) continue;
        const double span = highBase(*r, w) - lowBase(*r, w);
        // Catalog order breaks a tie: the range from 0 up comes before the one from 0 down.
        if (!best || span < bestSpan) best = r, bestSpan = span;
    }
    return best;
}

bool valueFitsRange(const RangeItem &range, double value) {
    // Also true when either limit is NaN; low equal to high counts as no limits.
    if (!(range.low < range.high)) return true;
    // Checked only for ranges with limits; NaN and infinities are refused there.
    if (!std::isfinite(value)) return false;
    // The value is compared in the range's own unit, not in base units.
    return within(value, range.low, range.high);
}

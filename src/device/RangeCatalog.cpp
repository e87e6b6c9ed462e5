/*
 * Holds, for each module type, the list of ranges it offers; the lists are built once on first
 * use. From these lists it derives the scale factors that frames and readings use. outputFactor
 * gives 10^decimals of the output module's list or of a small extra table. readingScale gives the
 * decimals of the full measuring list. Lookup by name or code, and the translated names and units,
 * read the same lists.
 */
#include "device/RangeCatalog.h"
#include "device/ChannelRecord.h"
#include "device/Protocol.h"

#include <QCoreApplication>

#include <array>
#include <map>

// Names and units are the catalog's own (qm724ctl takes and prints them as they are); the ones
// with Chinese in them are marked for translation, and the window shows them translated.
namespace {
using Catalog = std::map<int, std::vector<RangeItem>>;

// A decimals value of -1 means the range gives no scale. The output module's temperature ranges
// leave it out, so outputFactor gives them 1.
RangeItem r(int code, const char *name, double low, double high, const char *unit, const char *fmt,
            int decimals = -1) {
    return RangeItem{
        code, QString::fromUtf8(name), low, high, QString::fromUtf8(unit), QString::fromUtf8(fmt), decimals};
}

// A function-local static, so the map is built once, on the first call. A module type with no
// entry is not in the map.
const Catalog &catalog() {
    static const Catalog c = [] {
        Catalog m;
        m[qm::ModuleOutput] = {
            r(28, QT_TRANSLATE_NOOP("RangeCatalog", "通道关"), 0, 0, QT_TRANSLATE_NOOP("RangeCatalog", "－"),
              "0"),
            r(0, "100mV", 0, 100, "mV", "0.0000", 4),
            r(1, "-100mV", -100, 0, "mV", "0.0000", 4),
            r(2, "1V", 0, 1, "V", "0.000000", 6),
            r(3, "-1V", -1, 0, "V", "0.000000", 6),
            r(4, "10V", 0, 10, "V", "0.00000", 5),
            r(5, "-10V", -10, 0, "V", "0.00000", 5),
            r(6, "25mA+24V", 0, 25, "mA", "0.0000", 4),
            r(7, QT_TRANSLATE_NOOP("RangeCatalog", "25mA 无源"), 0, 25, "mA", "0.0000", 4),
            r(9, "4000Ω", 0, 4000, "Ω", "0.00", 2),
            r(10, "400Ω", 0, 400, "Ω", "0.000", 3),
            r(11, "40Ω", 0, 40, "Ω", "0.0000", 4),
            r(12, "50000Hz", 0, 50000, "Hz", "0.00", 3),
            r(100, "TC-S", -20, 1768, "℃", "0.0"),
            r(101, "TC-R", -20, 1768, "℃", "0.0"),
            r(102, "TC-J", -200, 1200, "℃", "0.0"),
            r(103, "TC-K", -240, 1372, "℃", "0.0"),
            r(104, "TC-T", -200, 400, "℃", "0.0"),
            r(105, "TC-N", -200, 1300, "℃", "0.0"),
            r(106, "TC-E", -240, 1000, "℃", "0.0"),
            r(107, "TC-B", 600, 1820, "℃", "0.0"),
            r(200, "RTD-Pt100", -200, 850, "℃", "0.0"),
            r(201, "RTD-Pt1000", -200, 850, "℃", "0.0"),
            r(202, "RTD-Cu50", -50, 150, "℃", "0.0"),
            r(203, "RTD-BA1", -200, 650, "℃", "0.0"),
            r(204, "RTD-BA3", -50, 100, "℃", "0.0"),
            r(205, "RTD-G", -50, 150, "℃", "0.0"),
        };
        // The two-range measuring module offers codes 0 and 2 with the same bounds and decimals as
        // the full list below.
        m[qm::ModuleMeasure32] = {
            r(28, QT_TRANSLATE_NOOP("RangeCatalog", "通道关"), 0, 0, QT_TRANSLATE_NOOP("RangeCatalog", "－"),
              "0"),
            r(0, "±10V", -10, 10, "V", "0.00000", 5),
            r(2, QT_TRANSLATE_NOOP("RangeCatalog", "±25mA 无源"), -25, 25, "mA", "0.0000", 4),
        };
        m[qm::ModuleMeasure33] = {
            r(28, QT_TRANSLATE_NOOP("RangeCatalog", "通道关"), 0, 0, QT_TRANSLATE_NOOP("RangeCatalog", "－"),
              "0"),
            r(0, "±10V", -10, 10, "V", "0.00000", 5),
            r(2, QT_TRANSLATE_NOOP("RangeCatalog", "±25mA 无源"), -25, 25, "mA", "0.0000", 4),
            r(4, "±1V", -1, 1, "V", "0.000000", 6),
            r(6, "±100mV", -100, 100, "mV", "0.0000", 4),
            r(8, "±100V", -100, 100, "V", "0.0000", 4),
            r(10, QT_TRANSLATE_NOOP("RangeCatalog", "500Ω3线"), 0, 500, "Ω", "0.000", 3),
            r(11, QT_TRANSLATE_NOOP("RangeCatalog", "500Ω4线"), 0, 500, "Ω", "0.000", 3),
            r(200, QT_TRANSLATE_NOOP("RangeCatalog", "RTD-Pt100 3线"), -200, 850, "℃", "0.0", 2),
            r(216, QT_TRANSLATE_NOOP("RangeCatalog", "RTD-Pt100 4线"), -200, 850, "℃", "0.0", 2),
        };
        // Both switch ranges carry code 1, so a lookup by code finds the passive one first; only
        // the name tells them apart.
        m[qm::ModuleSwitchOut] = {
            r(1, QT_TRANSLATE_NOOP("RangeCatalog", "开关(无源)"), 0, 1,
              QT_TRANSLATE_NOOP("RangeCatalog", "通断"), "0"),
            r(1, QT_TRANSLATE_NOOP("RangeCatalog", "开关(+24V)"), 0, 1,
              QT_TRANSLATE_NOOP("RangeCatalog", "通断"), "0"),
        };
        // The switch input offers the same two ranges as the switch output.
        m[qm::ModuleSwitchIn] = m[qm::ModuleSwitchOut];
        return m;
    }();
    return c;
}
} // namespace

const std::vector<RangeItem> &rangeCatalog(int moduleType) {
    // An unknown type gets a static empty list, so the returned reference stays valid.
    static const std::vector<RangeItem> none;
    const auto &c = catalog();
    const auto it = c.find(moduleType);
    return it == c.end() ? none : it->second;
}

void buildRangeList(ChannelRecord &record) {
    record.ranges = rangeCatalog(record.moduleType);
}

// Exact names are tried first, untranslated and without trimming. Then the trimmed text is tried
// as a code: " 10 " on the output module finds "400Ω".
const RangeItem *findRange(int moduleType, const QString &nameOrCode) {
    const auto &list = rangeCatalog(moduleType);
    for (const auto &item : list)
        if (item.name == nameOrCode) return &item;
    bool isNumber = false;
    const int code = nameOrCode.trimmed().toInt(&isNumber);
    if (isNumber)
        for (const auto &item : list)
            if (item.code == code) return &item;
    return nullptr;
}

QString rangeDisplayName(const RangeItem &item) {
    // The stored name is used as the source text under the "RangeCatalog" context. A name with no
    // translation, such as "10V", comes back as it is.
    return QCoreApplication::translate("RangeCatalog", item.name.toUtf8().constData());
}

QString rangeDisplayUnit(const RangeItem &item) {
    return QCoreApplication::translate("RangeCatalog", item.unit.toUtf8().constData());
}

namespace {
// Codes the output module takes that have no entry in its list: the pulse parameters that follow
// a "50000Hz" block, and 8, which scales as the current ranges next to it.
struct ExtraOutputCode {
    int code;
    int decimals;
};
// outputFactor checks these before the list. Code 8 scales by 10^4, code 13 by 10^5 and code 14 by
// 1.
constexpr ExtraOutputCode ExtraOutputCodes[] = {{8, 4}, {qm::RangePulseVolt, 5}, {qm::RangePulseCount, 0}};

double powerOfTen(int decimals) {
    double f = 1;
    for (int i = 0; i < decimals; ++i)
        f *= 10;
    return f;
}
} // namespace

std::optional<int> readingScale(int code) {
    // Looked up for every reading: a table by code, made once from the list.
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> t;
        // -1 marks a code with no scale. "通道关" has decimals -1, so code 28 stays unscaled.
        t.fill(-1);
        for (const RangeItem &item : rangeCatalog(qm::ModuleMeasure33))
            if (item.decimals >= 0 && item.code >= 0 && item.code < 256)
                t[std::size_t(item.code)] = std::int8_t(item.decimals);
        // Codes 1, 3, 5, 7 and 9 take the decimals of the even code below them. Code 5 gets 6 from
        // ±1V, and code 9 gets 4 from ±100V. Code 11 keeps its own 3.
        for (int odd = 1; odd < 10; odd += 2)
            t[std::size_t(odd)] = t[std::size_t(odd - 1)];
        return t;
    }();
    // Codes outside 0..255, and codes with no entry (12, say), give no scale.
    if (code < 0 || code >= 256 || table[std::size_t(code)] < 0) return std::nullopt;
    return table[std::size_t(code)];
}

// Code 4 (10V) gives 100000 and code 12 gives 1000. A temperature code such as 100, or code 28,
// has no positive decimals and gives 1, as does any code not listed.
double outputFactor(int rangeCode) {
    for (const ExtraOutputCode &e : ExtraOutputCodes)
        if (e.code == rangeCode) return powerOfTen(e.decimals);
    for (const RangeItem &item : rangeCatalog(qm::ModuleOutput))
        if (item.code == rangeCode && item.decimals > 0) return powerOfTen(item.decimals);
    return 1;
}

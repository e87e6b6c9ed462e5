// The ranges as scripts name them: every range of the catalog has one ASCII name and a
// function, the smallest range that holds a value is the one chosen, and the limit check that
// the SCPI server and qm724ctl share.
#include "device/Protocol.h"
#include "device/RangeChoice.h"

#include <QSet>

#include <limits>

#include <gtest/gtest.h>

namespace {

// The module types whose catalogs the naming test walks.
const int Modules[] = {qm::ModuleOutput, qm::ModuleMeasure32, qm::ModuleMeasure33, qm::ModuleSwitchOut,
                       qm::ModuleSwitchIn};

TEST(RangeChoice, EveryRangeHasOneAsciiNameAndAFunction) {
    for (int m : Modules) {
        // The set is fresh for each module, so a name need only be unique within one module.
        QSet<QString> names;
        for (const RangeItem &item : rangeCatalog(m)) {
            const RangeWord w = rangeWord(m, item);
            EXPECT_FALSE(w.ascii.isEmpty()) << m << " " << item.name.toStdString();
            for (QChar c : w.ascii)
                EXPECT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7f) << w.ascii.toStdString();
            EXPECT_FALSE(names.contains(w.ascii)) << w.ascii.toStdString();
            names.insert(w.ascii);
            // A lowercased name must find the very catalog entry by its address, so the lookup
            // ignores case and returns no copy.
            EXPECT_EQ(findRangeByAscii(m, w.ascii.toLower()), &item) << w.ascii.toStdString();
            // A function with values has a base unit, and the catalog's unit converts into it.
            const bool valued = w.function != RangeFunction::None && w.function != RangeFunction::Switches;
            EXPECT_EQ(!w.baseUnit.isEmpty(), valued) << item.name.toStdString();
        }
    }
    const RangeItem *mv = findRangeByAscii(qm::ModuleMeasure33, QStringLiteral("PM100MV"));
    ASSERT_TRUE(mv);
    EXPECT_EQ(mv->code, 6);
    // toBase is the factor from the catalog's unit into the base unit V, here 1e-3.
    EXPECT_DOUBLE_EQ(rangeWord(qm::ModuleMeasure33, *mv).toBase, 1e-3);
    EXPECT_EQ(rangeWord(qm::ModuleMeasure33, *mv).baseUnit, QStringLiteral("V"));
}

// For measuring, -0.1 fits the same range as 0.05; for output the sign matters, so -0.5 picks N1V
// and a current of -0.001 finds no range. Limits are inclusive: 0.1 still fits P100MV and 40 fits
// R40, while 40.5 moves up to R400.
TEST(RangeChoice, TheSmallestRangeThatHoldsTheValue) {
    using F = RangeFunction;
    const struct {
        bool output;
        int module;
        F function;
        double value;
        const char *chosen; // ASCII name; "" for none
    } cases[] = {
        {false, qm::ModuleMeasure33, F::Voltage, 0.05, "PM100MV"},
        {false, qm::ModuleMeasure33, F::Voltage, -0.1, "PM100MV"},
        {false, qm::ModuleMeasure33, F::Voltage, 0.10001, "PM1V"},
        {false, qm::ModuleMeasure33, F::Voltage, 10, "PM10V"},
        {false, qm::ModuleMeasure33, F::Voltage, 100, "PM100V"},
        {false, qm::ModuleMeasure33, F::Voltage, 100.1, ""},
        {false, qm::ModuleMeasure32, F::Voltage, 1, "PM10V"},
        {false, qm::ModuleMeasure32, F::Voltage, 11, ""},
        {false, qm::ModuleMeasure33, F::Current, 0.025, "PM25MA"},
        {false, qm::ModuleMeasure33, F::Resistance, 0, "R500_3W"},
        {false, qm::ModuleMeasure33, F::FourWireResistance, 500, "R500_4W"},
        {false, qm::ModuleMeasure32, F::Resistance, 1, ""},
        {true, qm::ModuleOutput, F::Voltage, 0, "P100MV"},
        {true, qm::ModuleOutput, F::Voltage, 0.1, "P100MV"},
        {true, qm::ModuleOutput, F::Voltage, 1.5, "P10V"},
        {true, qm::ModuleOutput, F::Voltage, -0.5, "N1V"},
        {true, qm::ModuleOutput, F::Voltage, -10, "N10V"},
        {true, qm::ModuleOutput, F::Voltage, 10.001, ""},
        {true, qm::ModuleOutput, F::Current, 0.0125, "P25MA"},
        {true, qm::ModuleOutput, F::CurrentLoop, 0.02, "P25MA_24V"},
        {true, qm::ModuleOutput, F::Current, -0.001, ""},
        {true, qm::ModuleOutput, F::Resistance, 40, "R40"},
        {true, qm::ModuleOutput, F::Resistance, 40.5, "R400"},
        {true, qm::ModuleOutput, F::Resistance, 4000, "R4000"},
        {true, qm::ModuleOutput, F::Frequency, 1000, "F50000"},
        {true, qm::ModuleSwitchOut, F::Voltage, 1, ""},
    };
    for (const auto &c : cases) {
        // The flag picks the output chooser or the measuring one; both return null when no range
        // of that module and function holds the value.
        const RangeItem *r = c.output ? outputRangeFor(c.module, c.function, c.value)
                                      : measuringRangeFor(c.module, c.function, c.value);
        // A null result becomes an empty QString, which equals the "" of a case with no range.
        EXPECT_EQ(r ? rangeWord(c.module, *r).ascii : QString(), QLatin1String(c.chosen))
            << c.module << " " << int(c.function) << " " << c.value;
    }
    // None given, AUTO, DEF and MAX: the widest; MIN: the narrowest.
    EXPECT_EQ(rangeWord(qm::ModuleMeasure33, *measuringRangeFor(qm::ModuleMeasure33, F::Voltage, {})).ascii,
              "PM100V");
    EXPECT_EQ(rangeWord(qm::ModuleMeasure33, *narrowestRange(qm::ModuleMeasure33, F::Voltage)).ascii,
              "PM100MV");
    // The widest output resistance range is R4000, the same one that a value of exactly 4000 chose
    // above.
    EXPECT_EQ(rangeWord(qm::ModuleOutput, *widestRange(qm::ModuleOutput, F::Resistance)).ascii, "R4000");
}

TEST(RangeChoice, TheLimitCheck) {
    // Unlike findRangeByAscii, findRange is given names such as "10V" and "-10V".
    const RangeItem *p10 = findRange(qm::ModuleOutput, QStringLiteral("10V"));
    const RangeItem *n10 = findRange(qm::ModuleOutput, QStringLiteral("-10V"));
    const RangeItem *off = findRange(qm::ModuleOutput, QStringLiteral("28"));
    // ASSERT ends the test before a missing range would be dereferenced.
    ASSERT_TRUE(p10 && n10 && off);
    EXPECT_TRUE(valueFitsRange(*p10, 10));
    EXPECT_TRUE(valueFitsRange(*p10, 0));
    // The 10V range holds 0 to 10 inclusive; 12 and -0.5 fall outside it.
    EXPECT_FALSE(valueFitsRange(*p10, 12));
    EXPECT_FALSE(valueFitsRange(*p10, -0.5));
    // NaN must be refused, not let through.
    EXPECT_FALSE(valueFitsRange(*p10, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(valueFitsRange(*n10, -10));
    // The -10V range reaches -10 exactly but not -10.5.
    EXPECT_FALSE(valueFitsRange(*n10, -10.5));
    EXPECT_TRUE(valueFitsRange(*off, 123)); // a channel switched off takes any value
}

} // namespace

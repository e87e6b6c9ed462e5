// The SCPI parser of "qm724ctl serve" on its own: lines in, commands or errors out, against the
// server's own command tree.
#include "ScpiParser.h"
#include "ScpiTree.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace scpi;

// Runs each line through parseLine against the server's own command tree, so these tests accept
// exactly the headers the server accepts, with no tree built for the test.
Parsed parse(const QByteArray &line) {
    return parseLine(line, commandTree());
}

// Reduces a parse result to its command ids in order, so a whole chain is compared with one list
// equality. After a failed parse it still lists the commands recorded before the error, which the
// error cases rely on.
QList<int> ids(const Parsed &p) {
    QList<int> out;
    for (const Command &c : p.commands)
        out << c.id;
    return out;
}

// Only the suffix of the last command is checked. For a line expanded by a channel list, that is
// the last channel of the list.
struct FormCase {
    const char *line;
    QList<int> ids;
    int suffix; // of the last command
};

// Long and short forms in any case, optional nodes, suffixes, chains and the root.
TEST(ScpiParser, HeaderFormsResolve) {
    // "SOUR:VOLT 2.5,(@1,3)" expands to two commands, so its expected suffix is 3. "SENS:RATE
    // 2000,(@7:8)" likewise ends on 8. The empty line gives no commands and no error.
    const FormCase cases[] = {
        {"*IDN?", {Idn}, 0},
        {"*idn?", {Idn}, 0},
        {"SYSTem:ERRor:NEXT?", {ErrorNext}, 0},
        {"syst:err?", {ErrorNext}, 0},
        {"SYST:ERR:COUN?", {ErrorCount}, 0},
        {":SYSTEM:ERROR?", {ErrorNext}, 0},
        {"SOURce7:LEVel 2.5", {SourceLevel}, 7},
        {"sour12:lev:imm:ampl 1", {SourceLevel}, 12},
        {"SOUR:LEV?", {SourceLevelQuery}, 0},
        {"SOUR3:RANG \"10V\";LEV 2.5", {SourceRange, SourceLevel}, 3},
        {"SOUR3:PULS:VOLT 2;COUN 100", {PulseVolts, PulseCount}, 3},
        {"SOUR3:PULS:VOLT 2;:SOUR3:PULS:COUN 100", {PulseVolts, PulseCount}, 3},
        {"SENS7:RANG \"±10V\";RATE 80;:READ? (@7)", {SenseRange, SenseRate, Read}, 0},
        {"*CLS;*ESE 32;*ESE?;SYST:ERR?", {Cls, Ese, EseQuery, ErrorNext}, 0},
        {"SYST:ERR:NEXT?;COUN?", {ErrorNext, ErrorCount}, 0}, // relative to SYSTem:ERRor
        {"MEAS? \"±10V\",(@7)", {Measure}, 0},
        {"meas:scal? (@7)", {Measure}, 0},
        {"CONF \"±10V\",(@7,8);:INIT (@7)", {Configure, Initiate}, 0},
        {"ABOR;FETC:BUFF?", {Abort, FetchBuffer}, 0},
        {"FETC? (@7);FETC:COUN? (@7)", {Fetch, FetchCount}, 0},
        {"SYST:COMM:LAN?", {LanGet}, 0},
        {"SYST:COMM:LAN:CONF \"1.2.3.4\",\"1.2.3.1\",\"255.255.255.0\"", {LanSet}, 0},
        {"   *OPC?  ;  ;*WAI ;", {OpcQuery, Wai}, 0},
        {"SYST:MOD?;MOD:NAME? (@1)", {ModuleCatalog, ModuleName}, 0},
        {"SYST:RANG:CAT? (@7);INFO? (@7),\"±10V\"", {RangeCatalog, RangeInfo}, 0},
        {"", {}, 0},
        // The function-based forms.
        {"CONF:VOLT:DC 10,(@7,8)", {ConfigureVoltage}, 0},
        {"conf:curr (@7)", {ConfigureCurrent}, 0},
        {"CONFigure:SCALar:FRESistance MAX,(@7)", {ConfigureFourWire}, 0},
        {"CONF:RES 100,(@7);TEMP RTD,85,(@8)", {ConfigureResistance, ConfigureTemperature}, 0},
        {"MEAS:VOLT? (@7);:MEAS:VOLT:DC? 1,(@7)", {MeasureVoltage, MeasureVoltage}, 0},
        {"MEAS:CURR? (@7);:MEAS:RES? (@7);:MEAS:FRES? (@7);:MEAS:TEMP? FRTD,(@7)",
         {MeasureCurrent, MeasureResistance, MeasureFourWire, MeasureTemperature},
         0},
        {"SENS7:VOLT:RANG 1", {SenseVoltageRange}, 7},
        {"SENS:VOLT:DC:RANG:UPP?;:SENS3:CURR:RANG?", {SenseVoltageRangeQuery, SenseCurrentRangeQuery}, 3},
        {"SENS:RES:RANG AUTO;:SENS:FRES:RANG MIN", {SenseResistanceRange, SenseFourWireRange}, 0},
        {"SOUR1:VOLT 2.5", {SourceVoltage}, 1},
        {"source:voltage:level:immediate:amplitude 2.5", {SourceVoltage}, 0},
        {"SOUR1:CURR:MODE LOOP;:SOUR1:CURR 0.01;CURR?",
         {SourceCurrentMode, SourceCurrent, SourceCurrentQuery},
         1},
        {"SOUR:RES 4 kOHM;FREQ 1000;FREQ:CW?", {SourceResistance, SourceFrequency, SourceFrequencyQuery}, 0},
        {"SOUR5:DIG:DATA #H8001;DATA?", {SourceDigital, SourceDigitalQuery}, 5},
        {"*RST;*CLS", {Reset, Cls}, 0},
        {"SYST:LANG \"UTF8\";LANG?", {LanguageSet, LanguageQuery}, 0},
        // A channel list on a command that carries its channel in the header: one per channel.
        {"SOUR:VOLT 2.5,(@1,3)", {SourceVoltage, SourceVoltage}, 3},
        {"SENS:RATE 2000,(@7:8)", {SenseRate, SenseRate}, 8},
        {"SOUR:VOLT? (@2);:SENS:RANG \"PM10V\",(@9)", {SourceVoltageQuery, SenseRange}, 9},
    };
    // errorInfo goes into the failure message, so a rejected line shows why it failed.
    for (const FormCase &c : cases) {
        const Parsed p = parse(c.line);
        EXPECT_EQ(p.error, NoError) << c.line << ": " << p.errorInfo.toStdString();
        EXPECT_EQ(ids(p), c.ids) << c.line;
        // The suffix check is skipped when nothing was parsed, as for the empty line, because
        // last() needs a non-empty list.
        if (!p.commands.isEmpty()) EXPECT_EQ(p.commands.last().suffix, c.suffix) << c.line;
    }
}

TEST(ScpiParser, ParametersKeepTheirKindAndValue) {
    // A number keeps both its value and its text as typed: "-1.25E-1" gives -0.125, while text
    // stays "-1.25E-1".
    Parsed p = parse("SOUR1:LEV -1.25E-1");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].kind, Param::Kind::Number);
    EXPECT_DOUBLE_EQ(p.commands[0].params[0].number, -0.125);
    EXPECT_EQ(p.commands[0].params[0].text, QStringLiteral("-1.25E-1"));

    // A quoted string loses its quotes and is decoded as UTF-8. A channel list expands its ranges,
    // so (@1:4,9) gives 1, 2, 3, 4, 9.
    p = parse("MEAS? \"±10V\",(@1:4,9)");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].kind, Param::Kind::String);
    EXPECT_EQ(p.commands[0].params[0].text, QString::fromUtf8("±10V"));
    EXPECT_EQ(p.commands[0].params[1].kind, Param::Kind::ChannelList);
    EXPECT_EQ(p.commands[0].params[1].channels, (QList<int>{1, 2, 3, 4, 9}));

    // Inside single quotes a doubled quote stands for one, so '10''1' yields 10'1.
    p = parse("SOUR5:PATT '10''1'");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].text, QStringLiteral("10'1"));

    // Spaces are allowed inside the list, and a descending range counts down. 4:2 gives 4, 3, 2,
    // and then 7 follows.
    p = parse("READ? ( @ 4:2 , 7 )");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].channels, (QList<int>{4, 3, 2, 7}));

    // MAX is kept as a Word with its text rather than turned into a number. What it means is left
    // to the command that receives it.
    p = parse("SENS7:RATE MAX");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].kind, Param::Kind::Word);
    EXPECT_EQ(p.commands[0].params[0].text, QStringLiteral("MAX"));
}

// Numbers with unit suffixes (SCPI's prefixes, M milli but MOHM and MHZ mega, MA milliampere)
// and in other bases: the value in the unit without prefix.
TEST(ScpiParser, SuffixesAndBasesGiveTheValue) {
    // Each case has the text after the header and the value expected in the unit without prefix.
    // It also has the unit with its prefix removed, which is empty for numbers in other bases. "5
    // MAV" shows that MA before V is mega, giving 5e6 V, while "12.5MA" alone is milliampere.
    const struct {
        const char *value;
        double number;
        const char *unit;
    } cases[] = {
        {"1500 mV", 1.5, "V"},   {"1500mv", 1.5, "V"},    {"12.5 mA", 0.0125, "A"}, {"12.5MA", 0.0125, "A"},
        {"4 kOHM", 4000, "OHM"}, {"1 MOHM", 1e6, "OHM"},  {"2 MHZ", 2e6, "HZ"},     {"3 uA", 3e-6, "A"},
        {"5 MAV", 5e6, "V"},     {"-20 CEL", -20, "CEL"}, {"2.5 V", 2.5, "V"},      {"1e3 mV", 1, "V"},
        {"7 nA", 7e-9, "A"},     {"1 GOHM", 1e9, "OHM"},  {"#H1F", 31, ""},         {"#hff", 255, ""},
        {"#B101", 5, ""},        {"#Q17", 15, ""},        {"#H8003", 32771, ""},    {"2.5", 2.5, ""},
    };
    // Every value follows SOUR1:VOLT, a header with one parameter, so the first parameter of the
    // single command is the one checked.
    for (const auto &c : cases) {
        const QByteArray line = QByteArray("SOUR1:VOLT ") + c.value;
        const Parsed p = parse(line);
        ASSERT_EQ(p.error, NoError) << c.value << ": " << p.errorInfo.toStdString();
        ASSERT_EQ(p.commands.size(), 1) << c.value;
        const Param &param = p.commands[0].params[0];
        EXPECT_EQ(param.kind, Param::Kind::Number) << c.value;
        // The tolerance is relative, 1e-12 times the magnitude, but never below 1e-12. This lets
        // 1e9 from "1 GOHM" and 3e-6 from "3 uA" both be compared at their own scale.
        EXPECT_NEAR(param.number, c.number, 1e-12 * std::max(1.0, std::abs(c.number))) << c.value;
        EXPECT_EQ(param.unit, QLatin1String(c.unit)) << c.value;
    }
}

// A channel list on a SOURce or SENSe command makes one command per channel; the first holds
// the whole list, so that a setter can check every channel before the first frame.
TEST(ScpiParser, AChannelListMakesOneCommandPerChannel) {
    // The first list, (@1,3:4), gives three commands with suffixes 1, 3 and 4. The query's (@2)
    // gives one more with suffix 2.
    const Parsed p = parse("SOUR:VOLT 1500 mV,(@1,3:4);:SOUR:VOLT? (@2)");
    ASSERT_EQ(p.error, NoError) << p.errorInfo.toStdString();
    ASSERT_EQ(p.commands.size(), 4);
    const QList<int> suffixes = {1, 3, 4, 2};
    for (qsizetype k = 0; k < 4; ++k) {
        const Command &c = p.commands[k];
        EXPECT_EQ(c.suffix, suffixes[k]);
        EXPECT_TRUE(c.listed);
        // Each copy of the setter keeps its value parameter and the query keeps none. The channel
        // list is taken into the suffix and group, not left as a parameter.
        EXPECT_EQ(c.params.size(), k < 3 ? 1 : 0); // the list is no parameter of its own
    }
    // Only the first command of each expansion carries the group. Its copies have an empty group,
    // so the group is checked once per list.
    EXPECT_EQ(p.commands[0].group, (QList<int>{1, 3, 4}));
    EXPECT_TRUE(p.commands[1].group.isEmpty());
    EXPECT_EQ(p.commands[3].group, (QList<int>{2}));
    // Without a list: one command, its suffix as typed.
    const Parsed one = parse("SOUR7:VOLT 1");
    ASSERT_EQ(one.commands.size(), 1);
    // listed is false when the channel comes from the header itself.
    EXPECT_FALSE(one.commands[0].listed);
}

// The line is raw bytes, so embedded NUL and bytes that are not UTF-8 reach the parser. Rows built
// with an explicit length keep a NUL that the C-string constructor would cut off.
struct ErrorCase {
    QByteArray line;
    int error;
    QList<int> before; // the commands that still run, before the error
};

TEST(ScpiParser, EachErrorHasItsCode) {
    // Parsing stops at the first error. Commands before it in the chain are kept:
    // "*IDN?;SYST:BOGUS?" keeps Idn, and "*CLS;*FOO"-style rows keep Cls. Nothing after the error
    // is returned.
    const ErrorCase cases[] = {
        {"*FOO?", UndefinedHeader, {}},
        {"*RST?", UndefinedHeader, {}},
        {"SOUR1:VOLTS 2", UndefinedHeader, {}},
        {"*IDN?;SYST:BOGUS?", UndefinedHeader, {Idn}},
        {"SYST:ERR", UndefinedHeader, {}},
        // A following command is relative to the node before the last one typed: after
        // SYST:ERR? that is SYSTem, which has no COUNt.
        {"SYST:ERR?;COUN?", UndefinedHeader, {ErrorNext}}, // a query-only header as a command
        {"SOUR1:RANG? \"10V\"", ParameterNotAllowed, {}},
        {"*IDN? 5", ParameterNotAllowed, {}},
        {"SOUR1:LEV", MissingParameter, {}},
        {"MEAS?", MissingParameter, {}},
        {"SOUR1:LEV 1,", SyntaxError, {}},
        {"SOUR1:LEV 1 2", SyntaxError, {}},
        {"SOUR1::LEV 1", SyntaxError, {}},
        {"SOUR1:LEV 1E", SyntaxError, {}},
        {"READ? (@)", SyntaxError, {}},
        {"READ? (7)", SyntaxError, {}},
        {"READ? (@7", SyntaxError, {}},
        {"*IDN?x", SyntaxError, {}},
        {"SOUR0:LEV 1", HeaderSuffixOutOfRange, {}},
        {"SOUR99999:LEV 1", HeaderSuffixOutOfRange, {}},
        {"READ? (@1:9999)", TooMuchData, {}},
        {"READ? (@123456)", DataOutOfRange, {}},
        {"SOUR1:LEV 1E999", DataOutOfRange, {}},
        {"SOUR1:PATT \"0101", StringDataError, {}},
        {QByteArray("SOUR1:PATT \"\xff\xfe\""), InvalidStringData, {}},
        {QByteArray("SOUR1:PATT \"a\0b\"", 16), InvalidStringData, {}},
        {QByteArray("*IDN?\0", 6), InvalidCharacter, {}},
        {QByteArray("*CLS;\x01\x02"), InvalidCharacter, {Cls}},
        {QByteArray("SYST:ERR?\xc3\xa9"), InvalidCharacter, {}},
        // Suffixes, other bases, channel lists.
        {"SOUR1:VOLT 1 FOO", InvalidSuffix, {}},
        {"SOUR1:VOLT 1 kCEL", InvalidSuffix, {}},
        {"*CLS;SOUR1:VOLT 1 VV", InvalidSuffix, {Cls}},
        {"SOUR1:VOLT 1 V 2", SyntaxError, {}},
        {"SOUR1:VOLT #X1", SyntaxError, {}},
        {"SOUR1:VOLT #H", SyntaxError, {}},
        {"SOUR1:VOLT #B2", SyntaxError, {}},
        {"SOUR1:VOLT #Q8", SyntaxError, {}},
        {"SOUR1:VOLT #H20000000000001", DataOutOfRange, {}},
        {"SOUR1:VOLT 1e308 kV", DataOutOfRange, {}},
        {"SOUR1:VOLT 2,(@1)", ParameterNotAllowed, {}},
        {"SOUR:VOLT 2,(@1),(@2)", ParameterNotAllowed, {}},
        {"SOUR:VOLT (@1)", MissingParameter, {}},
        {"SOUR:VOLT? 2,(@1)", ParameterNotAllowed, {}},
    };
    // The error code and the commands kept are both checked per line. toStdString prints the bytes
    // that were sent.
    for (const ErrorCase &c : cases) {
        const Parsed p = parse(c.line);
        EXPECT_EQ(p.error, c.error) << c.line.toStdString() << ": " << p.errorInfo.toStdString();
        EXPECT_EQ(ids(p), c.before) << c.line.toStdString();
    }
}

// Each code maps to its text and to the bit it sets in the standard event status register. The
// bits are 5 for command errors, 4 for execution errors, 3 for device-dependent errors and 2 for
// query errors. -1 means no bit, as for NoError.
TEST(ScpiParser, ErrorTextsAndStatusBits) {
    const struct {
        int code;
        const char *text;
        int bit;
    } cases[] = {
        {NoError, "No error", -1},
        {CommandError, "Command error", 5},
        {SyntaxError, "Syntax error", 5},
        {ParameterNotAllowed, "Parameter not allowed", 5},
        {MissingParameter, "Missing parameter", 5},
        {UndefinedHeader, "Undefined header", 5},
        {DataOutOfRange, "Data out of range", 4},
        {IllegalParameterValue, "Illegal parameter value", 4},
        {QueueOverflow, "Queue overflow", 3},
        {QueryInterrupted, "Query INTERRUPTED", 2},
        {QueryUnterminated, "Query UNTERMINATED", 2},
        {LinkLost, "Instrument link lost", 3},
        {NoModule, "No module on channel", 3},
        {NoReply, "No reply in time", 3},
        {WrongModuleKind, "Refused by module kind", 3},
    };
    // errorText and esrBitOf are looked up separately, so one pass checks both for each code.
    for (const auto &c : cases) {
        EXPECT_EQ(errorText(c.code), QLatin1String(c.text)) << c.code;
        EXPECT_EQ(esrBitOf(c.code), c.bit) << c.code;
    }
}

// Every row of the tree is reachable in its long and its short form.
TEST(ScpiParser, EveryRowOfTheTreeMatchesItself) {
    // A header is built for every row from its own nodes and parsed back, once in long and once in
    // short spelling.
    const Tree &tree = commandTree();
    for (const Tree::Row &row : tree.rows()) {
        for (bool longForm : {true, false}) {
            QByteArray header;
            // A common command has one node whose long form is the whole header, with no leading
            // colon.
            if (row.common) {
                header = row.nodes.front().longForm.toLatin1();
            } else {
                for (const Tree::Node &n : row.nodes) {
                    // Optional nodes are left out, so the shortest valid header is tried. Each
                    // node that takes a suffix gets 3.
                    if (n.optional) continue;
                    header += ':' + (longForm ? n.longForm : n.shortForm).toLatin1();
                    if (n.suffix) header += "3";
                }
            }
            if (row.query) header += '?';
            QByteArray line = header;
            // A header with the channel in it takes no channel list beside it.
            const bool channelInHeader =
                std::any_of(row.nodes.begin(), row.nodes.end(), [](const Tree::Node &n) { return n.suffix; });
            // The row's minimum number of parameters is appended. Each is "1" when a suffix names
            // the channel and the list (@3) otherwise, joined by commas after one space.
            for (int i = 0; i < row.pattern.minParams; ++i)
                line += (i == 0 ? " " : ",") + QByteArray(channelInHeader ? "1" : "(@3)");
            const Parsed p = parse(line);
            ASSERT_EQ(p.error, NoError) << line.toStdString();
            // Exactly one command is expected because no list is given beside a channel in the
            // header, so nothing expands. The id must then be the row's own, proving that no other
            // row shadows it.
            ASSERT_EQ(p.commands.size(), 1) << line.toStdString();
            EXPECT_EQ(p.commands[0].id, row.pattern.id) << line.toStdString();
        }
    }
}

} // namespace

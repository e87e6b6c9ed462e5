// The SCPI parser of "qm724ctl serve" on its own: lines in, commands or errors out, against the
// server's own command tree.
#include "ScpiParser.h"
#include "ScpiTree.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace {

using namespace scpi;

Parsed parse(const QByteArray &line) {
    return parseLine(line, commandTree());
}

QList<int> ids(const Parsed &p) {
    QList<int> out;
    for (const Command &c : p.commands)
        out << c.id;
    return out;
}

struct FormCase {
    const char *line;
    QList<int> ids;
    int suffix; // of the last command
};

// Long and short forms in any case, optional nodes, suffixes, chains and the root.
TEST(ScpiParser, HeaderFormsResolve) {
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
    };
    for (const FormCase &c : cases) {
        const Parsed p = parse(c.line);
        EXPECT_EQ(p.error, NoError) << c.line << ": " << p.errorInfo.toStdString();
        EXPECT_EQ(ids(p), c.ids) << c.line;
        if (!p.commands.isEmpty()) EXPECT_EQ(p.commands.last().suffix, c.suffix) << c.line;
    }
}

TEST(ScpiParser, ParametersKeepTheirKindAndValue) {
    Parsed p = parse("SOUR1:LEV -1.25E-1");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].kind, Param::Kind::Number);
    EXPECT_DOUBLE_EQ(p.commands[0].params[0].number, -0.125);
    EXPECT_EQ(p.commands[0].params[0].text, QStringLiteral("-1.25E-1"));

    p = parse("MEAS? \"±10V\",(@1:4,9)");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].kind, Param::Kind::String);
    EXPECT_EQ(p.commands[0].params[0].text, QString::fromUtf8("±10V"));
    EXPECT_EQ(p.commands[0].params[1].kind, Param::Kind::ChannelList);
    EXPECT_EQ(p.commands[0].params[1].channels, (QList<int>{1, 2, 3, 4, 9}));

    p = parse("SOUR5:PATT '10''1'");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].text, QStringLiteral("10'1"));

    p = parse("READ? ( @ 4:2 , 7 )");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].channels, (QList<int>{4, 3, 2, 7}));

    p = parse("SENS7:RATE MAX");
    ASSERT_EQ(p.commands.size(), 1);
    EXPECT_EQ(p.commands[0].params[0].kind, Param::Kind::Word);
    EXPECT_EQ(p.commands[0].params[0].text, QStringLiteral("MAX"));
}

struct ErrorCase {
    QByteArray line;
    int error;
    QList<int> before; // the commands that still run, before the error
};

TEST(ScpiParser, EachErrorHasItsCode) {
    const ErrorCase cases[] = {
        {"*FOO?", UndefinedHeader, {}},
        {"*RST", UndefinedHeader, {}},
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
    };
    for (const ErrorCase &c : cases) {
        const Parsed p = parse(c.line);
        EXPECT_EQ(p.error, c.error) << c.line.toStdString() << ": " << p.errorInfo.toStdString();
        EXPECT_EQ(ids(p), c.before) << c.line.toStdString();
    }
}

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
    for (const auto &c : cases) {
        EXPECT_EQ(errorText(c.code), QLatin1String(c.text)) << c.code;
        EXPECT_EQ(esrBitOf(c.code), c.bit) << c.code;
    }
}

// Every row of the tree is reachable in its long and its short form.
TEST(ScpiParser, EveryRowOfTheTreeMatchesItself) {
    const Tree &tree = commandTree();
    for (const Tree::Row &row : tree.rows()) {
        for (bool longForm : {true, false}) {
            QByteArray header;
            if (row.common) {
                header = row.nodes.front().longForm.toLatin1();
            } else {
                for (const Tree::Node &n : row.nodes) {
                    if (n.optional) continue;
                    header += ':' + (longForm ? n.longForm : n.shortForm).toLatin1();
                    if (n.suffix) header += "3";
                }
            }
            if (row.query) header += '?';
            QByteArray line = header;
            for (int i = 0; i < row.pattern.minParams; ++i)
                line += (i == 0 ? " " : ",") + QByteArray("(@3)");
            const Parsed p = parse(line);
            ASSERT_EQ(p.error, NoError) << line.toStdString();
            ASSERT_EQ(p.commands.size(), 1) << line.toStdString();
            EXPECT_EQ(p.commands[0].id, row.pattern.id) << line.toStdString();
        }
    }
}

} // namespace

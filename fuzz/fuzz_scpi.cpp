// The SCPI parser of "qm724ctl serve" on any line a client may send.
//
// Checks beyond "no crash, no undefined behaviour": the error is one the parser reports; every
// command is a row of the tree, its header a piece of the line, its channel lists between 1 and
// MaxChannelListSize long; a channel list on a SOURce/SENSe command became one command per
// channel, the first holding the list; parsing is deterministic; and a line without quotes
// parses to the same commands and error in upper case (headers, words, numbers, suffixes and
// #H/#Q/#B numbers ignore case). Every number is finite, its unit one of the five; its NR3 text
// reads back as the same number; and the range each module would choose for it (measuring and
// output, per function) holds it, with the limit check agreeing.
#include "ScpiParser.h"
#include "ScpiTree.h"
#include "ScpiWords.h"

#include "device/Protocol.h"
#include "device/RangeChoice.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool knownError(int code) {
    switch (code) {
    case scpi::NoError:
    case scpi::InvalidCharacter:
    case scpi::InvalidSuffix:
    case scpi::SyntaxError:
    case scpi::ParameterNotAllowed:
    case scpi::MissingParameter:
    case scpi::UndefinedHeader:
    case scpi::HeaderSuffixOutOfRange:
    case scpi::StringDataError:
    case scpi::InvalidStringData:
    case scpi::DataOutOfRange:
    case scpi::TooMuchData:
        return true;
    default:
        return false;
    }
}

bool sameCommands(const scpi::Parsed &a, const scpi::Parsed &b) {
    if (a.error != b.error || a.commands.size() != b.commands.size()) return false;
    for (qsizetype i = 0; i < a.commands.size(); ++i) {
        const scpi::Command &x = a.commands[i], &y = b.commands[i];
        if (x.id != y.id || x.query != y.query || x.suffix != y.suffix ||
            x.params.size() != y.params.size() || x.listed != y.listed || x.group != y.group)
            return false;
        for (qsizetype k = 0; k < x.params.size(); ++k)
            if (x.params[k].kind != y.params[k].kind || x.params[k].channels != y.params[k].channels ||
                x.params[k].unit != y.params[k].unit ||
                (x.params[k].kind == scpi::Param::Kind::Number && x.params[k].number != y.params[k].number))
                return false;
    }
    return true;
}

// The range a module would choose for a number holds it, and the limit check agrees.
void checkRangeChoice(double v) {
    static const int modules[] = {qm::ModuleOutput, qm::ModuleMeasure32, qm::ModuleMeasure33};
    static const RangeFunction functions[] = {RangeFunction::Voltage,
                                              RangeFunction::Current,
                                              RangeFunction::CurrentLoop,
                                              RangeFunction::Resistance,
                                              RangeFunction::FourWireResistance,
                                              RangeFunction::Frequency};
    for (int m : modules)
        for (RangeFunction f : functions) {
            if (const RangeItem *r = outputRangeFor(m, f, v)) {
                const RangeWord w = rangeWord(m, *r);
                if (w.function != f) fail("an output range of another function");
                if (!valueFitsRange(*r, v / w.toBase)) fail("an output range that does not hold its value");
            }
            if (const RangeItem *r = measuringRangeFor(m, f, v)) {
                const RangeWord w = rangeWord(m, *r);
                const double top = std::max(std::abs(r->low), std::abs(r->high)) * w.toBase;
                if (w.function != f) fail("a measuring range of another function");
                if (std::abs(v) > top * (1 + 1e-9)) fail("a measuring range smaller than its value");
            }
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const scpi::Tree &tree = scpi::commandTree();
    const scpi::Parsed p = scpi::parseLine(line, tree);
    if (!knownError(p.error)) fail("an error code the parser does not report");
    int rows = 0;
    for (const scpi::Tree::Row &r : tree.rows())
        rows = std::max(rows, r.pattern.id);
    for (const scpi::Command &c : p.commands) {
        if (c.id < 1 || c.id > rows) fail("a command that is no row of the tree");
        if (!line.contains(c.header.toLatin1())) fail("a header that is not in the line");
        if (c.suffix < 0 || c.suffix > 9999) fail("a suffix out of bounds");
        for (const scpi::Param &param : c.params) {
            if (param.kind == scpi::Param::Kind::ChannelList &&
                (param.channels.isEmpty() || param.channels.size() > scpi::MaxChannelListSize))
                fail("a channel list of a wrong length");
            if (param.kind == scpi::Param::Kind::ChannelList && c.listed)
                fail("a channel list left on a command made from it");
            if (param.kind != scpi::Param::Kind::Number) continue;
            if (!std::isfinite(param.number)) fail("a number that is not finite");
            static const QStringList units = {QString(), "V", "A", "OHM", "HZ", "CEL"};
            if (!units.contains(param.unit)) fail("a unit outside the five");
            const QString text = scpi::nr3(param.number);
            if (text.toDouble() != param.number &&
                std::abs(text.toDouble() - param.number) > 1e-8 * std::abs(param.number))
                fail("an NR3 text that reads back as another number");
            if (scpi::asciiOnly(text) != text) fail("an NR3 text beyond ASCII");
            checkRangeChoice(param.number);
        }
        if (c.listed && !c.group.isEmpty() && c.group.first() != c.suffix)
            fail("a channel list whose first command is not its first channel");
    }
    if (!sameCommands(p, scpi::parseLine(line, tree))) fail("two parses of one line differ");
    if (!line.contains('"') && !line.contains('\'')) {
        if (!sameCommands(p, scpi::parseLine(line.toUpper(), tree))) fail("case changed the outcome");
    }
    return 0;
}

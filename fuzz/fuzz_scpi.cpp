// The SCPI parser of "qm724ctl serve" on any line a client may send.
//
// Checks beyond "no crash, no undefined behaviour": the error is one the parser reports; every
// command is a row of the tree, its header a piece of the line, its channel lists between 1 and
// MaxChannelListSize long; parsing is deterministic; and a line without quotes parses to the
// same commands and error in upper case (headers, words and numbers ignore case).
#include "ScpiParser.h"
#include "ScpiTree.h"

#include <QByteArray>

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
        if (x.id != y.id || x.query != y.query || x.suffix != y.suffix || x.params.size() != y.params.size())
            return false;
        for (qsizetype k = 0; k < x.params.size(); ++k)
            if (x.params[k].kind != y.params[k].kind || x.params[k].channels != y.params[k].channels)
                return false;
    }
    return true;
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
        for (const scpi::Param &param : c.params)
            if (param.kind == scpi::Param::Kind::ChannelList &&
                (param.channels.isEmpty() || param.channels.size() > scpi::MaxChannelListSize))
                fail("a channel list of a wrong length");
    }
    if (!sameCommands(p, scpi::parseLine(line, tree))) fail("two parses of one line differ");
    if (!line.contains('"') && !line.contains('\'')) {
        if (!sameCommands(p, scpi::parseLine(line.toUpper(), tree))) fail("case changed the outcome");
    }
    return 0;
}

#pragma once
// The SCPI side of "qm724ctl serve", without sockets or the instrument: a line of text in,
// the commands it holds (or the error that ends it) out. QtCore only, keeps no state between
// lines, so it can be tested and fuzzed alone.
//
// What it follows: long and short header forms (SOURce / SOUR) in any case, numeric suffixes
// (SOURce7), optional nodes ([:LEVel]), ';' between commands, a following command relative to
// the node before the last one of the previous command, ':' back to the root, '*' common
// commands, and the parameters: decimal numbers, quoted strings ('' or "" doubled inside,
// UTF-8), character data (ON, MAX), channel lists ((@7), (@1:4,9)), numbers with a unit
// suffix (1500 mV, 4 kOHM) and numbers in another base (#H1F, #B101, #Q17).

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

namespace scpi {

// The standard error codes used here, and the tool's own positive ones.
enum Code : int {
    NoError = 0,
    CommandError = -100,
    InvalidCharacter = -101,
    SyntaxError = -102,
    DataTypeError = -104,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    UndefinedHeader = -113,
    HeaderSuffixOutOfRange = -114,
    InvalidSuffix = -131,
    SuffixNotAllowed = -138,
    StringDataError = -150,
    InvalidStringData = -151,
    ExecutionError = -200,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    TooMuchData = -223,
    IllegalParameterValue = -224,
    QueueOverflow = -350,
    QueryInterrupted = -410,
    QueryUnterminated = -420,
    // The instrument's own troubles.
    LinkLost = 201,        // the link to the instrument is gone
    NoModule = 202,        // the channel has no module
    NoReply = 203,         // the instrument did not answer in time
    WrongModuleKind = 204, // the module of the channel does not do that
    FellBehind = 205,      // readings were dropped on the way
    NotSent = 206,         // the frame could not be sent
};
// The standard text of a code ("Undefined header"); "Error" for a code not listed.
QString errorText(int code);
// Which event status bit a code sets: 5 command, 4 execution, 3 device-dependent, 2 query
// error; -1 for none (0, "No error").
int esrBitOf(int code);

struct Param {
    enum class Kind { Number, String, Word, ChannelList };
    Kind kind = Kind::Number;
    QString text;        // a string's content, a word as typed, a number as typed
    double number = 0;   // a number's value; with a unit suffix, in the unit without prefix
    QString unit;        // a number's unit suffix without its prefix ("V", "A", "OHM", "HZ",
                         // "CEL"); empty when none was typed
    QList<int> channels; // a channel list expanded in order ((@1:3,9) is 1 2 3 9)
};

// A unit suffix as typed ("MV", "kOhm", "uA"): the unit without its prefix and the prefix's
// factor, SCPI's way (case ignored; M is milli, MA mega, except MOHM and MHZ, which are mega;
// MA alone is milliampere). False for a suffix that is no unit of these.
bool unitSuffix(QStringView typed, QString *unit, double *factor);

// One row of a command tree: "SOURce#:LEVel[:IMMediate]" ('#' takes a numeric suffix,
// '[...]' an optional node), with '?' at the end for the query form.
struct Pattern {
    int id = 0;
    const char *pattern = "";
    int minParams = 0;
    int maxParams = 0;
};

struct Command {
    int id = -1;
    bool query = false;
    int suffix = 0; // the numeric suffix of a '#' node; 0 when none was typed
    // A channel list given to a command whose header takes the channel as a suffix
    // (SOURce#, SENSe#) makes one command per channel, the suffix that channel: `listed` marks
    // them, the first of them holds the whole list in `group` (later ones hold none).
    bool listed = false;
    QList<int> group;
    QList<Param> params;
    QString header; // as it was typed, for error reports
};

struct Parsed {
    QList<Command> commands; // the commands before any error, in order
    int error = NoError;     // the error that ended the line (the rest of it is not run)
    QString errorInfo;       // what it was about
};

// Longest channel list a parameter may expand to.
inline constexpr int MaxChannelListSize = 64;

// A command tree ready for matching: the patterns cut into their nodes once.
class Tree {
public:
    explicit Tree(const std::vector<Pattern> &patterns);
    struct Node {
        QString shortForm; // "SOUR"
        QString longForm;  // "SOURCE"
        bool optional = false;
        bool suffix = false;
    };
    struct Row {
        Pattern pattern;
        bool common = false; // "*IDN?"
        bool query = false;
        std::vector<Node> nodes;
    };
    const std::vector<Row> &rows() const { return m_rows; }

private:
    std::vector<Row> m_rows;
};

// Parses one line (without its line end) against a command tree.
Parsed parseLine(QByteArrayView line, const Tree &tree);

} // namespace scpi

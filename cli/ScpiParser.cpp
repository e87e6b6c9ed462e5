// The SCPI line parser: headers matched against a command tree, parameters lexed.
#include "ScpiParser.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace scpi {

// Any code without a case of its own, including a code these cases do not name, gets the plain
// text "Error".
QString errorText(int code) {
    switch (code) {
    case NoError:
        return QStringLiteral("No error");
    case CommandError:
        return QStringLiteral("Command error");
    case InvalidCharacter:
        return QStringLiteral("Invalid character");
    case SyntaxError:
        return QStringLiteral("Syntax error");
    case DataTypeError:
        return QStringLiteral("Data type error");
    case ParameterNotAllowed:
        return QStringLiteral("Parameter not allowed");
    case MissingParameter:
        return QStringLiteral("Missing parameter");
    case UndefinedHeader:
        return QStringLiteral("Undefined header");
    case HeaderSuffixOutOfRange:
        return QStringLiteral("Header suffix out of range");
    case InvalidSuffix:
        return QStringLiteral("Invalid suffix");
    case SuffixNotAllowed:
        return QStringLiteral("Suffix not allowed");
    case StringDataError:
        return QStringLiteral("String data error");
    case InvalidStringData:
        return QStringLiteral("Invalid string data");
    case ExecutionError:
        return QStringLiteral("Execution error");
    case SettingsConflict:
        return QStringLiteral("Settings conflict");
    case DataOutOfRange:
        return QStringLiteral("Data out of range");
    case TooMuchData:
        return QStringLiteral("Too much data");
    case IllegalParameterValue:
        return QStringLiteral("Illegal parameter value");
    case QueueOverflow:
        return QStringLiteral("Queue overflow");
    case QueryInterrupted:
        return QStringLiteral("Query INTERRUPTED");
    case QueryUnterminated:
        return QStringLiteral("Query UNTERMINATED");
    case LinkLost:
        return QStringLiteral("Instrument link lost");
    case NoModule:
        return QStringLiteral("No module on channel");
    case NoReply:
        return QStringLiteral("No reply in time");
    case WrongModuleKind:
        return QStringLiteral("Refused by module kind");
    case FellBehind:
        return QStringLiteral("Readings dropped");
    case NotSent:
        return QStringLiteral("Frame not sent");
    default:
        return QStringLiteral("Error");
    }
}

// Picks a bit number by the hundreds band of the code: -100 to -199 gives 5, -200 to -299 gives 4,
// -300 to -399 gives 3, -400 to -499 gives 2, and any positive code also gives 3. Zero and codes
// below -499 give -1. For example, -222 falls in the second band and gives 4.
int esrBitOf(int code) {
    if (code <= -100 && code > -200) return 5;
    if (code <= -200 && code > -300) return 4;
    if (code <= -300 && code > -400) return 3;
    if (code <= -400 && code > -500) return 2;
    if (code > 0) return 3;
    return -1;
}

// Splits the typed suffix, upper-cased, into a unit and a prefix factor. "kohm" ends with OHM and
// leaves prefix "K", so it gives OHM and 1e3. On false, *unit and *factor are left as they were.
bool unitSuffix(QStringView typed, QString *unit, double *factor) {
    const QString t = typed.toString().toUpper();
    // SCPI's exceptions to the prefix rule, as instrument users type them.
    if (t == QLatin1String("MOHM") || t == QLatin1String("MHZ")) {
        *unit = t.mid(1);
        *factor = 1e6;
        // mid(1) drops the leading M, so "MOHM" gives "OHM" and "MHZ" gives "HZ", both with the
        // mega factor.
        return true;
    }
    // MA on its own is taken as milliampere, not as the mega prefix with no unit. This check must
    // come before the table, where "MA" means 1e6: in the table "MAV" is megavolt.
    if (t == QLatin1String("MA")) {
        *unit = QStringLiteral("A");
        *factor = 1e-3;
        return true;
    }
    static const char *const units[] = {"OHM", "HZ", "CEL", "V", "A"};
    static const struct {
        const char *prefix;
        double factor;
    } prefixes[] = {{"", 1},    {"EX", 1e18}, {"PE", 1e15}, {"T", 1e12}, {"G", 1e9},   {"MA", 1e6},
                    {"K", 1e3}, {"M", 1e-3},  {"U", 1e-6},  {"N", 1e-9}, {"P", 1e-12}, {"F", 1e-15}};
    // The units are tried in this order, and the first one that ends the text and leaves a listed
    // prefix wins. "KA" gives A with 1e3, while "XV" matches V but its prefix "X" is not listed.
    for (const char *u : units) {
        const QLatin1String name(u);
        if (!t.endsWith(name)) continue;
        const QString prefix = t.left(t.size() - name.size());
        // CEL takes no prefix: "KCEL" is refused at once.
        if (name == QLatin1String("CEL") && !prefix.isEmpty()) return false;
        for (const auto &p : prefixes)
            if (prefix == QLatin1String(p.prefix)) {
                *unit = name;
                *factor = p.factor;
                return true;
            }
    }
    // Reached when no unit ends the text or the remaining prefix is not in the table.
    return false;
}

// --- the tree ----------------------------------------------------------------------------------

Tree::Tree(const std::vector<Pattern> &patterns) {
    // Each pattern becomes one row. A trailing '?' marks a query. A leading '*' marks a common
    // command, kept whole as a single node. Anything else is split at ':' and brackets into nodes.
    // In a name like "MEASure#", the short form is the upper-case letters ("MEAS"), the long form
    // is the whole name upper-cased ("MEASURE"), and '#' marks a node that takes a numeric suffix.
    for (const Pattern &p : patterns) {
        Row row;
        row.pattern = p;
        QString text = QString::fromLatin1(p.pattern);
        if (text.endsWith(u'?')) {
            row.query = true;
            text.chop(1);
        }
        if (text.startsWith(u'*')) {
            row.common = true;
            // The short and long forms are the same for a common command, for example "*IDN", so
            // only an exact name matches it.
            row.nodes.push_back({text.toUpper(), text.toUpper(), false, false});
            m_rows.push_back(row);
            continue;
        }
        bool optional = false;
        QString name;
        // An empty name makes no node, so "]:", a leading ':' or "[:" add nothing.
        const auto flush = [&] {
            if (name.isEmpty()) return;
            Node n;
            n.optional = optional;
            if (name.endsWith(u'#')) {
                n.suffix = true;
                name.chop(1);
            }
            for (QChar c : name)
                if (c.isUpper()) n.shortForm += c;
            n.longForm = name.toUpper();
            row.nodes.push_back(n);
            name.clear();
        };
        for (QChar c : text) {
            // The name before '[' is flushed first so it does not become optional. Every node up
            // to the matching ']' is optional, so "[A:B]" makes both A and B optional.
            if (c == u'[') {
                flush();
                optional = true;
            } else if (c == u']') {
                flush();
                optional = false;
            } else if (c == u':') {
                flush();
            } else {
                name += c;
            }
        }
        flush();
        m_rows.push_back(row);
    }
}

namespace {

// One mnemonic of a header as typed, with its trailing digits split off into the suffix.
struct TypedNode {
    QString mnemonic; // upper case, without its suffix
    int suffix = 0;
    bool hasSuffix = false;
};

// Only the exact short or long form matches; forms in between, such as "MEASU", do not. A typed
// suffix needs a suffix node, but a suffix node may also be typed without one.
bool nodeMatches(const Tree::Node &pn, const TypedNode &t) {
    if (t.mnemonic != pn.shortForm && t.mnemonic != pn.longForm) return false;
    return !t.hasSuffix || pn.suffix;
}

// Backtracks over the pattern nodes. Each node either takes the next typed node or, if optional,
// is skipped. The match counts only when both lists run out together. The suffix is written on the
// way back from a full match, so failed tries leave it alone. Example: for "[SOURce]:VOLTage#",
// "VOLT2" fails against SOUR, skips the optional node, matches VOLT and sets the suffix to 2.
bool matchFrom(const std::vector<Tree::Node> &p, size_t pi, const QList<TypedNode> &t, qsizetype ti,
               int *suffix) {
    if (pi == p.size()) return ti == t.size();
    if (ti < t.size() && nodeMatches(p[pi], t[ti]) && matchFrom(p, pi + 1, t, ti + 1, suffix)) {
        if (p[pi].suffix && t[ti].hasSuffix) *suffix = t[ti].suffix;
        return true;
    }
    return p[pi].optional && matchFrom(p, pi + 1, t, ti, suffix);
}

// The first row in tree order that matches wins. Common rows are left out, and a query only
// matches query rows. A suffix of 0 means none was typed.
const Tree::Row *findRow(const Tree &tree, const QList<TypedNode> &nodes, bool query, int *suffix) {
    for (const Tree::Row &row : tree.rows()) {
        if (row.common || row.query != query) continue;
        int s = 0;
        if (matchFrom(row.nodes, 0, nodes, 0, &s)) {
            *suffix = s;
            return &row;
        }
    }
    return nullptr;
}

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// '\n' is not a blank, so isInvalid counts it as an invalid character; '\r' is a blank, so a
// trailing CR is skipped.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
// Bytes that have no place outside a string: control characters and anything beyond ASCII.
bool isInvalid(char c) {
    // 0x7f (DEL) and every byte above it count as invalid, as do control bytes other than the
    // blanks.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && !isBlank(c)) || u >= 0x7f;
}

// A cursor over the line's bytes. Each method returns false on failure, and only the first
// failure's code and text are kept. The lexer holds a pointer into the line, so the line must
// outlive it.
class Lexer {
public:
    Lexer(QByteArrayView line) : s(line.data()), n(line.size()) {}

    const char *s;
    qsizetype n;
    qsizetype i = 0;
    int error = NoError;
    QString info;

    bool atEnd() const { return i >= n; }
    // At the end peek gives '\0', which no character test accepts, so the scanning loops stop
    // there without their own bounds checks.
    char peek() const { return i < n ? s[i] : '\0'; }
    void skipBlanks() {
        while (i < n && isBlank(s[i]))
            ++i;
    }
    bool fail(int code, const QString &what) {
        if (error == NoError) {
            error = code;
            info = what;
        }
        return false;
    }
    // The error for an unexpected byte: an invalid character, or a syntax error.
    bool unexpected(const char *where) {
        // Running out of line is a syntax error; a bad byte is named in hex when invalid, or as a
        // character otherwise.
        if (atEnd()) return fail(SyntaxError, QStringLiteral("line ends %1").arg(QLatin1String(where)));
        if (isInvalid(s[i]))
            return fail(InvalidCharacter, QStringLiteral("byte 0x%1 %2")
                                              .arg(static_cast<unsigned char>(s[i]), 2, 16, QLatin1Char('0'))
                                              .arg(QLatin1String(where)));
        return fail(SyntaxError, QStringLiteral("'%1' %2").arg(QLatin1Char(s[i])).arg(QLatin1String(where)));
    }

    // Digits and underscores belong to the word, so a header suffix such as "MEAS2" comes back
    // whole for parseLine to split.
    bool mnemonic(QString *word) {
        if (!isLetter(peek())) return unexpected("where a header starts");
        const qsizetype start = i;
        while (i < n && (isLetter(s[i]) || isDigit(s[i]) || s[i] == '_'))
            ++i;
        *word = QString::fromLatin1(s + start, i - start);
        return true;
    }

    // A sign, then digits with an optional fraction, at least one digit in all. When there is no
    // digit, i goes back to start, so the error names the byte that began the number. An exponent
    // needs at least one digit.
    bool number(Param *p) {
        if (peek() == '#') return basedNumber(p);
        const qsizetype start = i;
        if (peek() == '+' || peek() == '-') ++i;
        qsizetype digits = 0;
        while (isDigit(peek()))
            ++i, ++digits;
        if (peek() == '.') {
            ++i;
            while (isDigit(peek()))
                ++i, ++digits;
        }
        if (digits == 0) {
            i = start;
            return unexpected("where a number was expected");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i;
            if (peek() == '+' || peek() == '-') ++i;
            if (!isDigit(peek())) return unexpected("in a number's exponent");
            while (isDigit(peek()))
                ++i;
        }
        const QByteArray text(s + start, i - start);
        bool ok = false;
        p->kind = Param::Kind::Number;
        p->text = QString::fromLatin1(text);
        p->number = text.toDouble(&ok);
        // A number whose conversion fails is reported as DataOutOfRange with the typed text.
        if (!ok) return fail(DataOutOfRange, QStringLiteral("%1 is no finite number").arg(p->text));
        // A unit suffix, right after the number or after blanks.
        const qsizetype afterNumber = i;
        // The suffix may follow blanks, as in "5 mV". When no letter follows, i goes back to the
        // end of the number, and the blanks are left for the caller.
        skipBlanks();
        if (!isLetter(peek())) {
            i = afterNumber;
            return true;
        }
        const qsizetype suffixStart = i;
        while (isLetter(peek()))
            ++i;
        const QString typed = QString::fromLatin1(s + suffixStart, i - suffixStart);
        double factor = 1;
        if (!unitSuffix(typed, &p->unit, &factor))
            return fail(InvalidSuffix,
                        QStringLiteral("\"%1\" is no unit: V, A, OHM, HZ or CEL, with a prefix "
                                       "such as m, u, k")
                            .arg(typed));
        // "5mV" gives 5 * 1e-3 = 0.005 with unit "V", while p->text stays "5", without the suffix.
        p->number *= factor;
        // Scaling can overflow a finite number, for example 1e300 with the T prefix.
        if (!std::isfinite(p->number))
            return fail(DataOutOfRange, QStringLiteral("%1 %2 is no finite number").arg(p->text, typed));
        return true;
    }

    // #H1F, #Q17, #B101: a whole number in base 16, 8 or 2.
    bool basedNumber(Param *p) {
        ++i; // '#'
        int base = 0;
        switch (peek()) {
        case 'H':
        case 'h':
            base = 16;
            break;
        case 'Q':
        case 'q':
            base = 8;
            break;
        case 'B':
        case 'b':
            base = 2;
            break;
        default:
            return unexpected("after '#' (#H, #Q or #B numbers only)");
        }
        ++i;
        const qsizetype start = i;
        quint64 value = 0;
        for (;;) {
            const char c = peek();
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            if (d < 0 || d >= base) break;
            ++i;
            value = value * quint64(base) + quint64(d);
            // Every whole number up to 2^53 fits a double exactly. Checking after each digit keeps
            // the value at most 2^53 * 16, so the quint64 cannot wrap.
            if (value > (quint64(1) << 53))
                return fail(DataOutOfRange,
                            QStringLiteral("a #%1 number beyond 2^53").arg(QLatin1Char(s[start - 1])));
        }
        if (i == start) return unexpected("where the digits of a #H, #Q or #B number were expected");
        p->kind = Param::Kind::Number;
        p->number = double(value);
        // The text is the decimal value: "#H1F" gives 31 and "31".
        p->text = QString::number(value);
        return true;
    }

    // Either quote may open a string. Inside it the same quote doubled stands for one quote
    // ('it''s' gives it's), and the other kind of quote is a plain byte. The bytes are decoded as
    // UTF-8 only once the string is closed.
    bool string(Param *p) {
        const char quote = s[i++];
        QByteArray bytes;
        for (;;) {
            if (atEnd()) return fail(StringDataError, QStringLiteral("a string has no closing quote"));
            const char c = s[i++];
            if (c == quote) {
                if (peek() != quote) break;
                ++i;
            }
            bytes += c;
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        p->kind = Param::Kind::String;
        p->text = utf8(bytes);
        if (utf8.hasError()) return fail(InvalidStringData, QStringLiteral("a string is not UTF-8"));
        if (p->text.contains(QChar(0))) return fail(InvalidStringData, QStringLiteral("a string holds NUL"));
        return true;
    }

    // Decimal digits only, with blanks allowed around them. The limit is checked after each digit,
    // so "10000" fails before the value can overflow.
    bool channelNumber(int *v) {
        skipBlanks();
        if (!isDigit(peek())) return unexpected("where a channel number was expected");
        qint64 value = 0;
        while (isDigit(peek())) {
            value = value * 10 + (s[i++] - '0');
            if (value > 9999) return fail(DataOutOfRange, QStringLiteral("a channel number is too large"));
        }
        *v = int(value);
        skipBlanks();
        return true;
    }

    // "(@1,3:5)" gives 1, 3, 4, 5 and "(@5:3)" gives 5, 4, 3. Duplicates are kept.
    // MaxChannelListSize caps the whole list and is checked before each channel is added.
    bool channelList(Param *p) {
        ++i; // '('
        skipBlanks();
        if (peek() != '@') return unexpected("where '@' of a channel list was expected");
        ++i;
        p->kind = Param::Kind::ChannelList;
        for (;;) {
            int first = 0, last = 0;
            if (!channelNumber(&first)) return false;
            last = first;
            if (peek() == ':') {
                ++i;
                if (!channelNumber(&last)) return false;
            }
            // Both ends are included, and a range whose two ends are the same gives one channel.
            const int step = first <= last ? 1 : -1;
            for (int c = first;; c += step) {
                if (p->channels.size() >= MaxChannelListSize)
                    return fail(
                        TooMuchData,
                        QStringLiteral("a channel list holds more than %1 channels").arg(MaxChannelListSize));
                p->channels << c;
                if (c == last) break;
            }
            if (peek() == ',') {
                ++i;
                continue;
            }
            if (peek() == ')') {
                ++i;
                break;
            }
            return unexpected("in a channel list");
        }
        p->text = QStringLiteral("(@...)");
        return true;
    }

    // The first byte decides the kind of parameter. For a word, mnemonic cannot fail, since a
    // letter is already known to be there.
    bool param(Param *p) {
        const char c = peek();
        if (c == '"' || c == '\'') return string(p);
        if (c == '(') return channelList(p);
        if (isDigit(c) || c == '+' || c == '-' || c == '.' || c == '#') return number(p);
        if (isLetter(c)) {
            QString word;
            mnemonic(&word);
            p->kind = Param::Kind::Word;
            p->text = word;
            return true;
        }
        return unexpected("where a parameter was expected");
    }
};

} // namespace

// Splits the line at ';' into commands. Each header is lexed, then its parameters, then the header
// is matched against the tree, then the suffix range, channel-list placement and parameter counts
// are checked, in that order. The first error ends the line, and the commands parsed before it
// stay in out.commands next to the error.
Parsed parseLine(QByteArrayView line, const Tree &tree) {
    Parsed out;
    Lexer lx(line);
    // After "SOUR:VOLT 1", the path is [SOUR], so a following "CURR 2" is tried first as
    // SOUR:CURR.
    QList<TypedNode> path; // the nodes a following command is relative to
    const auto failWith = [&out, &lx] {
        out.error = lx.error;
        out.errorInfo = lx.info;
        return out;
    };
    for (;;) {
        lx.skipBlanks();
        if (lx.atEnd()) break;
        // ";;" and a leading ';' are skipped without making a command.
        if (lx.peek() == ';') { // an empty command: nothing to run
            ++lx.i;
            continue;
        }
        const qsizetype headerStart = lx.i;
        Command cmd;
        bool absolute = false, common = false;
        QList<TypedNode> nodes;
        QString commonName;
        if (lx.peek() == '*') {
            common = true;
            ++lx.i;
            QString word;
            if (!lx.mnemonic(&word)) return failWith();
            commonName = u'*' + word.toUpper();
        } else {
            if (lx.peek() == ':') {
                absolute = true;
                ++lx.i;
            }
            for (;;) {
                QString word;
                if (!lx.mnemonic(&word)) return failWith();
                TypedNode t;
                qsizetype k = word.size();
                // Trailing digits become the suffix: "MEAS12" gives MEAS and 12, and "A1B2" gives
                // A1B and 2. More than four digits become 100000 so that toInt cannot overflow and
                // the range check below refuses them.
                while (k > 0 && word[k - 1].isDigit())
                    --k;
                t.mnemonic = word.left(k).toUpper();
                if (k < word.size()) {
                    t.hasSuffix = true;
                    const QStringView digits = QStringView(word).mid(k);
                    t.suffix = digits.size() > 4 ? 100000 : digits.toInt();
                }
                nodes << t;
                if (lx.peek() != ':') break;
                ++lx.i;
            }
        }
        // '?' must follow the header at once; with a blank in between it is lexed as a parameter
        // and refused.
        if (lx.peek() == '?') {
            cmd.query = true;
            ++lx.i;
        }
        // The header as typed, with any ':', '*' or '?', is kept for error texts.
        cmd.header = QString::fromLatin1(lx.s + headerStart, lx.i - headerStart);
        // A header must be followed by a blank, ';' or the end, so "VOLT,1" fails here.
        if (!lx.atEnd() && !isBlank(lx.peek()) && lx.peek() != ';') {
            lx.unexpected("after a header");
            return failWith();
        }
        lx.skipBlanks();
        if (!lx.atEnd() && lx.peek() != ';') {
            for (;;) {
                Param p;
                if (!lx.param(&p)) return failWith();
                cmd.params << p;
                lx.skipBlanks();
                if (lx.peek() != ',') break;
                ++lx.i;
                lx.skipBlanks();
            }
            // The parameter loop stops at the first byte that is not a comma, and only ';' or the
            // end may follow.
            if (!lx.atEnd() && lx.peek() != ';') {
                lx.unexpected("after a parameter");
                return failWith();
            }
        }

        // The header against the tree.
        const Tree::Row *row = nullptr;
        // Common commands ignore the path and leave it as it is.
        if (common) {
            for (const Tree::Row &r : tree.rows())
                if (r.common && r.query == cmd.query && r.nodes.front().longForm == commonName) {
                    row = &r;
                    break;
                }
        } else {
            QList<TypedNode> full;
            // A header that does not start with ':' is tried relative to the path first, then from
            // the root.
            if (!absolute && !path.isEmpty()) {
                full = path + nodes;
                row = findRow(tree, full, cmd.query, &cmd.suffix);
            }
            if (!row) {
                full = nodes;
                row = findRow(tree, full, cmd.query, &cmd.suffix);
            }
            // The path becomes the matched nodes without the last one.
            if (row) path = full.mid(0, full.size() - 1);
        }
        if (!row) {
            out.error = UndefinedHeader;
            out.errorInfo = cmd.header;
            return out;
        }
        // This runs only after the header matched, so an unknown header reports UndefinedHeader
        // first. "MEAS0" is refused here.
        for (const TypedNode &t : nodes)
            if (t.hasSuffix && (t.suffix < 1 || t.suffix > 9999)) {
                out.error = HeaderSuffixOutOfRange;
                out.errorInfo = cmd.header;
                return out;
            }
        cmd.id = row->pattern.id;
        // A channel list on a command whose header carries the channel: one command per channel.
        QList<int> listed;
        // A row with any suffix node takes its channel from the header or from a channel list.
        const bool channelInHeader =
            std::any_of(row->nodes.begin(), row->nodes.end(), [](const Tree::Node &n) { return n.suffix; });
        if (channelInHeader) {
            int lists = 0;
            // Scanning backwards keeps the indexes not yet visited valid across removeAt.
            for (qsizetype k = cmd.params.size() - 1; k >= 0; --k)
                if (cmd.params[k].kind == Param::Kind::ChannelList) {
                    ++lists;
                    listed = cmd.params[k].channels;
                    cmd.params.removeAt(k);
                }
            // A nonzero suffix means a channel was typed in the header, so a list as well is
            // refused, as is more than one list.
            if (lists > 1 || (lists == 1 && cmd.suffix != 0)) {
                out.error = ParameterNotAllowed;
                out.errorInfo =
                    cmd.header + QStringLiteral(": the channel goes either in the header or in one "
                                                "(@list)");
                return out;
            }
        }
        // The counts are checked after the list was removed, so the list does not count on these
        // rows. On other rows it stays and counts as a parameter.
        if (cmd.params.size() < row->pattern.minParams) {
            out.error = MissingParameter;
            out.errorInfo = cmd.header;
            return out;
        }
        if (cmd.params.size() > row->pattern.maxParams) {
            out.error = ParameterNotAllowed;
            out.errorInfo = cmd.header;
            return out;
        }
        if (listed.isEmpty()) {
            out.commands << cmd;
        } else {
            // "(@1:3)" gives three commands with suffixes 1, 2, 3. Only the first carries the
            // whole group [1, 2, 3].
            for (qsizetype k = 0; k < listed.size(); ++k) {
                Command one = cmd;
                one.suffix = listed[k];
                one.listed = true;
                if (k == 0) one.group = listed;
                out.commands << one;
            }
        }
        // Moves past the ';' so the next pass starts on the next command.
        if (lx.peek() == ';') ++lx.i;
    }
    return out;
}

} // namespace scpi

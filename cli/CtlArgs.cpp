// Taking the command line of qm724ctl apart into connection, switches, command and options.
#include "CtlArgs.h"

namespace ctl {

namespace {
// True only when toInt parses the whole word as an int. This lets "--usb 2 info" take 2 as the
// index while "--usb info" leaves "info" as the command.
bool isWholeNumber(const QString &s) {
    bool ok = false;
    s.toInt(&ok);
    return ok;
}

// A value for an option: the next word, which may not be another option.
bool takeValue(const QStringList &argv, int &i, QString *value) {
    // A next word starting with "--" is not taken, so "--tcp --json" reports a missing value
    // instead of swallowing the switch. On success i moves past the consumed word.
    if (i + 1 >= argv.size() || argv[i + 1].startsWith(QLatin1String("--"))) return false;
    *value = argv[++i];
    return true;
}
} // namespace

// Word 0 is skipped as the program name. Options may come before, between or after the command
// word, and the words that are not options keep their order in command and args. Whether an option
// belongs to the command actually given is left to checkCommand.
Invocation parseArgs(const QStringList &argv, const QStringList &commandOptions,
                     const QStringList &commandFlags) {
    Invocation inv;
    // Only the first problem is kept; parsing goes on, so later words still fill the Invocation.
    auto fail = [&inv](const QString &why) {
        if (inv.error.isEmpty()) inv.error = why;
    };
    auto setLink = [&](LinkKind kind, const QString &option) {
        // Repeating the same connection kind is no conflict, and the last target wins; only a
        // different kind is an error, as in "--sim --tcp host".
        if (inv.link != LinkKind::None && inv.link != kind)
            fail(QStringLiteral("only one connection may be given (%1 conflicts with an earlier one)")
                     .arg(option));
        inv.link = kind;
    };

    bool optionsEnded = false;
    for (int i = 1; i < argv.size(); ++i) {
        const QString &w = argv[i];
        // After "--", every word, even one starting with "--", is a command word or argument. "-h"
        // is the only single-dash option.
        const bool isOption =
            !optionsEnded && (w.startsWith(QLatin1String("--")) || w == QLatin1String("-h"));
        if (!isOption) {
            if (inv.command.isEmpty())
                inv.command = w;
            else
                inv.args << w;
            continue;
        }
        if (w == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--name=value" is the same as "--name value".
        QString name = w == QLatin1String("-h") ? QStringLiteral("help") : w.mid(2);
        QString inlineValue;
        bool hasInline = false;
        if (const int eq = name.indexOf(u'='); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
            hasInline = true;
        }
        // An inline value counts only when it is not empty, so "--volts=" fails like a missing
        // value. Without "=", the next word is consumed through takeValue.
        auto value = [&](QString *out) {
            if (hasInline) {
                *out = inlineValue;
                return !out->isEmpty();
            }
            return takeValue(argv, i, out);
        };

        if (name == QLatin1String("help")) {
            inv.help = true;
        } else if (name == QLatin1String("version")) {
            inv.version = true;
        } else if (name == QLatin1String("trace")) {
            inv.trace = true;
        } else if (name == QLatin1String("json")) {
            inv.json = true;
        } else if (name == QLatin1String("sim")) {
            setLink(LinkKind::Sim, w);
        } else if (name == QLatin1String("tcp") || name == QLatin1String("serial")) {
            setLink(name == QLatin1String("tcp") ? LinkKind::Tcp : LinkKind::Serial, w);
            if (!value(&inv.target)) fail(QStringLiteral("--%1 needs a value").arg(name));
        } else if (name == QLatin1String("usb")) {
            setLink(LinkKind::Usb, w);
            QString n;
            // The number is optional: it comes from an inline value, or from the next word when
            // that is a whole number. Otherwise usbIndex keeps its default 1.
            if (hasInline)
                n = inlineValue;
            else if (i + 1 < argv.size() && isWholeNumber(argv[i + 1]))
                n = argv[++i];
            if (!n.isEmpty()) {
                bool ok = false;
                inv.usbIndex = n.toInt(&ok);
                // Both "--usb=0" and "--usb=x" end here with an error.
                if (!ok || inv.usbIndex < 1)
                    fail(QStringLiteral("--usb takes a number from 1 on, not \"%1\"").arg(n));
            }
        } else if (commandFlags.contains(name) && !hasInline) {
            if (!inv.flags.contains(name)) inv.flags << name;
        } else if (commandOptions.contains(name)) {
            QString v;
            if (!value(&v))
                fail(QStringLiteral("--%1 needs a value").arg(name));
            else
                inv.extras[name] = v;
        } else {
            fail(QStringLiteral("unknown option \"%1\"").arg(w));
        }
    }
    return inv;
}

} // namespace ctl

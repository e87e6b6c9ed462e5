// Checks and helpers that more than one command family uses.
#include "CtlShared.h"

#include "CtlCommands.h"
#include "CtlSession.h"

#include "device/Device.h"

#include <QStringList>

namespace ctl {

// Both measuring types give the same word. Any type not listed, including 0, gives "unknown",
// which requireModule and resolveRange then put into their messages.
QString moduleKind(int type) {
    switch (type) {
    case qm::ModuleOutput:
        return QStringLiteral("output");
    case qm::ModuleMeasure32:
    case qm::ModuleMeasure33:
        return QStringLiteral("measuring");
    case qm::ModuleSwitchOut:
        return QStringLiteral("switch output");
    case qm::ModuleSwitchIn:
        return QStringLiteral("switch input");
    default:
        return QStringLiteral("unknown");
    }
}

// Delegates to the qm module test, so the set of types that count as read rather than driven is
// decided there and not by the switch in moduleKind.
bool isMeasuring(int type) {
    return qm::isMeasureModule(type);
}

int checkChannel(Context &c, const QString &text) {
    bool ok = false;
    // toInt fails on empty text, trailing letters or a fraction, so "", "3a" and "2.5" take the
    // usage path just as "0" or "17" do.
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > qm::ChannelCount)
        return c.usage(QStringLiteral("unknown channel \"%1\": channels are 1 to 16").arg(text));
    // c.channel changes only on success. record() and requireModule read it afterwards, so this
    // check has to come first.
    c.channel = n;
    return ExitOk;
}

int checkChannelArg(Context &c) {
    return checkChannel(c, c.inv.args.value(0));
}

ChannelRecord &record(Context &c) {
    return c.session->device().channel(c.channel);
}

int requireModule(Context &c, bool (*accept)(int), const QString &wrongKind) {
    const ChannelRecord &rec = record(c);
    // An empty slot is reported before its kind is looked at, because the moduleType of an absent
    // module means nothing.
    if (!rec.present)
        return c.usage(QStringLiteral("channel %1 has no module (see \"info\")").arg(c.channel));
    if (!accept(rec.moduleType)) {
        const QString kind = moduleKind(rec.moduleType);
        // Only "output" and "unknown" start with those letters. This gives e.g. "channel 3 is an
        // output channel: only measuring channels stream".
        const QString article =
            kind.startsWith(u'o') || kind.startsWith(u'u') ? QStringLiteral("an") : QStringLiteral("a");
        return c.usage(
            QStringLiteral("channel %1 is %2 %3 channel: %4").arg(c.channel).arg(article, kind, wrongKind));
    }
    return ExitOk;
}

const RangeItem *resolveRange(Context &c, const QString &text, int *exit) {
    const int type = record(c).moduleType;
    // The exact catalog lookup by name or code comes first. The looser match below runs only when
    // it fails.
    const RangeItem *r = findRange(type, text);
    if (!r) {
        // squeeze drops spaces and folds case on both sides, so typed "Ab c" finds a catalog name
        // "ab C". The first catalog entry that matches wins.
        auto squeeze = [](QString s) { return s.remove(u' ').toCaseFolded(); };
        for (const RangeItem &item : rangeCatalog(type))
            if (squeeze(item.name) == squeeze(text)) {
                r = &item;
                break;
            }
    }
    // The error lists every catalog name of the module in catalog order. *exit is written only on
    // this path, so callers initialise it, as streamRows does with ExitOk.
    if (!r) {
        QStringList names;
        for (const RangeItem &item : rangeCatalog(type))
            names << item.name;
        *exit = c.usage(QStringLiteral("unknown range \"%1\" for channel %2 (%3 module): one of %4")
                            .arg(text)
                            .arg(c.channel)
                            .arg(moduleKind(type), names.join(QStringLiteral(", "))));
    }
    return r;
}

void describeRange(QJsonObject &o, const RangeItem &r) {
    o[QStringLiteral("range")] = r.name;
    o[QStringLiteral("code")] = r.code;
}

// range must not be null, because its name is copied into rangeText.
ops::RowInput rowFor(int channel, const RangeItem *range, bool output) {
    ops::RowInput row;
    row.channel = channel;
    row.range = range;
    row.rangeText = range->name;
    row.output = output;
    // Every row built here is marked ticked, so the operations layer acts on it.
    row.ticked = true;
    return row;
}

int linkCheck(Context &c) {
    QString why;
    // The reason from Session::linkUp becomes the message of c.linkFailed. The result is ExitOk
    // while the link is up.
    return c.session->linkUp(&why) ? ExitOk : c.linkFailed(why);
}

// Why a channel operation refused, in the tool's words (the window has its own).
QString refusalText(ops::OpError error) {
    switch (error) {
    case ops::OpError::NoRange:
        return QStringLiteral("no range chosen");
    case ops::OpError::BadValue:
        return QStringLiteral("the value is not a number");
    case ops::OpError::NegativeValue:
        return QStringLiteral("the range takes no negative value");
    case ops::OpError::ValueTooLarge:
        return QStringLiteral("the value does not fit its range");
    case ops::OpError::BadChannel:
        return QStringLiteral("no such channel");
    case ops::OpError::Aborted:
        return QStringLiteral("stopped before sending");
    case ops::OpError::NotSent:
        return QStringLiteral("the frame did not go out");
    case ops::OpError::NoAnswer:
        return QStringLiteral("no answer in time");
    case ops::OpError::LinkLost:
        return QStringLiteral("the link was lost");
    case ops::OpError::Cancelled:
        return QStringLiteral("cancelled");
    case ops::OpError::None:
        break;
    }
    // OpError::None is no refusal, so it yields an empty string.
    return QString();
}

} // namespace ctl

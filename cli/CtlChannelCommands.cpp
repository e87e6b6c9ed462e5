// The commands of one channel: output, read, range, rate and comp.
#include "CtlCommands.h"
#include "CtlFamilies.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "CtlShared.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/Device.h"
#include "device/RangeChoice.h"

#include <optional>

namespace ctl {


// --- output -----------------------------------------------------------------------------------------

int checkOutput(Context &c) {
    // Only the shape of VALUE can be checked before connecting, because whether a number or a
    // pattern is right depends on the module type. So either form passes here, and runOutput
    // decides.
    if (int e = checkChannelArg(c)) return e;
    const QString value = c.inv.args.value(2);
    double number = 0;
    if (!textToFloat(value, &number) && !ops::isSwitchPattern(value))
        return c.usage(
            QStringLiteral("VALUE \"%1\" is neither a number nor a 16-character switch pattern of 0 and 1")
                .arg(value));
    if (c.inv.extras.contains(QStringLiteral("volts"))) {
        // pulseGiven records that --volts or --pulses was given, so that runOutput can refuse them
        // on any range other than the frequency one.
        if (!textToFloat(c.inv.extras[QStringLiteral("volts")], &c.volts) || c.volts < 0 ||
            c.volts > ops::PulseVoltMax)
            return c.usage(QStringLiteral("--volts takes a peak voltage from 0 to 9.9"));
        c.pulseGiven = true;
    }
    if (c.inv.extras.contains(QStringLiteral("pulses"))) {
        bool ok = false;
        // toInt refuses fractions such as "1.5" and values beyond int.
        c.pulses = c.inv.extras[QStringLiteral("pulses")].toInt(&ok);
        if (!ok || c.pulses < 0 || c.pulses > ops::PulseCountMax)
            return c.usage(
                QStringLiteral("--pulses takes a whole number from 0 to 999999 (0: a continuous frequency)"));
        c.pulseGiven = true;
    }
    return ExitOk;
}

int runOutput(Context &c) {
    // Refuses a channel whose module is not an output module, adding the hint about "read".
    if (int e = requireModule(
            c, [](int t) { return qm::isOutputModule(t); }, QStringLiteral("use \"read\" for it")))
        return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    // A null range means resolveRange already reported the problem, with its exit code in `exit`.
    if (!range) return exit;
    const int type = record(c).moduleType;
    const QString value = c.inv.args.value(2);

    ops::RowInput row = rowFor(c.channel, range, true);
    // A switch output module takes only a pattern; a number that passed checkOutput is refused
    // here.
    if (type == qm::ModuleSwitchOut) {
        if (!ops::isSwitchPattern(value))
            return c.usage(
                QStringLiteral("channel %1 drives 16 switches: VALUE is a pattern of 16 characters 0 and "
                               "1, switch 1 first")
                    .arg(c.channel));
        row.pattern = value;
    } else {
        double number = 0;
        if (!textToFloat(value, &number))
            return c.usage(QStringLiteral("VALUE \"%1\" is not a number").arg(value));
        // The negative case is tested before the range limits so that it gets its own message
        // naming the range's upper bound.
        if (ops::refusesNegative(*range, number))
            return c.usage(QStringLiteral("VALUE %1 is negative: range %2 outputs from 0 to %3 %4 only")
                               .arg(value, range->name, QString::number(range->high), range->unit));
        if (!valueFitsRange(*range, number))
            return c.usage(
                QStringLiteral("VALUE %1 is outside range %2: %3 to %4 %5, nothing sent")
                    .arg(value, range->name, floatToText(range->low), floatToText(range->high), range->unit));
        row.valueText = value;
    }
    // This comes after the VALUE checks, so a bad VALUE is reported before a misplaced --volts or
    // --pulses.
    if (c.pulseGiven && range->code != qm::RangeFreq)
        return c.usage(QStringLiteral("--volts and --pulses belong to the 50000Hz range"));

    // The callback ignores its arguments and always answers with c.volts and c.pulses. Without the
    // options these are the Context defaults 5 and 0.
    const ops::PulseAsk ask = [&c](int, bool) {
        return std::optional<ops::PulseParams>({c.volts, c.pulses});
    };
    const ops::Pending pending = ops::outputChannel(c.session->device(), row, ask);
    Session::await(pending);
    const ops::OpResult &r = pending->result();
    // An encoding overflow counts as a usage error (exit 2) and is tested before the link, since
    // the value itself is at fault.
    if (r.error == ops::OpError::ValueTooLarge)
        return c.usage(
            QStringLiteral("value %1 does not fit range %2: its encoded form needs more than 32 bits")
                .arg(value, range->name));
    // A failure reported by linkCheck takes precedence over the operation's own error codes below.
    if (int e = linkCheck(c)) return e;
    if (r.error == ops::OpError::NotSent || r.error == ops::OpError::LinkLost)
        return c.linkFailed(QStringLiteral("the output of channel %1 was not sent").arg(c.channel));
    // Any remaining error is treated as a refusal by the instrument and reported as a usage error
    // with refusalText.
    if (!r.ok())
        return c.usage(QStringLiteral("channel %1 refused: %2").arg(c.channel).arg(refusalText(r.error)));

    describeRange(c.json, *range);
    c.json[QStringLiteral("channel")] = c.channel;
    if (type == qm::ModuleSwitchOut) {
        c.json[QStringLiteral("pattern")] = row.pattern;
        c.say(QStringLiteral("CH%1 %2 %3").arg(c.channel).arg(range->name, row.pattern));
    } else {
        bool plain = false; // the nearest double of the decimal typed, where Qt can parse it
        double number = value.trimmed().toDouble(&plain);
        if (!plain) textToFloat(value, &number);
        c.json[QStringLiteral("value")] = number;
        QString line = QStringLiteral("CH%1 %2 %3").arg(c.channel).arg(range->name, value);
        // The JSON object and the line report the volts and pulses held in the channel record
        // after the operation, not c.volts and c.pulses.
        if (range->code == qm::RangeFreq) {
            const ChannelRecord &rec = record(c);
            c.json[QStringLiteral("volts")] = rec.pulseVolt;
            c.json[QStringLiteral("pulses")] = rec.pulseCount;
            line +=
                QStringLiteral(" (peak %1 V, %2 pulses)").arg(floatToText(rec.pulseVolt)).arg(rec.pulseCount);
        }
        c.say(line);
    }
    return ExitOk;
}

// --- read -------------------------------------------------------------------------------------------

int runRead(Context &c) {
    // Only channels whose module isMeasuring accepts are read; others get the hint about "output".
    if (int e = requireModule(c, isMeasuring, QStringLiteral("use \"output\" for it"))) return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;

    ops::RowInput row = rowFor(c.channel, range, false);
    Device &d = c.session->device();
    const int n = c.channel;
    // Only the reply to this read counts: one that answers an earlier read which timed out
    // is shown in the trace and not printed; after the wait the question is given up.
    const ops::Pending pending = ops::outputChannel(d, row, {}, {ReadingWaitMs, true});
    Session::await(pending);
    // A missing reading is never a usage error: either linkCheck's own failure or exit 1 through
    // linkFailed.
    if (!pending->result().ok()) {
        if (int e = linkCheck(c)) return e;
        return c.linkFailed(QStringLiteral("no reading from channel %1").arg(n));
    }
    const ChannelRecord &rec = record(c);
    const QString text = ops::readingText(rec);
    c.say(text);
    c.json = readingJson(n, rec, text);
    describeRange(c.json, *range);
    // A switch input reads as switch text, so it gets no unit.
    if (rec.moduleType != qm::ModuleSwitchIn) c.json[QStringLiteral("unit")] = range->unit;
    return ExitOk;
}

// --- range, rate ------------------------------------------------------------------------------------

int runRange(Context &c) {
    if (int e = requireModule(
            c, [](int) { return true; }, QString()))
        return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    // The row is built as an output row for any module that is not measuring.
    ops::RowInput row = rowFor(c.channel, range, !isMeasuring(record(c).moduleType));
    const ops::Pending pending = ops::switchRange(c.session->device(), row);
    Session::await(pending);
    // The link is checked before the result, so a lost link is reported as such rather than as an
    // unsent range.
    if (int e = linkCheck(c)) return e;
    if (!pending->result().ok())
        return c.linkFailed(QStringLiteral("the range of channel %1 was not sent").arg(c.channel));
    c.say(QStringLiteral("CH%1 range %2 (code %3)").arg(c.channel).arg(range->name).arg(range->code));
    c.json[QStringLiteral("channel")] = c.channel;
    describeRange(c.json, *range);
    return ExitOk;
}

int checkRate(Context &c) {
    if (int e = checkChannelArg(c)) return e;
    const QString text = c.inv.args.value(2);
    // A negative code means TEXT is not a known rate; this is found before connecting, so nothing
    // is sent.
    if (ops::rateCode(text) < 0)
        return c.usage(
            QStringLiteral("TEXT \"%1\" is not one of the rates %2").arg(text, ops::rateTexts().join(u' ')));
    return ExitOk;
}

int runRate(Context &c) {
    if (int e = requireModule(c, isMeasuring, QStringLiteral("only measuring channels have a sampling rate")))
        return e;
    int exit = ExitOk;
    const RangeItem *range = resolveRange(c, c.inv.args.value(1), &exit);
    if (!range) return exit;
    const QString text = c.inv.args.value(2);
    ops::RowInput row = rowFor(c.channel, range, false);
    const ops::Pending pending = ops::setSamplingRate(c.session->device(), row, text);
    Session::await(pending);
    if (int e = linkCheck(c)) return e;
    if (!pending->result().ok())
        return c.linkFailed(QStringLiteral("the rate of channel %1 was not sent").arg(c.channel));
    // checkRate, the check of this row, has already made sure the code is not negative.
    const int code = ops::rateCode(text);
    c.say(QStringLiteral("CH%1 rate %2 (code %3)").arg(c.channel).arg(text).arg(code));
    c.json[QStringLiteral("channel")] = c.channel;
    describeRange(c.json, *range);
    double perSecond = 0;
    // "rate" is a JSON number when the text parses as one ("2.5" gives 2.5), and JSON null
    // otherwise.
    c.json[QStringLiteral("rate")] = textToFloat(text, &perSecond) ? QJsonValue(perSecond) : QJsonValue();
    c.json[QStringLiteral("rateCode")] = code;
    return ExitOk;
}

// --- comp -------------------------------------------------------------------------------------------

int runComp(Context &c) {
    if (int e = requireModule(
            c, [](int t) { return t == qm::ModuleOutput; },
            QStringLiteral("only output modules report a compensation temperature")))
        return e;
    Device &d = c.session->device();
    const int n = c.channel;
    const ops::Pending pending = ops::readCompensation(d, n, {AnswerWaitMs, true});
    Session::await(pending);
    if (!pending->result().ok()) {
        if (int e = linkCheck(c)) return e;
        return c.linkFailed(QStringLiteral("no compensation temperature from channel %1").arg(n));
    }
    // compTemp is read from the device's channel after the operation has completed.
    const QString text = floatToText(d.channel(n).compTemp);
    c.say(text);
    c.json[QStringLiteral("channel")] = n;
    c.json[QStringLiteral("celsius")] = d.channel(n).compTemp;
    c.json[QStringLiteral("text")] = text;
    return ExitOk;
}

} // namespace ctl

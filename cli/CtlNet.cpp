// "net get" and "net set": the instrument's IP address, gateway and mask.
#include "CtlCommands.h"
#include "CtlFamilies.h"
#include "CtlSession.h"
#include "CtlShared.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/Device.h"

#include <algorithm>
#include <cstdint>

namespace ctl {

namespace {

// "a.b.c.d" of bytes[0..4).
QString iPv4Text(const int *bytes) {
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// The three addresses of bytes[0..12), as lines and as fields of the result.
void describeNet(Context &c, const int *bytes) {
    const QString ip = iPv4Text(bytes), gw = iPv4Text(bytes + 4), mask = iPv4Text(bytes + 8);
    c.say(QStringLiteral("ip %1").arg(ip));
    c.say(QStringLiteral("gateway %1").arg(gw));
    c.say(QStringLiteral("mask %1").arg(mask));
    c.json[QStringLiteral("ip")] = ip;
    c.json[QStringLiteral("gateway")] = gw;
    c.json[QStringLiteral("mask")] = mask;
}

} // namespace

// Checks the arguments before the device is used. "get" must stand alone, and "set" needs exactly
// IP, GATEWAY and MASK. The parsed bytes go into c.net, which runNet sends, so this must run
// first.
int checkNet(Context &c) {
    // value(0) is empty when no arguments were given, so that case ends in the "get or set" usage
    // error.
    const QString sub = c.inv.args.value(0);
    if (sub == QLatin1String("get")) {
        if (c.inv.args.size() != 1) return c.usage(QStringLiteral("\"net get\" takes no further arguments"));
        return ExitOk;
    }
    if (sub != QLatin1String("set")) return c.usage(QStringLiteral("\"net\" is followed by get or set"));
    if (c.inv.args.size() != 4) return c.usage(QStringLiteral("\"net set\" takes IP GATEWAY MASK"));
    static const char *what[] = {"IP address", "gateway", "mask"};
    // Address i fills the four bytes of c.net at offset 4*i (IP 0..3, gateway 4..7, mask 8..11).
    // The first one that fails to parse stops with a message naming it.
    for (int i = 0; i < 3; ++i)
        if (!parseIPv4(c.inv.args[1 + i], c.net.data() + 4 * i))
            return c.usage(QStringLiteral("%1 \"%2\" is not four numbers 0 to 255 joined by dots")
                               .arg(QLatin1String(what[i]), c.inv.args[1 + i]));
    return ExitOk;
}

int runNet(Context &c) {
    Device &d = c.session->device();
    if (c.inv.args.value(0) == QLatin1String("set")) {
        const ops::Pending pending = ops::writeNetSettings(d, c.net);
        Session::await(pending);
        const ops::OpResult &r = pending->result();
        // Only NotSent and Cancelled count as not sent; any other error still reports the settings
        // as written.
        const bool sent = r.error != ops::OpError::NotSent && r.error != ops::OpError::Cancelled;
        // The link is checked first, so a lost link is reported as such and not as settings that
        // were not sent.
        if (int e = linkCheck(c)) return e;
        if (!sent) return c.linkFailed(QStringLiteral("the settings were not sent: %1").arg(r.reason));
        // c.net is copied into plain ints because describeNet reads twelve int values.
        int bytes[12];
        std::copy(c.net.begin(), c.net.end(), bytes);
        describeNet(c, bytes);
        c.say(QStringLiteral("written: restart the instrument, then connect to its new address"));
        return ExitOk;
    }
    const ops::Pending pending = ops::readNetSettings(d, {AnswerWaitMs, true});
    Session::await(pending);
    if (!pending->result().ok()) {
        if (int e = linkCheck(c)) return e;
        return c.linkFailed(QStringLiteral("no answer to the network-settings read-back"));
    }
    // Reports what the device stored from the read-back, not anything taken from the arguments.
    describeNet(c, d.netInfo().data());
    return ExitOk;
}

} // namespace ctl

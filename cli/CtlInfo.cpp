// "info": the machine number and the fitted modules with their ranges.
#include "CtlCommands.h"
#include "CtlFamilies.h"
#include "CtlSession.h"
#include "CtlShared.h"

#include "base/Helpers.h"
#include "device/Device.h"

#include <QJsonArray>

namespace ctl {

// Builds the text and the JSON form together: say() prints only without --json, and the "machine"
// and "channels" fields are filled either way.
int runInfo(Context &c) {
    Device &d = c.session->device();
    c.say(QStringLiteral("machine %1").arg(d.machineNumber()));
    QJsonArray channels;
    // Channels are numbered from 1 to qm::ChannelCount inclusive, and that number appears both in
    // the "CH%1" line and in the "channel" field.
    for (int n = 1; n <= qm::ChannelCount; ++n) {
        const ChannelRecord &rec = d.channel(n);
        // Empty slots are left out of both forms, so the channels array can be shorter than
        // ChannelCount and an element's index is not its channel number.
        if (!rec.present) continue;
        // The name is trimmed once so that the line and the JSON "name" carry the same text.
        const QString name = rec.moduleName.trimmed();
        c.say(QStringLiteral("CH%1  type %2 (%3)  %4")
                  .arg(n)
                  .arg(rec.moduleType)
                  .arg(moduleKind(rec.moduleType), name));
        QJsonArray ranges;
        for (const RangeItem &r : rec.ranges) {
            // The code is right-aligned in three characters, so code 5 prints as "  5".
            c.say(QStringLiteral("    %1  %2  %3 ~ %4 %5")
                      .arg(r.code, 3)
                      .arg(r.name)
                      .arg(floatToText(r.low), floatToText(r.high), r.unit));
            ranges.append(QJsonObject{{QStringLiteral("code"), r.code},
                                      {QStringLiteral("name"), r.name},
                                      {QStringLiteral("low"), r.low},
                                      {QStringLiteral("high"), r.high},
                                      {QStringLiteral("unit"), r.unit}});
        }
        channels.append(QJsonObject{{QStringLiteral("channel"), n},
                                    {QStringLiteral("type"), rec.moduleType},
                                    {QStringLiteral("kind"), moduleKind(rec.moduleType)},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("ranges"), ranges}});
    }
    c.json[QStringLiteral("machine")] = d.machineNumber();
    c.json[QStringLiteral("channels")] = channels;
    return ExitOk;
}

} // namespace ctl

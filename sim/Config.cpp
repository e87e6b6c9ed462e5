/*
 * Knows the instrument's module type codes, builds the standard sixteen-slot configuration, and
 * gives each fitted module an 8-byte GBK name. defaults() fills modules and wiring, then calls
 * completeNames(), which keeps any name already 8 bytes long and otherwise calls defaultName(),
 * which encodes through encodeName().
 */
#include "sim/Config.h"

#include <QStringEncoder>

namespace qmsim {

bool isKnownModuleType(int type) {
    switch (type) {
    case NoModule:
    case OutputModule:
    case MeasuringModule2:
    case MeasuringModule:
    case SwitchOutputModule:
    case SwitchInputModule:
        return true;
    default:
        return false;
    }
}

Config Config::defaults() {
    Config c;
    c.modules = {OutputModule,       OutputModule,      OutputModule,     OutputModule,
                 SwitchOutputModule, SwitchInputModule, MeasuringModule,  MeasuringModule,
                 MeasuringModule,    MeasuringModule,   MeasuringModule2, MeasuringModule2,
                 OutputModule,       OutputModule,      NoModule,         NoModule};
    // Each pair is (output channel, input channel): outputs 1-4 feed measuring slots 7-10, and
    // switch output 5 feeds switch input 6.
    c.wiring = {{1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 6}};
    c.completeNames();
    return c;
}

QByteArray Config::defaultName(int type, int channel) {
    // Three Chinese characters (six GBK bytes) for the kind of card, then the slot number.
    QString kind;
    switch (type) {
    case OutputModule:
        kind = QStringLiteral("输出卡");
        break;
    case MeasuringModule2:
        kind = QStringLiteral("采集卡");
        break;
    case MeasuringModule:
        kind = QStringLiteral("测量卡");
        break;
    case SwitchOutputModule:
        kind = QStringLiteral("开出卡");
        break;
    case SwitchInputModule:
        kind = QStringLiteral("开入卡");
        break;
    default:
        return {};
    }
    // Channel 7 gives "07", so three GBK characters (six bytes) plus two digits make exactly eight
    // bytes, needing no padding.
    return encodeName(kind + QString::number(channel).rightJustified(2, QLatin1Char('0')));
}

QByteArray Config::encodeName(const QString &text) {
    QStringEncoder gbk("GBK");
    if (!gbk.isValid()) return {};
    QByteArray bytes = gbk.encode(text);
    // A text over 8 bytes or with unencodable characters yields an empty name.
    if (gbk.hasError() || bytes.size() > 8) return {};
    return bytes.leftJustified(8, ' ');
}

void Config::completeNames() {
    for (int i = 0; i < Channels; ++i) {
        // A name of any length other than 8, including empty, is replaced.
        if (modules[i] == NoModule)
            names[i].clear();
        else if (names[i].size() != 8)
            names[i] = defaultName(modules[i], i + 1);
    }
}

} // namespace qmsim

/*
 * Turns link and run facts into the status bar's words, each passed through translate under the
 * "StatusLine" context so the program's language applies. linkText and runText build the standing
 * lines, joining parts with " · " and leaving out blank ones. Each event function puts a
 * caller-supplied time before one sentence.
 */
#include "shell/StatusTexts.h"

#include "device/Protocol.h"

#include <QCoreApplication>

namespace status {
// Any value other than TCP or serial, USB included, reads as USB, which is left untranslated.
QString transportName(int transport) {
    switch (transport) {
    case qm::TransportTcp:
        return QCoreApplication::translate("StatusLine", "网络");
    case qm::TransportSerial:
        return QCoreApplication::translate("StatusLine", "串口");
    default:
        return QStringLiteral("USB");
    }
}

QString linkStateName(Device::LinkState state) {
    switch (state) {
    case Device::LinkState::Handshaking:
        return QCoreApplication::translate("StatusLine", "正在联机");
    case Device::LinkState::Connected:
        return QCoreApplication::translate("StatusLine", "已联机");
    case Device::LinkState::Lost:
        return QCoreApplication::translate("StatusLine", "连接已断开");
    case Device::LinkState::Closed:
        break;
    }
    // Closed breaks out of the switch to share this text with any value outside the four named
    // states.
    return QCoreApplication::translate("StatusLine", "未联机");
}

// The state first: it is what a narrow status bar must still show.
QString linkText(const LinkFacts &facts) {
    QString text = linkStateName(facts.state) + QStringLiteral(" · ") + transportName(facts.transport);
    // Address and machine number are trimmed, so one of only spaces is left out; e.g. Connected,
    // serial, address " /dev/ttyUSB0 " and no number give the state word, " · ", the serial word,
    // a space and /dev/ttyUSB0.
    if (!facts.address.trimmed().isEmpty()) text += QLatin1Char(' ') + facts.address.trimmed();
    if (!facts.machineNumber.trimmed().isEmpty())
        text += QStringLiteral(" · ") +
                QCoreApplication::translate("StatusLine", "机器编号 %1").arg(facts.machineNumber.trimmed());
    return text;
}

QString runText(const RunFacts &facts) {
    // When not running, the text stops here: the channels, logging and dropped readings are not
    // shown.
    if (!facts.running) return QCoreApplication::translate("StatusLine", "连续读取：停止");
    QString text = QCoreApplication::translate("StatusLine", "连续读取：%1 个通道，%2 读数/秒")
                       .arg(facts.channels)
                       .arg(facts.readingsPerSecond);
    text += QStringLiteral(" · ");
    text += facts.logging ? QCoreApplication::translate("StatusLine", "记录到 %1").arg(facts.logFolder)
                          : QCoreApplication::translate("StatusLine", "不记录");
    // The dropped count appears only once it is above zero, and it is a running total, not a rate.
    if (facts.dropped > 0)
        text += QStringLiteral(" · ") +
                QCoreApplication::translate("StatusLine", "已丢弃 %1 个读数").arg(facts.dropped);
    return text;
}

QString linkLostEvent(const QString &time) {
    return QCoreApplication::translate("StatusLine", "%1 与设备的连接已断开").arg(time);
}

QString connectedEvent(const QString &machineNumber, const QString &time) {
    return QCoreApplication::translate("StatusLine", "%1 已联机，机器编号 %2").arg(time, machineNumber);
}

QString connectFailedEvent(const QString &time) {
    return QCoreApplication::translate("StatusLine", "%1 联机失败").arg(time);
}

QString runStartedEvent(const RunFacts &facts, const QString &time) {
    return facts.logging ? QCoreApplication::translate("StatusLine", "%1 连续读取已开始，记录到 %2")
                               .arg(time, facts.logFolder)
                         : QCoreApplication::translate("StatusLine", "%1 连续读取已开始，不记录").arg(time);
}

QString runEndedEvent(const QString &time) {
    return QCoreApplication::translate("StatusLine", "%1 连续读取已终止").arg(time);
}

QString runEndedByLossEvent(const QString &time) {
    return QCoreApplication::translate("StatusLine", "%1 与设备的连接已断开，连续读取已终止").arg(time);
}

QString droppedEvent(quint64 total, const QString &time) {
    return QCoreApplication::translate("StatusLine", "%1 接收积压过多，已丢弃 %2 个读数")
        .arg(time)
        .arg(total);
}
} // namespace status

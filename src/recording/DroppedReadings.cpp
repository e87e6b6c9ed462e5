// How the window shows readings the decoder had to drop because it fell too far behind.

#include "panel/ChannelPanel.h"
#include "shell/MainWindow.h"

#include <QLabel>
#include <QCoreApplication>

void MainWindow::readingsDropped(int channel, quint64 total) {
    // Shown like a failed log: a trace line, and the channel's record counter turns red with
    // the reason as its tooltip until the next start.
    const QString text = channel >= 1 && channel <= 16
                             ? QCoreApplication::translate("DroppedReadings", "CH%1 接收积压过多，已丢弃 %2 个读数").arg(channel).arg(total)
                             : QCoreApplication::translate("DroppedReadings", "接收积压过多，已丢弃 %1 个其他回复").arg(total);
    addTraceLine(text);
    if (channel < 1 || channel > 16) return;
    QLabel *label = row(channel).recordNo;
    label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    label->setToolTip(text);
}

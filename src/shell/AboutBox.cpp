#include "shell/AboutBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QCoreApplication>

#ifndef QM724_VERSION
#define QM724_VERSION ""
#endif

QString buildVersion() {
    return QStringLiteral(QM724_VERSION);
}

QString versionLabelText(const QString &version) {
    return version.isEmpty() ? QStringLiteral("Value Not Available") : QCoreApplication::translate("AboutBox", "版本:") + version;
}

namespace {
constexpr int Shadow = 6; // drop shadow drawn along the right and bottom edges
const QString PictureTitle = QStringLiteral("QM724");
constexpr int PictureTitleMargin = 4; // each side

// The picture's title font: 18 px bold, smaller where the picture is too narrow for it.
QFont pictureTitleFont(int w) {
    QFont f;
    f.setBold(true);
    for (int px = 18; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(PictureTitle) <= w - 2 * PictureTitleMargin) break;
    }
    return f;
}

// The large picture at the left: the instrument's front with its 16 channel slots.
QPixmap instrumentPicture(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 70, 110));
    p.setPen(QColor(20, 40, 70));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 8, 8);
    p.setBrush(QColor(200, 220, 240));
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 16; ++i) {
        const int col = i % 2, row = i / 2;
        const qreal sw = (w - 30) / 2.0, sh = (h - 60) / 8.0;
        p.drawRoundedRect(QRectF(10 + col * (sw + 10), 40 + row * sh, sw, sh - 5), 2, 2);
    }
    p.setPen(Qt::white);
    p.setFont(pictureTitleFont(w));
    p.drawText(QRect(0, 6, w, 30), Qt::AlignCenter, PictureTitle);
    return pm;
}
} // namespace

bool instrumentPictureTitleFits(int w) {
    return QFontMetrics(pictureTitleFont(w)).horizontalAdvance(PictureTitle) <= w - 2 * PictureTitleMargin;
}

AboutBox::AboutBox(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Fmabout"));
    setWindowTitle(QCoreApplication::translate("AboutBox", "关于"));
    setFixedSize(524, 391);
    setWindowOpacity(1.0);

    backgroundFrame = new QFrame(this);
    backgroundFrame->setObjectName(QStringLiteral("RzPanel1"));
    backgroundFrame->setGeometry(0, 0, width() - Shadow, height() - Shadow);
    backgroundFrame->setFrameShape(QFrame::Box);
    backgroundFrame->setAutoFillBackground(true);
    backgroundFrame->installEventFilter(this);

    titlePanel = new QFrame(backgroundFrame);
    titlePanel->setObjectName(QStringLiteral("Panel1"));
    titlePanel->setGeometry(1, 1, backgroundFrame->width() - 2, 90);
    titlePanel->setStyleSheet(QStringLiteral("#Panel1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                         "stop:0 #005580, stop:1 #0080c0); }"));
    titlePanel->installEventFilter(this);
    auto *title = new QLabel(QCoreApplication::translate("AboutBox", "QM724控制&开发工具"), titlePanel);
    title->setObjectName(QStringLiteral("Label1"));
    QFont big = title->font();
    big.setPixelSize(30);
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: white"));
    title->setGeometry(70, 10, 420, 46);
    auto *icon = new QLabel(titlePanel);
    icon->setPixmap(instrumentPicture(44, 56));
    icon->setGeometry(14, 14, 44, 56);
    versionLabel = new QLabel(titlePanel);
    versionLabel->setObjectName(QStringLiteral("Label2"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    versionLabel->setStyleSheet(QStringLiteral("color: white"));
    versionLabel->setGeometry(200, 60, titlePanel->width() - 214, 22);

    auto *picture = new QLabel(backgroundFrame);
    picture->setPixmap(instrumentPicture(150, 230));
    picture->setGeometry(16, 110, 150, 230);

    supportLabel = new QLabel(QCoreApplication::translate("AboutBox", "技术支持"), backgroundFrame);
    supportLabel->setObjectName(QStringLiteral("Label3"));
    QFont bold = supportLabel->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    supportLabel->setFont(bold);
    supportLabel->setGeometry(190, 110, 300, 26);

    contactLabel = new QLabel(backgroundFrame);
    contactLabel->setObjectName(QStringLiteral("Label4"));
    contactLabel->setText(QCoreApplication::translate("AboutBox", "QM724 开发组\n"
                                    "电子邮件：support@qm724.example.com\n"
                                    "网址：https://qm724.example.com/\n"
                                    "问题反馈：请附上通讯指令记录（\"导出\"所得的文件）"));
    contactLabel->setWordWrap(true);
    contactLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    contactLabel->setGeometry(190, 142, 310, 150);

    closeButton = new QPushButton(QCoreApplication::translate("AboutBox", "关闭"), backgroundFrame);
    closeButton->setObjectName(QStringLiteral("RzBitBtn2"));
    closeButton->setGeometry(backgroundFrame->width() - 100, backgroundFrame->height() - 44, 84, 30);
    connect(closeButton, &QPushButton::clicked, this, &AboutBox::startFadeOut);

    fadeTimer = new QTimer(this);
    fadeTimer->setObjectName(QStringLiteral("Timer1"));
    fadeTimer->setInterval(1);
    connect(fadeTimer, &QTimer::timeout, this, &AboutBox::fadeStep);
}

void AboutBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    for (int i = 0; i < Shadow; ++i) {
        const QColor c(0, 0, 0, 70 - i * 10);
        p.setPen(c);
        p.drawLine(Shadow + i, height() - Shadow + i, width() - Shadow + i, height() - Shadow + i);
        p.drawLine(width() - Shadow + i, Shadow + i, width() - Shadow + i, height() - Shadow + i);
    }
}

void AboutBox::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen *screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    showVersion();
}

void AboutBox::showVersion() {
    versionLabel->setText(versionLabelText(buildVersion()));
}

bool AboutBox::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == backgroundFrame || watched == titlePanel) && event->type() == QEvent::MouseButtonPress) {
        startFadeOut();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutBox::startFadeOut() {
    if (!fadeTimer->isActive() && m_opacity > 0) fadeTimer->start();
}

void AboutBox::fadeStep() {
    m_opacity = std::max(0, m_opacity - FadeStep);
    setWindowOpacity(m_opacity / 255.0);
    if (m_opacity == 0) {
        fadeTimer->stop();
        accept();
    }
}

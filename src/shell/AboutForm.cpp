/*
 * Builds a frameless about dialog of a fixed 524 × 391 pixels: a gradient title panel with a small
 * drawn instrument icon and the version, a larger drawn picture and the support contact, all
 * placed at fixed coordinates with untranslated texts. When the program shows the dialog, it is
 * centred on its screen and FormShow sets the version text. A press on either panel or a click on
 * the close button calls Action1Execute, which starts Timer1. Each Timer1Timer tick then lowers
 * opacity_ and the window opacity until both reach zero and the dialog is accepted.
 */
#include "shell/AboutForm.h"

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

#ifndef QM724_VERSION
#define QM724_VERSION ""
#endif

QString BuildVersion() {
    return QStringLiteral(QM724_VERSION);
}

// Without QM724_VERSION from the build the version is empty, and the label shows the fallback
// text.
QString VersionLabelText(const QString &version) {
    return version.isEmpty() ? QStringLiteral("Value Not Available") : QStringLiteral("版本:") + version;
}

namespace {
constexpr int Shadow = 6; // drop shadow drawn along the right and bottom edges
const QString PictureTitle = QStringLiteral("QM724");
constexpr int PictureTitleMargin = 4; // each side

// The picture's title font: 18 px bold, smaller where the picture is too narrow for it.
QFont PictureTitleFont(int w) {
    QFont f;
    f.setBold(true);
    // Tries 18 px down to 7 px and stops at the first size whose advance fits the width less both
    // margins; if none fits, the font stays at 7 px.
    for (int px = 18; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(PictureTitle) <= w - 2 * PictureTitleMargin) break;
    }
    return f;
}

// The large picture at the left: the instrument's front with its 16 channel slots.
QPixmap InstrumentPicture(int w, int h) {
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
        // Two columns of eight slots: for 150 × 230 each slot is 60 px wide at x = 10 or 80, rows
        // step 21.25 px from y = 40, and each slot is 5 px shorter than its step.
        const qreal sw = (w - 30) / 2.0, sh = (h - 60) / 8.0;
        p.drawRoundedRect(QRectF(10 + col * (sw + 10), 40 + row * sh, sw, sh - 5), 2, 2);
    }
    p.setPen(Qt::white);
    p.setFont(PictureTitleFont(w));
    p.drawText(QRect(0, 6, w, 30), Qt::AlignCenter, PictureTitle);
    return pm;
}
} // namespace

bool InstrumentPictureTitleFits(int w) {
    // Uses the font that PictureTitleFont settles on, so the result is false when even the 7 px
    // fallback is too wide.
    return QFontMetrics(PictureTitleFont(w)).horizontalAdvance(PictureTitle) <= w - 2 * PictureTitleMargin;
}

TFmabout::TFmabout(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Fmabout"));
    setWindowTitle(QStringLiteral("关于"));
    setFixedSize(524, 391);
    setWindowOpacity(1.0);

    RzPanel1 = new QFrame(this);
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    // The frame leaves the right and bottom Shadow pixels free for paintEvent, which makes it 518
    // × 385.
    RzPanel1->setGeometry(0, 0, width() - Shadow, height() - Shadow);
    RzPanel1->setFrameShape(QFrame::Box);
    RzPanel1->setAutoFillBackground(true);
    RzPanel1->installEventFilter(this);

    Panel1 = new QFrame(RzPanel1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Inset by one pixel inside the box frame, which makes the panel 516 px wide.
    Panel1->setGeometry(1, 1, RzPanel1->width() - 2, 90);
    Panel1->setStyleSheet(QStringLiteral("#Panel1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                         "stop:0 #005580, stop:1 #0080c0); }"));
    Panel1->installEventFilter(this);
    auto *title = new QLabel(QStringLiteral("QM724控制&开发工具"), Panel1);
    title->setObjectName(QStringLiteral("Label1"));
    QFont big = title->font();
    big.setPixelSize(30);
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: white"));
    title->setGeometry(70, 10, 420, 46);
    auto *icon = new QLabel(Panel1);
    icon->setPixmap(InstrumentPicture(44, 56));
    icon->setGeometry(14, 14, 44, 56);
    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setStyleSheet(QStringLiteral("color: white"));
    // Right-aligned, ending at 200 + 302 = 502, 14 px short of the panel's right edge.
    Label2->setGeometry(200, 60, Panel1->width() - 214, 22);

    auto *picture = new QLabel(RzPanel1);
    picture->setPixmap(InstrumentPicture(150, 230));
    picture->setGeometry(16, 110, 150, 230);

    Label3 = new QLabel(QStringLiteral("技术支持"), RzPanel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    QFont bold = Label3->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    Label3->setFont(bold);
    Label3->setGeometry(190, 110, 300, 26);

    Contact = new QLabel(RzPanel1);
    Contact->setObjectName(QStringLiteral("Label4"));
    Contact->setText(QStringLiteral("QM724 开发组\n"
                                    "电子邮件：support@qm724.example.com\n"
                                    "网址：https://qm724.example.com/\n"
                                    "问题反馈：请附上通讯指令记录（\"导出\"所得的文件）"));
    Contact->setWordWrap(true);
    Contact->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Contact->setGeometry(190, 142, 310, 150);

    RzBitBtn2 = new QPushButton(QStringLiteral("关闭"), RzPanel1);
    RzBitBtn2->setObjectName(QStringLiteral("RzBitBtn2"));
    // Pinned 16 px from the right and 14 px from the bottom of the frame: x = 418, y = 341.
    RzBitBtn2->setGeometry(RzPanel1->width() - 100, RzPanel1->height() - 44, 84, 30);
    connect(RzBitBtn2, &QPushButton::clicked, this, &TFmabout::Action1Execute);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // With a 1 ms interval and a step of 5, the fade needs 51 timeouts, delivered as fast as the
    // event loop allows.
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, &TFmabout::Timer1Timer);
}

void TFmabout::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Line i lies i pixels further out with alpha 70 − 10i (70 down to 20), so the shadow fades
    // outward.
    for (int i = 0; i < Shadow; ++i) {
        const QColor c(0, 0, 0, 70 - i * 10);
        p.setPen(c);
        p.drawLine(Shadow + i, height() - Shadow + i, width() - Shadow + i, height() - Shadow + i);
        p.drawLine(width() - Shadow + i, Shadow + i, width() - Shadow + i, height() - Shadow + i);
    }
}

void TFmabout::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A show that comes from the window system, such as un-minimising, neither moves the dialog
    // nor updates the version.
    if (event->spontaneous()) return;
    if (QScreen *screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TFmabout::FormShow() {
    Label2->setText(VersionLabelText(BuildVersion()));
}

bool TFmabout::eventFilter(QObject *watched, QEvent *event) {
    // Returning true consumes the press, so the frame itself gets no click.
    if ((watched == RzPanel1 || watched == Panel1) && event->type() == QEvent::MouseButtonPress) {
        Action1Execute();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFmabout::Action1Execute() {
    // Ignored while the fade runs or after it has reached zero, so repeated clicks do not restart
    // it.
    if (!Timer1->isActive() && opacity_ > 0) Timer1->start();
}

void TFmabout::Timer1Timer() {
    // Clamped at 0 so that the equality test below is met even if FadeStep does not divide 255.
    opacity_ = std::max(0, opacity_ - FadeStep);
    setWindowOpacity(opacity_ / 255.0);
    if (opacity_ == 0) {
        Timer1->stop();
        accept();
    }
}

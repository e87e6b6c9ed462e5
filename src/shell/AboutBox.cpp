/*
 * Builds a frameless about dialog: a gradient title panel with a small drawn instrument icon and
 * the version, a larger drawn picture, and the support contact. The constructor sizes every child
 * from form::Scale and from the measured widths of the title, the contact text and the close
 * button, so the dialog only grows past its scaled design size. When the program (not the window
 * system) shows the dialog, it is centred and the version is filled in. A press on the background,
 * on the title panel or on the close button starts a one-millisecond timer that lowers the window
 * opacity step by step and accepts the dialog at zero.
 */
#include "shell/AboutBox.h"

#include "form/Form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#ifndef QM724_VERSION
#define QM724_VERSION ""
#endif

// Without QM724_VERSION from the build this returns an empty string, which versionLabelText turns
// into its fallback text.
QString buildVersion() {
    return QStringLiteral(QM724_VERSION);
}

// Only the prefix goes through the "AboutBox" translation context; the fallback text is not
// translated.
QString versionLabelText(const QString &version) {
    return version.isEmpty() ? QStringLiteral("Value Not Available")
                             : QCoreApplication::translate("AboutBox", "版本:") + version;
}

namespace {
constexpr int Shadow = 6; // drop shadow drawn along the right and bottom edges
const QString PictureTitle = QStringLiteral("QM724");
constexpr int PictureTitleMargin = 4; // each side

// The picture's title font: 18 px bold, smaller where the picture is too narrow for it.
QFont pictureTitleFont(int w) {
    QFont f;
    f.setBold(true);
    // Tries 18 px down to 7 px and stops at the first size whose advance fits the width less both
    // margins; if none fits, the font is left at 7 px. Example: w = 44 leaves 36 px for the title.
    for (int px = 18; px > 6; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(PictureTitle) <= w - 2 * PictureTitleMargin) break;
    }
    return f;
}

// The large picture at the left: the instrument's front with its 16 channel slots.
QPixmap instrumentPicture(int w, int h) {
    QPixmap pm(w, h);
    // Transparent so that the rounded corners show whatever lies behind the label.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 70, 110));
    p.setPen(QColor(20, 40, 70));
    p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 8, 8);
    p.setBrush(QColor(200, 220, 240));
    p.setPen(Qt::NoPen);
    // Sixteen slots in two columns of eight: each slot is (w − 30) / 2 wide with a 10 px gap, and
    // rows step (h − 60) / 8 from y = 40, each slot 5 px shorter than its step. For 150 × 230 that
    // gives 60 px slots at x = 10 and 80, rows every 21.25 px, and the last slot ending at y =
    // 205.
    for (int i = 0; i < 16; ++i) {
        const int col = i % 2, row = i / 2;
        const qreal sw = (w - 30) / 2.0, sh = (h - 60) / 8.0;
        p.drawRoundedRect(QRectF(10 + col * (sw + 10), 40 + row * sh, sw, sh - 5), 2, 2);
    }
    p.setPen(Qt::white);
    p.setFont(pictureTitleFont(w));
    // The title is centred in a 30 px band from y = 6, above the slots that start at y = 40.
    p.drawText(QRect(0, 6, w, 30), Qt::AlignCenter, PictureTitle);
    return pm;
}
} // namespace

bool instrumentPictureTitleFits(int w) {
    // Repeats the fit test with the font that pictureTitleFont settles on, so it is false when
    // even the 7 px fallback is too wide.
    return QFontMetrics(pictureTitleFont(w)).horizontalAdvance(PictureTitle) <= w - 2 * PictureTitleMargin;
}

AboutBox::AboutBox(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Fmabout"));
    setWindowTitle(QCoreApplication::translate("AboutBox", "关于"));
    setWindowOpacity(1.0);
    // Drawn for the form's font at 524 x 391 px; a larger font scales the box, its pictures and
    // its fonts, and a longer text gets its room.
    const form::Scale s = form::Scale::forFont(font());

    backgroundFrame = new QFrame(this);
    backgroundFrame->setObjectName(QStringLiteral("RzPanel1"));
    backgroundFrame->setFrameShape(QFrame::Box);
    backgroundFrame->setAutoFillBackground(true);
    // eventFilter turns a mouse press on this frame into the fade-out.
    backgroundFrame->installEventFilter(this);

    titlePanel = new QFrame(backgroundFrame);
    titlePanel->setObjectName(QStringLiteral("Panel1"));
    titlePanel->setStyleSheet(QStringLiteral("#Panel1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                             "stop:0 #005580, stop:1 #0080c0); }"));
    titlePanel->installEventFilter(this);
    auto *title = new QLabel(QCoreApplication::translate("AboutBox", "QM724控制&开发工具"), titlePanel);
    title->setObjectName(QStringLiteral("Label1"));
    QFont big = title->font();
    big.setPixelSize(s(30));
    big.setBold(true);
    title->setFont(big);
    title->setStyleSheet(QStringLiteral("color: white"));
    auto *icon = new QLabel(titlePanel);
    icon->setPixmap(instrumentPicture(s(44), s(56)));
    versionLabel = new QLabel(titlePanel);
    versionLabel->setObjectName(QStringLiteral("Label2"));
    versionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    versionLabel->setStyleSheet(QStringLiteral("color: white"));

    auto *picture = new QLabel(backgroundFrame);
    picture->setPixmap(instrumentPicture(s(150), s(230)));

    supportLabel = new QLabel(QCoreApplication::translate("AboutBox", "技术支持"), backgroundFrame);
    supportLabel->setObjectName(QStringLiteral("Label3"));
    QFont bold = supportLabel->font();
    bold.setBold(true);
    bold.setPixelSize(s(16));
    supportLabel->setFont(bold);

    contactLabel = new QLabel(backgroundFrame);
    contactLabel->setObjectName(QStringLiteral("Label4"));
    contactLabel->setText(QCoreApplication::translate("AboutBox",
                                                      "QM724 开发组\n"
                                                      "电子邮件：support@qm724.example.com\n"
                                                      "网址：https://qm724.example.com/\n"
                                                      "问题反馈：请附上通讯指令记录（\"导出\"所得的文件）"));
    contactLabel->setWordWrap(true);
    contactLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    closeButton = new QPushButton(QCoreApplication::translate("AboutBox", "关闭"), backgroundFrame);
    closeButton->setObjectName(QStringLiteral("RzBitBtn2"));

    // The title and the contact lines take the width they need (the contact's longest word
    // that cannot be wrapped included: Chinese wraps between any two characters); the contact
    // text its height; the box grows around them.
    const int titleW = std::max(s(420), form::textWidth(title, title->text()));
    int contactW = s(310);
    // Splits at whitespace, CJK characters and full-width forms, so the remaining runs are the
    // Latin words and addresses that cannot be broken; each run's advance plus 2 px can widen
    // contactW.
    static const QRegularExpression wrapsHere(QStringLiteral("[\\s\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]+"));
    for (const QString &word : contactLabel->text().split(wrapsHere, Qt::SkipEmptyParts))
        contactW = std::max(contactW, contactLabel->fontMetrics().horizontalAdvance(word) + 2);
    // heightForWidth measures the wrapped text at the chosen width, with s(150) as the floor.
    const int contactH = std::max(s(150), contactLabel->heightForWidth(contactW));
    const int closeW = std::max(s(84), form::textWidth(closeButton, closeButton->text()));
    const int closeH = std::max(s(30), form::textHeight(closeButton) + 10);
    // Each term is one constraint: the design width less the shadow, the title's left offset plus
    // its width and right margin, and the contact's left offset plus its width and margin. At the
    // design font that is max(518, 70 + 420 + 28, 190 + 310 + 12) = 518, and frameH = max(385, 142
    // + 150 + 12 + 30 + 14) = 385, so the dialog is 524 × 391.
    const int frameW = std::max({s(524) - Shadow, s(70) + titleW + s(28), s(190) + contactW + s(12)});
    const int frameH = std::max({s(391) - Shadow, s(142) + contactH + s(12) + closeH + s(14)});
    // The Shadow strip to the right and below the frame stays uncovered for paintEvent.
    setFixedSize(frameW + Shadow, frameH + Shadow);

    backgroundFrame->setGeometry(0, 0, frameW, frameH);
    titlePanel->setGeometry(1, 1, frameW - 2, s(90));
    title->setGeometry(s(70), s(10), titleW, s(46));
    icon->setGeometry(s(14), s(14), s(44), s(56));
    // Right-aligned, ending 14 scaled px short of the panel's right edge: at the design size 200 +
    // (516 − 214) = 502 of 516.
    versionLabel->setGeometry(s(200), s(60), titlePanel->width() - s(214),
                              std::max(s(22), form::textHeight(versionLabel)));
    picture->setGeometry(s(16), s(110), s(150), s(230));
    supportLabel->setGeometry(s(190), s(110), s(300), std::max(s(26), form::textHeight(supportLabel)));
    contactLabel->setGeometry(s(190), s(142), contactW, contactH);
    // Pinned to the frame's bottom right with margins of 16 and 14: an 84 × 30 button in a 518 ×
    // 385 frame sits at 418, 341.
    closeButton->setGeometry(frameW - s(16) - closeW, frameH - s(14) - closeH, closeW, closeH);
    connect(closeButton, &QPushButton::clicked, this, &AboutBox::startFadeOut);

    fadeTimer = new QTimer(this);
    fadeTimer->setObjectName(QStringLiteral("Timer1"));
    // Each timeout removes FadeStep from the opacity, so the fade runs as fast as the event loop
    // delivers 1 ms timeouts.
    fadeTimer->setInterval(1);
    connect(fadeTimer, &QTimer::timeout, this, &AboutBox::fadeStep);
}

void AboutBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Only the shadow is painted here, because the frame covers the rest. Line i lies i pixels
    // further out with alpha 70 − 10i (70 down to 20), so the shadow fades outward.
    for (int i = 0; i < Shadow; ++i) {
        const QColor c(0, 0, 0, 70 - i * 10);
        p.setPen(c);
        p.drawLine(Shadow + i, height() - Shadow + i, width() - Shadow + i, height() - Shadow + i);
        p.drawLine(width() - Shadow + i, Shadow + i, width() - Shadow + i, height() - Shadow + i);
    }
}

void AboutBox::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example after un-minimising; the dialog
    // is then neither moved nor updated.
    if (event->spontaneous()) return;
    // Centres the dialog on the available area of its screen; with no screen it stays where it is.
    if (QScreen *screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    showVersion();
}

void AboutBox::showVersion() {
    versionLabel->setText(versionLabelText(buildVersion()));
}

bool AboutBox::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == backgroundFrame || watched == titlePanel) && event->type() == QEvent::MouseButtonPress) {
        startFadeOut();
        // Returning true consumes the press, so the frame itself gets no click.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutBox::startFadeOut() {
    // Ignored while the fade runs or after it has reached zero, so repeated clicks neither restart
    // the timer nor start it again once the dialog has been accepted.
    if (!fadeTimer->isActive() && m_opacity > 0) fadeTimer->start();
}

void AboutBox::fadeStep() {
    // Clamped so that a step size that does not divide 255 still ends exactly at 0, which the test
    // below needs.
    m_opacity = std::max(0, m_opacity - FadeStep);
    setWindowOpacity(m_opacity / 255.0);
    if (m_opacity == 0) {
        fadeTimer->stop();
        // Closes the dialog with the Accepted result once it is fully transparent.
        accept();
    }
}

/*
 * Draws a small frameless, always-on-top popup with a gradient, a bevelled frame, a standard
 * reload icon and an embossed busy text. While the popup is shown, the application's override
 * cursor is the wait cursor. WidgetBusyPopup centres the popup over its parent window and shows it
 * without taking focus.
 */
#include "shell/BusyPopup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QShowEvent>
#include <QStyle>

QString BusyPopup::text() {
    return tr("正在对数据进行处理，请稍侯...");
}

BusyPopup::BusyPopup(QWidget *anchor)
    : QWidget(anchor, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Fmwait"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(356, 48);
}

void BusyPopup::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const QRect r = rect();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Qt::white);
    g.setColorAt(1, QColor(192, 192, 192));
    p.fillRect(r, g);
    // Flat frame, then a raised bevel inside it.
    p.setPen(QColor(0, 128, 192));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    p.drawLine(1, 1, r.width() - 2, 1);
    p.drawLine(1, 1, 1, r.height() - 2);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(2, r.height() - 2, r.width() - 2, r.height() - 2);
    p.drawLine(r.width() - 2, 2, r.width() - 2, r.height() - 2);

    const QIcon icon = style()->standardIcon(QStyle::SP_BrowserReload);
    // Vertically centred: (48 − 25) / 2 = 11; the text starts at x = 42, right of the icon.
    icon.paint(&p, QRect(10, (r.height() - 25) / 2, 24, 25));

    QFont f = font();
    f.setBold(true);
    f.setPixelSize(19);
    p.setFont(f);
    const QRect textRect = r.adjusted(42, 0, -6, 0);
    p.setPen(Qt::white); // raised shadow
    // The white copy one pixel up and left, drawn before the coloured one, gives the raised look.
    p.drawText(textRect.translated(-1, -1), Qt::AlignVCenter | Qt::AlignLeft, text());
    p.setPen(QColor(0, 85, 125));
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
}

void BusyPopup::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) setWaitCursor();
}

void BusyPopup::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) restoreCursor();
}

void BusyPopup::setWaitCursor() {
    const QCursor *now = QGuiApplication::overrideCursor();
    // Pushes only when the top override is not already the wait cursor, so repeated shows do not
    // stack entries.
    if (!now || now->shape() != Qt::WaitCursor) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void BusyPopup::restoreCursor() {
    // Pops every override on the stack, including any set outside this class, which leaves the
    // normal cursor.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void WidgetBusyPopup::show() {
    // m_form is a QPointer, so a popup that has been deleted is skipped.
    if (!m_form) return;
    if (QWidget *anchor = m_form->parentWidget(); anchor && anchor->isVisible()) {
        const QRect a = anchor->frameGeometry();
        m_form->move(a.center() - QPoint(m_form->width() / 2, m_form->height() / 2));
    }
    m_form->show();
    m_form->raise();
    // repaint() paints at once, without waiting for the event loop.
    m_form->repaint();
}

void WidgetBusyPopup::hide() {
    if (m_form && m_form->isVisible()) m_form->hide();
}

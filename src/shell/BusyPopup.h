#pragma once
// The busy popup shown while the tool waits for the instrument. It does not block input;
// while it shows, the whole application shows the wait cursor.

#include "base/Helpers.h"

#include <QPointer>
#include <QWidget>

class BusyPopup : public QWidget {
    Q_OBJECT
public:
    // `anchor`: the window the popup is centred over when it shows.
    explicit BusyPopup(QWidget *anchor = nullptr);
    static QString text(); // "正在对数据进行处理，请稍侯..."

    void setWaitCursor(); // the wait cursor for the whole application
    void restoreCursor(); // the arrow cursor, whatever was set before

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

// showBusyPopup / hideBusyPopup through a BusyPopup.
class WidgetBusyPopup : public BusyPopupService {
public:
    explicit WidgetBusyPopup(BusyPopup *form) : m_form(form) {}
    void show() override; // shows without blocking and paints at once
    void hide() override;

private:
    QPointer<BusyPopup> m_form;
};

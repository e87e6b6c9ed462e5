#pragma once
// The busy popup shown while the tool waits for the instrument. It does not block input;
// while it shows, the whole application shows the wait cursor.

#include "shell/publicfun.h"

#include <QPointer>
#include <QWidget>

class TFmwait : public QWidget {
    Q_OBJECT
public:
    // `anchor`: the window the popup is centred over when it shows.
    explicit TFmwait(QWidget *anchor = nullptr);
    static const QString Text; // "正在对数据进行处理，请稍侯..."

    void FormShow(); // the wait cursor for the whole application
    void FormHide(); // the arrow cursor, whatever was set before

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
};

// ShowWaitPopup / HideWaitPopup through a TFmwait.
class WaitPopup : public WaitPopupService {
public:
    explicit WaitPopup(TFmwait *form) : form_(form) {}
    void show() override; // shows without blocking and paints at once
    void hide() override;

private:
    QPointer<TFmwait> form_;
};

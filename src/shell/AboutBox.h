#pragma once
// The about box: the tool's name, the build's version and the support contact. It closes
// by fading out.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The version of this build ("0.1.0"); empty when the build carries none.
QString buildVersion();
// "版本:" + the build's version, or "Value Not Available".
QString versionLabelText(const QString &version);
// The instrument picture of the about box, `w` pixels wide, shows its name "QM724" whole.
bool instrumentPictureTitleFits(int w);

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget *parent = nullptr);

    static constexpr int FadeStep = 5; // opacity 255 -> 0 in 51 ticks

    QFrame *backgroundFrame; // background
    QFrame *titlePanel;   // title panel
    QLabel *versionLabel;   // version
    QLabel *supportLabel;   // "技术支持"
    QLabel *contactLabel;
    QPushButton *closeButton; // "关闭"
    QTimer *fadeTimer;         // drives the fade-out

    int opacity() const { return m_opacity; }
    void showVersion();
    void startFadeOut(); // starts the fade-out (clicks on the box and "关闭")
    void fadeStep();    // one fade step

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_opacity = 255;
};

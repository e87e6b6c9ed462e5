#pragma once
// The about box: the tool's name, the build's version and the support contact. It closes
// by fading out.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// The version of this build ("0.1.0"); empty when the build carries none.
QString BuildVersion();
// "版本:" + the build's version, or "Value Not Available".
QString VersionLabelText(const QString &version);
// The instrument picture of the about box, `w` pixels wide, shows its name "QM724" whole.
bool InstrumentPictureTitleFits(int w);

class TFmabout : public QDialog {
    Q_OBJECT
public:
    explicit TFmabout(QWidget *parent = nullptr);

    static constexpr int FadeStep = 5; // opacity 255 -> 0 in 51 ticks

    QFrame *RzPanel1; // background
    QFrame *Panel1;   // title panel
    QLabel *Label2;   // version
    QLabel *Label3;   // "技术支持"
    QLabel *Contact;
    QPushButton *RzBitBtn2; // "关闭"
    QTimer *Timer1;         // drives the fade-out

    int Opacity() const { return opacity_; }
    void FormShow();
    void Action1Execute(); // starts the fade-out (clicks on the box and "关闭")
    void Timer1Timer();    // one fade step

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int opacity_ = 255;
};

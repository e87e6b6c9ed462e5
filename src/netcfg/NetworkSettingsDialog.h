#pragma once
// The network settings dialog: writes the instrument's IP address, gateway and mask ("设定") or
// reads them back ("回读"). A new dialog is made for every use, so its fields always start at
// the instrument's factory settings.

#include <QDialog>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Device;

class NetworkSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `parent` is the main window. After a write has gone out the link counts as lost and
    // `afterWrite` lets the window show that (its connect caption).
    NetworkSettingsDialog(QWidget &parent, Device &device, std::function<void()> afterWrite);

    QLineEdit *machineNumberEdit; // machine number, read-only
    // RzNumericEdit1..12 at [1..12]: IP address, gateway, mask; index 0 unused.
    std::array<QSpinBox *, 13> addressEdits{};
    QPushButton *writeButton; // "设定"
    QPushButton *readBackButton; // "回读"
    QPushButton *closeButton;   // "关闭"

    void showMachineNumber();
    void writeSettings();
    void cancel() { reject(); }
    void readBack();

    // Shows the dialog modally.
    int runModal();
    // Replaces the modal loop of runModal (tests: a function that works the dialog and
    // returns). An empty function restores the modal loop.
    using ModalRunner = std::function<int(NetworkSettingsDialog &)>;
    static void setModalRunner(ModalRunner runner);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_afterWrite;
    Device &m_device;
};

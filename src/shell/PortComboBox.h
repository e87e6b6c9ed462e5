#pragma once
// The serial port box: port names from the system, a device path may be typed in, and the
// list is read again each time the box is opened, so that an adapter plugged in after
// start-up shows up without a restart.

#include <QComboBox>

#include <functional>

class PortComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PortComboBox(QWidget *parent = nullptr);

    // Where the names come from; read at every opening of the list and by Refresh().
    void setLister(std::function<QStringList()> lister) { m_lister = std::move(lister); }
    // Replaces the items by the names found now, keeping what is chosen or typed. When no
    // port is found the items stay as they are.
    void refresh();

    void showPopup() override;

private:
    std::function<QStringList()> m_lister;
};

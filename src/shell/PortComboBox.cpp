#include "shell/PortComboBox.h"

#include <QLineEdit>

PortComboBox::PortComboBox(QWidget *parent) : QComboBox(parent) {
    setEditable(true);
    // A typed path is used as it is; it does not become an item of the list.
    setInsertPolicy(QComboBox::NoInsert);
}

void PortComboBox::refresh() {
    if (!m_lister) return;
    const QStringList names = m_lister();
    if (names.isEmpty()) return;
    QStringList current;
    for (int i = 0; i < count(); ++i)
        current << itemText(i);
    if (current == names) return;
    const QString chosen = currentText();
    const QSignalBlocker quiet(this);
    clear();
    addItems(names);
    const int i = findText(chosen);
    if (i >= 0)
        setCurrentIndex(i);
    else
        setEditText(chosen); // a typed path, or a port that went away: kept as written
}

void PortComboBox::showPopup() {
    refresh();
    QComboBox::showPopup();
}

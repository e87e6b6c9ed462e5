#include "shell/WidgetPrompts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

void WidgetPrompts::info(const QString &text) {
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes, QApplication::activeWindow());
    box.exec();
}

bool WidgetPrompts::askYesNo(const QString &text) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}

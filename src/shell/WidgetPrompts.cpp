/*
 * Shows real message boxes titled with the application's display name and parented to the active
 * window, each blocking in exec() until it is closed.
 */
#include "shell/WidgetPrompts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

void WidgetPrompts::info(const QString &text) {
    // A message is acknowledged, not answered: "确定" / "OK".
    QMessageBox box(QMessageBox::Information, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool WidgetPrompts::askYesNo(const QString &text) {
    QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    // Any result other than Yes counts as no.
    return box.exec() == QMessageBox::Yes;
}

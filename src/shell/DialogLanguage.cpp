/*
 * Picks the locale for Qt's standard dialogs and loads Qt's own qtbase translation for it.
 */
#include "shell/DialogLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QLocale dialogLocale(QLocale::Language windowLanguage, const QLocale &system) {
    // Keeps the system locale's script and country when its language matches.
    if (system.language() == windowLanguage) return system;
    if (windowLanguage == QLocale::Chinese)
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    return QLocale(windowLanguage);
}

bool installQtTranslations(const QLocale &locale, QString *error) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "qtbase" holds the texts of the standard buttons and dialogs.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete translator;
        if (error) *error = QStringLiteral("no Qt translation qtbase_%1.qm in %2").arg(locale.name(), folder);
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

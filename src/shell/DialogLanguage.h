#pragma once
// The language of Qt's own dialogs (message-box buttons, file dialogs): the same as the
// window's texts, so "是/否/取消" stand beside the window's Chinese.

#include <QLocale>
#include <QString>

// The locale Qt's dialogs use beside a window whose texts are in `windowLanguage`: the
// system's own locale when it is of that language (its script and country kept, so a
// Traditional Chinese system gets Traditional characters), otherwise the language's usual
// locale (Chinese: Simplified, China).
QLocale dialogLocale(QLocale::Language windowLanguage, const QLocale &system = QLocale::system());

// Loads Qt's own translations for `locale` into the running application (they stay for its
// life). False, with the file looked for and the folder in `error`, when none is installed;
// the dialogs then keep Qt's English.
bool installQtTranslations(const QLocale &locale, QString *error = nullptr);

#pragma once
// The language of the programs' texts: Simplified Chinese (the texts as written in the code)
// or English (from the translation built into the programs). qm724 and qm724ctl choose it the
// same way: `--lang en|zh` on the command line, else the system language (English for an
// English system, Chinese for every other).
//
// Files the programs write (logs, step files, the trace export) and the command line's
// machine-readable output never depend on this choice.

#include <QLocale>
#include <QString>
#include <QStringList>

enum class Language { Chinese, English };

struct LanguageChoice {
    Language language = Language::Chinese;
    QString error; // not empty: the value of --lang was missing or not one we know
};

// The language the arguments ask for, else the one that goes with `system`. "--lang VALUE" and
// "--lang=VALUE" are taken out of `arguments` (the last one counts); VALUE is "en" or "zh",
// in any case, optionally with a country ("en_GB", "zh-CN").
LanguageChoice takeLanguageOption(QStringList &arguments, const QLocale &system = QLocale::system());

// The same, leaving the arguments as they are.
LanguageChoice chooseLanguage(const QStringList &arguments, const QLocale &system = QLocale::system());

// The language's two-letter code ("zh", "en") and its QLocale language.
QString languageCode(Language language);
QLocale::Language localeLanguage(Language language);

// Makes the running application speak `language`: for English, installs the built-in English
// translation of the programs' texts. Chinese needs nothing (the texts are written in it).
// Call it before any translated text is built. False, with the reason in `error`, when the
// translation cannot be loaded; the texts then stay Chinese.
bool installLanguage(Language language, QString *error = nullptr);

// Takes the programs' translation out again (tests switch languages within one process).
void removeLanguage();

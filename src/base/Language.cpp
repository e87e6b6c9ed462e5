/*
 * Picks the interface language from the command line or the system locale, and installs or removes
 * the English translator. takeLanguageOption scans the arguments and strips every --lang option;
 * chooseLanguage runs it on a copy. installLanguage first goes through removeLanguage, so at most
 * one translator from here is ever installed. That translator is tracked in a single
 * function-local QPointer.
 */
#include "base/Language.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

namespace {

// The translation of the programs' own texts, built from translations/qm724_en.ts into the
// resources under :/i18n.
const char *const kEnglishTranslation = ":/i18n/qm724_en.qm";

// QPointer turns null if the translator is deleted elsewhere, for instance along with its parent
// application, so removeLanguage never touches a freed object.
QPointer<QTranslator> &installedTranslator() {
    static QPointer<QTranslator> translator;
    return translator;
}

// "en", "EN", "en_GB", "en-US" name English; "zh", "zh_CN" Chinese.
bool parseLanguage(const QString &value, Language *language) {
    // Only the part before the first '-' or '_' counts, so "en-US" and "en_GB" both reduce to
    // "en".
    QString code = value.trimmed().toLower();
    const qsizetype separator = code.indexOf(QRegularExpression(QStringLiteral("[-_]")));
    if (separator >= 0) code.truncate(separator);
    if (code == QLatin1String("en")) {
        *language = Language::English;
        return true;
    }
    if (code == QLatin1String("zh")) {
        *language = Language::Chinese;
        return true;
    }
    return false;
}

} // namespace

LanguageChoice takeLanguageOption(QStringList &arguments, const QLocale &system) {
    LanguageChoice choice;
    // Every system language except English maps to Chinese.
    choice.language = system.language() == QLocale::English ? Language::English : Language::Chinese;
    const QString option = QStringLiteral("--lang");
    // The first argument is the program; "--" ends the options.
    for (qsizetype i = 1; i < arguments.size();) {
        const QString &a = arguments[i];
        if (a == QLatin1String("--")) break;
        QString value;
        qsizetype taken = 0;
        if (a == option) {
            // A bare --lang as the last argument sets the error, is dropped and stops the scan.
            if (i + 1 >= arguments.size()) {
                choice.error = QStringLiteral("--lang needs a value: en or zh");
                arguments.remove(i);
                break;
            }
            value = arguments[i + 1];
            taken = 2;
        } else if (a.startsWith(option + u'=')) {
            value = a.mid(option.size() + 1);
            taken = 1;
        } else {
            ++i;
            continue;
        }
        // i is not advanced, because the next argument has moved into slot i. Example: prog --lang
        // zh x --lang=en_GB removes two arguments, then one, leaving prog x and choosing English.
        arguments.remove(i, taken);
        Language chosen;
        if (parseLanguage(value, &chosen)) {
            choice.language = chosen;
            // A later valid option clears an earlier option's error, since the last option counts.
            choice.error.clear();
        } else {
            // An unknown value keeps the language chosen so far.
            choice.error = QStringLiteral("unknown language \"%1\" for --lang: en or zh").arg(value);
        }
    }
    return choice;
}

LanguageChoice chooseLanguage(const QStringList &arguments, const QLocale &system) {
    QStringList copy = arguments;
    return takeLanguageOption(copy, system);
}

QString languageCode(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

QLocale::Language localeLanguage(Language language) {
    return language == Language::English ? QLocale::English : QLocale::Chinese;
}

bool installLanguage(Language language, QString *error) {
    removeLanguage();
    // The Chinese texts are the source texts, so Chinese needs no translator.
    if (language == Language::Chinese) return true;
    // The translator is parented to the application, so it is freed with it even if removeLanguage
    // is never called.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QString::fromLatin1(kEnglishTranslation))) {
        delete translator;
        if (error) *error = QStringLiteral("the English translation %1 is missing from this build").arg(
                               QString::fromLatin1(kEnglishTranslation));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installedTranslator() = translator;
    return true;
}

void removeLanguage() {
    if (QTranslator *old = installedTranslator()) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    installedTranslator() = nullptr;
}

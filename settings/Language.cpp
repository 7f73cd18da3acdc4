#include "settings/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The program's own texts, compiled into it from translations/, and Qt's own
// (the usage texts of the command line parser), from the system's Qt.
QTranslator &OwnTexts() {
    static QTranslator translator;
    return translator;
}

QTranslator &QtTexts() {
    static QTranslator translator;
    return translator;
}

// "zh_CN.UTF-8" and "zh_CN@mod" name the language zh_CN.
QString LanguageOf(const QString &locale) {
    return locale.section(u'.', 0, 0).section(u'@', 0, 0);
}

bool IsC(const QString &language) {
    return language == u"C" || language == u"POSIX";
}

bool IsEnglish(const QString &language) {
    return IsC(language) || language == u"en" || language.startsWith(u"en_");
}

} // namespace

QStringList MessageLanguagesFromEnvironment() {
    QString locale;
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = qEnvironmentVariable(name);
        if (!locale.isEmpty())
            break;
    }
    // No locale at all is the C locale.
    if (locale.isEmpty() || IsC(LanguageOf(locale)))
        return {};
    QStringList languages = qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts);
    languages.append(locale);
    return languages;
}

void SpeakLanguage(const QStringList &languages) {
    for (const QString &given : languages) {
        const QString language = LanguageOf(given);
        if (IsEnglish(language))
            return;
        const QLocale locale(language);
        if (!OwnTexts().load(locale, QStringLiteral("tarsk"), QStringLiteral("_"),
                             QStringLiteral(":/i18n")))
            continue;
        QCoreApplication::installTranslator(&OwnTexts());
        // Qt's texts only with ours, or the usage would come out in a language
        // the rest of the program does not speak.
        if (QtTexts().load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&QtTexts());
        return;
    }
}

/*
 * Gives Qt's own texts the program's language. UseQtTranslation drops the translator in use, turns
 * the language name into a Qt locale through the table and loads the matching qtbase file. The
 * translator in use is remembered in one file-wide pointer, which the next call needs in order to
 * remove it.
 */
#include "platform/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace mivelo {

namespace {

struct TQtLocale {
    const char* Language;
    const char* Locale;
};

const TQtLocale QtLocales[] = {
    {"Bulgarian", "bg"},
    {"Chinese_Simplified", "zh_CN"},
    {"Chinese_Traditional", "zh_TW"},
    {"Croatian", "hr"},
    {"Czech", "cs"},
    {"Danish", "da"},
    {"Nederlands", "nl"},
    {"French", "fr"},
    {"German", "de"},
    {"Hebrew", "he"},
    {"Magyar", "hu"},
    {"Italian", "it"},
    {"Japanese", "ja"},
    {"Korean", "ko"},
    {"Macedonian", "mk"},
    {"Polish", "pl"},
    {"Portuguese", "pt_BR"},
    {"Russian", "ru"},
    {"Serbian", "sr"},
    {"Spanish", "es"},
    {"Swedish", "sv"},
    {"Turkce", "tr"},
    {"Ukrainian", "uk"},
};

// The application object owns the translator and may delete it first; the QPointer then turns
// null, so the next call does not delete it twice.
QPointer<QTranslator> installed;

} // namespace

QString QtLocaleOf(const std::string& language) {
    if (language.empty()) return QStringLiteral("zh_CN");
    for (const TQtLocale& entry : QtLocales)
        if (QString::fromStdString(language).compare(QLatin1String(entry.Language),
                                                     Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(entry.Locale);
    return {};
}

bool UseQtTranslation(const std::string& language) {
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    const QString locale = QtLocaleOf(language);
    // By now the old translator is gone, so a language without a locale falls back to Qt's
    // built-in English.
    if (locale.isEmpty() || !QCoreApplication::instance()) return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_") + locale,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace mivelo

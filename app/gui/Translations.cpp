#include "app/gui/Translations.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <cstring>

#include "app/gui/WindowFont.h"

namespace palimora {

namespace {

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// "C", "POSIX" and "C.UTF-8" (and its spellings) are no language: the
// program's own texts.
bool IsPlainLocale(const char* value) {
    return std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 || StartsWith(value, "C.") ||
           StartsWith(value, "C@");
}

bool LoadInto(QApplication& application, const QString& file, const QString& directory) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(file, directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace

UiLanguage LanguageForLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* chosen = nullptr;
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value && *value) {
            chosen = value;
            break;
        }
    }
    if (!chosen || IsPlainLocale(chosen) || StartsWith(chosen, "ja")) return UiLanguage::Japanese;
    return UiLanguage::English;
}

UiLanguage LanguageFromEnvironment() {
    return LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

std::string QtTranslationsDirectory() {
    return QFile::encodeName(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).toStdString();
}

bool SetUpLanguage(QApplication& application, UiLanguage language) {
    QApplication::setFont(WindowFont());
    if (language == UiLanguage::English) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Built into the module by lrelease, so it is there wherever the
        // module is.
        return LoadInto(application, QStringLiteral("palimora_en"), QStringLiteral(":/i18n"));
    }
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return LoadInto(application, QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace palimora

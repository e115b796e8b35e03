/*
 * Installs one translator for the chosen language and sets the shared window font; English loads
 * the program's texts from resources, Japanese loads only Qt's own strings.
 */
#include "app/gui/Translations.h"

#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/gui/WindowFont.h"

namespace palimora {

namespace {

bool LoadInto(QApplication& application, const QString& file, const QString& directory) {
    // Parented to the application so that it lives as long as the application; a failed load
    // deletes it at once.
    auto* translator = new QTranslator(&application);
    if (!translator->load(file, directory)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace

std::string QtTranslationsDirectory() {
    // Converted to the file system's byte encoding, like the program's other paths.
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
    // Qt's own Japanese strings come from the toolkit's installed translation folder, which may
    // lack them; the false return then reports it.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    return LoadInto(application, QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace palimora

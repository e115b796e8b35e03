#pragma once
// The language of the window: Japanese, the program's own texts, or
// English from the translation built into the module. Qt's standard dialogs
// and buttons follow in the same language.
#include <string>

#include "app/Language.h"

class QApplication;

namespace palimora {

// Installs the translators for language into the application (Japanese:
// Qt's own Japanese texts; English: the window's English texts) and makes
// the window's font the application's, so that dialogs and message boxes
// share it. Call before the window is created. False when a translation
// could not be loaded; the texts then stay as they are.
bool SetUpLanguage(QApplication& application, UiLanguage language);

// Where Qt's own translations are looked up.
std::string QtTranslationsDirectory();

}  // namespace palimora

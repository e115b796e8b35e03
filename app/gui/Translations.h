#pragma once
// The language of the window: Japanese, the program's own texts, or
// English from the translation built into the module. Qt's standard dialogs
// and buttons follow in the same language.
#include <string>

class QApplication;

namespace palimora {

enum class UiLanguage { Japanese, English };

// The language for the locale variables, taken as the C library does:
// LC_ALL, then LC_MESSAGES, then LANG, the first one set and not empty.
// Japanese for a Japanese locale, for C and POSIX and when none is set;
// English for every other locale. Null pointers stand for unset variables.
UiLanguage LanguageForLocale(const char* lcAll, const char* lcMessages, const char* lang);
// The same for this process's environment.
UiLanguage LanguageFromEnvironment();

// Installs the translators for language into the application (Japanese:
// Qt's own Japanese texts; English: the window's English texts) and makes
// the window's font the application's, so that dialogs and message boxes
// share it. Call before the window is created. False when a translation
// could not be loaded; the texts then stay as they are.
bool SetUpLanguage(QApplication& application, UiLanguage language);

// Where Qt's own translations are looked up.
std::string QtTranslationsDirectory();

}  // namespace palimora

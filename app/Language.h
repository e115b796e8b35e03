#pragma once
// The language of what the program shows, window and command line alike:
// Japanese (the program's own texts) or English.

namespace palimora {

enum class UiLanguage { Japanese, English };

// The language for the locale variables, taken as the C library does:
// LC_ALL, then LC_MESSAGES, then LANG, the first one set and not empty.
// Japanese for a Japanese locale, for C and POSIX and when none is set;
// English for every other locale. Null pointers stand for unset variables.
UiLanguage LanguageForLocale(const char* lcAll, const char* lcMessages, const char* lang);
// The same for this process's environment.
UiLanguage LanguageFromEnvironment();

}  // namespace palimora

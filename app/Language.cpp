/*
 * Chooses the interface language from the locale variables. The first non-empty one of LC_ALL,
 * LC_MESSAGES and LANG decides; no value at all, the C and POSIX locales, and any value starting
 * with "ja" give Japanese, and every other value gives English.
 */
#include "app/Language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

}  // namespace

UiLanguage LanguageForLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* chosen = nullptr;
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value && *value) {
            chosen = value;
            break;
        }
    }
    // Examples: ja_JP.UTF-8 and C.UTF-8 give Japanese, en_GB.UTF-8 and de_DE give English. An
    // empty LC_ALL is skipped, so LANG can still decide.
    if (!chosen || IsPlainLocale(chosen) || StartsWith(chosen, "ja")) return UiLanguage::Japanese;
    return UiLanguage::English;
}

UiLanguage LanguageFromEnvironment() {
    return LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace palimora

#include "app/CommandLine.h"

#include <cstdlib>
#include <string_view>

#include "core/Errors.h"
#include "core/FileSystem.h"

namespace palimora {

namespace {

constexpr std::string_view kEndOfOptions = "--";
// English: "unknown option: %s (try --help)"
constexpr const char* kUnknownOption = "不明なオプションです: %s (--help で使い方を表示します)";
constexpr const char* kUnknownOptionEnglish = "unknown option: %s (try --help)";

bool KnownOption(std::string_view argument) { return argument == "--help" || argument == "--version"; }

// Any directory entry counts: a name that exists is the user's file.
bool NamesAnEntry(const std::string& path) { return FileExists(path) || DirectoryExists(path); }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
    CommandLine line;
    bool options = true;
    for (const std::string& p : parameters) {
        if (options && p == kEndOfOptions) {
            options = false;
            continue;
        }
        if (options && p.size() > 1 && p[0] == '-' && !KnownOption(p) && !NamesAnEntry(p)) {
            if (!line.unknown) line.unknown = p;
            continue;
        }
        line.files.push_back(p);
    }
    return line;
}

bool EnglishMessages() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string_view(value).substr(0, 2) == "en";
    }
    return false;
}

std::string UnknownOptionText(const std::string& option) {
    return FormatMessage(EnglishMessages() ? kUnknownOptionEnglish : kUnknownOption, {option});
}

}  // namespace palimora

#pragma once
// The program's parameters split into options and files. Today's options
// are only --help and --version (as the sole parameter, see Batch.h);
// everything else is a file, except that an argument that starts with "-",
// names no existing file and is no option is a mistake the user should
// hear of rather than a file silently dropped.
#include <optional>
#include <string>
#include <vector>

namespace palimora {

struct CommandLine {
    std::vector<std::string> files;      // in the order given
    std::optional<std::string> unknown;  // the first unknown option
};

// "--" ends the options and is not itself a file: what follows is taken as
// files whatever it looks like. "-" alone is a file name.
CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

// The text for an unknown option, in the language of the user's messages
// (Japanese unless the locale asks for English).
std::string UnknownOptionText(const std::string& option);

// True when LC_ALL, else LC_MESSAGES, else LANG names an English locale.
bool EnglishMessages();

}  // namespace palimora

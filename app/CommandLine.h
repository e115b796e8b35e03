#pragma once
// The program's parameters: GNU-style options (short and long, "--opt=value"
// and "--opt value"), each overriding a saved setting for this run only,
// and the files to join. "--" ends the options. An argument that starts
// with "-" but names an existing file is a file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Settings.h"

namespace palimora {

// What the options ask of this run; unset: the saved setting holds.
struct RunOverrides {
    std::optional<int32_t> direction;  // 0 one under another, 1 side by side
    std::optional<int32_t> format;     // 0 JPEG, 1 PNG
    std::optional<int32_t> quality;    // 0..100
    std::optional<std::string> output;  // exactly this path; "-" standard output
    bool overwrite = false;            // output may replace an existing file
    std::optional<std::string> outputDirectory;
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
    std::optional<bool> sorted;
    std::optional<int32_t> align;      // 0 start, 1 centre, 2 end
    std::optional<int32_t> spacing;    // 0..kMaxLayoutPixels
    std::optional<int32_t> margin;     // 0..kMaxLayoutPixels
    std::optional<uint32_t> background;  // 0xRRGGBB
    std::optional<int32_t> wrapAfter;  // 0..kMaxWrapAfter
    std::optional<bool> autoRotate;
    bool verbose = false;
    // True when any option was given: the run is then a batch run.
    bool Any() const;
};


struct CommandLine {
    std::vector<std::string> files;  // in the order given
    RunOverrides overrides;
    bool help = false;
    bool version = false;
    // The first mistake, as the text to show (in the user's language);
    // nothing is to be done when it is set.
    std::optional<std::string> error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

// "RRGGBB", "#RRGGBB", or white, black, gray (any case): 0xRRGGBB.
std::optional<uint32_t> ParseColour(const std::string& text);

// Every option, one a line, for --help.
std::string OptionsHelp();

// True when the locale asks for English (see Language.h).
bool EnglishMessages();
// The Japanese text, or its English form under an English locale.
const char* Localized(const char* japanese, const char* english);

}  // namespace palimora

/*
 * Parses the program's parameters against one table of options into a CommandLine: the files in
 * order, the overrides for this run, the help and version switches, or the first error text. Each
 * table row pairs a long name, an optional short letter and the texts shown by --help with an
 * apply function that checks a value and writes it into the overrides. ParseCommandLine finds rows
 * by name, and Apply turns a refused value into an error. OptionsHelp prints the same table, so
 * lookup and help always agree.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "app/Language.h"
#include "core/Errors.h"
#include "core/FileSystem.h"

namespace palimora {

namespace {

// This ends option parsing; every later parameter is a file, even one that begins with '-'.
constexpr std::string_view kEndOfOptions = "--";

// English: "unknown option: %s (try --help)"
constexpr const char* kUnknownOption = "不明なオプションです: %s (--help で使い方を表示します)";
constexpr const char* kUnknownOptionEnglish = "unknown option: %s (try --help)";
// English: "option %s: invalid value \"%s\" (accepted: %s)"
constexpr const char* kBadValue = "オプション %s の値 \"%s\" は使えません (使える値: %s)";
constexpr const char* kBadValueEnglish = "option %s: invalid value \"%s\" (accepted: %s)";
// English: "option %s needs a value (accepted: %s)"
constexpr const char* kMissingValue = "オプション %s には値が要ります (使える値: %s)";
constexpr const char* kMissingValueEnglish = "option %s needs a value (accepted: %s)";
// English: "option %s takes no value"
constexpr const char* kNoValue = "オプション %s は値を取りません";
constexpr const char* kNoValueEnglish = "option %s takes no value";
// English: "the background cannot be transparent: the picture is written without alpha (accepted: %s)"
constexpr const char* kTransparent = "背景を透明にはできません: 画像は透明度なしで書き出されます (使える値: %s)";
constexpr const char* kTransparentEnglish =
    "the background cannot be transparent: the picture is written without alpha (accepted: %s)";

// Serves both as the accepted text of --background and in the message that refuses a transparent
// background.
constexpr const char* kColours = "RRGGBB, #RRGGBB, white, black, gray";

// One row of kOptions. accepted doubles as the switch marker: nullptr means the option takes no
// value, and both the parser and the help text test it.
struct Option {
    char shortName;         // 0: long form only
    const char* longName;
    const char* metavar;    // the value's name in --help; nullptr for a switch
    const char* accepted;   // the accepted values; nullptr for a switch
    const char* help;       // one line for --help
    // Stores the value (or sets the switch); false for a value not accepted.
    bool (*apply)(CommandLine& line, const std::string& value);
};

// Only digits are allowed, so signs, spaces and "1e3" are refused, and at most 9 of them, so the
// value cannot overflow an int32. Example: "080" gives 80; with the range 0..100, "101" is
// refused.
std::optional<int32_t> Number(const std::string& text, int32_t low, int32_t high) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high) return std::nullopt;
    return static_cast<int32_t>(value);
}

// A refused value leaves the field as it was and returns false, which Apply turns into an error
// text.
bool Store(std::optional<int32_t>& field, std::optional<int32_t> value) {
    if (!value) return false;
    field = value;
    return true;
}

// The match is exact and case-sensitive: "Side" is refused.
std::optional<int32_t> Choice(const std::string& text, std::initializer_list<std::pair<const char*, int32_t>> choices) {
    for (const auto& [name, value] : choices)
        if (text == name) return value;
    return std::nullopt;
}

// --help lists the options in this order. Long names must be unique, because FindLong returns the
// first match.
const Option kOptions[] = {
    {'d', "direction", "WAY", "side, under", "join side by side or one under another",
     [](CommandLine& l, const std::string& v) {
         // The values follow RunOverrides: 1 means side by side, 0 one under another.
         return Store(l.overrides.direction, Choice(v, {{"side", 1}, {"under", 0}}));
     }},
    {'f', "format", "FORMAT", "jpg, png", "write a JPEG or a PNG file",
     [](CommandLine& l, const std::string& v) {
         return Store(l.overrides.format, Choice(v, {{"jpg", 0}, {"png", 1}}));
     }},
    {'q', "quality", "N", "0..100", "JPEG quality",
     [](CommandLine& l, const std::string& v) { return Store(l.overrides.quality, Number(v, 0, 100)); }},
    {'o', "output", "FILE", "a file name, or - for standard output",
     "write exactly there instead of a derived name",
     [](CommandLine& l, const std::string& v) {
         // An empty value is refused, so --output= cannot stand for an empty path.
         if (v.empty()) return false;
         l.overrides.output = v;
         return true;
     }},
    {0, "overwrite", nullptr, nullptr, "let --output replace an existing file",
     [](CommandLine& l, const std::string&) { return l.overrides.overwrite = true; }},
    {0, "output-dir", "DIR", "DIR", "write the derived name into this folder",
     [](CommandLine& l, const std::string& v) {
         l.overrides.outputDirectory = v;
         return true;
     }},
    {0, "prefix", "TEXT", "TEXT", "text before the derived name",
     [](CommandLine& l, const std::string& v) {
         l.overrides.prefix = v;
         return true;
     }},
    {0, "suffix", "TEXT", "TEXT", "text after the derived name",
     [](CommandLine& l, const std::string& v) {
         l.overrides.suffix = v;
         return true;
     }},
    {0, "sorted", nullptr, nullptr, "join the files in name order",
     [](CommandLine& l, const std::string&) {
         l.overrides.sorted = true;
         return true;
     }},
    {0, "no-sorted", nullptr, nullptr, "join the files in the order given",
     [](CommandLine& l, const std::string&) {
         l.overrides.sorted = false;
         return true;
     }},
    {0, "align", "WHERE", "start, centre, center, end", "place pictures at the top/left, centre or bottom/right",
     [](CommandLine& l, const std::string& v) {
         // Both spellings, centre and center, give 1.
         return Store(l.overrides.align, Choice(v, {{"start", 0}, {"centre", 1}, {"center", 1}, {"end", 2}}));
     }},
    {0, "spacing", "N", "0..10000", "pixels of background between pictures",
     [](CommandLine& l, const std::string& v) { return Store(l.overrides.spacing, Number(v, 0, kMaxLayoutPixels)); }},
    {0, "margin", "N", "0..10000", "pixels of background around the picture",
     [](CommandLine& l, const std::string& v) { return Store(l.overrides.margin, Number(v, 0, kMaxLayoutPixels)); }},
    {0, "background", "COLOUR", kColours, "the background colour",
     [](CommandLine& l, const std::string& v) {
         auto colour = ParseColour(v);
         if (!colour) return false;
         l.overrides.background = *colour;
         return true;
     }},
    {0, "wrap", "N", "0..1000000", "pictures per row (or column), 0 for one row",
     [](CommandLine& l, const std::string& v) { return Store(l.overrides.wrapAfter, Number(v, 0, kMaxWrapAfter)); }},
    {0, "auto-rotate", nullptr, nullptr, "turn photos as their EXIF orientation says",
     [](CommandLine& l, const std::string&) {
         l.overrides.autoRotate = true;
         return true;
     }},
    {0, "no-auto-rotate", nullptr, nullptr, "use the pixels as stored",
     [](CommandLine& l, const std::string&) {
         l.overrides.autoRotate = false;
         return true;
     }},
    {'v', "verbose", nullptr, nullptr, "print the file written and its size",
     [](CommandLine& l, const std::string&) { return l.overrides.verbose = true; }},
    {0, "help", nullptr, nullptr, "show this text", [](CommandLine& l, const std::string&) { return l.help = true; }},
    {0, "version", nullptr, nullptr, "show the version", [](CommandLine& l, const std::string&) { return l.version = true; }},
};

// A linear search over the small table. An empty name, as from "--=x", matches nothing.
const Option* FindLong(std::string_view name) {
    for (const Option& o : kOptions)
        if (name == o.longName) return &o;
    return nullptr;
}

const Option* FindShort(char name) {
    // Long-only rows have shortName 0 and never match, even for a NUL byte in the parameter.
    for (const Option& o : kOptions)
        if (o.shortName != 0 && o.shortName == name) return &o;
    return nullptr;
}

// Any directory entry counts: a name that exists is the user's file.
bool NamesAnEntry(const std::string& path) { return FileExists(path) || DirectoryExists(path); }

// Goes byte by byte through std::tolower, each byte cast to unsigned char because a negative char
// value is outside its range.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Applies an option with its value; false with line.error set when refused.
bool Apply(CommandLine& line, const Option& option, const std::string& shown, const std::string& value) {
    // Before the general message, "transparent" in any case gets its own reason, because the
    // written picture has no alpha.
    if (option.apply(line, value)) return true;
    if (std::string_view(option.longName) == "background" && Lower(value) == "transparent") {
        line.error = FormatMessage(Localized(kTransparent, kTransparentEnglish), {option.accepted});
    } else {
        // shown is the option as typed, such as -q or --quality, so the message names what the
        // user wrote.
        line.error = FormatMessage(Localized(kBadValue, kBadValueEnglish), {shown, value, option.accepted});
    }
    return false;
}

}  // namespace

// overwrite and verbose count too, so --verbose alone makes the run a batch run; help and version
// are not overrides.
bool RunOverrides::Any() const {
    return direction || format || quality || output || overwrite || outputDirectory || prefix || suffix || sorted ||
           align || spacing || margin || background || wrapAfter || autoRotate || verbose;
}

std::optional<uint32_t> ParseColour(const std::string& text) {
    // Names are matched after lowering, so WHITE and Grey work; the hex digits below are read from
    // the original text and accept either case.
    const std::string name = Lower(text);
    if (name == "white") return 0xFFFFFFu;
    if (name == "black") return 0x000000u;
    if (name == "gray" || name == "grey") return 0x808080u;
    std::string_view hex(text);
    if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
    // Exactly six digits are needed: "#fff" and "ffffff00" are refused. Example: "#1A2b3C" gives
    // 0x1A2B3C.
    if (hex.size() != 6) return std::nullopt;
    uint32_t value = 0;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        // Each digit adds one nibble: 'b' counts as 11, so "0000b0" ends as 0xB0.
        value = value * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
}

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
    CommandLine line;
    bool options = true;
    // Records an unknown option; the loop stops at the first error of any kind.
    auto unknown = [&](const std::string& shown) {
        line.error = FormatMessage(Localized(kUnknownOption, kUnknownOptionEnglish), {shown});
    };
    for (size_t i = 0; i < parameters.size() && !line.error; ++i) {
        const std::string& p = parameters[i];
        // A file parameter is anything after --, a lone "-" (too short to be an option), anything
        // not starting with '-', or a name that exists, such as a "-photo.png" present in the
        // folder.
        if (!options || p.size() < 2 || p[0] != '-' || NamesAnEntry(p)) {
            // "--" still ends the options even when an entry of that name exists.
            if (options && p == kEndOfOptions) {
                options = false;
                continue;
            }
            line.files.push_back(p);
            continue;
        }
        // This is reached when "--" names no entry.
        if (p == kEndOfOptions) {
            options = false;
            continue;
        }
        if (p[1] == '-') {
            // "--quality=80" splits into the name "quality" and the value "80"; without '=' the
            // whole rest is the name.
            const size_t equals = p.find('=');
            const std::string name = p.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const Option* option = FindLong(name);
            const std::string shown = "--" + name;
            if (!option) {
                unknown(shown);
            } else if (!option->accepted) {
                // A switch given a value, as in "--verbose=1", is an error rather than being
                // ignored.
                if (equals != std::string::npos) {
                    line.error = FormatMessage(Localized(kNoValue, kNoValueEnglish), {shown});
                } else {
                    // Switch functions always return true, so their result is not checked.
                    option->apply(line, {});
                }
            } else if (equals != std::string::npos) {
                Apply(line, *option, shown, p.substr(equals + 1));
            } else if (i + 1 < parameters.size()) {
                Apply(line, *option, shown, parameters[++i]);
            } else {
                line.error = FormatMessage(Localized(kMissingValue, kMissingValueEnglish), {shown, option->accepted});
            }
            continue;
        }
        // Short options, which may be bundled ("-vq80", "-q 80").
        for (size_t j = 1; j < p.size() && !line.error; ++j) {
            const Option* option = FindShort(p[j]);
            const std::string shown = std::string("-") + p[j];
            if (!option) {
                unknown(shown);
            } else if (!option->accepted) {
                option->apply(line, {});
            } else {
                // The rest of this parameter is the value when anything remains; otherwise the
                // next parameter is consumed.
                if (j + 1 < p.size()) {
                    Apply(line, *option, shown, p.substr(j + 1));
                } else if (i + 1 < parameters.size()) {
                    Apply(line, *option, shown, parameters[++i]);
                } else {
                    line.error =
                        FormatMessage(Localized(kMissingValue, kMissingValueEnglish), {shown, option->accepted});
                }
                // A letter that takes a value ends the bundle, whether it used the rest of the
                // parameter or the next one.
                break;
            }
        }
    }
    return line;
}

std::string OptionsHelp() {
    // Names are padded to this column with at least one space: "  -q, --quality=N" (17 characters)
    // gets 13 spaces, and a name of 30 or more characters gets one.
    constexpr size_t kNameColumn = 30;
    std::string text;
    for (const Option& o : kOptions) {
        std::string names = o.shortName ? std::string("  -") + o.shortName + ", --" : std::string("      --");
        names += o.longName;
        if (o.accepted) names += std::string("=") + o.metavar;
        names.resize(std::max(names.size() + 1, kNameColumn), ' ');
        text += names + o.help;
        // The accepted list follows the help line unless it just repeats the metavar, as for
        // --prefix=TEXT.
        if (o.accepted && std::string_view(o.metavar) != o.accepted) text += std::string(": ") + o.accepted;
        text += "\n";
    }
    return text;
}

// The environment is read on each call, so every message follows the locale variables as they are
// at that moment.
bool EnglishMessages() { return LanguageFromEnvironment() == UiLanguage::English; }

const char* Localized(const char* japanese, const char* english) { return EnglishMessages() ? english : japanese; }

}  // namespace palimora

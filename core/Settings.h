#pragma once
// The settings kept in section "Main" of the INI file beside the
// executable: the window's placement and choices, and five values that only
// the file sets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palimora {

// Values of the join beside its layout; all but autoRotate are set only in
// the file (or on the command line).
struct Settings {
    int32_t quality = 70;         // JPEG quality, 0..99 after loading
    std::string outPutDirectory;  // preferred output directory; may be empty
    std::string prefix;           // output name prefix; may be empty
    std::string suffix = "_linked";  // output name suffix; may be empty
    bool sorted = false;          // sort the files named on the command line
    bool autoRotate = false;      // turn photos as their EXIF orientation says
};

// What the window shows and stores. The defaults are the designed ones,
// used when no INI file exists.
struct WindowState {
    int32_t top = 133;
    int32_t left = 192;
    int32_t height = 576;
    int32_t width = 768;
    int32_t listWidth = 300;  // width of the file list
    bool maximized = false;
    int32_t format = 0;       // output format choice, -1..1 (0 jpg, else png)
    int32_t alignment = 0;    // direction choice, -1..1 (0 one under another)
    bool joinPreview = false;  // the preview area shows the whole join
};

// How the pictures of a join are laid out; the window's second row of
// controls holds them. The defaults lay the pictures out edge to edge in
// one line on white.
struct LayoutSettings {
    int32_t align = 0;              // across the joining axis: 0 top/left, 1 centre, 2 bottom/right
    int32_t spacing = 0;            // background between pictures and lines, 0..kMaxLayoutPixels
    int32_t margin = 0;             // background around the picture, 0..kMaxLayoutPixels
    uint32_t background = 0xFFFFFF;  // 0xRRGGBB
    int32_t wrapAfter = 0;          // pictures per line, 0 (one line)..kMaxWrapAfter
    bool operator==(const LayoutSettings&) const = default;
};

inline constexpr int32_t kMaxLayoutPixels = 10000;
inline constexpr int32_t kMaxWrapAfter = 1000000;

struct AppSettings {
    WindowState window;
    Settings settings;
    LayoutSettings layout;
};

// "RRGGBB" (six hexadecimal digits, any case) as 0xRRGGBB; nothing else.
std::optional<uint32_t> ParseHexColour(std::string_view text);
// 0xRRGGBB as "RRGGBB" in capitals.
std::string HexColour(uint32_t colour);

// The executable's path with its extension replaced by ".ini" (".ini"
// appended when its file name has none).
std::string IniPathFor(const std::string& executablePath);
// Where the settings live: beside the executable when its folder is
// writable and is not one of the system's program folders under /usr, /bin
// or /sbin (a portable copy), else $XDG_CONFIG_HOME/palimora/palimora.ini
// ($HOME/.config when XDG_CONFIG_HOME is unset or not absolute), so an
// installed copy under /usr can still save. Empty when neither is known.
std::string SettingsPathFor(const std::string& executablePath, bool executableFolderWritable,
                            const char* xdgConfigHome, const char* home);
// The running program's own path, from /proc/self/exe; empty if unknown.
std::string ExecutablePath();
// The INI path of the running program, from /proc/self/exe.
std::string IniPath();

// Reads every key; a missing file gives the no-file values, a missing or
// unreadable key its own default. Quality outside 0..99 becomes 70 and the
// two choices are limited to -1..1. Never raises.
AppSettings LoadSettings(const std::string& iniPath);

// Writes the thirteen keys of the window and the file, then the layout's
// five (Align, Spacing, Margin, Background, WrapAfter), JoinPreview and
// AutoRotate into section "Main", keeping everything else in the file, and replaces the file in one step. The caller passes the
// window's restored placement together with its maximized state. Raises
// EIniWriteError ("<path> に書き込めません") when the file cannot be written.
void SaveSettings(const std::string& iniPath, const AppSettings& settings);

}  // namespace palimora

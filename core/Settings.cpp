/*
 * Finds, reads and writes the program's settings file. IniPath picks the file from the
 * executable's location and the environment through SettingsPathFor. LoadSettings turns section
 * Main into an AppSettings with the choices, layout values and quality kept in range. SaveSettings
 * merges the current values into whatever the file already holds before saving. ParseHexColour and
 * HexColour convert the background colour between its stored six-digit text and 0xRRGGBB.
 */
#include "core/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <vector>

#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"

namespace palimora {

namespace {

constexpr std::string_view kSection = "Main";
constexpr int32_t kDefaultQuality = 70;
constexpr int32_t kMaxQuality = 99;
// A radio group takes no item (-1), or one of its two items.
constexpr int32_t kNoChoice = -1;
constexpr int32_t kLastChoice = 1;

// Out-of-range choices snap to the nearest end: 5 becomes 1, and -3 becomes -1.
int32_t ClampChoice(int32_t index) { return std::clamp(index, kNoChoice, kLastChoice); }
constexpr int32_t kLastAlign = 2;

// The per-user settings folder may not exist yet; private, as a user's
// configuration folders are.
void CreateParentFolders(const std::string& path) {
    // The search starts after the first character, so the root slash is skipped, and then each
    // ancestor is created in turn; for /a/b/c.ini it makes /a and then /a/b. The result of mkdir
    // is ignored, so folders that already exist pass through.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

std::string IniPathFor(const std::string& executablePath) {
    size_t nameStart = executablePath.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    // Only a dot inside the file name counts: /opt/app/join.bin gives /opt/app/join.ini, while
    // /opt/v1.2/join finds its dot before nameStart and gives /opt/v1.2/join.ini.
    size_t dot = executablePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return executablePath + ".ini";
    return executablePath.substr(0, dot) + ".ini";
}

std::string SettingsPathFor(const std::string& executablePath, bool executableFolderWritable,
                            const char* xdgConfigHome, const char* home) {
    // An empty executable path is never used as the place beside the executable, even when the
    // flag says its folder is writable.
    if (executableFolderWritable && !executablePath.empty()) return IniPathFor(executablePath);
    std::string base;
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        base = xdgConfigHome;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        // Without an absolute config or home folder, the executable's own path is the last choice,
        // even though its folder was not found writable.
        return executablePath.empty() ? std::string() : IniPathFor(executablePath);
    }
    return base + "/palimora/palimora.ini";
}

std::string ExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        // readlink does not end the text with a zero byte. A result that fills the whole buffer
        // may have been cut short, so the buffer doubles and the call repeats, up to a limit of 1
        // MiB.
        ssize_t got = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (got < 0) return {};
        if (static_cast<size_t>(got) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(got));
        if (buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string IniPath() {
    std::string exe = ExecutablePath();
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the folder is empty and is
    // treated as not writable.
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    // The system's program folders count as read-only even for root, so an
    // installed copy never leaves a settings file among the system's files.
    bool systemFolder = folder.rfind("/usr/", 0) == 0 || folder.rfind("/bin/", 0) == 0 ||
                        folder.rfind("/sbin/", 0) == 0;
    bool writable = !folder.empty() && !systemFolder && ::access(folder.c_str(), W_OK) == 0;
    return SettingsPathFor(exe, writable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::optional<uint32_t> ParseHexColour(std::string_view text) {
    constexpr size_t kDigits = 6;
    if (text.size() != kDigits) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        // Each character maps to its value 0..15, or to -1 if it is not a hex digit; "00FF80"
        // reads 0, 0, 15, 15, 8, 0 and gives 0x00FF80.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

std::string HexColour(uint32_t colour) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(6, '0');
    // Fills the text from the last digit, four bits at a time: 0x1A2B3C writes C, 3, B, 2, A, 1
    // from right to left, giving "1A2B3C". Any bits above the low 24 are dropped.
    for (int i = 5; i >= 0; --i, colour >>= 4) text[static_cast<size_t>(i)] = kDigits[colour & 0xF];
    return text;
}

AppSettings LoadSettings(const std::string& iniPath) {
    AppSettings result;
    if (FileExists(iniPath)) {
        // A file that exists but cannot be read gives every key's default.
        IniFile ini = IniFile::Load(iniPath).value_or(IniFile());
        WindowState& w = result.window;
        Settings& s = result.settings;
        w.top = ini.ReadInteger(kSection, "Top", 0);
        w.left = ini.ReadInteger(kSection, "Left", 0);
        w.height = ini.ReadInteger(kSection, "Height", 600);
        w.width = ini.ReadInteger(kSection, "Width", 800);
        w.listWidth = ini.ReadInteger(kSection, "ListWidth", 300);
        w.maximized = ini.ReadBool(kSection, "Maximized", false);
        // Only the two radio choices are clamped here; the other window values are taken exactly
        // as read.
        w.format = ClampChoice(ini.ReadInteger(kSection, "Format", 0));
        w.alignment = ClampChoice(ini.ReadInteger(kSection, "Alignment", 0));
        s.quality = ini.ReadInteger(kSection, "Quality", kDefaultQuality);
        s.outPutDirectory = ini.ReadString(kSection, "OutPutDirectory").value_or("");
        s.sorted = ini.ReadBool(kSection, "Sorted", false);
        s.prefix = ini.ReadString(kSection, "Prefix").value_or("");
        s.suffix = ini.ReadString(kSection, "Suffix").value_or("");
        // A file without these keys reads the defaults: the layout of old.
        LayoutSettings& l = result.layout;
        l.align = std::clamp(ini.ReadInteger(kSection, "Align", 0), 0, kLastAlign);
        l.spacing = std::clamp(ini.ReadInteger(kSection, "Spacing", 0), 0, kMaxLayoutPixels);
        l.margin = std::clamp(ini.ReadInteger(kSection, "Margin", 0), 0, kMaxLayoutPixels);
        // Text that is not exactly six hex digits, or a missing key, gives white.
        l.background = ParseHexColour(ini.ReadString(kSection, "Background").value_or("")).value_or(0xFFFFFF);
        l.wrapAfter = std::clamp(ini.ReadInteger(kSection, "WrapAfter", 0), 0, kMaxWrapAfter);
        w.joinPreview = ini.ReadBool(kSection, "JoinPreview", false);
        s.autoRotate = ini.ReadBool(kSection, "AutoRotate", false);
    }
    // A stored 150 or -1 becomes 70; this is the only range check on quality.
    if (result.settings.quality < 0 || result.settings.quality > kMaxQuality)
        result.settings.quality = kDefaultQuality;
    return result;
}

void SaveSettings(const std::string& iniPath, const AppSettings& settings) {
    // Start from the file as it is now, so whatever else it holds survives;
    // a file that is there but cannot be read must not be replaced.
    IniFile ini;
    if (FileExists(iniPath)) {
        auto current = IniFile::Load(iniPath);
        // Raises before anything is written, so an existing file that cannot be read stays
        // untouched.
        if (!current) throw EIniWriteError(FormatMessage(msg::kIniWrite, {iniPath}));
        ini = std::move(*current);
    }
    const WindowState& w = settings.window;
    const Settings& s = settings.settings;
    ini.WriteBool(kSection, "Maximized", w.maximized);
    ini.WriteInteger(kSection, "Top", w.top);
    ini.WriteInteger(kSection, "Left", w.left);
    ini.WriteInteger(kSection, "Height", w.height);
    ini.WriteInteger(kSection, "Width", w.width);
    ini.WriteInteger(kSection, "ListWidth", w.listWidth);
    ini.WriteInteger(kSection, "Format", w.format);
    ini.WriteInteger(kSection, "Alignment", w.alignment);
    ini.WriteInteger(kSection, "Quality", s.quality);
    ini.WriteString(kSection, "OutPutDirectory", s.outPutDirectory);
    ini.WriteBool(kSection, "Sorted", s.sorted);
    ini.WriteString(kSection, "Prefix", s.prefix);
    ini.WriteString(kSection, "Suffix", s.suffix);
    const LayoutSettings& l = settings.layout;
    ini.WriteInteger(kSection, "Align", l.align);
    ini.WriteInteger(kSection, "Spacing", l.spacing);
    ini.WriteInteger(kSection, "Margin", l.margin);
    ini.WriteString(kSection, "Background", HexColour(l.background));
    ini.WriteInteger(kSection, "WrapAfter", l.wrapAfter);
    ini.WriteBool(kSection, "JoinPreview", w.joinPreview);
    ini.WriteBool(kSection, "AutoRotate", s.autoRotate);
    // The folders must exist before Save can create the file inside them.
    CreateParentFolders(iniPath);
    ini.Save(iniPath);
}

}  // namespace palimora

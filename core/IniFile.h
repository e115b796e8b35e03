#pragma once
// A plain INI text (sections in square brackets, "key=value" lines) read and
// changed key by key. The text is kept line by line, so a rewrite changes
// only the lines of the keys written: other sections, keys, comments and
// blank lines stay as they were.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palimora {

// Longest text value handed out; longer values are cut.
inline constexpr size_t kIniMaxValueBytes = 2047;
// Larger files are not taken for settings files at all.
inline constexpr uint64_t kIniMaxFileBytes = 16u << 20;

// Integer value text: "0x"/"0X" followed by hexadecimal when the text is
// longer than 2 characters; otherwise optional blanks, an optional sign and
// decimal digits, or "$" and hexadecimal. Anything else (also a number out
// of the 32-bit range) gives nothing.
std::optional<int32_t> ParseIniInteger(std::string_view text);

class IniFile {
public:
    IniFile() = default;
    static IniFile Parse(std::string_view text);
    // The file's contents; nothing when it is missing, not a regular file,
    // unreadable or larger than kIniMaxFileBytes.
    static std::optional<IniFile> Load(const std::string& path);

    // Section and key names compare without regard to ASCII case; the first
    // matching section and key count. Values lose surrounding blanks and
    // one pair of matching quotes, and are cut at kIniMaxValueBytes.
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // Any non-zero integer is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Replaces the key's line, or adds it after the section's last key
    // (adding the section at the end when missing). A value is cut at its
    // first line break or NUL, and quoted when blanks or quotes at its ends
    // would otherwise be lost on reading.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    std::string Text() const;
    // Writes the text to a temporary file beside the target and renames it
    // over the target (through a symbolic link to the file it names), so the
    // file is never left half-written. Raises EIniWriteError naming path when
    // the file is read-only (by its mode bits, for root too) or cannot be
    // written.
    void Save(const std::string& path) const;

private:
    struct Line {
        std::string text;        // without its line end
        bool carriageReturn;     // ended with "\r\n"
    };
    // Index of the section's header line, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting at header, or npos.
    size_t FindKey(size_t header, std::string_view key) const;

    std::vector<Line> lines_;
    bool finalLineEnd_ = true;  // the text ended with a line end
    bool crlf_ = false;         // new lines end with "\r\n"
};

}  // namespace palimora

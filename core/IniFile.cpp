/*
 * Reads and edits an INI-style settings file while keeping its text as written: Parse cuts the
 * text into lines, each remembering whether it ended in CR LF, and Text joins them back with those
 * endings. Lookups go header first, then key; names compare without regard to ASCII case, the
 * first match wins, and a section runs until the next header line. Reads undo the quoting that
 * writes add. Writes change only the lines in memory, and Save then replaces the file whole
 * through AtomicFileWriter, keeping a symbolic link and the old permission bits.
 */
#include "core/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/Errors.h"
#include "core/FileSystem.h"

namespace palimora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr int kMaxHexDigits = 8;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds ASCII only: bytes of multi-byte UTF-8 characters compare exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// The section name of a header line "[name]".
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    // Without a closing bracket the rest of the line is the name, so "[abc" names abc; text after
    // a bracket is ignored.
    size_t close = line.find(']');
    return Trim(line.substr(0, close));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> SplitKeyLine(std::string_view line) {
    line = Trim(line);
    // Comment lines and headers are never key lines; the split is at the first '=', so a value may
    // itself contain '='.
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[')
        return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to eight hexadecimal digits (leading zeros aside); the 32-bit pattern
// is taken as a signed number, as the platform's own reader does.
std::optional<uint32_t> ParseHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        // Leading zeros are not counted, so 0000000FF is accepted as 0xFF, while a ninth
        // significant digit is refused before the shift could lose bits.
        if (value != 0 || d != 0) ++significant;
        if (significant > kMaxHexDigits) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

std::optional<int32_t> ParseDecimal(std::string_view digits, bool negative) {
    if (digits.empty()) return std::nullopt;
    // A negative value may reach one past INT32_MAX: "-2147483648" passes and "2147483648" is
    // refused; checking after each digit keeps value far from int64 overflow.
    int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// A value that reading would change (blanks or a quote pair at its ends)
// is written in double quotes, which reading removes again.
std::string QuoteIfNeeded(std::string_view value) {
    bool edgeBlank = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    // A value such as 'x' would lose its outer quotes on reading, so it is written as "'x'" and
    // reads back unchanged.
    bool quoted = value.size() >= 2 && value.front() == value.back() &&
                  (value.front() == '"' || value.front() == '\'');
    if (!edgeBlank && !quoted) return std::string(value);
    std::string quotedValue;
    quotedValue.reserve(value.size() + 2);
    quotedValue.append(1, '"').append(value).append(1, '"');
    return quotedValue;
}

[[noreturn]] void ThrowWriteError(const std::string& path) {
    throw EIniWriteError(FormatMessage(msg::kIniWrite, {path}));
}

// The file a write must replace: the target of a symbolic link, so the
// link itself stays in place.
std::string WriteTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // realpath resolves the whole chain of links; when that fails, as for a link to nowhere, the
    // path itself is written.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(std::string_view text) {
    // The 0x form counts only at the very start, with no blanks or sign; "0x" alone falls through
    // to the decimal parse and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        auto hex = ParseHex(text.substr(2));
        if (!hex) return std::nullopt;
        return static_cast<int32_t>(*hex);
    }
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // A minus before $ negates modulo 2^32, so "-$1" and "$FFFFFFFF" both give -1.
    if (i < text.size() && text[i] == '$') {
        auto hex = ParseHex(text.substr(i + 1));
        if (!hex) return std::nullopt;
        return static_cast<int32_t>(negative ? 0u - *hex : *hex);
    }
    // Any character other than a digit after the sign, trailing blanks included, makes the whole
    // value invalid.
    return ParseDecimal(text.substr(i), negative);
}

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    bool sawLineEnd = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without '\n' is kept, and Text then writes no end after it; a '\r' it ends
        // with stays in its text.
        if (end == std::string_view::npos) {
            ini.lines_.push_back({std::string(text.substr(start)), false});
            ini.finalLineEnd_ = false;
            break;
        }
        std::string_view line = text.substr(start, end - start);
        bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        // crlf_ follows the first line that has an end; later lines keep their own flag, and lines
        // added by writes use crlf_.
        if (!sawLineEnd) ini.crlf_ = cr;
        sawLineEnd = true;
        ini.lines_.push_back({std::string(line), cr});
        start = end + 1;
    }
    return ini;
}

std::optional<IniFile> IniFile::Load(const std::string& path) {
    // Non-blocking so that a FIFO in the file's place cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    // The size is checked before reading and again as data arrives, since the file can grow in
    // between; a FIFO, directory or device counts as missing.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kIniMaxFileBytes;
    char buffer[8192];
    while (ok) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried; any other failure gives nullopt rather than a partial
        // text.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        ok = text.size() <= kIniMaxFileBytes;
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return Parse(text);
}

size_t IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string_view text = lines_[i].text;
        // A byte order mark can only precede the first line, so it is skipped there alone.
        if (i == 0 && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
        auto name = SectionName(text);
        if (name && SameName(*name, section)) return i;
    }
    return std::string::npos;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
    for (size_t i = header + 1; i < lines_.size(); ++i) {
        // A section ends at the next header, so keys under a later header of the same name are
        // never found.
        if (SectionName(lines_[i].text)) break;
        auto kv = SplitKeyLine(lines_[i].text);
        if (kv && SameName(kv->key, key)) return i;
    }
    return std::string::npos;
}

std::optional<std::string> IniFile::ReadString(std::string_view section, std::string_view key) const {
    size_t header = FindSection(section);
    if (header == std::string::npos) return std::nullopt;
    size_t line = FindKey(header, key);
    if (line == std::string::npos) return std::nullopt;
    std::string_view value = SplitKeyLine(lines_[line].text)->value;
    // One pair of matching outer quotes, double or single, is removed; blanks inside them survived
    // the earlier Trim.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\'')) {
        value = value.substr(1, value.size() - 2);
    }
    // The value ends at the first NUL and is cut to kIniMaxValueBytes bytes, which may split a
    // UTF-8 character.
    value = value.substr(0, value.find('\0'));
    return std::string(value.substr(0, kIniMaxValueBytes));
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    auto text = ReadString(section, key);
    if (!text) return defaultValue;
    // A present but unparsable value such as "12ab" gives the default, as a missing key does.
    return ParseIniInteger(*text).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any nonzero integer is true; text such as "yes" does not parse and yields the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // Only the part before the first CR, LF or NUL is kept, so a value never breaks the line
    // structure.
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    std::string line(key);
    line.append(1, '=').append(QuoteIfNeeded(value));
    size_t header = FindSection(section);
    if (header != std::string::npos) {
        size_t existing = FindKey(header, key);
        // An existing key is rewritten in place, keeping its position and its own line end; a
        // missing final line end stays missing.
        if (existing != std::string::npos) {
            lines_[existing].text = std::move(line);
            return;
        }
    }
    // Every line gets its end before another follows it.
    if (!finalLineEnd_ && !lines_.empty()) lines_.back().carriageReturn = crlf_;
    finalLineEnd_ = true;
    if (header == std::string::npos) {
        // A new section is set apart by one blank line unless the file is empty or already ends in
        // a blank line.
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back({"", crlf_});
        std::string sectionLine;
        sectionLine.reserve(section.size() + 2);
        sectionLine.append(1, '[').append(section).append(1, ']');
        lines_.push_back({std::move(sectionLine), crlf_});
        lines_.push_back({std::move(line), crlf_});
        return;
    }
    // After the section's last non-blank line, so blank lines before the
    // next section stay where they are.
    size_t insertAt = header + 1;
    for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i].text); ++i) {
        if (!Trim(lines_[i].text).empty()) insertAt = i + 1;
    }
    // With no non-blank line in the section, the key goes directly after its header.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{std::move(line), crlf_});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::Text() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].text;
        // Every line but the last gets its own ending; the last gets one only when finalLineEnd_
        // is set.
        if (i + 1 < lines_.size() || finalLineEnd_) out += lines_[i].carriageReturn ? "\r\n" : "\n";
    }
    return out;
}

void IniFile::Save(const std::string& path) const {
    if (path.empty()) ThrowWriteError(path);
    const std::string target = WriteTarget(path);
    struct stat old {};
    // stat follows links, so a link to nowhere counts as absent and skips the permission checks.
    bool existed = ::stat(target.c_str(), &old) == 0;
    // A read-only settings file is the user's way of keeping it as it is;
    // access() would let root through, so root goes by the mode bits.
    if (existed && (::access(target.c_str(), W_OK) != 0 ||
                    (::geteuid() == 0 && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)))
        ThrowWriteError(path);
    try {
        AtomicFileWriter writer(target);
        const std::string text = Text();
        writer.Stream().WriteBuffer(text.data(), text.size());
        // The old permission bits go onto the new file before it replaces the old one, which would
        // otherwise get 0666 less the umask.
        if (auto* file = dynamic_cast<TFileStream*>(&writer.Stream()))
            if (existed && S_ISREG(old.st_mode)) ::fchmod(file->Handle(), old.st_mode & 07777);
        writer.Commit();
    } catch (const EIniWriteError&) {
        throw;
    } catch (const Exception&) {
        ThrowWriteError(path);
    }
}

}  // namespace palimora

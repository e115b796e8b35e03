#pragma once
// How a path text splits into directory, file name and extension. The
// running program uses the host's syntax; the Windows one (with Shift-JIS
// two-byte characters) lets the naming rules be checked on the paths users
// of that platform write.
#include <cstddef>
#include <string>
#include <string_view>

namespace palimora {

struct PathSyntax {
    // Bytes that end the directory part: "/" on the host; "\" and ":" on
    // Windows. Recognised only as whole characters.
    std::string_view delimiters;
    // The separator appended to a configured output directory.
    char separator;
    // Further bytes the file system takes as separators inside a name (the
    // Windows "/"); a prefix or suffix must not carry them either.
    std::string_view alsoSeparating;
    // True when bytes 81-9F and E0-FC start a two-byte character whose
    // second byte is never a delimiter.
    bool shiftJis;

    static const PathSyntax& Host();
    static const PathSyntax& Windows();

    bool IsLeadByte(unsigned char byte) const {
        return shiftJis && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
    }
    // Length in bytes of the character starting at pos (1 or 2; 1 for a lead
    // byte that ends the text).
    size_t CharLength(std::string_view text, size_t pos) const {
        return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
    }
    bool IsDelimiter(char c) const { return delimiters.find(c) != std::string_view::npos; }
};

// Index where the file-name part starts: just after the last delimiter, or 0.
size_t FileNameStart(std::string_view path, const PathSyntax& syntax);
// Index of the extension's "." (the last one after the last delimiter), or
// npos when the name has none.
size_t ExtensionStart(std::string_view path, const PathSyntax& syntax);

std::string DirectoryPart(std::string_view path, const PathSyntax& syntax);
std::string FileNamePart(std::string_view path, const PathSyntax& syntax);
std::string ExtensionPart(std::string_view path, const PathSyntax& syntax);
std::string RemoveExtension(std::string_view path, const PathSyntax& syntax);

// True when text ends with tail and tail starts on a character boundary
// (so a suffix never matches the second byte of a two-byte character).
bool EndsWithChars(std::string_view text, std::string_view tail, const PathSyntax& syntax);

}  // namespace palimora

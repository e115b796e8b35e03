#include "core/Naming.h"

#include <limits>

#include "core/FileSystem.h"

namespace palimora {

namespace {

constexpr std::string_view kBase36Digits = "0123456789abcdefghijklmnopqrstuvwxyz";
// A file name this short never loses a counter group.
constexpr size_t kShortestStrippableName = 4;

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Appends the separator and collapses each pair of separators into one, in
// one left-to-right pass. A configured directory that starts with two
// separators (a network path) keeps both.
std::string ConfiguredDirectory(const std::string& directory, const PathSyntax& syntax) {
    const char sep = syntax.separator;
    std::string text = directory + sep;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    if (directory.size() >= 2 && directory[0] == sep && directory[1] == sep) {
        out.append(2, sep);
        i = 2;
    }
    while (i < text.size()) {
        if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep) {
            out += sep;
            i += 2;
            continue;
        }
        size_t len = syntax.CharLength(text, i);
        out.append(text, i, len);
        i += len;
    }
    return out;
}

}  // namespace

NamingContext NamingContext::Host() {
    NamingContext context;
    context.syntax = &PathSyntax::Host();
    context.fileExists = [](const std::string& path) { return EntryExists(path); };
    context.directoryExists = [](const std::string& path) { return DirectoryExists(path); };
    return context;
}

const char* OutputExtension(int32_t format) {
    return format == 0 ? OutputExtensions[0] : OutputExtensions[1];
}

std::string SafeDecoration(std::string_view decoration, const PathSyntax& syntax) {
    std::string out;
    out.reserve(decoration.size());
    for (size_t i = 0; i < decoration.size();) {
        size_t len = syntax.CharLength(decoration, i);
        char c = decoration[i];
        if (len == 1 && (syntax.IsDelimiter(c) || syntax.alsoSeparating.find(c) != std::string_view::npos)) {
            out += '_';
        } else {
            out.append(decoration.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string BuildOutputName(const std::string& firstPath, const Settings& settings,
                            const NamingContext& context) {
    const PathSyntax& syntax = *context.syntax;
    std::string directory;
    if (!settings.outPutDirectory.empty() && context.directoryExists(settings.outPutDirectory)) {
        directory = ConfiguredDirectory(settings.outPutDirectory, syntax);
    } else {
        directory = DirectoryPart(firstPath, syntax);
    }
    std::string base = RemoveExtension(FileNamePart(firstPath, syntax), syntax);
    std::string prefix = SafeDecoration(settings.prefix, syntax);
    if (!prefix.empty() && base.compare(0, prefix.size(), prefix) != 0) base = prefix + base;
    base = StripNumberSuffix(base, syntax);
    std::string suffix = SafeDecoration(settings.suffix, syntax);
    if (!suffix.empty() && !EndsWithChars(base, suffix, syntax)) base += suffix;
    // Joined to a name, a decoration's trailing lead byte can pair with the
    // next byte and set free a "\" that was a trail byte; no delimiter may
    // end up in the file name.
    for (size_t i = 0; i < base.size(); i += syntax.CharLength(base, i))
        if (syntax.IsDelimiter(base[i])) base[i] = '_';
    return directory + base;
}

std::string StripNumberSuffix(std::string_view name, const PathSyntax& syntax) {
    std::string s = RemoveExtension(name, syntax);
    const size_t n = s.size();
    if (n - FileNameStart(s, syntax) < kShortestStrippableName) return s;
    if (s[n - 1] != ')' || !IsAsciiAlnum(s[n - 2])) return s;
    // Scan left over the group; at least two bytes must stand before "(".
    for (size_t i = n - 3; i >= 2; --i) {
        if (IsAsciiAlnum(s[i])) continue;
        if (s[i] == '(') return s.substr(0, i);
        return s;
    }
    return s;
}

std::string MakeUniqueName(const std::string& path, const NamingContext& context) {
    if (!context.fileExists(path)) return path;
    const PathSyntax& syntax = *context.syntax;
    const std::string ext = ExtensionPart(path, syntax);
    const std::string base = StripNumberSuffix(RemoveExtension(path, syntax), syntax);
    for (int64_t i = 0; i <= std::numeric_limits<int32_t>::max(); ++i) {
        std::string candidate = base + "(" + IntToBase36(static_cast<int32_t>(i)) + ")" + ext;
        if (!context.fileExists(candidate)) return candidate;
    }
    return {};
}

std::string IntToBase36(int32_t n) {
    if (n < 0) return {};
    std::string digits;
    do {
        digits.insert(digits.begin(), kBase36Digits[static_cast<size_t>(n % 36)]);
        n /= 36;
    } while (n > 0);
    return digits;
}

}  // namespace palimora

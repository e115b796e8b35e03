/*
 * Splits a path text into directory, file name and extension. It walks the text one character at a
 * time, so under the Windows syntax the second byte of a Shift-JIS character is never taken for a
 * delimiter.
 */
#include "core/PathSyntax.h"

namespace palimora {

const PathSyntax& PathSyntax::Host() {
    static const PathSyntax host{"/", '/', "", false};
    return host;
}

const PathSyntax& PathSyntax::Windows() {
    static const PathSyntax windows{"\\:", '\\', "/", true};
    return windows;
}

size_t FileNameStart(std::string_view path, const PathSyntax& syntax) {
    size_t start = 0;
    // Under the Windows syntax the bytes 95 5C form one character, so that 5C does not end the
    // directory part.
    for (size_t i = 0; i < path.size(); i += syntax.CharLength(path, i)) {
        if (syntax.IsDelimiter(path[i])) start = i + 1;
    }
    return start;
}

size_t ExtensionStart(std::string_view path, const PathSyntax& syntax) {
    size_t dot = std::string_view::npos;
    for (size_t i = 0; i < path.size(); i += syntax.CharLength(path, i)) {
        // A delimiter forgets any earlier dot, so a dot in a directory name never counts: "a.b/c"
        // has no extension.
        if (syntax.IsDelimiter(path[i])) {
            dot = std::string_view::npos;
        } else if (path[i] == '.') {
            dot = i;
        }
    }
    return dot;
}

std::string DirectoryPart(std::string_view path, const PathSyntax& syntax) {
    return std::string(path.substr(0, FileNameStart(path, syntax)));
}

std::string FileNamePart(std::string_view path, const PathSyntax& syntax) {
    return std::string(path.substr(FileNameStart(path, syntax)));
}

std::string ExtensionPart(std::string_view path, const PathSyntax& syntax) {
    size_t dot = ExtensionStart(path, syntax);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string RemoveExtension(std::string_view path, const PathSyntax& syntax) {
    return std::string(path.substr(0, ExtensionStart(path, syntax)));
}

bool EndsWithChars(std::string_view text, std::string_view tail, const PathSyntax& syntax) {
    if (tail.size() > text.size() || text.substr(text.size() - tail.size()) != tail) return false;
    size_t want = text.size() - tail.size();
    size_t i = 0;
    while (i < want) i += syntax.CharLength(text, i);
    return i == want;
}

}  // namespace palimora

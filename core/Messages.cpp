/*
 * Keeps a table of Japanese message formats beside their English forms and translates a finished
 * message by matching it against each format in turn. Match splits a format into literal pieces
 * around its arguments and recovers each argument's text from the message. EnglishMessage then
 * puts these arguments into the English form in order. The first entry that matches wins, and
 * registering a format that is already present changes nothing.
 */
#include "core/Messages.h"

#include <string_view>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace palimora {

namespace {

struct Translation {
    std::string japanese;
    std::string english;
};

// A function-local static is built on first use, so registrations from other modules at start-up
// find it ready, seeded with these error texts.
std::vector<Translation>& Table() {
    static std::vector<Translation> table = {
        {msg::kReadError, "Stream read error"},
        {msg::kWriteError, "Stream write error"},
        {msg::kFOpen, "Cannot open file %s"},
        {msg::kFCreate, "Cannot create file %s"},
        {msg::kInvalidBitmap, "Bitmap image is not valid"},
        {msg::kInvalidPixelFormat, "Invalid pixel format"},
        {msg::kScanLineRange, "Scan line index out of range"},
        {msg::kAssign, "Cannot assign a %s to a %s"},
        {msg::kOutOfMemory, "Out of memory"},
        {msg::kOutOfResources, "Out of system resources"},
        {msg::kMemoryStreamGrow, "Out of memory while expanding memory stream"},
        {msg::kIniWrite, "Cannot write to %s"},
        {msg::kCancelled, "The join was cancelled"},
        {msg::kJpegTooLarge, "The joined picture (%s x %s pixels) is too large for JPEG: at most 65500 pixels a side"},
    };
    return table;
}

// Only "%s" and "%d" are arguments; a "%" at the very end, or followed by any other character,
// stays literal.
bool IsArgument(std::string_view format, size_t at) {
    return at + 1 < format.size() && format[at] == '%' && (format[at + 1] == 's' || format[at + 1] == 'd');
}

// The literal pieces of a format, between its arguments.
std::vector<std::string_view> Pieces(std::string_view format) {
    // There is always one more piece than there are arguments: "A%sB%d" gives "A", "B" and "".
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i < format.size(); ++i)
        if (IsArgument(format, i)) {
            pieces.push_back(format.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    pieces.push_back(format.substr(start));
    return pieces;
}

// The arguments of message when it has the format's shape.
bool Match(std::string_view format, std::string_view message, std::vector<std::string>& arguments) {
    std::vector<std::string_view> pieces = Pieces(format);
    // The message must begin with the first literal piece.
    if (message.substr(0, pieces.front().size()) != pieces.front()) return false;
    size_t at = pieces.front().size();
    arguments.clear();
    for (size_t p = 1; p < pieces.size(); ++p) {
        const bool last = p + 1 == pieces.size();
        // The last piece is anchored at the message's end; the others are found at their first
        // occurrence after the current position. "A%sB" matched against "AxyB" gives the argument
        // "xy".
        size_t found = last ? (message.size() >= pieces[p].size() ? message.size() - pieces[p].size() : std::string::npos)
                            : message.find(pieces[p], at);
        if (found == std::string::npos || found < at || message.substr(found, pieces[p].size()) != pieces[p])
            return false;
        arguments.emplace_back(message.substr(at, found - at));
        at = found + pieces[p].size();
    }
    // The whole message must be used up, or the format does not match.
    return at == message.size();
}

}  // namespace

void RegisterMessageTranslation(const char* japanese, const char* english) {
    // A format already in the table keeps its first English form.
    for (const Translation& t : Table())
        if (t.japanese == japanese) return;
    Table().push_back({japanese, english});
}

std::string EnglishMessage(const std::string& message) {
    std::vector<std::string> arguments;
    for (const Translation& t : Table()) {
        if (!Match(t.japanese, message, arguments)) continue;
        std::string out;
        size_t next = 0;
        for (size_t i = 0; i < t.english.size(); ++i) {
            if (IsArgument(t.english, i)) {
                // Placeholders in the English form beyond the recovered arguments come out empty,
                // and extra arguments are dropped.
                if (next < arguments.size()) out += arguments[next++];
                ++i;
            } else {
                out += t.english[i];
            }
        }
        return out;
    }
    // Messages that match no format are returned as they are.
    return message;
}

}  // namespace palimora

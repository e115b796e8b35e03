/*
 * Runs joins without a window: it checks whether a display can be used, answers --help and
 * --version, turns the parameters into the list of existing files (sorted by locale collation when
 * asked), lays the run's options over the saved settings and hands the files to JoinFiles with an
 * output name chosen here. RunBatch is the outer step: it loads the settings, runs
 * JoinFromCommandLine under Guarded so any std::exception becomes one line on err, then saves the
 * loaded settings. Messages come in Japanese or English, chosen on each call from the locale
 * through Localized and EnglishMessages.
 */
#include "app/Batch.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <new>
#include <string_view>
#include <utility>

#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Messages.h"
#include "core/Naming.h"
#include "core/Stream.h"

namespace palimora {

namespace {

// The exit status RunBatch gives when the join or the saving failed; success is 0.
constexpr int kExitFailure = 1;
// An --output of exactly this value sends the picture to standard output instead of a file.
constexpr const char* kStandardOutput = "-";
// English: "%s already exists (--overwrite replaces it)"
constexpr const char* kOutputExists = "ファイル %s は既にあります (--overwrite で置き換えます)";
constexpr const char* kOutputExistsEnglish = "%s already exists (--overwrite replaces it)";
// English: "wrote %s (%s x %s)"
constexpr const char* kWritten = "%s に書き込みました (%s x %s)";
constexpr const char* kWrittenEnglish = "wrote %s (%s x %s)";
// English: "standard output"
constexpr const char* kStandardOutputName = "標準出力";
constexpr const char* kStandardOutputNameEnglish = "standard output";
// Stand-ins for bytes that are no character of the locale's encoding: the
// low surrogate range, which no decoded character uses.
constexpr wchar_t kUndecodableByteBase = 0xDC00;

// True only when the variable is set and not empty, so an empty DISPLAY counts as unset.
bool NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The text folded to lower case, as wide characters for wcscoll.
std::wstring CollationKey(const std::string& text) {
    // Decodes with mbrtowc in the current LC_CTYPE, keeping the shift state from one character to
    // the next so stateful encodings decode in sequence.
    std::wstring out;
    out.reserve(text.size());
    std::mbstate_t state{};
    size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        size_t used = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        // -1 is an invalid sequence, -2 a sequence cut off by the end of the text, and 0 a NUL
        // byte inside the string. Each becomes one byte mapped into 0xDC00..0xDCFF, so the loop
        // always advances (a 0 would never move i) and texts with different bytes keep different
        // keys.
        if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) {
            wc = static_cast<wchar_t>(kUndecodableByteBase + static_cast<unsigned char>(text[i]));
            used = 1;
            // After an invalid sequence the shift state is unspecified, so decoding starts afresh
            // at the next byte.
            state = std::mbstate_t{};
        }
        out += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc)));
        i += used;
    }
    return out;
}

// Runs one step; a failure's message goes to err. False when it failed.
bool Guarded(const std::function<void()>& step, std::ostream& err) {
    // Only exceptions derived from std::exception are caught here; anything else leaves through
    // the caller.
    std::string message;
    try {
        step();
        return true;
    } catch (const std::bad_alloc&) {
        message = msg::kOutOfMemory;
    } catch (const std::exception& e) {
        message = e.what();
    }
    // The program's texts are Japanese; an English locale reads them in English.
    err << ErrorMessageText(EnglishMessages() ? EnglishMessage(message) : message) << '\n';
    err.flush();
    return false;
}

// Whether a server listens on the local socket at path; abstract names the
// Linux abstract namespace (path without the leading NUL).
bool SocketAnswers(const std::string& path, bool abstract) {
    // Zeroed, so for an abstract name sun_path[0] is already the leading NUL, and a filesystem
    // path is followed by a NUL.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t offset = abstract ? 1 : 0;
    // The name must leave one byte for the leading NUL (abstract) or the terminating NUL
    // (filesystem); a name that does not fit, or an empty one, reads as no answer.
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The length counts only the name's bytes. An abstract address is matched on exactly these
    // bytes, so a trailing NUL would name a different socket.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    // A successful connect means something listens; the connection is closed at once without
    // sending anything. A failed socket() or connect() both read as no answer.
    bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answered;
}

}  // namespace

// Wayland is tried first; when its socket does not answer, DISPLAY still gets its chance.
bool DisplayReachable() {
    if (NonEmptyEnv("WAYLAND_DISPLAY")) {
        std::string name = std::getenv("WAYLAND_DISPLAY");
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // A relative WAYLAND_DISPLAY such as wayland-0 with XDG_RUNTIME_DIR=/run/user/1000 becomes
        // /run/user/1000/wayland-0; without XDG_RUNTIME_DIR it becomes /wayland-0.
        std::string path = name[0] == '/' ? name : std::string(runtime ? runtime : "") + "/" + name;
        if (SocketAnswers(path, false)) return true;
    }
    if (NonEmptyEnv("DISPLAY")) {
        std::string display = std::getenv("DISPLAY");
        // rfind takes the last colon, so the display number is what follows it; a DISPLAY without
        // any colon is refused.
        size_t colon = display.rfind(':');
        if (colon == std::string::npos) return false;
        std::string host = display.substr(0, colon);
        // A host other than empty or "unix" means a network display, which is not probed:
        // otherhost:10.0 returns true at once.
        if (!host.empty() && host != "unix") return true;
        std::string number = display.substr(colon + 1);
        // The screen after a dot is dropped, so :1.0 gives number 1 and the socket
        // /tmp/.X11-unix/X1. Anything but digits returns false, which also keeps the number from
        // adding parts to the path.
        number = number.substr(0, number.find('.'));
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
        std::string socket = "/tmp/.X11-unix/X" + number;
        // The X server may listen on the abstract name, on the filesystem socket or on both, so an
        // answer from either counts.
        return SocketAnswers(socket, true) || SocketAnswers(socket, false);
    }
    return false;
}

// Only the environment is read here; unlike DisplayReachable, no connection is tried.
bool HasDisplay() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM")) {
        // The platform name may carry options after a colon.
        std::string_view name(platform);
        name = name.substr(0, name.find(':'));
        if (name == "offscreen" || name == "minimal") return false;
    }
    return NonEmptyEnv("DISPLAY") || NonEmptyEnv("WAYLAND_DISPLAY");
}

std::string ErrorMessageText(const std::string& message) {
    // Example: "cannot read x" becomes "cannot read x."; a text ending in ')' (0x29, below '.') or
    // in '.' itself is left alone; a last UTF-8 byte of 0x80 or above, as in a Japanese ending,
    // gets the dot. An empty message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string UsageText(const std::string& iniPath) {
    return std::string("Usage: palimora [OPTION...] [FILE...]\n") +
           "Joins image files (BMP, GIF, PNG, JPEG, WebP, TIFF, HEIF/HEIC, AVIF, JPEG XL)\n"
           "into one picture.\n"
           "With files, joins them at once with the saved settings and writes the\n"
           "result beside the first file (or into OutPutDirectory) under a new name.\n"
           "Without files, opens the window. Each option overrides a saved setting\n"
           "for this run only; \"--\" ends the options.\n" +
           OptionsHelp() + "Settings file: " + (iniPath.empty() ? "(none)" : iniPath) + "\n";
}

std::optional<int> HandleInfoOption(const std::vector<std::string>& parameters, std::ostream& out) {
    // Only a single parameter counts, and only when no file of that name exists, so a file
    // literally named --help is joined. Any other parameter list gives nullopt, and the caller
    // goes on.
    if (parameters.size() != 1 || FileExists(parameters[0])) return std::nullopt;
    if (parameters[0] == "--version") {
        out << kApplicationName << ' ' << PALIMORA_VERSION << '\n';
        return 0;
    }
    if (parameters[0] == "--help") {
        out << UsageText(IniPath());
        return 0;
    }
    return std::nullopt;
}

bool CollateLess(const std::string& a, const std::string& b) {
    // Both keys are built afresh on each call; BatchList builds them once when it sorts many
    // paths.
    int order = std::wcscoll(CollationKey(a).c_str(), CollationKey(b).c_str());
    // Texts that collate equal fall back to byte order, so names that differ only in case still
    // get a fixed order.
    return order != 0 ? order < 0 : a < b;
}

FileList BatchList(const std::vector<std::string>& parameters, const Settings& settings) {
    FileList list;
    // Parameters that name no existing file are dropped without a message; the rest keep their
    // command-line order.
    for (const auto& p : parameters)
        if (FileExists(p)) list.push_back(p);
    if (settings.sorted) {
        // Each key is built once, not once per comparison.
        std::vector<std::pair<std::wstring, std::string>> keyed;
        keyed.reserve(list.size());
        // The path strings are moved into the pairs, leaving list with moved-from strings until
        // the loop after the sort writes them back; list keeps its size throughout.
        for (auto& path : list) keyed.emplace_back(CollationKey(path), std::move(path));
        // The same order as CollateLess: collation of the lower-cased keys first, then byte order
        // of the paths on a tie.
        std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
            int order = std::wcscoll(x.first.c_str(), y.first.c_str());
            return order != 0 ? order < 0 : x.second < y.second;
        });
        for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
    }
    return list;
}

// s is taken by value, so the caller's saved settings stay untouched, and RunBatch saves what it
// loaded. Quality, output, overwrite and verbose are not read here; JoinFromCommandLine reads them
// from the overrides directly.
AppSettings WithOverrides(AppSettings s, const RunOverrides& o) {
    if (o.direction) s.window.alignment = *o.direction;
    if (o.format) s.window.format = *o.format;
    if (o.outputDirectory) s.settings.outPutDirectory = *o.outputDirectory;
    if (o.prefix) s.settings.prefix = *o.prefix;
    if (o.suffix) s.settings.suffix = *o.suffix;
    if (o.sorted) s.settings.sorted = *o.sorted;
    if (o.align) s.layout.align = *o.align;
    if (o.spacing) s.layout.spacing = *o.spacing;
    if (o.margin) s.layout.margin = *o.margin;
    if (o.background) s.layout.background = *o.background;
    if (o.wrapAfter) s.layout.wrapAfter = *o.wrapAfter;
    if (o.autoRotate) s.settings.autoRotate = *o.autoRotate;
    return s;
}

void JoinFromCommandLine(const std::vector<std::string>& parameters, const AppSettings& saved,
                         const RunOverrides& overrides, std::ostream* out, std::ostream* err, const JoinHooks& hooks) {
    const AppSettings settings = WithOverrides(saved, overrides);
    FileList list = BatchList(parameters, settings.settings);
    // With no existing file, nothing is written and nothing is reported.
    if (list.empty()) return;
    JoinOptions options;
    options.direction = settings.window.alignment;
    options.format = settings.window.format;
    // The file's quality is 0..99; the option may ask for 100.
    options.quality = static_cast<uint8_t>(overrides.quality ? *overrides.quality
                                                             : std::clamp(settings.settings.quality, 0, 99));
    options.layout = settings.layout;
    options.autoRotate = settings.settings.autoRotate;
    options.onProgress = hooks.onProgress;
    options.cancel = hooks.cancel;
    // The join fills these through onSize. When it never reports a size they stay 0, and the
    // verbose line is not written.
    int32_t width = 0, height = 0;
    options.onSize = [&](int32_t w, int32_t h) { width = w, height = h; };

    std::string written;
    if (overrides.output && *overrides.output == kStandardOutput) {
        // The stream gets its own descriptor, a duplicate of standard output, rather than
        // descriptor 1 itself.
        int fd = ::dup(STDOUT_FILENO);
        if (fd < 0) throw EFCreateError(FormatMessage(msg::kFCreate, {*overrides.output}));
        TFileStream stream(fd);
        options.output = &stream;
        // An empty name together with options.output sends the picture to the stream.
        JoinFiles({}, list, options);
        written = Localized(kStandardOutputName, kStandardOutputNameEnglish);
        // From here on the verbose line goes to err, so it cannot mix into the picture's bytes on
        // standard output; with err null it is not written at all.
        out = err;
    } else if (overrides.output) {
        written = *overrides.output;
        // Without --overwrite, an existing entry of any kind at that path stops the run before any
        // work is done.
        if (!overrides.overwrite) {
            if (EntryExists(written))
                throw EFCreateError(FormatMessage(Localized(kOutputExists, kOutputExistsEnglish), {written}));
            // Taken while the join ran: refuse rather than replace.
            options.nextName = [](const std::string&) { return std::string(); };
        }
        // JoinFiles returns the name it wrote, and that is what the verbose line reports.
        written = JoinFiles(written, list, options);
    } else {
        // The derived name: BuildOutputName works it out from the first file and the settings, and
        // the chosen format's extension is added.
        const std::string path =
            BuildOutputName(list.front(), settings.settings) + OutputExtension(settings.window.format);
        const std::string target = MakeUniqueName(path);
        // Every counter taken: refuse rather than replace an existing file.
        if (target.empty()) throw EFCreateError(FormatMessage(msg::kFCreate, {path}));
        // Another run or the user may take the name while this one works.
        options.nextName = [path](const std::string&) { return MakeUniqueName(path); };
        written = JoinFiles(target, list, options);
    }
    // out is null when BatchJoin calls, so the window's start-up join prints nothing.
    if (overrides.verbose && out && width > 0) {
        *out << FormatMessage(Localized(kWritten, kWrittenEnglish),
                              {written, std::to_string(width), std::to_string(height)})
             << '\n';
        out->flush();
    }
}

void BatchJoin(const std::vector<std::string>& parameters, const AppSettings& settings, const JoinHooks& hooks) {
    // No overrides and no streams: only the saved settings shape the join, and a failure reaches
    // the window as an exception.
    JoinFromCommandLine(parameters, settings, RunOverrides{}, nullptr, nullptr, hooks);
}

int RunBatch(const std::vector<std::string>& parameters, std::ostream& err, const std::string& iniPath,
             const RunOverrides& overrides, std::ostream* out) {
    AppSettings settings = LoadSettings(iniPath);
    int status = 0;
    // settings is the loaded copy; the overrides are applied inside on a copy of it, so they never
    // reach the file saved next.
    if (!Guarded([&] { JoinFromCommandLine(parameters, settings, overrides, out, &err); }, err)) status = kExitFailure;
    // Saving runs even when the join failed, and a failed save also sets the status to 1.
    if (!Guarded([&] { SaveSettings(iniPath, settings); }, err)) status = kExitFailure;
    return status;
}

}  // namespace palimora

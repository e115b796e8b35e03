#pragma once
// The command-line road: joining the files named as parameters with the
// saved settings, without any window. The window calls BatchJoin from its
// first show; a program without a display runs RunBatch.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "core/Join.h"
#include "core/Settings.h"

namespace palimora {

inline constexpr const char* kApplicationName = "Palimora";

// False when no window can be shown: neither DISPLAY nor WAYLAND_DISPLAY is
// set, or QT_QPA_PLATFORM asks for the offscreen or minimal platform.
bool HasDisplay();
// True when the display that DISPLAY or WAYLAND_DISPLAY names answers on its
// local socket (a remote X display, host:n, is taken on trust). A stale
// DISPLAY, as after a closed remote session, would otherwise make the
// toolkit abort the program instead of letting the batch mode run.
bool DisplayReachable();

// An error message as it is shown: with "." appended when its last byte
// sorts after "." in byte order.
std::string ErrorMessageText(const std::string& message);

// "--help" or "--version" as the only parameter, when no file of that name
// exists: prints the usage text (naming the INI file) or the version to out
// and gives the exit status. Anything else is left to the join.
std::optional<int> HandleInfoOption(const std::vector<std::string>& parameters, std::ostream& out);
std::string UsageText(const std::string& iniPath);

// Case-insensitive ordering in the user's collation (LC_COLLATE, LC_CTYPE);
// texts that collate alike fall back to byte order so the sort is stable
// against the command-line order.
bool CollateLess(const std::string& a, const std::string& b);

// The parameters without those that name no file (directories count as
// missing), sorted when the settings ask for it.
FileList BatchList(const std::vector<std::string>& parameters, const Settings& settings);

// The settings of one run: the saved ones with the options applied.
AppSettings WithOverrides(AppSettings settings, const RunOverrides& overrides);

// What a window asks of a join it runs for the command line: progress,
// and a flag that stops it.
struct JoinHooks {
    std::function<void(int64_t rows, int64_t total, const std::string& file)> onProgress;
    const std::atomic<bool>* cancel = nullptr;
};

// Joins the files with the loaded choices and settings into the derived,
// unique name beside the first file (a name taken while the join runs
// gives way to the next free one), or where --output says. With --verbose
// the path and the joined size go to out (to err when the picture itself
// goes to standard output). Raises what the join raises.
void JoinFromCommandLine(const std::vector<std::string>& parameters, const AppSettings& settings,
                         const RunOverrides& overrides, std::ostream* out = nullptr, std::ostream* err = nullptr,
                         const JoinHooks& hooks = {});
// The same with the saved settings alone (the window's start-up join).
void BatchJoin(const std::vector<std::string>& parameters, const AppSettings& settings, const JoinHooks& hooks = {});

// Loads the settings, joins, saves the settings back (also after an
// error; the options of the run are not saved). Error messages go to err;
// the result is the exit status: 0, or 1 when the join or the saving failed.
int RunBatch(const std::vector<std::string>& parameters, std::ostream& err,
             const std::string& iniPath = IniPath(), const RunOverrides& overrides = {},
             std::ostream* out = nullptr);

}  // namespace palimora

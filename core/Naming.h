#pragma once
// Derives the output path of a join from its first input: directory,
// prefix, base name, suffix, extension, and a base-36 counter in
// parentheses when the name is taken.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/PathSyntax.h"
#include "core/Settings.h"

namespace palimora {

// What the naming rules need of the outside world.
struct NamingContext {
    const PathSyntax* syntax = &PathSyntax::Host();
    // True when the name is taken: any directory entry is there (a file, a
    // folder, a FIFO, a symbolic link even to nothing).
    std::function<bool(const std::string&)> fileExists;
    std::function<bool(const std::string&)> directoryExists;

    // The host's path syntax and file system.
    static NamingContext Host();
};

// Extensions of the output format indices 0 (JPEG) and 1 (PNG).
inline constexpr std::array<const char*, 2> OutputExtensions = {".jpg", ".png"};
// The extension for any format index: the join writes PNG for every index
// but 0 (also for -1, no choice), so the name says ".png" for those.
const char* OutputExtension(int32_t format);

// Directory, prefix, base name and suffix joined, without extension.
std::string BuildOutputName(const std::string& firstPath, const Settings& settings,
                            const NamingContext& context = NamingContext::Host());

// The name without its extension and without one trailing "(x)" group of
// ASCII letters and digits that has at least two bytes before it.
std::string StripNumberSuffix(std::string_view name, const PathSyntax& syntax = PathSyntax::Host());

// The path itself when the name is free, else the first free
// "base(n).ext" with n counting in base 36; empty when every one is taken.
std::string MakeUniqueName(const std::string& path,
                           const NamingContext& context = NamingContext::Host());

// Lower-case base 36 without leading zeros; empty for a negative number.
std::string IntToBase36(int32_t n);

// A prefix or suffix with every path separator replaced by "_", so that a
// decoration can never move the output into another directory.
std::string SafeDecoration(std::string_view decoration, const PathSyntax& syntax);

}  // namespace palimora

// Output names from any first path and any decorations, under both path
// syntaxes: the name always stays in the directory the rules choose, and
// the unique name is never one of the existing files.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Naming.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Fields separated by NUL bytes: flags, first path, prefix, suffix,
// output directory, then up to eight existing files.
std::vector<std::string> Fields(std::string_view input) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 13) {
        size_t end = input.find('\0', start);
        fields.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    fields.resize(13);
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace palimora;
    auto f = Fields(std::string_view(reinterpret_cast<const char*>(data), size));
    const uint8_t flags = f[0].empty() ? 0 : static_cast<uint8_t>(f[0][0]);
    const PathSyntax& syntax = (flags & 1) ? PathSyntax::Windows() : PathSyntax::Host();
    const bool directoryExists = (flags & 2) != 0;
    std::set<std::string> files(f.begin() + 5, f.end());

    NamingContext context;
    context.syntax = &syntax;
    context.fileExists = [&files](const std::string& p) { return files.count(p) > 0; };
    context.directoryExists = [directoryExists](const std::string&) { return directoryExists; };

    Settings settings;
    settings.prefix = f[2];
    settings.suffix = f[3];
    settings.outPutDirectory = f[4];
    const std::string& first = f[1];

    std::string name = BuildOutputName(first, settings, context);
    if (settings.outPutDirectory.empty() || !directoryExists)
        Check(DirectoryPart(name, syntax) == DirectoryPart(first, syntax));
    std::string path = name + OutputExtension(static_cast<int8_t>(flags) >> 2);
    std::string unique = MakeUniqueName(path, context);
    Check(!unique.empty() && files.count(unique) == 0);
    Check(DirectoryPart(unique, syntax) == DirectoryPart(path, syntax));

    StripNumberSuffix(first, syntax);
    int32_t n = 0;
    for (size_t i = 0; i < 4 && i < first.size(); ++i) n = n << 8 | static_cast<uint8_t>(first[i]);
    std::string digits = IntToBase36(n);
    if (n < 0) {
        Check(digits.empty());
    } else {
        Check(std::strtoll(digits.c_str(), nullptr, 36) == n);
    }
    return 0;
}

#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "app/CommandLine.h"
#include "codecs/Codecs.h"
#include "core/Settings.h"
#ifdef PALIMORA_WITH_GUI
#include <dlfcn.h>

#include "app/gui/WindowModule.h"
#endif

namespace {

#ifdef PALIMORA_WITH_GUI
// The window module, beside the program (a build or portable copy) or in
// the library folder of an installed one; nothing when it is not there.
PalimoraRunWindowFn LoadWindowModule() {
    std::string exe = palimora::ExecutablePath();
    if (exe.empty()) return nullptr;
    std::string folder = exe.substr(0, exe.rfind('/') + 1);
    for (const std::string& dir : {folder, folder + PALIMORA_MODULE_DIR "/"}) {
        if (void* module = ::dlopen((dir + "palimora-window.so").c_str(), RTLD_NOW | RTLD_LOCAL))
            return reinterpret_cast<PalimoraRunWindowFn>(::dlsym(module, kPalimoraRunWindowSymbol));
    }
    return nullptr;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // The sort of command-line files follows the user's collation.
    std::setlocale(LC_COLLATE, "");
    std::setlocale(LC_CTYPE, "");
    palimora::RegisterAllCodecs();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto status = palimora::HandleInfoOption(arguments, std::cout)) return *status;
    palimora::CommandLine line = palimora::ParseCommandLine(arguments);
    if (line.error) {
        std::cerr << "palimora: " << *line.error << '\n';
        return 2;
    }
    if (line.help) {
        std::cout << palimora::UsageText(palimora::IniPath());
        return 0;
    }
    if (line.version) return *palimora::HandleInfoOption({"--version"}, std::cout);
    const std::vector<std::string>& parameters = line.files;
#ifdef PALIMORA_WITH_GUI
    // With a display the window runs, and joins the parameters when it is
    // first shown; options make the run a batch run, as scripts expect.
    if (!line.overrides.Any() && palimora::HasDisplay() && palimora::DisplayReachable()) {
        if (PalimoraRunWindowFn runWindow = LoadWindowModule()) {
            std::vector<char*> files{argv[0]};
            for (const std::string& p : parameters) files.push_back(const_cast<char*>(p.c_str()));
            int count = static_cast<int>(files.size());
            files.push_back(nullptr);
            return runWindow(&count, files.data());
        }
    }
#endif
    if (parameters.empty()) {
        // No window can be opened: say how to use the program instead.
        std::cerr << palimora::UsageText(palimora::IniPath());
        return 2;
    }
    return palimora::RunBatch(parameters, std::cerr, palimora::IniPath(), line.overrides, &std::cout);
}

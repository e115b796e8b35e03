#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "codecs/Codecs.h"
#ifdef PALIMORA_WITH_GUI
#include "app/gui/GuiApp.h"
#endif

int main(int argc, char** argv) {
    // The sort of command-line files follows the user's collation.
    std::setlocale(LC_COLLATE, "");
    std::setlocale(LC_CTYPE, "");
    palimora::RegisterAllCodecs();
    std::vector<std::string> parameters(argv + 1, argv + argc);
    if (auto status = palimora::HandleInfoOption(parameters, std::cout)) return *status;
#ifdef PALIMORA_WITH_GUI
    // With a display the window runs, and joins the parameters when it is
    // first shown.
    if (palimora::HasDisplay()) return palimora::RunWindow(argc, argv, parameters);
#endif
    if (parameters.empty()) {
        // This build has no window to open: say how to use it instead.
        std::cerr << palimora::UsageText(palimora::IniPath());
        return 2;
    }
    return palimora::RunBatch(parameters, std::cerr);
}

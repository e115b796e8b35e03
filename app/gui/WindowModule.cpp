// Entry point of the window module. The batch program loads this module
// only when it opens a window, so a join from the command line never pays
// for loading the toolkit. The module carries its own copy of the core and
// the codecs and fills its own tables.
#include <string>
#include <vector>

#include "app/gui/GuiApp.h"
#include "app/gui/WindowModule.h"
#include "codecs/Codecs.h"

extern "C" __attribute__((visibility("default"))) int palimora_run_window(int* argc, char** argv) {
    palimora::RegisterAllCodecs();
    std::vector<std::string> parameters(argv + 1, argv + *argc);
    return palimora::RunWindow(*argc, argv, parameters);
}

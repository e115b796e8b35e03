#pragma once
#include <string>
#include <vector>

namespace palimora {

// Runs the program with its window: the application title, the main window,
// the message loop until the window closes. The parameters (1..n) go to the
// window's first show, which joins them. Gives the exit status.
int RunWindow(int& argc, char** argv, const std::vector<std::string>& parameters);

}  // namespace palimora

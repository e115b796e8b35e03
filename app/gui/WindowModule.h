#pragma once
// The one symbol the window module exports (see WindowModule.cpp).
extern "C" {
using PalimoraRunWindowFn = int (*)(int* argc, char** argv);
inline constexpr const char* kPalimoraRunWindowSymbol = "palimora_run_window";
}

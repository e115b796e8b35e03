palimora_fuzz_target(ini ini_fuzz.cpp palimora_core)

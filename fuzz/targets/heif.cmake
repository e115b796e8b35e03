palimora_fuzz_target(heif heif_fuzz.cpp palimora_heif)

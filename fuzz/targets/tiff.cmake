palimora_fuzz_target(tiff tiff_fuzz.cpp palimora_tiff)

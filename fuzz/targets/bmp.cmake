palimora_fuzz_target(bmp bmp_fuzz.cpp palimora_bmp)

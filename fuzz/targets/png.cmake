palimora_fuzz_target(png png_fuzz.cpp palimora_png)

palimora_fuzz_target(jpeg jpeg_fuzz.cpp palimora_jpeg)

palimora_fuzz_target(webp webp_fuzz.cpp palimora_webp)

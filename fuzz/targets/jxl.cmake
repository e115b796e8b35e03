palimora_fuzz_target(jxl jxl_fuzz.cpp palimora_jxl)

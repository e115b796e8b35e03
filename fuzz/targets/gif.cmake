palimora_fuzz_target(gif gif_fuzz.cpp palimora_gif)

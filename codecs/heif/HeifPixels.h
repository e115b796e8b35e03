#pragma once
// libheif hands out interleaved red, green, blue (and alpha) bytes; the
// join takes blue, green, red with any transparency put on white.
#include <cstdint>

namespace palimora::heif {

enum class SampleForm {
    Rgb,                 // 3 bytes a pixel
    RgbaStraight,        // 4 bytes a pixel, colour independent of alpha
    RgbaPremultiplied,   // 4 bytes a pixel, colour already multiplied by alpha
};

// Bytes one pixel of the form takes in libheif's interleaved plane.
int SampleBytes(SampleForm form);

// Converts one row of width pixels from src (libheif's plane) to dst
// (3 bytes a pixel, blue first).
void RowToBgr(const uint8_t* src, int32_t width, SampleForm form, uint8_t* dst);

}  // namespace palimora::heif

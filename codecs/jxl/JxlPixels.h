#pragma once
// libjxl hands out 8-bit gray or red, green, blue samples, each maybe with
// alpha; the join takes blue, green, red with any transparency on white.
#include <cstddef>
#include <cstdint>

namespace palimora::jxl {

// How the samples libjxl gives for one pixel are laid out.
struct SampleLayout {
    uint32_t channels = 3;        // 1 gray, 2 gray+alpha, 3 RGB, 4 RGBA
    bool premultiplied = false;   // colour already multiplied by alpha
};

// Converts count pixels from src (libjxl's samples) to dst (3 bytes a
// pixel, blue first).
void PixelsToBgr(const uint8_t* src, size_t count, SampleLayout layout, uint8_t* dst);

}  // namespace palimora::jxl

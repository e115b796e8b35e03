/*
 * Flattens libjxl's 8-bit samples into blue, green, red, repeating a gray sample into all three
 * and putting any alpha on white.
 */
#include "codecs/jxl/JxlPixels.h"

#include "core/PixelConvert.h"

namespace palimora::jxl {

namespace {

constexpr uint32_t kGrayAlpha = 2;
constexpr uint32_t kRgb = 3;


}  // namespace

void PixelsToBgr(const uint8_t* src, size_t count, SampleLayout layout, uint8_t* dst) {
    const uint32_t step = layout.channels;
    const bool gray = layout.channels <= kGrayAlpha;
    // Alpha exists with two or four channels and is always the pixel's last sample, at step - 1.
    const bool alpha = layout.channels == kGrayAlpha || layout.channels > kRgb;
    for (size_t i = 0; i < count; ++i, src += step, dst += 3) {
        const uint8_t red = src[0];
        const uint8_t green = gray ? src[0] : src[1];
        const uint8_t blue = gray ? src[0] : src[2];
        if (!alpha) {
            dst[0] = blue;
            dst[1] = green;
            dst[2] = red;
            continue;
        }
        const uint8_t a = src[step - 1];
        // The premultiplied flag picks which blend applies to all three samples.
        auto flatten = layout.premultiplied ? PremultipliedOverWhite : OverWhite;
        dst[0] = flatten(blue, a);
        dst[1] = flatten(green, a);
        dst[2] = flatten(red, a);
    }
}

}  // namespace palimora::jxl

#include "codecs/heif/HeifPixels.h"

#include <algorithm>

namespace palimora::heif {

namespace {

constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;
constexpr unsigned kOpaque = 255;

// Straight alpha over white, rounded to nearest.
uint8_t OverWhite(unsigned colour, unsigned alpha) {
    return static_cast<uint8_t>((colour * alpha + kOpaque * (kOpaque - alpha) + kOpaque / 2) / kOpaque);
}

// Premultiplied colour already holds colour * alpha / 255; white adds
// 255 - alpha. A colour above its alpha is not valid premultiplied data:
// it saturates rather than wraps.
uint8_t PremultipliedOverWhite(unsigned colour, unsigned alpha) {
    return static_cast<uint8_t>(std::min(kOpaque, colour + (kOpaque - alpha)));
}

}  // namespace

int SampleBytes(SampleForm form) { return form == SampleForm::Rgb ? kRgbBytes : kRgbaBytes; }

void RowToBgr(const uint8_t* src, int32_t width, SampleForm form, uint8_t* dst) {
    switch (form) {
        case SampleForm::Rgb:
            for (int32_t x = 0; x < width; ++x, src += kRgbBytes, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            break;
        case SampleForm::RgbaStraight:
            for (int32_t x = 0; x < width; ++x, src += kRgbaBytes, dst += 3) {
                dst[0] = OverWhite(src[2], src[3]);
                dst[1] = OverWhite(src[1], src[3]);
                dst[2] = OverWhite(src[0], src[3]);
            }
            break;
        case SampleForm::RgbaPremultiplied:
            for (int32_t x = 0; x < width; ++x, src += kRgbaBytes, dst += 3) {
                dst[0] = PremultipliedOverWhite(src[2], src[3]);
                dst[1] = PremultipliedOverWhite(src[1], src[3]);
                dst[2] = PremultipliedOverWhite(src[0], src[3]);
            }
            break;
    }
}

}  // namespace palimora::heif

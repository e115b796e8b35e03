/*
 * Turns libheif's interleaved rows into blue, green, red rows: SampleBytes gives a form's byte
 * width, and RowToBgr swaps red and blue per pixel, putting each channel over white with the
 * pixel's alpha for the two alpha forms.
 */
#include "codecs/heif/HeifPixels.h"

#include "core/PixelConvert.h"

namespace palimora::heif {

namespace {

constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;

}  // namespace

// Only Rgb takes 3 bytes; both alpha forms take 4.
int SampleBytes(SampleForm form) { return form == SampleForm::Rgb ? kRgbBytes : kRgbaBytes; }

// src must hold width * SampleBytes(form) bytes and dst width * 3, since each advances by its own
// step per pixel.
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
                // The pixel's alpha, src[3], weighs all three channels.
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

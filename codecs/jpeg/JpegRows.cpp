/*
 * Converts one decoded row of CMYK, inverted CMYK, gray or many-component samples into three bytes
 * a pixel in blue, green, red order, choosing the rule by the RowForm the caller passes.
 */
#include "codecs/jpeg/JpegRows.h"

#include <cstddef>

namespace palimora::jpeg {

namespace {

// a * b / 255 rounded to nearest, for a, b in 0..255.
inline uint8_t MulDiv255(unsigned a, unsigned b) {
    // Adding v >> 8 before the final shift takes the place of dividing by 255; e.g. 255 * 255: v =
    // 65153, 65153 + 254 = 65407, and >> 8 gives 255.
    unsigned v = a * b + 128;
    return static_cast<uint8_t>((v + (v >> 8)) >> 8);
}

}  // namespace

void ConvertRowToBgr(RowForm form, const uint8_t* src, int components, uint32_t width, uint8_t* dst) {
    const size_t step = static_cast<size_t>(components);
    switch (form) {
        case RowForm::Direct:
            return;
        case RowForm::Cmyk:
            // Ink amounts: each colour is what the ink and the black leave of white.
            for (uint32_t x = 0; x < width; ++x, src += step, dst += 3) {
                // E.g. pure yellow C=0, M=0, Y=255, K=0: white is 255, blue 0, green and red 255.
                unsigned white = 255u - src[3];
                dst[0] = MulDiv255(255u - src[2], white);
                dst[1] = MulDiv255(255u - src[1], white);
                dst[2] = MulDiv255(255u - src[0], white);
            }
            return;
        case RowForm::InvertedCmyk:
            for (uint32_t x = 0; x < width; ++x, src += step, dst += 3) {
                // The stored bytes already are what is left of white, so they multiply as they
                // stand; all four at 255 give white.
                dst[0] = MulDiv255(src[2], src[3]);
                dst[1] = MulDiv255(src[1], src[3]);
                dst[2] = MulDiv255(src[0], src[3]);
            }
            return;
        case RowForm::Gray:
            for (uint32_t x = 0; x < width; ++x, src += step, dst += 3) dst[0] = dst[1] = dst[2] = src[0];
            return;
        case RowForm::FirstThree:
            for (uint32_t x = 0; x < width; ++x, src += step, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            return;
    }
}

}  // namespace palimora::jpeg

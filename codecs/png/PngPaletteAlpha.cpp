/*
 * Turns a tRNS alpha table into transparency: one fully transparent index among opaque ones
 * becomes a colour key, otherwise each pixel's index maps to an inverted alpha byte.
 */
#include "codecs/png/PngPaletteAlpha.h"

#include <cstddef>

namespace palimora {

int FindPaletteColourKey(const PngAlphaTable& alpha) {
    int key = -1;
    for (int i = 0; i < 256; ++i) {
        if (alpha[static_cast<size_t>(i)] == 255) continue;
        // A partial alpha or a second zero entry gives -1, as does a table that is all 255.
        if (alpha[static_cast<size_t>(i)] != 0 || key >= 0) return -1;
        key = i;
    }
    return key;
}

void PaletteMaskRow(const uint8_t* indices, int indexBits, const PngAlphaTable& alpha,
                    uint8_t* mask, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        unsigned index;
        if (indexBits == 8)
            index = indices[x];
        else if (indexBits == 4)
            index = (x & 1) ? (indices[x >> 1] & 0x0Fu) : (indices[x >> 1] >> 4);
        else
            index = (indices[x >> 3] >> (7 - (x & 7))) & 1u;
        mask[x] = static_cast<uint8_t>(255 - alpha[index]);
    }
}

}  // namespace palimora

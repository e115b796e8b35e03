#pragma once
// Palette transparency from tRNS: a single fully transparent entry is a
// colour key; anything else becomes an alpha mask built from the indices.
#include <array>
#include <cstdint>

namespace palimora {

using PngAlphaTable = std::array<uint8_t, 256>;

// The index of the colour key when exactly one entry is 0 and the other 255
// are 255; -1 otherwise (partial palette alpha).
int FindPaletteColourKey(const PngAlphaTable& alpha);

// Writes 255 minus the alpha of each pixel's palette index for `width`
// pixels of `indexBits` (1, 4 or 8) bits each.
void PaletteMaskRow(const uint8_t* indices, int indexBits, const PngAlphaTable& alpha,
                    uint8_t* mask, uint32_t width);

}  // namespace palimora

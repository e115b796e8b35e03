#pragma once
// From PNG colour type and bit depth to the raster layout the decoder
// delivers, and the whole-row conversions between them.
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {

// Colour types without the alpha bit, and the alpha bit itself.
inline constexpr int kPngColourGray = 0;
inline constexpr int kPngColourTruecolour = 2;
inline constexpr int kPngColourPalette = 3;
inline constexpr int kPngColourAlphaBit = 4;

// Converts `pixels` unfiltered source pixels to the target layout; `mask`
// receives 255 minus alpha per pixel for formats with an alpha channel and
// is untouched (may be null) otherwise.
using PngRowConverter = void (*)(const uint8_t* source, uint8_t* target, uint8_t* mask,
                                 uint32_t pixels);

struct PngFormat {
    PixelLayout layout = PixelLayout::Bits24;  // Bits1, Bits4, Bits8 or Bits24
    int targetBits = 24;                       // 1, 4, 8 or 24
    int sourceBits = 24;                       // 1..64: bit depth times samples
    int grayEntries = 0;                       // gray ramp size: 0 (none), 2, 4, 16 or 256
    bool alphaChannel = false;                 // the converter fills the mask
    PngRowConverter convert = nullptr;
};

// Chooses the conversion for a base colour type (0, 2 or 3), the alpha bit
// and the IHDR bit depth. Unsupported depths raise EPngError with the
// header messages ("Read Header(PNG): Error Bitdepth", "... not Use
// AlphaChannel", "... Error BitDepth").
PngFormat ChoosePngFormat(int baseColourType, bool alphaChannel, int bitDepth);

// Equal steps from black to white; entries is 2, 4, 16 or 256.
std::vector<PaletteEntry> PngGrayRamp(int entries);

}  // namespace palimora

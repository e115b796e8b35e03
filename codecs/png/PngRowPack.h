#pragma once
// Converting one row of a raster image (any layout) into the raw bytes of a
// PNG row: palette indices, gray samples or red, green, blue, each with an
// alpha byte from the mask when alpha is written; for Adam7 only the pass's
// columns.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"
#include "core/PixelConvert.h"

namespace palimora {

// Gray level of a colour as the writer computes it.
inline uint8_t GrayLevel(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>((red * 77 + green * 150 + blue * 29) >> 8);
}

class RowPacker {
public:
    // sourceBits: 1, 4, 8 (indexed), 15, 16, 24, 32 (truecolour). gray: write
    // gray samples; alpha: append 255 minus the mask byte (truecolour and
    // 8-bit gray only). paletteAsGray keeps indices unchanged in gray output.
    RowPacker(const TBitmap& image, int sourceBits, bool gray, bool alpha, bool paletteAsGray);
    // The same for rows that are not held in a raster image.
    RowPacker(PixelLayout layout, int32_t width, const std::vector<PaletteEntry>& palette,
              const ChannelMasks& masks, int sourceBits, bool gray, bool alpha, bool paletteAsGray);

    // Converts `count` pixels at columns start, start + step, ... of the
    // source row into out (the raw PNG row without its filter-type byte).
    // mask is the mask row when alpha is written, else ignored.
    void Pack(const uint8_t* source, const uint8_t* mask, uint32_t start, uint32_t step, uint32_t count,
              uint8_t* out);

    // The 1-bit gray flag: palette entry 1 is darker than entry 0.
    bool InvertsBits() const { return invert_; }
    const std::array<uint8_t, 256>& GrayTable() const { return lut_; }

private:
    void PackIndexed(const uint8_t* source, const uint8_t* mask, uint32_t start, uint32_t step, uint32_t count,
                     uint8_t* out) const;
    void PackTrueColour(const uint8_t* bgr, const uint8_t* mask, uint32_t start, uint32_t step, uint32_t count,
                        uint8_t* out) const;

    PixelLayout layout_;
    int32_t width_;
    int sourceBits_;
    bool gray_;
    bool alpha_;
    bool invert_ = false;                 // 1-bit gray: invert every byte
    bool lutIdentity_ = true;             // no palette: indices map to themselves
    std::array<uint8_t, 256> lut_{};      // index -> gray sample (L, or L div 16 at 4 bits)
    std::unique_ptr<RowConverter> widen_; // truecolour layouts other than Bits24
    std::vector<uint8_t> bgr_;            // one widened row, 3 bytes per pixel
};

}  // namespace palimora

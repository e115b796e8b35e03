#pragma once
// Whole-row conversion of any pixel layout to blue, green, red bytes.
#include <array>
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {

class RowConverter {
public:
    RowConverter(PixelLayout layout, const std::vector<PaletteEntry>& palette,
                 const ChannelMasks& masks);
    // Writes width pixels as 3 bytes each (B, G, R).
    void ToBgr(const uint8_t* src, int32_t width, uint8_t* dst) const;
    // Writes width pixels as 4 bytes each (B, G, R, 0).
    void ToBgrx(const uint8_t* src, int32_t width, uint8_t* dst) const;

private:
    struct Channel {
        uint32_t mask = 0;   // bits of the channel in the pixel
        unsigned shift = 0;  // position of the mask's lowest bit
        unsigned bits = 0;   // width of the mask, 0..32
    };
    uint8_t Scale(const Channel& c, uint32_t pixel) const;

    PixelLayout layout_;
    std::array<PaletteEntry, 256> lut_{};  // indices past the palette are black
    Channel red_, green_, blue_;
    int customBits_ = 32;
};

}  // namespace palimora

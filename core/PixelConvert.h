#pragma once
// Whole-row conversion of any pixel layout to blue, green, red bytes.
#include <array>
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {

// How formats with alpha are flattened: on white, as the joined picture's
// background is. A straight-alpha sample, rounded to nearest.
constexpr uint8_t OverWhite(unsigned colour, unsigned alpha) {
    return static_cast<uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}
// A premultiplied sample already holds colour * alpha / 255: white adds
// 255 - alpha. A colour above its alpha (not valid premultiplied data)
// saturates rather than wraps.
constexpr uint8_t PremultipliedOverWhite(unsigned colour, unsigned alpha) {
    return static_cast<uint8_t>(colour + (255 - alpha) > 255 ? 255 : colour + (255 - alpha));
}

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

/*
 * Turns one row of any supported pixel layout into blue, green, red bytes. The constructor
 * prepares what the layout needs: up to 256 palette colours for indexed layouts and, for Custom,
 * each channel's shift and width taken from its mask. ToBgr then dispatches on the layout once per
 * row, and ToBgrx reuses ToBgr before widening each pixel to four bytes.
 */
#include "core/PixelConvert.h"

#include <bit>
#include <cstring>

namespace palimora {

namespace {

// Widening copies the top bits into the freed low bits, so 0 stays 0 and full scale becomes 255:
// Widen5(31) is 248 | 7 = 255, and Widen5(16) is 128 | 4 = 132.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

RowConverter::RowConverter(PixelLayout layout, const std::vector<PaletteEntry>& palette,
                           const ChannelMasks& masks)
    : layout_(layout), customBits_(masks.bits == 16 ? 16 : 32) {
    for (size_t i = 0; i < palette.size() && i < lut_.size(); ++i) lut_[i] = palette[i];
    auto channel = [](uint32_t mask) {
        Channel c;
        c.mask = mask;
        if (mask) {
            c.shift = static_cast<unsigned>(std::countr_zero(mask));
            // The width is the number of set bits from the lowest one upwards. A zero mask keeps
            // width 0, which Scale turns into 0.
            c.bits = static_cast<unsigned>(std::popcount(mask >> c.shift));
        }
        return c;
    };
    red_ = channel(masks.red);
    green_ = channel(masks.green);
    blue_ = channel(masks.blue);
}

uint8_t RowConverter::Scale(const Channel& c, uint32_t pixel) const {
    if (c.bits == 0) return 0;
    uint32_t v = (pixel & c.mask) >> c.shift;
    // A channel of eight or more bits keeps its top eight: a 10-bit value of 1023 becomes 255.
    if (c.bits >= 8) return static_cast<uint8_t>(v >> (c.bits - 8));
    // Repeat the value's bits downwards so full scale maps to 255.
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << c.bits) | v;
        filled += static_cast<int>(c.bits);
    }
    // Example: a 3-bit value 101 repeated three times is 101101101 (365); dropping the lowest bit
    // gives 182.
    return static_cast<uint8_t>(out >> (filled - 8));
}

void RowConverter::ToBgr(const uint8_t* src, int32_t width, uint8_t* dst) const {
    const int32_t w = width;
    switch (layout_) {
        case PixelLayout::Bits1:
            for (int32_t x = 0; x < w; ++x) {
                // One-bit pixels are packed most significant bit first; in the four-bit layout the
                // even pixel takes the high nibble.
                const PaletteEntry& p = lut_[(src[x >> 3] >> (7 - (x & 7))) & 1];
                dst[0] = p.blue, dst[1] = p.green, dst[2] = p.red;
                dst += 3;
            }
            break;
        case PixelLayout::Bits4:
            for (int32_t x = 0; x < w; ++x) {
                const PaletteEntry& p = lut_[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
                dst[0] = p.blue, dst[1] = p.green, dst[2] = p.red;
                dst += 3;
            }
            break;
        case PixelLayout::Bits8:
            for (int32_t x = 0; x < w; ++x) {
                const PaletteEntry& p = lut_[src[x]];
                dst[0] = p.blue, dst[1] = p.green, dst[2] = p.red;
                dst += 3;
            }
            break;
        case PixelLayout::Bits15:
            for (int32_t x = 0; x < w; ++x) {
                // 15- and 16-bit pixels are little-endian words with blue in the lowest five bits.
                // Bit 15 is not read in the 15-bit layout.
                uint32_t v = src[2 * x] | (uint32_t{src[2 * x + 1]} << 8);
                dst[0] = Widen5(v & 31), dst[1] = Widen5((v >> 5) & 31), dst[2] = Widen5((v >> 10) & 31);
                dst += 3;
            }
            break;
        case PixelLayout::Bits16:
            for (int32_t x = 0; x < w; ++x) {
                uint32_t v = src[2 * x] | (uint32_t{src[2 * x + 1]} << 8);
                dst[0] = Widen5(v & 31), dst[1] = Widen6((v >> 5) & 63), dst[2] = Widen5((v >> 11) & 31);
                dst += 3;
            }
            break;
        case PixelLayout::Bits24:
            std::memcpy(dst, src, static_cast<size_t>(w) * 3);
            break;
        case PixelLayout::Device:
        case PixelLayout::Bits32:
            for (int32_t x = 0; x < w; ++x) {
                // Device and 32-bit rows hold B, G, R and one further byte, which is dropped.
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
                src += 4;
                dst += 3;
            }
            break;
        case PixelLayout::Custom:
            for (int32_t x = 0; x < w; ++x) {
                uint32_t v;
                if (customBits_ == 16) {
                    v = src[0] | (uint32_t{src[1]} << 8);
                    src += 2;
                } else {
                    v = src[0] | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16) |
                        (uint32_t{src[3]} << 24);
                    src += 4;
                }
                dst[0] = Scale(blue_, v), dst[1] = Scale(green_, v), dst[2] = Scale(red_, v);
                dst += 3;
            }
            break;
    }
}

void RowConverter::ToBgrx(const uint8_t* src, int32_t width, uint8_t* dst) const {
    if (layout_ == PixelLayout::Bits32 || layout_ == PixelLayout::Device) {
        for (int32_t x = 0; x < width; ++x) {
            dst[4 * x] = src[4 * x], dst[4 * x + 1] = src[4 * x + 1], dst[4 * x + 2] = src[4 * x + 2];
            dst[4 * x + 3] = 0;
        }
        return;
    }
    // Converting in place from the back keeps each source pixel intact until read.
    ToBgr(src, width, dst);
    // Within a pixel the highest byte is moved first too: for x = 1, byte 5 goes to 6 before byte
    // 4 overwrites it. dst must have room for four bytes per pixel.
    for (int32_t x = width - 1; x >= 0; --x) {
        dst[4 * x + 3] = 0;
        dst[4 * x + 2] = dst[3 * x + 2];
        dst[4 * x + 1] = dst[3 * x + 1];
        dst[4 * x] = dst[3 * x];
    }
}

}  // namespace palimora

/*
 * Turns one row of a raster image into the bytes of a raw PNG row. The constructor picks the path
 * once. Rows of 8 bits or fewer go through PackIndexed, which copies or gathers palette indices
 * and, for gray output from a palette, maps them through a gray table or inverts 1-bit data. Wider
 * rows go through PackTrueColour, after a RowConverter widens layouts other than 24-bit into a
 * held B, G, R row. That held row is reused on every Pack call.
 */
#include "codecs/png/PngRowPack.h"

#include <cstring>

namespace palimora {

namespace {

// Pixel x at 1 bit, most significant bit first: x = 10 reads byte 1, bit 5 from the bottom.
inline uint32_t GetBit(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
// An even x takes the high nibble and an odd x the low one, so x = 3 is the low nibble of byte 1.
inline uint32_t GetNibble(const uint8_t* row, uint32_t x) {
    return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
}

}  // namespace

RowPacker::RowPacker(const TBitmap& image, int sourceBits, bool gray, bool alpha, bool paletteAsGray)
    : RowPacker(image.Layout(), image.Width(), image.Palette(), image.Masks(), sourceBits, gray, alpha,
                paletteAsGray) {}

RowPacker::RowPacker(PixelLayout layout, int32_t width, const std::vector<PaletteEntry>& pal,
                     const ChannelMasks& masks, int sourceBits, bool gray, bool alpha, bool paletteAsGray)
    : layout_(layout), width_(width), sourceBits_(sourceBits), gray_(gray), alpha_(alpha) {
    // Starts as the identity, so a table that is never filled leaves indices unchanged.
    for (int i = 0; i < 256; ++i) lut_[i] = static_cast<uint8_t>(i);
    if (sourceBits_ <= 8 && gray_ && !paletteAsGray && !pal.empty()) {
        // Entries past the palette show black, as when the image is converted.
        auto level = [&](size_t i) -> uint8_t {
            return i < pal.size() ? GrayLevel(pal[i].red, pal[i].green, pal[i].blue) : 0;
        };
        lutIdentity_ = false;
        // A 1-bit PNG gray sample of 1 is white, so the bits are flipped only when palette entry 1
        // is the darker one.
        if (sourceBits_ == 1) {
            invert_ = level(1) < level(0);
        } else {
            // At 4 bits the level is scaled to 0..15: a level of 200 gives 12.
            for (size_t i = 0; i < 256; ++i)
                lut_[i] = sourceBits_ == 4 ? static_cast<uint8_t>(level(i) / 16) : level(i);
        }
    }
    // Only truecolour layouts other than 24-bit need widening into bgr_, which holds a full row of
    // width_ pixels.
    if (sourceBits_ > 8 && layout_ != PixelLayout::Bits24) {
        widen_ = std::make_unique<RowConverter>(layout_, pal, masks);
        bgr_.resize(static_cast<size_t>(width_) * 3);
    }
}

void RowPacker::Pack(const uint8_t* source, const uint8_t* mask, uint32_t start, uint32_t step, uint32_t count,
                     uint8_t* out) {
    if (sourceBits_ <= 8) {
        PackIndexed(source, mask, start, step, count, out);
        return;
    }
    const uint8_t* bgr = source;
    if (widen_) {
        widen_->ToBgr(source, width_, bgr_.data());
        bgr = bgr_.data();
    }
    PackTrueColour(bgr, mask, start, step, count, out);
}

void RowPacker::PackIndexed(const uint8_t* source, const uint8_t* mask, uint32_t start, uint32_t step,
                            uint32_t count, uint8_t* out) const {
    const bool grayMap = gray_ && !lutIdentity_;
    if (sourceBits_ == 8) {
        // Gray with alpha writes two bytes per pixel; other 8-bit output writes one.
        const bool withAlpha = gray_ && alpha_;
        for (uint32_t i = 0, x = start; i < count; ++i, x += step) {
            uint8_t v = grayMap ? lut_[source[x]] : source[x];
            if (withAlpha) {
                *out++ = v;
                *out++ = static_cast<uint8_t>(255 - mask[x]);
            } else {
                *out++ = v;
            }
        }
        return;
    }
    // Rounds up to whole bytes: 5 pixels at 4 bits take (20 + 7) / 8 = 3 bytes.
    size_t bytes = (static_cast<size_t>(count) * static_cast<size_t>(sourceBits_) + 7) / 8;
    // A whole row with no pass stepping is already packed in PNG order and is copied as is.
    if (step == 1 && start == 0) {
        std::memcpy(out, source, bytes);
    } else {
        // Gather the pass's pixels most significant first; the last byte is
        // padded with zero bits.
        std::memset(out, 0, bytes);
        if (sourceBits_ == 1) {
            for (uint32_t i = 0, x = start; i < count; ++i, x += step)
                out[i >> 3] |= static_cast<uint8_t>(GetBit(source, x) << (7 - (i & 7)));
        } else {
            for (uint32_t i = 0, x = start; i < count; ++i, x += step)
                out[i >> 1] |= static_cast<uint8_t>(GetNibble(source, x) << ((i & 1) ? 0 : 4));
        }
    }
    // A gray map is needed only for gray output from a palette. Otherwise the indices stay as
    // written.
    if (!grayMap) return;
    if (sourceBits_ == 1) {
        if (invert_)
            for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    } else {
        // Maps both nibbles of each byte, using only table entries 0..15.
        for (size_t i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>((lut_[out[i] >> 4] << 4) | lut_[out[i] & 0x0F]);
    }
}

void RowPacker::PackTrueColour(const uint8_t* bgr, const uint8_t* mask, uint32_t start, uint32_t step,
                               uint32_t count, uint8_t* out) const {
    const uint8_t* p = bgr + static_cast<size_t>(start) * 3;
    const size_t stride = static_cast<size_t>(step) * 3;
    const uint8_t* m = alpha_ ? mask + start : nullptr;
    if (gray_) {
        for (uint32_t i = 0; i < count; ++i, p += stride) {
            *out++ = GrayLevel(p[2], p[1], p[0]);
            if (m) {
                *out++ = static_cast<uint8_t>(255 - *m);
                m += step;
            }
        }
    } else if (m) {
        for (uint32_t i = 0; i < count; ++i, p += stride, m += step) {
            // Reorders B, G, R into the R, G, B that PNG stores.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = static_cast<uint8_t>(255 - *m);
            out += 4;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i, p += stride) {
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out += 3;
        }
    }
}

}  // namespace palimora

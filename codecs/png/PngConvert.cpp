/*
 * Maps a PNG colour type, alpha bit and bit depth to the raster layout the decoder delivers, and
 * to the function that converts one unfiltered row into it. ChoosePngFormat returns a PngFormat
 * built by Make, pairing target and source bit widths, the gray ramp size and a converter.
 * Converters keep only the high byte of 16-bit samples, store colour as blue, green, red, and
 * write 255 minus alpha to the mask. PngGrayRamp produces the gray palette that grayEntries calls
 * for.
 */
#include "codecs/png/PngConvert.h"

#include <cstring>

#include "codecs/png/PngReadMessages.h"
#include "core/Errors.h"

namespace palimora {
namespace {

// Source and target share the packing, so the row is copied byte for byte; 3 pixels at 4 bits take
// (12 + 7) / 8 = 2 bytes.
template <int Bits>
void CopyPacked(const uint8_t* source, uint8_t* target, uint8_t*, uint32_t pixels) {
    std::memcpy(target, source, (static_cast<size_t>(pixels) * Bits + 7) / 8);
}

// Four 2-bit samples per byte become two bytes of two 4-bit pixels.
void ExpandTwoBit(const uint8_t* source, uint8_t* target, uint8_t*, uint32_t pixels) {
    // Each output byte holds two 4-bit pixels, so 5 pixels need 3 bytes.
    const size_t outBytes = (static_cast<size_t>(pixels) + 1) / 2;
    for (size_t o = 0; o < outBytes; ++o) {
        unsigned byte = source[o >> 1];
        // Output byte o takes the high four bits (two 2-bit samples) of source byte o/2 when o is
        // even, and the low four when o is odd.
        unsigned pair = (o & 1) ? (byte & 0x0Fu) : (byte >> 4);
        // Each 2-bit sample keeps its value in a 4-bit pixel, so it indexes the 4-entry ramp: pair
        // 0b1110 (samples 3 and 2) becomes 0x32.
        target[o] = static_cast<uint8_t>(((pair >> 2) << 4) | (pair & 3u));
    }
}

void GraySixteen(const uint8_t* source, uint8_t* target, uint8_t*, uint32_t pixels) {
    // Keeps the high byte of each big-endian 16-bit sample.
    for (uint32_t i = 0; i < pixels; ++i) target[i] = source[2 * i];
}

void GrayAlphaEight(const uint8_t* source, uint8_t* target, uint8_t* mask, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        target[i] = source[2 * i];
        // The mask holds inverse alpha: opaque 255 gives 0, fully transparent 0 gives 255.
        mask[i] = static_cast<uint8_t>(255 - source[2 * i + 1]);
    }
}

void GrayAlphaSixteen(const uint8_t* source, uint8_t* target, uint8_t* mask, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i) {
        // Each pixel spans four bytes; offsets 0 and 2 are the high bytes of gray and alpha.
        target[i] = source[4 * i];
        mask[i] = static_cast<uint8_t>(255 - source[4 * i + 2]);
    }
}

// Truecolour: red, green, blue samples of SampleBytes each, AlphaSamples
// more after them; stored blue, green, red from each high byte.
template <int SampleBytes, bool Alpha>
void Truecolour(const uint8_t* source, uint8_t* target, uint8_t* mask, uint32_t pixels) {
    // Bytes per source pixel: 3 for 8-bit RGB, 8 for 16-bit RGBA.
    constexpr int kStep = SampleBytes * (Alpha ? 4 : 3);
    for (uint32_t i = 0; i < pixels; ++i, source += kStep, target += 3) {
        uint8_t red = source[0];
        // Stepping by SampleBytes lands on each sample's high byte, since PNG samples are
        // big-endian.
        uint8_t green = source[SampleBytes];
        uint8_t blue = source[2 * SampleBytes];
        target[0] = blue;
        target[1] = green;
        target[2] = red;
        if constexpr (Alpha) mask[i] = static_cast<uint8_t>(255 - source[3 * SampleBytes]);
    }
}

PngFormat Make(PixelLayout layout, int targetBits, int sourceBits, int grayEntries, bool alpha,
               PngRowConverter convert) {
    PngFormat f;
    f.layout = layout;
    f.targetBits = targetBits;
    f.sourceBits = sourceBits;
    f.grayEntries = grayEntries;
    f.alphaChannel = alpha;
    f.convert = convert;
    return f;
}

}  // namespace

PngFormat ChoosePngFormat(int baseColourType, bool alphaChannel, int bitDepth) {
    using L = PixelLayout;
    if (baseColourType == kPngColourGray && !alphaChannel) {
        switch (bitDepth) {
            // Gray becomes an index into a ramp of 2^depth entries; depth 16 is cut to 8 bits with
            // 256 entries.
            case 1: return Make(L::Bits1, 1, 1, 2, false, CopyPacked<1>);
            case 2: return Make(L::Bits4, 4, 2, 4, false, ExpandTwoBit);
            case 4: return Make(L::Bits4, 4, 4, 16, false, CopyPacked<4>);
            case 8: return Make(L::Bits8, 8, 8, 256, false, CopyPacked<8>);
            case 16: return Make(L::Bits8, 8, 16, 256, false, GraySixteen);
            default: throw EPngError(pngmsg::kErrorBitdepth);
        }
    }
    if (baseColourType == kPngColourGray) {
        switch (bitDepth) {
            // Gray with alpha keeps 8-bit gray and fills the mask; sourceBits counts both samples,
            // e.g. 16 at depth 8.
            case 8: return Make(L::Bits8, 8, 16, 256, true, GrayAlphaEight);
            case 16: return Make(L::Bits8, 8, 32, 256, true, GrayAlphaSixteen);
            case 1:
            case 2:
            // Gray-alpha at the low depths gets its own message; other depths get the generic one.
            case 4: throw EPngError(pngmsg::kNotUseAlphaChannel);
            default: throw EPngError(pngmsg::kErrorBitdepth);
        }
    }
    if (baseColourType == kPngColourTruecolour) {
        if (bitDepth == 8)
            return alphaChannel ? Make(L::Bits24, 24, 32, 0, true, Truecolour<1, true>)
                                : Make(L::Bits24, 24, 24, 0, false, Truecolour<1, false>);
        if (bitDepth == 16)
            return alphaChannel ? Make(L::Bits24, 24, 64, 0, true, Truecolour<2, true>)
                                : Make(L::Bits24, 24, 48, 0, false, Truecolour<2, false>);
        throw EPngError(pngmsg::kErrorBitDepthCapital);
    }
    // Every other base type is handled as palette: indices are copied, depth 2 is widened to
    // nibbles, and grayEntries 0 asks for no ramp.
    switch (bitDepth) {
        case 1: return Make(L::Bits1, 1, 1, 0, false, CopyPacked<1>);
        case 2: return Make(L::Bits4, 4, 2, 0, false, ExpandTwoBit);
        case 4: return Make(L::Bits4, 4, 4, 0, false, CopyPacked<4>);
        case 8: return Make(L::Bits8, 8, 8, 0, false, CopyPacked<8>);
        default: throw EPngError(pngmsg::kErrorBitDepthCapital);
    }
}

std::vector<PaletteEntry> PngGrayRamp(int entries) {
    std::vector<PaletteEntry> ramp(static_cast<size_t>(entries));
    // The step is 255 / (entries - 1): 4 entries give 85 and values 0, 85, 170, 255, and 16
    // entries give 17. A single entry gets step 0 and is black.
    const int step = entries > 1 ? 255 / (entries - 1) : 0;
    for (int i = 0; i < entries; ++i) {
        uint8_t v = static_cast<uint8_t>(i * step);
        ramp[static_cast<size_t>(i)] = PaletteEntry{v, v, v, 0};
    }
    return ramp;
}

}  // namespace palimora

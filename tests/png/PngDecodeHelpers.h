/*
 * Decodes a PNG byte stream from memory with TPngReadStream and gathers the picture, the mask and
 * every property the reader reports into one Decoded value, so tests can compare fields directly.
 * Decode starts from a fresh Decoded, while DecodeInto reuses one whose image may already hold a
 * picture. ExpectDecodeError checks a failure's exact class and message. RowBytesOf and PixelsOf
 * read rows back as bytes or as numbers.
 */
#pragma once
// Decoding a PNG byte stream in a test, and checking a raised message.
#include <gtest/gtest.h>

#include <string>

#include "codecs/png/PngDecoder.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"
#include "png/PngTestBuilder.h"

namespace palimora::testing {

struct Decoded {
    TBitmap image;
    TBitmap mask;
    bool hasAlpha = false;
    bool gray = false;
    std::string comment;
    ColourValue transparent = kNoColour;
    ColourValue background = kNoColour;
    uint8_t interlace = 0;
    double gamma = 0.0;
    uint32_t significantBits = 0;
    uint8_t physUnit = 0;
    uint32_t physX = 0;
    uint32_t physY = 0;
    int32_t sourceBits = 0;
    PngTime time;
    PngChromaticities chroma{};
    PngGifg gifg{};
    uint64_t endPosition = 0;
};

// Decodes into d (whose image may hold a picture beforehand).
inline void DecodeInto(const Bytes& png, Decoded& d) {
    TReadOnlyMemoryStream stream(png.data(), png.size());
    TPngReadStream reader;
    // The mask, time, chromaticity and gifg targets are attached before ReadFromStream, because
    // the reader fills them while it decodes; the remaining fields are copied from the reader
    // afterwards.
    reader.MaskTarget = &d.mask;
    reader.TimeRecord = &d.time;
    reader.ChromaRecord = &d.chroma;
    reader.GifgRecord = &d.gifg;
    reader.ReadFromStream(&d.image, stream, 0);
    d.hasAlpha = reader.HasAlpha();
    d.gray = reader.Gray();
    d.comment = reader.Comment;
    d.transparent = reader.TransparentColour();
    d.background = reader.Background();
    d.interlace = reader.Interlace();
    d.gamma = reader.Gamma();
    d.significantBits = reader.SignificantBits();
    d.physUnit = reader.PhysUnit;
    d.physX = reader.PhysX;
    d.physY = reader.PhysY;
    d.sourceBits = reader.SourceBits;
    // Records how far into the bytes the decode read.
    d.endPosition = stream.Position();
}

inline Decoded Decode(const Bytes& png) {
    Decoded d;
    DecodeInto(png, d);
    return d;
}

// Expects the decode to raise exactly class E with the message.
template <class E>
void ExpectDecodeError(const Bytes& png, const std::string& message) {
    try {
        Decode(png);
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        // The handler also catches classes derived from E; comparing typeid rejects those, so only
        // E itself passes.
        EXPECT_EQ(typeid(e), typeid(E));
        EXPECT_EQ(e.Message(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
}

inline Bytes RowBytesOf(const TBitmap& image, int32_t y, size_t count) {
    const uint8_t* row = image.RowBytes(y);
    return Bytes(row, row + count);
}

// The pixels of row y as numbers: palette index, gray, or 0xRRGGBB.
inline std::vector<uint32_t> PixelsOf(const TBitmap& image, int32_t y) {
    const uint8_t* row = image.RowBytes(y);
    std::vector<uint32_t> pixels;
    for (int32_t x = 0; x < image.Width(); ++x) {
        switch (image.BitsPerPixel()) {
            // Bits run from the most significant down, so x = 9 reads byte 1 shifted right by 6.
            case 1: pixels.push_back((row[x >> 3] >> (7 - (x & 7))) & 1u); break;
            case 4: pixels.push_back((x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4)); break;
            case 8: pixels.push_back(row[x]); break;
            default:
                // Other depths are read as three bytes per pixel, blue first: bytes 10, 20, 30
                // give 0x1E140A.
                pixels.push_back((uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x]);
                break;
        }
    }
    return pixels;
}

}  // namespace palimora::testing

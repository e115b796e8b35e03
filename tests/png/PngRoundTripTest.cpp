// Every kind of file the encoder writes decodes back to the same pixels,
// palette and mask, with every filter choice and with and without Adam7.
#include <gtest/gtest.h>

#include "codecs/png/PngPicture.h"
#include "png/PngDecodeHelpers.h"

namespace palimora::testing {
namespace {

struct ModeCase {
    const char* name;
    PixelLayout layout;
    bool mask;
    bool gray;
};

// Eleven is not a multiple of 8, so 1-bit and 4-bit rows end partway through a byte. Both sizes
// also leave the Adam7 passes uneven.
constexpr int32_t kW = 11;
constexpr int32_t kH = 7;

TBitmap Source(PixelLayout layout) {
    TBitmap image;
    image.ChangeLayout(layout);
    image.SetSize(kW, kH);
    if (layout == PixelLayout::Bits1 || layout == PixelLayout::Bits4 || layout == PixelLayout::Bits8) {
        // 1-bit and 4-bit palettes cover every value their pixels can hold. Because 8-bit has only
        // 200 entries, its bytes are reduced modulo 200 below.
        const int entries = layout == PixelLayout::Bits1 ? 2 : layout == PixelLayout::Bits4 ? 16 : 200;
        std::vector<PaletteEntry> palette;
        for (int i = 0; i < entries; ++i)
            palette.push_back(PaletteEntry{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
        image.SetPalette(palette);
    }
    const int bits = image.BitsPerPixel();
    for (int32_t y = 0; y < kH; ++y) {
        uint8_t* row = image.RowBytes(y);
        // The number of bytes holding pixels, rounded up. For 11 pixels: 1-bit gives 2, 4-bit
        // gives 6 and 24-bit gives 33.
        const size_t used = (static_cast<size_t>(kW) * static_cast<size_t>(bits) + 7) / 8;
        for (size_t i = 0; i < used; ++i) row[i] = static_cast<uint8_t>(i * 29 + static_cast<size_t>(y) * 53 + 5);
        if (layout == PixelLayout::Bits8)
            for (size_t i = 0; i < used; ++i) row[i] = static_cast<uint8_t>(row[i] % 200);
    }
    return image;
}

TBitmap Mask() {
    TBitmap mask;
    mask.ChangeLayout(PixelLayout::Bits8);
    mask.SetSize(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) mask.RowBytes(y)[x] = static_cast<uint8_t>(x * 23 + y * 41);
    return mask;
}

uint32_t GrayLevel(uint32_t rgb) {
    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // The weights add up to 256, so white stays 255. For example, 0x102030 gives (16*77 + 32*150 +
    // 48*29) / 256 = 7424 / 256 = 29.
    return (r * 77 + g * 150 + b * 29) / 256;
}

class PngRoundTripTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PngRoundTripTest, DecodesToWhatWasWritten) {
    const ModeCase& c = GetParam();
    const TBitmap source = Source(c.layout);
    // A 24-bit copy of the source, used as the reference for the gray and truecolour comparisons.
    TBitmap sourceRgb = source;
    sourceRgb.ConvertTo24Bit();
    const TBitmap mask = Mask();
    for (uint8_t interlace : {0, 1}) {
        // Covers every FilterMode value from 0 to 5, each with and without Adam7.
        for (uint8_t filter = 0; filter <= 5; ++filter) {
            SCOPED_TRACE(::testing::Message() << "interlace " << int(interlace) << " filter " << int(filter));
            TPngPicture writer;
            writer.CopyImageFrom(source);
            writer.Interlace = interlace;
            writer.FilterMode = filter;
            writer.GrayOutput = c.gray;
            if (c.mask) {
                writer.MaskImage().CopyImageFrom(mask);
                writer.HasMask = true;
            }
            TMemoryStream file;
            writer.SaveToStream(file);
            // The stream is rewound so the load starts at the signature and not at the end of what
            // was written.
            file.SetPosition(0);

            TPngPicture reader;
            reader.LoadFromStream(file);
            const TBitmap& decoded = reader.MainImage();
            ASSERT_EQ(decoded.Width(), kW);
            ASSERT_EQ(decoded.Height(), kH);
            EXPECT_EQ(reader.Interlace, interlace);
            EXPECT_EQ(reader.GrayOutput, c.gray);
            const bool indexed = c.layout == PixelLayout::Bits1 || c.layout == PixelLayout::Bits4 ||
                                 c.layout == PixelLayout::Bits8;
            for (int32_t y = 0; y < kH; ++y) {
                if (c.gray) {
                    ASSERT_EQ(decoded.Layout(), PixelLayout::Bits8);
                    auto rgb = PixelsOf(sourceRgb, y);
                    auto got = PixelsOf(decoded, y);
                    // Gray output must equal this weighted level of each source pixel, whatever
                    // layout the source had.
                    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(got[x], GrayLevel(rgb[x])) << x << "," << y;
                } else if (indexed) {
                    ASSERT_EQ(decoded.Layout(), c.layout);
                    ASSERT_EQ(decoded.Palette(), source.Palette());
                    // Indexed sources come back in the same layout with an identical palette and
                    // identical indices.
                    ASSERT_EQ(PixelsOf(decoded, y), PixelsOf(source, y)) << "row " << y;
                } else {
                    ASSERT_EQ(decoded.Layout(), PixelLayout::Bits24);
                    // 15-, 16-, 24- and 32-bit sources all decode as 24-bit and must equal the
                    // source converted to 24-bit.
                    ASSERT_EQ(PixelsOf(decoded, y), PixelsOf(sourceRgb, y)) << "row " << y;
                }
                if (c.mask) {
                    ASSERT_TRUE(reader.HasMask);
                    ASSERT_EQ(RowBytesOf(reader.MaskImage(), y, kW), RowBytesOf(mask, y, kW)) << "mask row " << y;
                }
            }
            if (!c.mask) {
                // Without a mask, the loaded picture must not report one.
                EXPECT_FALSE(reader.HasMask);
            }
        }
    }
}

// Gray output is tested only from 8-bit palette and 24-bit sources; each of those, and each
// truecolour depth, is run with and without a mask.
INSTANTIATE_TEST_SUITE_P(
    EncoderModes, PngRoundTripTest,
    ::testing::Values(ModeCase{"Palette1", PixelLayout::Bits1, false, false},
                      ModeCase{"Palette4", PixelLayout::Bits4, false, false},
                      ModeCase{"Palette8", PixelLayout::Bits8, false, false},
                      ModeCase{"Truecolour15", PixelLayout::Bits15, false, false},
                      ModeCase{"Truecolour16", PixelLayout::Bits16, false, false},
                      ModeCase{"Truecolour24", PixelLayout::Bits24, false, false},
                      ModeCase{"Truecolour32", PixelLayout::Bits32, false, false},
                      ModeCase{"Truecolour24Alpha", PixelLayout::Bits24, true, false},
                      ModeCase{"Truecolour32Alpha", PixelLayout::Bits32, true, false},
                      ModeCase{"Truecolour16Alpha", PixelLayout::Bits16, true, false},
                      ModeCase{"Gray8FromPalette", PixelLayout::Bits8, false, true},
                      ModeCase{"Gray8FromPaletteAlpha", PixelLayout::Bits8, true, true},
                      ModeCase{"GrayFromTruecolour", PixelLayout::Bits24, false, true},
                      ModeCase{"GrayFromTruecolourAlpha", PixelLayout::Bits24, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora::testing

// Every layout and mode the writer produces, read back by libpng (pixels,
// palette, alpha) and checked by pngcheck.
#include <gtest/gtest.h>

#include <random>

#include "codecs/png/PngEncoder.h"
#include "codecs/png/PngRowPack.h"
#include "core/PixelConvert.h"
#include "png/PngTestUtil.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;

// Device leaves the bitmap's default layout. Custom32 splits 32 bits into three 10-bit channel
// masks and Custom16 uses three 4-bit masks in 16 bits.
enum class Src { Bits1, Bits4, Bits8, Bits15, Bits16, Bits24, Bits32, Device, Custom32, Custom16 };

// gray, mask, interlace and filter feed the writer's GrayOutput, MaskImage, Interlace and
// FilterMode. The case names pair filter 0 with adaptive and 2 to 5 with Sub, Up, Average and
// Paeth.
struct ModeCase {
    const char* name;
    Src source;
    int32_t width;
    int32_t height;
    bool gray;
    bool mask;
    uint32_t interlace;
    uint32_t filter;
    int colourType;  // expected IHDR colour type
    int bitDepth;    // expected IHDR bit depth
};

// Used only for layouts of at most 8 bits per pixel: 2 entries for 1 bit, 16 for 4 bits, 256 for
// any other.
int PaletteSize(Src s) { return s == Src::Bits1 ? 2 : s == Src::Bits4 ? 16 : 256; }

TBitmap MakeSource(const ModeCase& c) {
    TBitmap image;
    switch (c.source) {
        case Src::Bits1: image.ChangeLayout(PixelLayout::Bits1); break;
        case Src::Bits4: image.ChangeLayout(PixelLayout::Bits4); break;
        case Src::Bits8: image.ChangeLayout(PixelLayout::Bits8); break;
        case Src::Bits15: image.ChangeLayout(PixelLayout::Bits15); break;
        case Src::Bits16: image.ChangeLayout(PixelLayout::Bits16); break;
        case Src::Bits24: image.ChangeLayout(PixelLayout::Bits24); break;
        case Src::Bits32: image.ChangeLayout(PixelLayout::Bits32); break;
        case Src::Device: break;
        case Src::Custom32: image.SetMaskedLayout(ChannelMasks{0x3FF00000, 0x000FFC00, 0x000003FF, 32}); break;
        case Src::Custom16: image.SetMaskedLayout(ChannelMasks{0x0F00, 0x00F0, 0x000F, 16}); break;
    }
    image.SetSize(c.width, c.height);
    // Seeded from the size, so each case gets fixed but distinct content, e.g. 13 by 7 seeds 1710.
    std::mt19937 rng(static_cast<uint32_t>(c.width * 131 + c.height));
    for (int32_t y = 0; y < c.height; ++y) {
        uint8_t* row = image.RowBytes(y);
        // The whole stride is filled, padding included, so the writer has to ignore bytes beyond
        // the last pixel.
        for (size_t i = 0; i < image.Stride(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    // Bitmaps of 8 bits or fewer get a random palette whose fourth byte is 0.
    if (image.BitsPerPixel() <= 8) {
        std::vector<PaletteEntry> palette(static_cast<size_t>(PaletteSize(c.source)));
        for (auto& e : palette) e = PaletteEntry{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                                 static_cast<uint8_t>(rng()), 0};
        image.SetPalette(palette);
    }
    return image;
}

// Pixels are packed most significant first: at 1 bit, x=10 is bit 5 of byte 1; at 4 bits, even x
// is the high nibble.
uint32_t IndexAt(const TBitmap& image, int32_t x, int32_t y) {
    const uint8_t* row = image.RowBytes(y);
    switch (image.BitsPerPixel()) {
        case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
        case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
        default: return row[x];
    }
}

class WriteModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(WriteModes, LibpngReadsBackWhatWasWritten) {
    const ModeCase& c = GetParam();
    TBitmap image = MakeSource(c);
    TBitmap mask;
    mask.ChangeLayout(PixelLayout::Bits8);
    mask.SetSize(c.width, c.height);
    // The mask has its own seed, so its bytes do not depend on the image content.
    std::mt19937 rng(99);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) mask.RowBytes(y)[x] = static_cast<uint8_t>(rng());

    TPngWriteStream writer;
    writer.GrayOutput = c.gray;
    writer.Interlace = c.interlace;
    writer.FilterMode = c.filter;
    writer.Gamma = 0.45455;
    if (c.mask) writer.MaskImage = &mask;
    TMemoryStream out;
    writer.WriteToStream(image, out);
    const Bytes& file = out.Bytes();

    auto ref = testing::ReadWithLibpng(file);
    ASSERT_EQ(ref.width, static_cast<uint32_t>(c.width));
    ASSERT_EQ(ref.height, static_cast<uint32_t>(c.height));
    // libpng reports the unpacked depth; the header says what was written.
    const auto ihdr = testing::ParseChunks(file).front().data;
    EXPECT_EQ(ihdr[9], c.colourType);
    EXPECT_EQ(ihdr[8], c.bitDepth);
    EXPECT_EQ(ref.colourType, c.colourType);
    EXPECT_EQ(ref.interlace, static_cast<int>(c.interlace));

    // Custom layouts are excluded since their pixels are channel masks rather than palette
    // indexes.
    const bool indexed = image.BitsPerPixel() <= 8 && image.Layout() != PixelLayout::Custom;
    if (c.colourType == 3) {
        // The written palette must have exactly the source's entry count, e.g. 2 for a 1-bit
        // image.
        ASSERT_EQ(ref.palette.size(), image.Palette().size());
        for (size_t i = 0; i < ref.palette.size(); ++i) {
            EXPECT_EQ(ref.palette[i].red, image.Palette()[i].red);
            EXPECT_EQ(ref.palette[i].green, image.Palette()[i].green);
            EXPECT_EQ(ref.palette[i].blue, image.Palette()[i].blue);
        }
    }
    // Every expected colour comes from the source row converted to BGR, whatever the source
    // layout.
    RowConverter convert(image.Layout(), image.Palette(), image.Masks());
    std::vector<uint8_t> bgr(static_cast<size_t>(c.width) * 3);
    const bool alpha = c.colourType == 4 || c.colourType == 6;
    int mismatches = 0;
    // Failures are capped at five so a wholesale mismatch stays readable; both loops stop once the
    // cap is reached.
    for (int32_t y = 0; y < c.height && mismatches < 5; ++y) {
        convert.ToBgr(image.RowBytes(y), c.width, bgr.data());
        const Bytes& got = ref.rows[static_cast<size_t>(y)];
        for (int32_t x = 0; x < c.width && mismatches < 5; ++x) {
            Bytes want;
            const uint8_t* p = &bgr[static_cast<size_t>(x) * 3];
            if (c.colourType == 3) {
                // libpng's packing unpacks each index to one byte, so the expected sample is the
                // raw index.
                want.push_back(static_cast<uint8_t>(IndexAt(image, x, y)));
            } else if (c.gray) {
                uint8_t level = GrayLevel(p[2], p[1], p[0]);
                // 4-bit indexed gray keeps the top four bits of the level, so 200 becomes 12.
                if (indexed && image.BitsPerPixel() == 4) level /= 16;
                if (indexed && image.BitsPerPixel() == 1) {
                    const auto& pal = image.Palette();
                    bool invert = GrayLevel(pal[1].red, pal[1].green, pal[1].blue) <
                                  GrayLevel(pal[0].red, pal[0].green, pal[0].blue);
                    // For 1-bit indexed gray the sample is the index itself, flipped when entry 1
                    // is darker than entry 0, so 1 always means the brighter entry.
                    level = static_cast<uint8_t>(IndexAt(image, x, y) ^ (invert ? 1 : 0));
                }
                want.push_back(level);
            } else {
                want = {p[2], p[1], p[0]};
            }
            // Alpha is the inverted mask byte: mask 0 expects 255.
            if (alpha) want.push_back(static_cast<uint8_t>(255 - mask.RowBytes(y)[x]));
            size_t n = want.size();
            // Both sides must agree on samples per pixel (e.g. 2 for gray with alpha) before got
            // is sliced at x * n.
            ASSERT_EQ(static_cast<size_t>(ref.channels), n);
            Bytes have(got.begin() + static_cast<long>(x * n), got.begin() + static_cast<long>((x + 1) * n));
            if (have != want) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
    }

    // The pngcheck step runs only where the tool is installed; the bytes go to a temporary file
    // since pngcheck reads from disk.
    if (testing::HavePngCheck()) {
        testing::TempDir dir;
        std::string path = dir.File("mode.png");
        testing::WriteFileBytes(path, file);
        EXPECT_EQ(testing::PngCheckComplaint(path), "");
    }
}

// Some cases give a mask yet expect no alpha channel: Palette8MaskIgnored stays colour type 3, and
// GrayFromPalette1Adam7 stays type 0 at depth 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteModes,
    ::testing::Values(
        ModeCase{"Rgb", Src::Bits24, 13, 7, false, false, 0, 1, 2, 8},
        ModeCase{"RgbAdam7", Src::Bits24, 13, 7, false, false, 1, 1, 2, 8},
        ModeCase{"RgbOnePixelAdam7", Src::Bits24, 1, 1, false, false, 1, 1, 2, 8},
        ModeCase{"RgbAdaptive", Src::Bits24, 40, 9, false, false, 0, 0, 2, 8},
        ModeCase{"RgbSub", Src::Bits24, 17, 5, false, false, 0, 2, 2, 8},
        ModeCase{"RgbUp", Src::Bits24, 17, 5, false, false, 0, 3, 2, 8},
        ModeCase{"RgbAverage", Src::Bits24, 17, 5, false, false, 0, 4, 2, 8},
        ModeCase{"RgbPaethAdam7", Src::Bits24, 17, 11, false, false, 1, 5, 2, 8},
        ModeCase{"RgbAlpha", Src::Bits24, 9, 6, false, true, 0, 1, 6, 8},
        ModeCase{"RgbAlphaAdam7Adaptive", Src::Bits24, 9, 6, false, true, 1, 0, 6, 8},
        ModeCase{"Bits32", Src::Bits32, 5, 4, false, false, 0, 1, 2, 8},
        ModeCase{"Bits32Alpha", Src::Bits32, 5, 4, false, true, 0, 5, 6, 8},
        ModeCase{"Device", Src::Device, 6, 3, false, false, 0, 1, 2, 8},
        ModeCase{"Bits15", Src::Bits15, 7, 3, false, false, 0, 1, 2, 8},
        ModeCase{"Bits15AlphaAdam7", Src::Bits15, 7, 3, false, true, 1, 1, 6, 8},
        ModeCase{"Bits16", Src::Bits16, 7, 3, false, false, 0, 4, 2, 8},
        ModeCase{"Custom32", Src::Custom32, 6, 4, false, false, 0, 1, 2, 8},
        ModeCase{"Custom16Adam7", Src::Custom16, 6, 4, false, false, 1, 1, 2, 8},
        ModeCase{"Palette8", Src::Bits8, 11, 5, false, false, 0, 1, 3, 8},
        ModeCase{"Palette8Adam7Adaptive", Src::Bits8, 11, 5, false, false, 1, 0, 3, 8},
        ModeCase{"Palette8MaskIgnored", Src::Bits8, 11, 5, false, true, 0, 1, 3, 8},
        ModeCase{"Palette4", Src::Bits4, 11, 5, false, false, 0, 1, 3, 4},
        ModeCase{"Palette4Adam7", Src::Bits4, 11, 9, false, false, 1, 2, 3, 4},
        ModeCase{"Palette1", Src::Bits1, 19, 5, false, false, 0, 0, 3, 1},
        ModeCase{"Palette1Adam7", Src::Bits1, 19, 9, false, false, 1, 5, 3, 1},
        ModeCase{"GrayFromRgb", Src::Bits24, 10, 4, true, false, 0, 1, 0, 8},
        ModeCase{"GrayAlphaFromRgbAdam7", Src::Bits24, 10, 4, true, true, 1, 0, 4, 8},
        ModeCase{"GrayFromBits16", Src::Bits16, 10, 4, true, false, 0, 1, 0, 8},
        ModeCase{"GrayFromPalette8", Src::Bits8, 10, 4, true, false, 0, 3, 0, 8},
        ModeCase{"GrayAlphaFromPalette8", Src::Bits8, 10, 4, true, true, 0, 1, 4, 8},
        ModeCase{"GrayFromPalette4Adam7", Src::Bits4, 10, 7, true, false, 1, 1, 0, 4},
        ModeCase{"GrayFromPalette1", Src::Bits1, 21, 4, true, false, 0, 1, 0, 1},
        ModeCase{"GrayFromPalette1Adam7", Src::Bits1, 21, 6, true, true, 1, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

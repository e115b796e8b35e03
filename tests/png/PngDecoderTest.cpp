// The PNG reader on small streams built in the test: conversions, chunk
// rules, transparency, IDAT framing, errors and silent outcomes.
#include <gtest/gtest.h>

#include "codecs/png/PngReadMessages.h"
#include "png/PngDecodeHelpers.h"

namespace palimora::testing {
namespace {

// Builds a SampleImage from explicit rows. Each inner vector is one row with the samples of each
// pixel interleaved, so a row holds width × samples values; the 3-pixel RGB image below has 9
// values per row.
SampleImage Image(uint32_t w, uint32_t h, int depth, int samples,
                  std::vector<std::vector<uint32_t>> values) {
    SampleImage img;
    img.width = w;
    img.height = h;
    img.depth = depth;
    img.samples = samples;
    img.values = std::move(values);
    return img;
}

// A gradient image of any shape, samples limited by the depth.
SampleImage Pattern(uint32_t w, uint32_t h, int depth, int samples) {
    SampleImage img;
    img.width = w;
    img.height = h;
    img.depth = depth;
    img.samples = samples;
    // Largest sample for the depth, for example depth 2 gives 3, so the modulo below keeps every
    // sample in 0..3.
    const uint32_t max = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    for (uint32_t y = 0; y < h; ++y) {
        std::vector<uint32_t> row;
        for (uint32_t x = 0; x < w; ++x)
            for (int s = 0; s < samples; ++s)
                row.push_back((x * 37 + y * 11 + static_cast<uint32_t>(s) * 101 + x * y) % (max + 1));
        img.values.push_back(row);
    }
    return img;
}

// Maps a sample count to a PNG colour type: 1 → 0 (gray), 2 → 4 (gray + alpha), 3 → 2
// (truecolour), anything else → 6. A palette image is type 3 whatever its sample count.
uint8_t ColourTypeOf(int samples, bool palette) {
    if (palette) return 3;
    return samples == 1 ? 0 : samples == 2 ? 4 : samples == 3 ? 2 : 6;
}

// Assembles a complete stream. IHDR gets interlace method 1 when adam7 is set. Palette images get
// a 256-entry PLTE. The zlib-compressed raw rows go into IDAT through the builder's piece
// argument, then IEND follows.
Bytes Png(const SampleImage& img, bool palette = false, bool adam7 = false, size_t piece = 0) {
    PngBuilder b;
    b.Ihdr(img.width, img.height, static_cast<uint8_t>(img.depth), ColourTypeOf(img.samples, palette),
           adam7 ? 1 : 0);
    if (palette) {
        Bytes plte;
        // Entry i is (i, 255 - i, i / 2), so its first byte equals its index; entry 200, for
        // example, is (200, 55, 100).
        for (int i = 0; i < 256; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
        b.Chunk("PLTE", plte);
    }
    return b.Idat(Zlib(RawImageData(img, adam7)), piece).Iend().Data();
}

// A stream holding only an IHDR and no image data, for errors found while reading the header.
Bytes Header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType) {
    return PngBuilder().Ihdr(w, h, depth, colourType).Data();
}

// Each RGB triple comes out reversed per pixel: (1, 2, 3) is stored as 3, 2, 1. With no alpha
// there is no mask, and sourceBits is 3 samples × 8.
TEST(PngDecodeTest, TruecolourRowsArriveBlueGreenRed) {
    auto img = Image(3, 2, 8, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}});
    Decoded d = Decode(Png(img));
    ASSERT_EQ(d.image.Layout(), PixelLayout::Bits24);
    ASSERT_EQ(d.image.Width(), 3);
    ASSERT_EQ(d.image.Height(), 2);
    EXPECT_EQ(RowBytesOf(d.image, 0, 9), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
    EXPECT_EQ(RowBytesOf(d.image, 1, 9), (Bytes{12, 11, 10, 15, 14, 13, 18, 17, 16}));
    EXPECT_TRUE(d.mask.Empty());
    EXPECT_FALSE(d.hasAlpha);
    EXPECT_EQ(d.sourceBits, 24);
}

// Only the high byte of each 16-bit sample is kept, and the pixel is again reversed: 0x1234,
// 0xABCD, 0xFF00 become FF, AB, 12. sourceBits is 3 × 16 = 48.
TEST(PngDecodeTest, SixteenBitSamplesKeepTheirHighByte) {
    Decoded d = Decode(Png(Image(1, 1, 16, 3, {{0x1234, 0xABCD, 0xFF00}})));
    EXPECT_EQ(RowBytesOf(d.image, 0, 3), (Bytes{0xFF, 0xAB, 0x12}));
    EXPECT_EQ(d.sourceBits, 48);
}

// The mask holds 255 minus alpha, so alpha 255 → 0, 0 → 255 and 100 → 155. The colour bytes are
// the same as they would be without alpha.
TEST(PngDecodeTest, AlphaGoesToTheMaskAndLeavesColoursAlone) {
    auto img = Image(3, 1, 8, 4, {{10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 100}});
    Decoded d = Decode(Png(img));
    EXPECT_EQ(RowBytesOf(d.image, 0, 9), (Bytes{30, 20, 10, 60, 50, 40, 90, 80, 70}));
    ASSERT_EQ(d.mask.Layout(), PixelLayout::Bits8);
    ASSERT_EQ(d.mask.Width(), 3);
    EXPECT_EQ(RowBytesOf(d.mask, 0, 3), (Bytes{0, 255, 155}));
    EXPECT_EQ(d.mask.Palette(), PngGrayRamp(256));
    EXPECT_TRUE(d.hasAlpha);
}

// Gray and alpha each keep their high byte. Gray gives 0x12 and 0xAB. Alpha 0xFF and 0x01 invert
// to 0x00 and 0xFE.
TEST(PngDecodeTest, SixteenBitGrayAlphaUsesHighBytes) {
    Decoded d = Decode(Png(Image(2, 1, 16, 2, {{0x1280, 0xFF00, 0xAB01, 0x0102}})));
    EXPECT_EQ(d.image.Layout(), PixelLayout::Bits8);
    EXPECT_EQ(RowBytesOf(d.image, 0, 2), (Bytes{0x12, 0xAB}));
    EXPECT_EQ(RowBytesOf(d.mask, 0, 2), (Bytes{0x00, 0xFE}));
    EXPECT_TRUE(d.gray);
}

// 2-bit gray widens to 4-bit pixels, two per byte with the first in the high nibble: levels 0,1 →
// 0x01 and 2,3 → 0x23. The 4-entry ramp steps by 85, so level v maps to v × 255 / 3.
TEST(PngDecodeTest, TwoBitGrayBecomesFourBitPixelsOnARamp) {
    Decoded d = Decode(Png(Image(4, 1, 2, 1, {{0, 1, 2, 3}})));
    ASSERT_EQ(d.image.Layout(), PixelLayout::Bits4);
    EXPECT_EQ(RowBytesOf(d.image, 0, 2), (Bytes{0x01, 0x23}));
    ASSERT_EQ(d.image.Palette().size(), 4u);
    EXPECT_EQ(d.image.Palette()[1], (PaletteEntry{85, 85, 85, 0}));
    EXPECT_EQ(d.image.Palette()[2], (PaletteEntry{170, 170, 170, 0}));
    EXPECT_EQ(d.image.Palette()[3], (PaletteEntry{255, 255, 255, 0}));
}

// One format: name becomes the test name suffix, colourType and depth go into IHDR, and layout and
// paletteSize are what the decoded image must show.
struct LayoutCase {
    const char* name;
    int colourType;
    int depth;
    PixelLayout layout;
    size_t paletteSize;
};

class PngLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Every colour type and depth: target layout and palette, and a pattern
// image whose interlaced and plain encodings decode to the same pixels.
TEST_P(PngLayoutTest, LayoutPaletteAndInterlaceAgree) {
    const LayoutCase& c = GetParam();
    const bool palette = c.colourType == 3;
    // Sample count from the colour type: types 0 and 3 have one sample, 4 has two, 2 has three and
    // 6 has four. This is the inverse of ColourTypeOf.
    const int samples = c.colourType == 0 || palette ? 1 : c.colourType == 4 ? 2 : c.colourType == 2 ? 3 : 4;
    // The widths and heights are small and mostly not multiples of 8. This covers partial bytes at
    // low depths and Adam7 passes that hold no pixels in tiny images.
    for (uint32_t w : {1u, 2u, 3u, 5u, 8u, 9u, 13u}) {
        for (uint32_t h : {1u, 2u, 3u, 5u, 9u}) {
            SampleImage img = Pattern(w, h, c.depth, samples);
            Decoded plain = Decode(Png(img, palette));
            Decoded laced = Decode(Png(img, palette, true));
            ASSERT_EQ(plain.image.Layout(), c.layout);
            ASSERT_EQ(plain.image.Palette().size(), c.paletteSize);
            // interlace reports the IHDR interlace method, so 1 confirms the Adam7 path was taken.
            ASSERT_EQ(laced.interlace, 1);
            for (uint32_t y = 0; y < h; ++y) {
                ASSERT_EQ(PixelsOf(laced.image, static_cast<int32_t>(y)), PixelsOf(plain.image, static_cast<int32_t>(y)))
                    << w << "x" << h << " row " << y;
                // Only colour types 4 and 6 carry alpha, and only they produce a mask worth
                // comparing.
                if (samples == 2 || samples == 4) {
                    ASSERT_EQ(RowBytesOf(laced.mask, static_cast<int32_t>(y), w),
                              RowBytesOf(plain.mask, static_cast<int32_t>(y), w));
                }
            }
            // The last pixel against its samples: red or the index.
            const uint32_t x = w - 1, y = h - 1;
            // The first sample is red for truecolour, or the gray level or index otherwise. For
            // 16-bit it is reduced to its high byte, as the decoder does.
            uint32_t expected = img.At(x, y, 0);
            if (c.depth == 16) expected >>= 8;
            uint32_t got = PixelsOf(plain.image, static_cast<int32_t>(y))[x];
            // In a Bits24 pixel value the shift by 16 leaves red. The other layouts return the
            // level or index directly.
            EXPECT_EQ(c.layout == PixelLayout::Bits24 ? got >> 16 : got, expected);
        }
    }
}

// Gray below depth 8 gets a ramp of 2^depth entries, and 2-bit widens to Bits4. Gray and
// gray-alpha at depths 8 and 16 use a 256-entry ramp. Palette cases show 256 entries because Png
// writes a 256-entry PLTE. Truecolour has no palette.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, PngLayoutTest,
    ::testing::Values(LayoutCase{"Gray1", 0, 1, PixelLayout::Bits1, 2},
                      LayoutCase{"Gray2", 0, 2, PixelLayout::Bits4, 4},
                      LayoutCase{"Gray4", 0, 4, PixelLayout::Bits4, 16},
                      LayoutCase{"Gray8", 0, 8, PixelLayout::Bits8, 256},
                      LayoutCase{"Gray16", 0, 16, PixelLayout::Bits8, 256},
                      LayoutCase{"GrayAlpha8", 4, 8, PixelLayout::Bits8, 256},
                      LayoutCase{"GrayAlpha16", 4, 16, PixelLayout::Bits8, 256},
                      LayoutCase{"Truecolour8", 2, 8, PixelLayout::Bits24, 0},
                      LayoutCase{"Truecolour16", 2, 16, PixelLayout::Bits24, 0},
                      LayoutCase{"TruecolourAlpha8", 6, 8, PixelLayout::Bits24, 0},
                      LayoutCase{"TruecolourAlpha16", 6, 16, PixelLayout::Bits24, 0},
                      LayoutCase{"Palette1", 3, 1, PixelLayout::Bits1, 256},
                      LayoutCase{"Palette2", 3, 2, PixelLayout::Bits4, 256},
                      LayoutCase{"Palette4", 3, 4, PixelLayout::Bits4, 256},
                      LayoutCase{"Palette8", 3, 8, PixelLayout::Bits8, 256}),
    [](const auto& info) { return std::string(info.param.name); });

// PLTE triplets are RGB in the file but stored reversed in each PaletteEntry, with a zero fourth
// byte. The raw data is filter byte 0 followed by indices 1 and 0.
TEST(PngDecodeTest, PaletteEntriesAreStoredBlueGreenRed) {
    Bytes png = PngBuilder()
                    .Ihdr(2, 1, 8, 3)
                    .Chunk("PLTE", {10, 20, 30, 40, 50, 60})
                    .Idat(Zlib({0, 1, 0}))
                    .Iend()
                    .Data();
    Decoded d = Decode(png);
    ASSERT_EQ(d.image.Palette().size(), 2u);
    EXPECT_EQ(d.image.Palette()[0], (PaletteEntry{30, 20, 10, 0}));
    EXPECT_EQ(d.image.Palette()[1], (PaletteEntry{60, 50, 40, 0}));
    EXPECT_EQ(RowBytesOf(d.image, 0, 2), (Bytes{1, 0}));
}

// Colour type 3 without a PLTE still decodes to 8-bit indices, but with an empty palette.
TEST(PngDecodeTest, PaletteImageWithoutPlteHasNoPalette) {
    Decoded d = Decode(PngBuilder().Ihdr(2, 1, 8, 3).Idat(Zlib({0, 1, 0})).Iend().Data());
    EXPECT_EQ(d.image.Layout(), PixelLayout::Bits8);
    EXPECT_TRUE(d.image.Palette().empty());
    EXPECT_EQ(RowBytesOf(d.image, 0, 2), (Bytes{1, 0}));
}

// A 4-pixel indexed row of indices 0, 1, 2, 3 with filter byte 0. The palette has 4 entries whose
// 12 bytes are all 7. The tRNS is given by the caller, and IEND is left out when iend is false.
Bytes PalettePngWithTrns(const Bytes& trns, bool iend = true) {
    PngBuilder b;
    b.Ihdr(4, 1, 8, 3).Chunk("PLTE", Bytes(12, 7)).Chunk("tRNS", trns).Idat(Zlib({0, 0, 1, 2, 3}));
    if (iend) b.Iend();
    return b.Data();
}

// Entry 1 has alpha 0 and every other listed entry is 255, so a colour key is reported instead of
// a mask. The key appears both in d.transparent and in the image's TransparencyInfo.
TEST(PngTransparencyTest, OneFullyTransparentEntryIsAColourKey) {
    Decoded d = Decode(PalettePngWithTrns({255, 0, 255}));
    EXPECT_TRUE(d.mask.Empty());
    EXPECT_FALSE(d.hasAlpha);
    EXPECT_EQ(d.transparent, 0x01000001);
    EXPECT_TRUE(d.image.TransparencyInfo().transparent);
    EXPECT_EQ(d.image.TransparencyInfo().colour, 0x01000001u);
}

// tRNS alphas 0 and 128 give mask bytes 255 and 127 (255 minus alpha). Entries 2 and 3, which are
// absent from tRNS, give 0 and so count as opaque.
TEST(PngTransparencyTest, PartialPaletteAlphaBuildsAMaskInsteadOfAKey) {
    Decoded d = Decode(PalettePngWithTrns({0, 128}));
    EXPECT_EQ(d.transparent, kNoColour);
    EXPECT_FALSE(d.image.TransparencyInfo().transparent);
    EXPECT_TRUE(d.hasAlpha);
    ASSERT_EQ(d.mask.Width(), 4);
    EXPECT_EQ(RowBytesOf(d.mask, 0, 4), (Bytes{255, 127, 0, 0}));
}

// Neither two fully transparent entries nor all-opaque entries form a key. Both build a mask
// instead.
TEST(PngTransparencyTest, TwoTransparentEntriesOrNoneAreStillPartial) {
    for (const Bytes& trns : {Bytes{0, 0}, Bytes{255, 255}}) {
        Decoded d = Decode(PalettePngWithTrns(trns));
        EXPECT_EQ(d.transparent, kNoColour);
        EXPECT_TRUE(d.hasAlpha);
        EXPECT_FALSE(d.mask.Empty());
    }
}

// Without IEND the key is still parsed into d.transparent but never set on the image, so it is
// applied at IEND.
TEST(PngTransparencyTest, WithoutIendTheColourKeyIsNotApplied) {
    Decoded d = Decode(PalettePngWithTrns({255, 0}, false));
    EXPECT_EQ(d.transparent, 0x01000001);
    EXPECT_FALSE(d.image.TransparencyInfo().transparent);
}

// A gray tRNS sample is repeated into all three bytes: 7 → 0x070707. At 16 bits only the high byte
// 0x12 of 0x1234 is used.
TEST(PngTransparencyTest, GraySampleKeysAllThreeChannels) {
    Bytes png8 = PngBuilder().Ihdr(1, 1, 8, 0).Chunk("tRNS", {0, 7}).Idat(Zlib({0, 7})).Iend().Data();
    EXPECT_EQ(Decode(png8).transparent, 0x070707);
    Bytes png16 =
        PngBuilder().Ihdr(1, 1, 16, 0).Chunk("tRNS", {0x12, 0x34}).Idat(Zlib({0, 1, 2})).Iend().Data();
    Decoded d = Decode(png16);
    EXPECT_EQ(d.transparent, 0x121212);
    EXPECT_TRUE(d.image.TransparencyInfo().transparent);
}

// Truecolour tRNS holds three 16-bit samples; here 1, 2, 3 pack with red in the low byte to
// 0x030201. For colour type 6 the tRNS is ignored and the result is kNoColour.
TEST(PngTransparencyTest, TruecolourKeyAndAlphaChannelImagesIgnoreTrns) {
    Bytes rgb = PngBuilder()
                    .Ihdr(1, 1, 8, 2)
                    .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
                    .Idat(Zlib({0, 1, 2, 3}))
                    .Iend()
                    .Data();
    EXPECT_EQ(Decode(rgb).transparent, 0x030201);
    Bytes rgba = PngBuilder()
                     .Ihdr(1, 1, 8, 6)
                     .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
                     .Idat(Zlib({0, 1, 2, 3, 4}))
                     .Iend()
                     .Data();
    Decoded d = Decode(rgba);
    EXPECT_EQ(d.transparent, kNoColour);
    EXPECT_FALSE(d.image.TransparencyInfo().transparent);
}

// The zlib stream is split at every position across two IDAT chunks, including an empty first
// chunk (cut 0) and an empty second chunk (cut = size). Each row of 7 pixels × 3 bytes must match
// the single-chunk decode.
TEST(PngFramingTest, IdatSplitAtEveryByteLoadsTheSame) {
    SampleImage img = Pattern(7, 5, 8, 3);
    Bytes zdata = Zlib(RawImageData(img));
    Decoded whole = Decode(Png(img));
    for (size_t cut = 0; cut <= zdata.size(); ++cut) {
        Bytes first(zdata.begin(), zdata.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes second(zdata.begin() + static_cast<std::ptrdiff_t>(cut), zdata.end());
        Bytes png = PngBuilder().Ihdr(7, 5, 8, 2).Chunk("IDAT", first).Chunk("IDAT", second).Iend().Data();
        Decoded d = Decode(png);
        for (int32_t y = 0; y < 5; ++y)
            ASSERT_EQ(RowBytesOf(d.image, y, 21), RowBytesOf(whole.image, y, 21)) << "cut at " << cut;
    }
    // The piece argument splits the stream into IDAT chunks of that many bytes.
    for (size_t piece : {1u, 2u, 3u, 5u, 13u}) {
        Decoded d = Decode(Png(img, false, false, piece));
        for (int32_t y = 0; y < 5; ++y) ASSERT_EQ(RowBytesOf(d.image, y, 21), RowBytesOf(whole.image, y, 21));
    }
}

// Each chunk is built with its last argument set, giving CRCs that do not match. The IHDR bytes
// spell width 2, height 1, depth 8, gray. gAMA 0xB18F = 45455 reads as 0.45455. endPosition equal
// to the file size shows the reader consumed everything up to and including IEND.
TEST(PngFramingTest, WrongCrcsLoadNormally) {
    Bytes png = PngBuilder()
                    .Chunk("IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 0, 0, 0, 0}, true)
                    .Chunk("gAMA", {0, 0, 0xB1, 0x8F}, true)
                    .Chunk("IDAT", Zlib({0, 5, 6}), true)
                    .Chunk("IEND", {}, true)
                    .Data();
    Decoded d = Decode(png);
    EXPECT_EQ(RowBytesOf(d.image, 0, 2), (Bytes{5, 6}));
    EXPECT_DOUBLE_EQ(d.gamma, 0.45455);
    EXPECT_EQ(d.endPosition, png.size());
}

// A 128-byte prefix, 0x11 except zeros at offsets 0 and 74, comes before a complete one-pixel PNG
// and is passed over.
TEST(PngFramingTest, MacBinaryPrefixIsPassedOver) {
    Bytes prefix(128, 0x11);
    prefix[0] = 0;
    prefix[74] = 0;
    Bytes png = PngBuilder(false).Raw(prefix).Raw(Png(Image(1, 1, 8, 1, {{9}}))).Data();
    Decoded d = Decode(png);
    EXPECT_EQ(RowBytesOf(d.image, 0, 1), (Bytes{9}));
}

// Zero-length IDAT chunks before and between the two halves of the stream do not break the data.
// The RGB pixel 1, 2, 3 comes out as 3, 2, 1.
TEST(PngFramingTest, EmptyIdatChunksBetweenDataAreSkipped) {
    Bytes zdata = Zlib({0, 1, 2, 3});
    Bytes png = PngBuilder()
                    .Ihdr(1, 1, 8, 2)
                    .Chunk("IDAT", {})
                    .Chunk("IDAT", Bytes(zdata.begin(), zdata.begin() + 3))
                    .Chunk("IDAT", {})
                    .Chunk("IDAT", Bytes(zdata.begin() + 3, zdata.end()))
                    .Iend()
                    .Data();
    EXPECT_EQ(RowBytesOf(Decode(png).image, 0, 3), (Bytes{3, 2, 1}));
}

// Three bytes after IEND are not consumed; endPosition still points just past the IEND CRC.
TEST(PngFramingTest, StreamIsLeftBehindTheIendCrc) {
    Bytes png = Png(Image(1, 1, 8, 1, {{9}}));
    size_t size = png.size();
    png.insert(png.end(), {1, 2, 3});
    EXPECT_EQ(Decode(png).endPosition, size);
}

// Only tEXt chunks keyed exactly "Comment" are collected; "comment" and "Title" are ignored. They
// are taken before IHDR and after IDAT alike, and each text, even an empty one, is followed by
// CRLF: "a", "", "b" → "a\r\n\r\nb\r\n".
TEST(PngChunkTest, CommentChunksJoinWithLineEnds) {
    Bytes png = PngBuilder()
                    .Text("Comment", "a")
                    .Ihdr(1, 1, 8, 0)
                    .Text("Title", "ignored")
                    .Text("comment", "case matters")
                    .Text("Comment", "")
                    .Idat(Zlib({0, 0}))
                    .Text("Comment", "b")
                    .Iend()
                    .Data();
    EXPECT_EQ(Decode(png).comment, "a\r\n\r\nb\r\n");
}

// tIME placed before IHDR is still read, with year 0x07E9 = 2025. gAMA 0xAFC8 = 45000 gives 0.45,
// and the later gAMA after IDAT does not replace it. The four sBIT bytes pack low first into
// 0x08070605. The 16-bit bKGD samples 10, 20, 30 pack red low into 0x1E140A.
TEST(PngChunkTest, AttributesAreRecorded) {
    Bytes phys;
    PutUInt32BE(phys, 2835);
    PutUInt32BE(phys, 1417);
    phys.push_back(1);
    Bytes chrm;
    for (uint32_t v = 1; v <= 8; ++v) PutUInt32BE(chrm, v * 1000);
    Bytes png = PngBuilder()
                    .Chunk("tIME", {0x07, 0xE9, 12, 31, 23, 59, 58})
                    .Ihdr(1, 1, 8, 6)
                    .Chunk("gAMA", {0, 0, 0xAF, 0xC8})
                    .Chunk("cHRM", chrm)
                    .Chunk("sBIT", {5, 6, 7, 8})
                    .Chunk("gIFg", {1, 2, 3, 4})
                    .Chunk("bKGD", {0, 10, 0, 20, 0, 30})
                    .Chunk("pHYs", phys)
                    .Idat(Zlib({0, 1, 2, 3, 4}))
                    .Chunk("gAMA", {0, 0, 0, 1})
                    .Iend()
                    .Data();
    Decoded d = Decode(png);
    EXPECT_EQ(d.time, (PngTime{2025, 12, 31, 23, 59, 58}));
    EXPECT_DOUBLE_EQ(d.gamma, 0.45);
    EXPECT_EQ(d.chroma, (PngChromaticities{1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}));
    EXPECT_EQ(d.significantBits, 0x08070605u);
    EXPECT_EQ(d.gifg, (PngGifg{1, 2, 3, 4}));
    EXPECT_EQ(d.background, 0x1E140A);
    EXPECT_EQ(d.physX, 2835u);
    EXPECT_EQ(d.physY, 1417u);
    EXPECT_EQ(d.physUnit, 1);
}

// The gAMA after PLTE is ignored, leaving gamma 0. The 6-byte tIME is ignored for its wrong
// length, leaving a default time. The one-byte bKGD of a palette image is still recorded.
TEST(PngChunkTest, ChunksAfterPlteOrWithWrongLengthsAreSkipped) {
    Bytes png = PngBuilder()
                    .Ihdr(1, 1, 8, 3)
                    .Chunk("PLTE", {1, 2, 3})
                    .Chunk("gAMA", {0, 0, 0xAF, 0xC8})
                    .Chunk("bKGD", {0})
                    .Chunk("tIME", {0x07, 0xE9, 12, 31, 23, 59})
                    .Idat(Zlib({0, 0}))
                    .Iend()
                    .Data();
    Decoded d = Decode(png);
    EXPECT_EQ(d.gamma, 0.0);
    EXPECT_EQ(d.background, 0x01000000);
    EXPECT_EQ(d.time, PngTime{});
}

TEST(PngChunkTest, ShortHeaderChunksDoNotLoseTheFraming) {
    // A gAMA of 2 bytes is skipped whole; the chunks behind it still read.
    Bytes png = PngBuilder()
                    .Ihdr(1, 1, 8, 0)
                    .Chunk("gAMA", {0, 1})
                    .Idat(Zlib({0, 42}))
                    .Text("Comment", "x")
                    .Iend()
                    .Data();
    // gamma stays 0, yet the IDAT pixel and the later comment are read correctly.
    Decoded d = Decode(png);
    EXPECT_EQ(d.gamma, 0.0);
    EXPECT_EQ(RowBytesOf(d.image, 0, 1), (Bytes{42}));
    EXPECT_EQ(d.comment, "x\r\n");
}

// Each stream here ends with the prefilled 3×1 8-bit picture untouched. Presetting a byte to 0x5A
// shows that no row was rewritten.
TEST(PngSilentTest, NoImageDataLeavesThePictureAsItWas) {
    for (const Bytes& png : {PngBuilder().Ihdr(2, 2, 8, 2).Iend().Data(),
                             PngBuilder().Ihdr(2, 2, 8, 2).Data(),
                             PngBuilder().Data(),
                             PalettePngWithTrns({})}) {
        Decoded d;
        d.image.ChangeLayout(PixelLayout::Bits8);
        d.image.SetSize(3, 1);
        d.image.RowBytes(0)[0] = 0x5A;
        DecodeInto(png, d);
        EXPECT_EQ(d.image.Width(), 3);
        EXPECT_EQ(d.image.Layout(), PixelLayout::Bits8);
        EXPECT_EQ(d.image.RowBytes(0)[0], 0x5A);
    }
}

// Image data with no IHDR empties the picture rather than leaving it as it was.
TEST(PngSilentTest, ImageDataWithoutHeaderGivesAnEmptyPicture) {
    Decoded d;
    d.image.ChangeLayout(PixelLayout::Bits24);
    d.image.SetSize(3, 1);
    DecodeInto(PngBuilder().Idat(Zlib({0, 1, 2, 3})).Iend().Data(), d);
    EXPECT_TRUE(d.image.Empty());
}

// One failing stream: name is the test name suffix, png is the bytes and message is the text the
// EPngError must carry.
struct ErrorCase {
    const char* name;
    Bytes png;
    const char* message;
};

class PngErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PngErrorTest, RaisesItsMessage) { ExpectDecodeError<EPngError>(GetParam().png, GetParam().message); }

// Takes the builder by value and appends the compressed raw rows and IEND to its copy.
Bytes WithImage(PngBuilder b, const Bytes& raw) { return b.Idat(Zlib(raw)).Iend().Data(); }

// Changes the last of the eight signature bytes, so the signature no longer matches.
Bytes BadSignature() {
    Bytes png = Png(Image(1, 1, 8, 1, {{0}}));
    png[7] = 0x0B;
    return png;
}

// An IHDR arriving after image data is still reported as a second IHDR.
Bytes SecondIhdrAfterData() {
    return PngBuilder().Ihdr(1, 1, 8, 0).Idat(Zlib({0, 0})).Ihdr(1, 1, 8, 0).Iend().Data();
}

// One 64-pixel RGB row is 1 filter byte + 192 sample bytes. Halving its compressed stream cuts it
// mid-data.
Bytes TruncatedZlib() {
    Bytes z = Zlib(Bytes(1 + 3 * 64, 0x40));
    z.resize(z.size() / 2);
    return PngBuilder().Ihdr(64, 1, 8, 2).Chunk("IDAT", z).Iend().Data();
}

// The zlib stream ends after one row of two, with bytes after it in the chunk.
Bytes ZlibEndsEarly() {
    // The stream holds one row, but IHDR declares two; 64 zero bytes trail after the end of the
    // zlib data.
    Bytes z = Zlib({0, 1, 2, 3});
    z.insert(z.end(), 64, 0);
    return PngBuilder().Ihdr(1, 2, 8, 2).Chunk("IDAT", z).Iend().Data();
}

// The stream is split after 4 bytes with a tEXt chunk between the two IDATs, so the image data is
// not contiguous.
Bytes DataRunsIntoOtherChunk() {
    Bytes z = Zlib({0, 1, 2, 3, 0, 4, 5, 6});
    Bytes a(z.begin(), z.begin() + 4), rest(z.begin() + 4, z.end());
    return PngBuilder().Ihdr(1, 2, 8, 2).Chunk("IDAT", a).Chunk("tEXt", {'a', 0, 'b'})
        .Chunk("IDAT", rest).Iend().Data();
}

// A 64×64 RGB image of sevens, cut 20 bytes short, so the end of the file falls inside the last
// chunks.
Bytes DataBeyondTheFile() {
    Bytes png = Png(Image(64, 64, 8, 3, std::vector<std::vector<uint32_t>>(64, std::vector<uint32_t>(192, 7))));
    png.resize(png.size() - 20);
    return png;
}

// Four 0xFF bytes are not a valid zlib header.
Bytes NotZlib() { return PngBuilder().Ihdr(1, 1, 8, 0).Chunk("IDAT", {0xFF, 0xFF, 0xFF, 0xFF}).Iend().Data(); }

Bytes PresetDictionary() {
    // A zlib header asking for a preset dictionary (FDICT set), then an id.
    return PngBuilder().Ihdr(1, 1, 8, 0).Chunk("IDAT", {0x78, 0xBB, 0, 0, 0, 1, 3, 0}).Iend().Data();
}

// 100000 x 100000 RGB claimed over a few compressed bytes.
Bytes ClaimedSizeTheDataCannotFill() { return WithImage(PngBuilder().Ihdr(100000, 100000, 8, 2), {0, 1, 2, 3}); }

// A width of 0x80000001 lies beyond the signed 32-bit range.
Bytes NegativeWidth() { return WithImage(PngBuilder().Ihdr(0x80000001u, 1, 8, 0), {0, 1}); }

// The fifth, sixth and seventh Ihdr arguments set interlace, compression and filter method, as the
// case names show. Depth errors differ by colour type: gray-alpha depth 4 gives
// kNotUseAlphaChannel but depth 12 gives kErrorBitdepth. Filter byte 5 is outside the five PNG
// filter types 0..4.
INSTANTIATE_TEST_SUITE_P(
    Table, PngErrorTest,
    ::testing::Values(
        ErrorCase{"BadSignature", BadSignature(), pngmsg::kNotPngFormat},
        ErrorCase{"ShortSignature", Bytes{0x89, 'P', 'N', 'G'}, pngmsg::kNotPngFormat},
        ErrorCase{"TwoIhdr", PngBuilder().Ihdr(1, 1, 8, 0).Ihdr(1, 1, 8, 0).Data(), pngmsg::kTwoIhdr},
        ErrorCase{"TwoIhdrAfterImageData", SecondIhdrAfterData(), pngmsg::kTwoIhdr},
        ErrorCase{"ColourType1", Header(1, 1, 8, 1), pngmsg::kErrorColorType},
        ErrorCase{"ColourType5", Header(1, 1, 8, 5), pngmsg::kErrorColorType},
        ErrorCase{"ColourType7", Header(1, 1, 8, 7), pngmsg::kErrorColorType},
        ErrorCase{"ColourType9LowBitsCount", Header(1, 1, 8, 9), pngmsg::kErrorColorType},
        ErrorCase{"Compression2", PngBuilder().Ihdr(1, 1, 8, 0, 0, 2).Data(), pngmsg::kNotSupportCompression},
        ErrorCase{"Filter2", PngBuilder().Ihdr(1, 1, 8, 0, 0, 0, 2).Data(), pngmsg::kNotSupportFilter},
        ErrorCase{"Interlace2", PngBuilder().Ihdr(1, 1, 8, 0, 2).Data(), pngmsg::kNotInterlaceType},
        ErrorCase{"GrayDepth3", WithImage(PngBuilder().Ihdr(1, 1, 3, 0), {0, 0}), pngmsg::kErrorBitdepth},
        ErrorCase{"GrayAlphaDepth4", WithImage(PngBuilder().Ihdr(1, 1, 4, 4), {0, 0}), pngmsg::kNotUseAlphaChannel},
        ErrorCase{"GrayAlphaDepth12", WithImage(PngBuilder().Ihdr(1, 1, 12, 4), {0, 0}), pngmsg::kErrorBitdepth},
        ErrorCase{"TruecolourDepth4", WithImage(PngBuilder().Ihdr(1, 1, 4, 2), {0, 0}), pngmsg::kErrorBitDepthCapital},
        ErrorCase{"TruecolourAlphaDepth0", WithImage(PngBuilder().Ihdr(1, 1, 0, 6), {0, 0}),
                  pngmsg::kErrorBitDepthCapital},
        ErrorCase{"PaletteDepth16", WithImage(PngBuilder().Ihdr(1, 1, 16, 3), {0, 0}), pngmsg::kErrorBitDepthCapital},
        ErrorCase{"FilterType5", WithImage(PngBuilder().Ihdr(1, 1, 8, 0), {5, 0}), pngmsg::kReadError},
        ErrorCase{"TruncatedZlibStream", TruncatedZlib(), pngmsg::kReadError},
        ErrorCase{"ZlibStreamEndsBeforeLastRow", ZlibEndsEarly(), pngmsg::kReadError},
        ErrorCase{"ImageDataRunsIntoAnotherChunk", DataRunsIntoOtherChunk(), pngmsg::kReadError},
        ErrorCase{"ImageDataBeyondTheFile", DataBeyondTheFile(), pngmsg::kReadError},
        ErrorCase{"NotZlibData", NotZlib(), pngmsg::kReadError},
        ErrorCase{"PresetDictionary", PresetDictionary(), pngmsg::kReadError},
        ErrorCase{"ClaimedSizeTheDataCannotFill", ClaimedSizeTheDataCannotFill(), pngmsg::kReadError},
        ErrorCase{"WidthBeyondSignedRange", NegativeWidth(), pngmsg::kReadError}),
    [](const auto& info) { return std::string(info.param.name); });

// 3000 × 3000 8-bit gray needs 9,000,000 raster bytes, more than the 1 MiB limit set here. The raw
// data is 3000 rows of 1 filter byte + 3000 samples.
TEST(PngSizeTest, PicturesBeyondTheRasterLimitAreOutOfResources) {
    // 3000 x 3000 gray of zero rows compresses well below the ratio limit.
    Bytes png = WithImage(PngBuilder().Ihdr(3000, 3000, 8, 0), Bytes(3001 * 3000, 0));
    uint64_t old = RasterByteLimit();
    SetRasterByteLimit(1 << 20);
    ExpectDecodeError<EOutOfResources>(png, msg::kOutOfResources);
    // The limit is global, so it is restored before the second decode shows the same stream loads
    // under the old limit.
    SetRasterByteLimit(old);
    Decoded d = Decode(png);
    EXPECT_EQ(d.image.Width(), 3000);
}

}  // namespace
}  // namespace palimora::testing

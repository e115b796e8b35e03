/*
 * Checks the bitmap reader against files built field by field with BmpBuilder. BmpLoads compares
 * layout, size, palette length and top-first pixel rows, and checks that BmpProbeFile reports the
 * same size from the header alone. BmpRefuses expects an exact exception class and message, a
 * target bitmap left untouched and no probe result. BmpFill puts the data just on either side of
 * the bound that lets the bytes fill the claimed size, and checks the loader, the row source and
 * the probe. Single tests then cover the stream position, an exhausted stream, the palette, cut
 * files, missing paths and loader registration.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "bmp/BmpBuilder.h"
#include "bmp/BmpTestUtil.h"
#include "codecs/bmp/BmpReader.h"
#include "codecs/bmp/BmpRowSource.h"
#include "codecs/bmp/Rle.h"
#include "codecs/bmp/DibHeader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "core/Stream.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::BgrRows;
using testing::BmpBuilder;
using testing::BmpFailure;
using testing::LoadBmpBytes;
using Bgr = std::vector<uint8_t>;
using Rows = std::vector<std::vector<uint8_t>>;

// Colours are written in file order, blue then green then red, so kRed ends in 255.
const Bgr kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{0, 0, 255}, kGreen{0, 255, 0},
    kBlue{255, 0, 0};

// Joins byte runs in order; used to build rows from pixels and padding.
Bgr Cat(std::initializer_list<Bgr> parts) {
    Bgr out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 2 x 2 at 24 bits: top row red, white; bottom row blue, green.
BmpBuilder Rgb24() {
    BmpBuilder b;
    // Height is positive, so the bottom row is stored first; each 6-byte row takes 2 zero bytes to
    // reach 8, a multiple of four.
    b.pixels = Cat({kBlue, kGreen, {0, 0}, kRed, kWhite, {0, 0}});
    return b;
}
// Expected rows, top first: the second stored row becomes the top.
const Rows kRgb24Rows{Cat({kRed, kWhite}), Cat({kBlue, kGreen})};

// 2 x 2 at 16 bits; pixel values as little-endian words, bottom row first.
BmpBuilder Rgb16(std::initializer_list<uint16_t> bottomThenTop) {
    BmpBuilder b;
    b.bitCount = 16;
    std::vector<uint16_t> v(bottomThenTop);
    // Each value goes out low byte first; two 2-byte pixels fill a 4-byte row, so no padding is
    // needed.
    for (size_t i = 0; i < v.size(); ++i) {
        b.pixels.push_back(static_cast<uint8_t>(v[i]));
        b.pixels.push_back(static_cast<uint8_t>(v[i] >> 8));
    }
    return b;
}

BmpBuilder Bitfields16(std::vector<uint32_t> masks, std::initializer_list<uint16_t> px) {
    BmpBuilder b = Rgb16(px);
    // With the default 40-byte header the builder writes the masks right after it.
    b.compression = bmp::kBiBitfields;
    b.masks = std::move(masks);
    return b;
}

// 2 x 2 at 32 bits with masks red 000000FF, green 0000FF00, blue 00FF0000:
// every pixel is stored red, green, blue, unused.
BmpBuilder Xbgr32(uint32_t headerSize) {
    BmpBuilder b;
    b.headerSize = headerSize;
    b.bitCount = 32;
    b.compression = bmp::kBiBitfields;
    b.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    // Bottom row first: bytes 0, 0, 255 read through the masks as red 0, green 0, blue 255; the
    // fourth byte 9 lies outside every mask and does not show in the expected rows.
    b.pixels = {0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9, 255, 255, 255, 9};
    return b;
}
const Rows kXbgrRows{Cat({kRed, kWhite}), Cat({kBlue, kGreen})};

std::vector<std::vector<uint8_t>> Grey(size_t n) {
    std::vector<std::vector<uint8_t>> c;
    for (size_t i = 0; i < n; ++i) {
        // Entry i is grey level i, so an index decodes to three equal bytes of its own value; past
        // 255 the cast wraps.
        uint8_t v = static_cast<uint8_t>(i);
        c.push_back({v, v, v});
    }
    return c;
}

// 2 x 2 at 8 bits with a grey table of n entries; indices 1, 2 / 3, 4.
BmpBuilder Pal8(uint32_t clrUsed, size_t entries) {
    BmpBuilder b;
    b.bitCount = 8;
    // clrUsed 0 gives a full 256-entry table, and a count above 256 still yields a palette of 256,
    // the rest of the written entries being passed over before the pixels.
    b.clrUsed = clrUsed;
    b.colours = Grey(entries);
    // Bottom row indices 3, 4 and top row 1, 2, each padded from 2 to 4 bytes.
    b.pixels = {3, 4, 0, 0, 1, 2, 0, 0};
    return b;
}
// Grey entry i gives (i, i, i), so the top row is indices 1, 2.
const Rows kPal8Rows{{1, 1, 1, 2, 2, 2}, {3, 3, 3, 4, 4, 4}};

struct LoadCase {
    std::string name;
    std::function<BmpBuilder()> make;
    PixelLayout layout;
    int32_t width;
    int32_t height;
    // Entries expected in the loaded palette; 0 for the direct-colour layouts.
    size_t paletteSize;
    Rows rows;  // top row first
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class BmpLoads : public ::testing::TestWithParam<LoadCase> {};

TEST_P(BmpLoads, GivesLayoutSizeAndPixels) {
    const LoadCase& c = GetParam();
    // Each call of make builds a fresh builder, so cases never share state.
    TBitmap image = LoadBmpBytes(c.make().Build());
    EXPECT_EQ(image.Layout(), c.layout);
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.Palette().size(), c.paletteSize);
    EXPECT_EQ(BgrRows(image), c.rows);
}

// The header alone tells the size the reader delivers.
TEST_P(BmpLoads, ProbeTellsTheSameSize) {
    const LoadCase& c = GetParam();
    testing::TempDir dir;
    const std::string path = dir.File("probe.bmp");
    // The probe reads a path, so the bytes go to a file in a temporary directory first.
    testing::WriteFileBytes(path, c.make().Build());
    const std::optional<PictureSize> size = BmpProbeFile(path);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
}

// The last argument names each instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpLoads,
    ::testing::Values(
        LoadCase{"Rgb24", Rgb24, PixelLayout::Bits24, 2, 2, 0, kRgb24Rows},
        LoadCase{"Rgb24CoreHeader",
                 [] {
                     BmpBuilder b = Rgb24();
                     // A 12-byte header stores width and height as 16-bit fields.
                     b.headerSize = bmp::kCoreHeaderSize;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, kRgb24Rows},
        LoadCase{"NegativeHeightIsTopDown",
                 [] {
                     BmpBuilder b = Rgb24();
                     // Rows are then stored top first, so the same bytes put blue and green on
                     // top; height still reads as 2.
                     b.height = -2;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, {Cat({kBlue, kGreen}), Cat({kRed, kWhite})}},
        LoadCase{"DataOffsetNotUsed",
                 [] {
                     BmpBuilder b = Rgb24();
                     // The offset points past the end of the file, yet the pixels still come from
                     // right after the header.
                     b.dataOffset = 1000;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, kRgb24Rows},
        LoadCase{"FileSizeNotUsed",
                 [] {
                     BmpBuilder b = Rgb24();
                     // A file size of 3 contradicts the real length and the file still loads.
                     b.fileSize = 3;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, kRgb24Rows},
        // The header of 16 bytes stops after the bit count; the rest reads as 0.
        LoadCase{"ShortHeaderLeavesFieldsZero",
                 [] {
                     BmpBuilder b = Rgb24();
                     // Only size, width, height, planes and bit count fit in 16 bytes, so the
                     // builder cuts compression 7 off and the pixels follow at once.
                     b.headerSize = 16;
                     b.compression = 7;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, kRgb24Rows},
        LoadCase{"PixelDataEndsEarly",
                 [] {
                     BmpBuilder b = Rgb24();
                     // 54 header bytes plus one 8-byte row: the stored bottom row survives, and
                     // the missing top row comes out black.
                     b.truncateAt = 54 + 8;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, {Cat({kBlack, kBlack}), Cat({kBlue, kGreen})}},
        LoadCase{"SizeImageBelowTheData",
                 [] {
                     BmpBuilder b = Rgb24();
                     // A claimed image size of one row reads only that row, the same as cutting
                     // the file there.
                     b.sizeImage = 8;
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, {Cat({kBlack, kBlack}), Cat({kBlue, kGreen})}},
        LoadCase{"SizeImageBeyondTheStorage",
                 [] {
                     BmpBuilder b = Rgb24();
                     b.sizeImage = 4096;
                     // The first 16 bytes keep the real pixels; the 0xAB filler after them is
                     // never decoded.
                     b.pixels.resize(4096, 0xAB);
                     return b;
                 },
                 PixelLayout::Bits24, 2, 2, 0, kRgb24Rows},
        LoadCase{"Pal1",
                 [] {
                     BmpBuilder b;
                     b.bitCount = 1;
                     b.colours = {kBlack, kWhite};
                     // Bit 7 is the left pixel: 0x40 gives black, white for the bottom row and
                     // 0x80 gives white, black on top.
                     b.pixels = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
                     return b;
                 },
                 PixelLayout::Bits1, 2, 2, 2, {Cat({kWhite, kBlack}), Cat({kBlack, kWhite})}},
        LoadCase{"Pal4CoreHeaderWidensTheTable",
                 [] {
                     BmpBuilder b;
                     b.headerSize = bmp::kCoreHeaderSize;
                     b.bitCount = 4;
                     b.colours = Grey(16);
                     // Entries take 3 bytes each under the core header, yet the palette still
                     // reports all 16.
                     b.colours[15] = kRed;
                     // High nibble first: 0xF1 is red then grey 1 at the bottom, 0x2F is grey 2
                     // then red on top.
                     b.pixels = {0xF1, 0, 0, 0, 0x2F, 0, 0, 0};
                     return b;
                 },
                 PixelLayout::Bits4, 2, 2, 16,
                 {Cat({{2, 2, 2}, kRed}), Cat({kRed, {1, 1, 1}})}},
        LoadCase{"Pal8FullTableWhenClrUsedIsZero", [] { return Pal8(0, 256); },
                 PixelLayout::Bits8, 2, 2, 256, kPal8Rows},
        LoadCase{"Pal8TableOfClrUsedEntries", [] { return Pal8(20, 20); }, PixelLayout::Bits8, 2, 2,
                 20, kPal8Rows},
        LoadCase{"Pal8TableBeyondTheRoomIsPassedOver", [] { return Pal8(300, 300); },
                 PixelLayout::Bits8, 2, 2, 256, kPal8Rows},
        LoadCase{"Pal8IndexPastTheTableIsBlack",
                 [] {
                     BmpBuilder b = Pal8(5, 5);
                     // Index 200 is past the 5-entry table and lands bottom left, which reads as
                     // black.
                     b.pixels[0] = 200;
                     return b;
                 },
                 PixelLayout::Bits8, 2, 2, 5, {{1, 1, 1, 2, 2, 2}, {0, 0, 0, 4, 4, 4}}},
        LoadCase{"Rgb16IsBits15", [] { return Rgb16({0x7C00, 0x03E0, 0x001F, 0x7FFF}); },
                 PixelLayout::Bits15, 2, 2, 0, {Cat({kBlue, kWhite}), Cat({kRed, kGreen})}},
        LoadCase{"Bitfields565IsBits16",
                 [] {
                     // The three masks give 5-6-5 bits, reported as the fixed 16-bit layout.
                     return Bitfields16({0xF800, 0x07E0, 0x001F},
                                        {0xF800, 0x07E0, 0x001F, 0xFFFF});
                 },
                 PixelLayout::Bits16, 2, 2, 0, {Cat({kBlue, kWhite}), Cat({kRed, kGreen})}},
        LoadCase{"Bitfields555IsCustom",
                 [] {
                     // Explicit 5-5-5 masks report Custom, while the same pixels without masks
                     // report Bits15.
                     return Bitfields16({0x7C00, 0x03E0, 0x001F},
                                        {0x7C00, 0x03E0, 0x001F, 0x7FFF});
                 },
                 PixelLayout::Custom, 2, 2, 0, {Cat({kBlue, kWhite}), Cat({kRed, kGreen})}},
        // Green 07E0 with red and blue swapped: the masks say where red is.
        LoadCase{"Bitfields565SwappedIsCustom",
                 [] {
                     // Pixel 0x001F now decodes as red, since red's mask is the low five bits.
                     return Bitfields16({0x001F, 0x07E0, 0xF800},
                                        {0x001F, 0x07E0, 0xF800, 0xFFFF});
                 },
                 PixelLayout::Custom, 2, 2, 0, {Cat({kBlue, kWhite}), Cat({kRed, kGreen})}},
        LoadCase{"Rgb32KeepsColoursWithoutBlending",
                 [] {
                     BmpBuilder b;
                     b.bitCount = 32;
                     // Fourth bytes 0, 0x80, 0xFF and 0 differ, yet the expected colours come
                     // straight from the first three bytes.
                     b.pixels = {255, 0, 0, 0, 0, 255, 0, 0x80, 0, 0, 255, 0xFF, 9, 8, 7, 0};
                     return b;
                 },
                 PixelLayout::Bits32, 2, 2, 0, {Cat({kRed, {9, 8, 7}}), Cat({kBlue, kGreen})}},
        LoadCase{"Bitfields32AfterInfoHeader", [] { return Xbgr32(40); }, PixelLayout::Custom, 2, 2,
                 0, kXbgrRows},
        LoadCase{"Bitfields32MasksInside52ByteHeader", [] { return Xbgr32(52); },
                 PixelLayout::Custom, 2, 2, 0, kXbgrRows},
        LoadCase{"Bitfields32MasksInsideV4Header", [] { return Xbgr32(108); }, PixelLayout::Custom,
                 2, 2, 0, kXbgrRows},
        LoadCase{"Bitfields32MasksInsideV5Header", [] { return Xbgr32(124); }, PixelLayout::Custom,
                 2, 2, 0, kXbgrRows},
        LoadCase{"Pal8AfterV5Header",
                 [] {
                     BmpBuilder b = Pal8(20, 20);
                     // The colour table follows the 124-byte header rather than the 40-byte
                     // default.
                     b.headerSize = 124;
                     return b;
                 },
                 PixelLayout::Bits8, 2, 2, 20, kPal8Rows},
        // Palette 0 black, 1 red, 2 green, 3 blue. Bottom row: a run of 4
        // reds; top row: an absolute run 2, 3, 2 and one pixel never written.
        // With biSizeImage 0 the whole rest is read, though the encoded
        // data is longer than the 8 bytes of the decoded picture.
        LoadCase{"Rle8",
                 [] {
                     BmpBuilder b;
                     b.width = 4;
                     b.bitCount = 8;
                     b.compression = bmp::kBiRle8;
                     b.clrUsed = 4;
                     b.colours = {kBlack, kRed, kGreen, kBlue};
                     b.pixels = {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 1};
                     return b;
                 },
                 PixelLayout::Bits8, 4, 2, 4,
                 {Cat({kGreen, kBlue, kGreen, kBlack}), Cat({kRed, kRed, kRed, kRed})}},
        LoadCase{"Rle8SizeImageCutsTheData",
                 [] {
                     BmpBuilder b;
                     b.width = 4;
                     b.bitCount = 8;
                     b.compression = bmp::kBiRle8;
                     // Only the first four bytes count: the run 4, 2 that would paint the top row
                     // green is never read, so that row stays index 0, black.
                     b.sizeImage = 4;
                     b.clrUsed = 4;
                     b.colours = {kBlack, kRed, kGreen, kBlue};
                     b.pixels = {4, 1, 0, 0, 4, 2, 0, 1};
                     return b;
                 },
                 PixelLayout::Bits8, 4, 2, 4,
                 {Cat({kBlack, kBlack, kBlack, kBlack}), Cat({kRed, kRed, kRed, kRed})}},
        LoadCase{"Rle4",
                 [] {
                     BmpBuilder b;
                     b.width = 4;
                     b.bitCount = 4;
                     b.compression = bmp::kBiRle4;
                     b.clrUsed = 4;
                     b.colours = {kBlack, kRed, kGreen, kBlue};
                     // 4, 0x12 repeats nibbles 1, 2 four pixels wide; the absolute run 0, 3 takes
                     // the nibbles 3, 1, 2 from two bytes, and 0, 1 ends before the top row's
                     // fourth pixel.
                     b.pixels = {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1};
                     return b;
                 },
                 PixelLayout::Bits4, 4, 2, 4,
                 {Cat({kBlue, kRed, kGreen, kBlack}), Cat({kRed, kGreen, kRed, kGreen})}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

struct RefusalCase {
    std::string name;
    std::function<std::vector<uint8_t>()> make;
    // The exception class and message the reader must throw.
    BmpFailure failure;
};

// Each case breaks one field of an otherwise valid file.
std::function<std::vector<uint8_t>()> Broken(std::function<void(BmpBuilder&)> edit,
                                             std::function<BmpBuilder()> base = Rgb24) {
    // Each call builds a fresh base, so one edit never leaks into another case.
    return [edit, base] {
        BmpBuilder b = base();
        edit(b);
        return b.Build();
    };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class BmpRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefuses, WithClassAndTextLeavingTheTargetAsItWas) {
    const RefusalCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.make();
    TBitmap target;
    // Before the load the target is a 3 x 1 24-bit image holding the bytes a to i, so any change a
    // failed load makes shows up below.
    target.ConvertTo24Bit();
    target.SetSize(3, 1);
    std::memcpy(target.RowBytes(0), "abcdefghi", 9);
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    try {
        BmpLoadFromStream(stream, target);
        ADD_FAILURE() << "loaded without error";
    } catch (const Exception& e) {
        // The catch accepts any Exception; comparing typeid demands the exact class, not a
        // subclass.
        EXPECT_EQ(typeid(e), testing::FailureClass(c.failure));
        EXPECT_STREQ(e.what(), testing::FailureText(c.failure));
    }
    // Whatever the failure, size, layout and pixel bytes must be those set before the load.
    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Height(), 1);
    EXPECT_EQ(target.Layout(), PixelLayout::Bits24);
    EXPECT_EQ(std::memcmp(target.RowBytes(0), "abcdefghi", 9), 0);
}

// A file the reader refuses gives no size, so the caller loads it and
// meets the error.
TEST_P(BmpRefuses, ProbeTellsNothing) {
    testing::TempDir dir;
    const std::string path = dir.File("probe.bmp");
    testing::WriteFileBytes(path, GetParam().make());
    EXPECT_FALSE(BmpProbeFile(path).has_value());
}

// Most faults give InvalidBitmap; a file cut inside its 14-byte file header, masks or a colour
// table cut short, and a huge clrUsed give ReadError. With header size 44 the builder writes masks
// neither after a 40-byte header nor inside one of 52 or more, so BitfieldsWithoutMasks has none;
// the builder writes at most 256 header bytes, so HeaderSizePastTheFile only claims its size.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpRefuses,
    ::testing::Values(
        RefusalCase{"IncompleteFileHeader", [] { return std::vector<uint8_t>{'B', 'M', 0, 0}; },
                    BmpFailure::ReadError},
        RefusalCase{"TypeNotBM", Broken([](BmpBuilder& b) { b.type1 = 'A'; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"PlanesZero", Broken([](BmpBuilder& b) { b.planes = 0; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"PlanesTwoInCoreHeader",
                    Broken([](BmpBuilder& b) {
                        b.headerSize = bmp::kCoreHeaderSize;
                        // Planes must be 1 in the core header too.
                        b.planes = 2;
                    }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"WidthZero", Broken([](BmpBuilder& b) { b.width = 0; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"WidthNegative", Broken([](BmpBuilder& b) { b.width = -2; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"HeightZero", Broken([](BmpBuilder& b) { b.height = 0; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"HeightMostNegative", Broken([](BmpBuilder& b) { b.height = INT32_MIN; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"BitCount2", Broken([](BmpBuilder& b) { b.bitCount = 2; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"BitCount64", Broken([](BmpBuilder& b) { b.bitCount = 64; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"CompressionJpeg", Broken([](BmpBuilder& b) { b.compression = 4; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"CompressionPng", Broken([](BmpBuilder& b) { b.compression = 5; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"BitfieldsAt24Bits",
                    Broken([](BmpBuilder& b) { b.compression = bmp::kBiBitfields; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"BitfieldsWithoutMasks",
                    Broken([](BmpBuilder& b) { b.headerSize = 44; }, [] { return Xbgr32(40); }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"Rle8At24Bits", Broken([](BmpBuilder& b) { b.compression = bmp::kBiRle8; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"Rle4At8Bits",
                    Broken([](BmpBuilder& b) { b.compression = bmp::kBiRle4; },
                           [] { return Pal8(0, 256); }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"Rle8TopDown",
                    Broken(
                        [](BmpBuilder& b) {
                            // RLE8 data must be stored bottom up; a negative height is refused.
                            b.compression = bmp::kBiRle8;
                            b.height = -2;
                        },
                        [] { return Pal8(0, 256); }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"HeaderSizeBelowItsOwnField", Broken([](BmpBuilder& b) { b.headerSize = 3; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"HeaderSizePastTheFile",
                    Broken([](BmpBuilder& b) { b.headerSize = 0x7FFFFFFF; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"FileEndsInHeaderSize", Broken([](BmpBuilder& b) { b.truncateAt = 16; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"FileEndsInCoreFields",
                    Broken([](BmpBuilder& b) {
                        // The core header ends at byte 26; cutting at 22 stops inside its fields.
                        b.headerSize = bmp::kCoreHeaderSize;
                        b.truncateAt = 22;
                    }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"FileEndsInHeaderBody", Broken([](BmpBuilder& b) { b.truncateAt = 40; }),
                    BmpFailure::InvalidBitmap},
        RefusalCase{"MasksShort",
                    Broken([](BmpBuilder& b) { b.truncateAt = 14 + 40 + 8; },
                           [] { return Xbgr32(40); }),
                    BmpFailure::ReadError},
        RefusalCase{"ColourTableShort",
                    Broken([](BmpBuilder& b) { b.truncateAt = 14 + 40 + 4 * 255; },
                           [] { return Pal8(0, 256); }),
                    BmpFailure::ReadError},
        RefusalCase{"ClrUsedHuge",
                    Broken([](BmpBuilder& b) { b.clrUsed = 0xFFFFFFFF; },
                           [] { return Pal8(0, 256); }),
                    BmpFailure::ReadError},
        RefusalCase{"PictureTooLarge",
                    Broken([](BmpBuilder& b) {
                        // Expects OutOfResources, though the 16 pixel bytes are also far below the
                        // fill bound of BmpFill.
                        b.width = 0x7FFFFFFF;
                        b.height = 0x7FFFFFFF;
                    }),
                    BmpFailure::OutOfResources}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The image is first loaded as 2 x 2; a load from a stream at its end then empties it without
// throwing, unlike the 4-byte file that gives ReadError.
TEST(BmpReader, StreamWithNoBytesLeftEmptiesTheImage) {
    const std::vector<uint8_t> bytes = Rgb24().Build();
    TBitmap image = LoadBmpBytes(bytes);
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    stream.SetPosition(bytes.size());
    BmpLoadFromStream(stream, image);
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_TRUE(image.Palette().empty());
}

TEST(BmpReader, ReadsFromTheStreamPosition) {
    std::vector<uint8_t> bytes{1, 2, 3};
    const std::vector<uint8_t> file = Rgb24().Build();
    bytes.insert(bytes.end(), file.begin(), file.end());
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    // The three leading bytes are skipped by position, so the header is found at offset 3 of the
    // stream.
    stream.SetPosition(3);
    TBitmap image;
    BmpLoadFromStream(stream, image);
    EXPECT_EQ(BgrRows(image), kRgb24Rows);
}

TEST(BmpReader, PaletteIsTheColourTable) {
    BmpBuilder b = Pal8(3, 3);
    b.colours = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    TBitmap image = LoadBmpBytes(b.Build());
    // Each 3-byte table entry appears in order with a fourth byte 0.
    std::vector<PaletteEntry> expected{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    EXPECT_EQ(image.Palette(), expected);
}

// The pixel data must be able to fill the claimed size: uncompressed data
// at least an eighth of the stored rows, run-length data no more pixels
// than its bytes reach at 255 * (width + 1) / 4 pixels each (a delta escape).
// Each case sits on one side of the bound; the whole load, the row source
// and the probe agree.
struct FillCase {
    const char* name;
    std::function<BmpBuilder()> make;
    bool loads;
};

// Data byte i holds i * 7, so a byte's value tells its offset within the pixel data.
BmpBuilder Uncompressed64(size_t dataBytes) {
    BmpBuilder b;
    b.width = 64;
    b.height = 64;  // 192 bytes a row, 12288 stored
    for (size_t i = 0; i < dataBytes; ++i) b.pixels.push_back(static_cast<uint8_t>(i * 7));
    return b;
}

// An end of bitmap alone: 2 bytes reach 2 * 255 * 5 / 4 = 637 pixels of a
// 4-pixel-wide picture, that is 159 full rows.
BmpBuilder Rle4Wide(bmp::RleKind kind, int32_t height) {
    // At 4 pixels a row, 159 rows need 636 pixels, within the reach of 637; 160 rows need 640.
    BmpBuilder b;
    b.width = 4;
    b.height = height;
    b.bitCount = kind == bmp::RleKind::Rle8 ? 8 : 4;
    b.compression = kind == bmp::RleKind::Rle8 ? bmp::kBiRle8 : bmp::kBiRle4;
    b.clrUsed = 2;
    b.colours = {kBlack, kRed};
    // 0, 1 is the end-of-bitmap escape, the only data.
    b.pixels = {0, 1};
    return b;
}

class BmpFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(BmpFill, DataMustBeAbleToFillTheSize) {
    const FillCase& c = GetParam();
    const std::vector<uint8_t> bytes = c.make().Build();
    testing::TempDir dir;
    const std::string path = dir.File("fill.bmp");
    testing::WriteFileBytes(path, bytes);
    if (c.loads) {
        TBitmap image = LoadBmpBytes(bytes);
        // Width and height come from a fresh builder; every loading case has a positive height, so
        // they match directly.
        EXPECT_EQ(image.Width(), c.make().width);
        EXPECT_EQ(image.Height(), c.make().height);
        EXPECT_TRUE(BmpProbeFile(path).has_value());
        // The row source takes ownership of a stream over bytes; only its being non-null is
        // checked.
        EXPECT_NE(BmpRowsFromStream(std::make_unique<TReadOnlyMemoryStream>(bytes.data(), bytes.size())),
                  nullptr);
        return;
    }
    // Route 0 is the whole load, route 1 the row source; each must throw EInvalidGraphic with
    // exactly that class and message.
    for (int route = 0; route < 2; ++route) {
        try {
            if (route == 0) {
                LoadBmpBytes(bytes);
            } else {
                BmpRowsFromStream(std::make_unique<TReadOnlyMemoryStream>(bytes.data(), bytes.size()));
            }
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(typeid(e), typeid(EInvalidGraphic));
            EXPECT_STREQ(e.what(), "ビットマップイメージが不正です");
        }
    }
    EXPECT_FALSE(BmpProbeFile(path).has_value());
}

// 1536 bytes is an eighth of the 12288 stored; one byte fewer is refused.
INSTANTIATE_TEST_SUITE_P(
    Bounds, BmpFill,
    ::testing::Values(FillCase{"UncompressedEighthLoads", [] { return Uncompressed64(1536); }, true},
                      FillCase{"UncompressedLessThanAnEighthRefused", [] { return Uncompressed64(1535); }, false},
                      FillCase{"TopDownLessThanAnEighthRefused",
                               [] {
                                   BmpBuilder b = Uncompressed64(1535);
                                   // A negative height changes the row order but not the bound.
                                   b.height = -64;
                                   return b;
                               },
                               false},
                      FillCase{"SizeImageDoesNotCountOnlyTheBytesDo",
                               [] {
                                   BmpBuilder b = Uncompressed64(1535);
                                   // A sizeImage claiming the whole 12288 bytes does not lift the
                                   // 1535 actual bytes over the bound.
                                   b.sizeImage = 12288;
                                   return b;
                               },
                               false},
                      FillCase{"OneBitNoDataRefused",
                               [] {
                                   BmpBuilder b;
                                   // 20000 one-bit pixels make 2500-byte rows and 50 million
                                   // stored bytes, with no pixel bytes at all.
                                   b.width = 20000;
                                   b.height = 20000;
                                   b.bitCount = 1;
                                   b.colours = {kBlack, kWhite};
                                   return b;
                               },
                               false},
                      FillCase{"Rle8WithinTheReachLoads", [] { return Rle4Wide(bmp::RleKind::Rle8, 159); }, true},
                      FillCase{"Rle8PastTheReachRefused", [] { return Rle4Wide(bmp::RleKind::Rle8, 160); }, false},
                      FillCase{"Rle4WithinTheReachLoads", [] { return Rle4Wide(bmp::RleKind::Rle4, 159); }, true},
                      FillCase{"Rle4PastTheReachRefused", [] { return Rle4Wide(bmp::RleKind::Rle4, 160); }, false}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return info.param.name; });

// A file cut inside its last stored rows loads as before: the rows present
// land, the rest stay zero.
TEST(BmpReader, FileCutInItsLastRowsKeepsTheRowsPresent) {
    BmpBuilder b = Uncompressed64(12288);
    std::vector<uint8_t> bytes = b.Build();
    // Cutting 1000 bytes leaves 11288, more than the eighth bound of 1536, so the load succeeds.
    bytes.resize(bytes.size() - 1000);
    TBitmap image = LoadBmpBytes(bytes);
    ASSERT_EQ(image.Height(), 64);
    const uint8_t* bottom = image.RowBytes(63);
    // Picture row 63 is stored row 0; its byte 1 is data byte 1, so 1 * 7.
    EXPECT_EQ(bottom[1], 7);
    const uint8_t* top = image.RowBytes(0);
    EXPECT_EQ(top[191], 0);
    // 11288 bytes remain: stored rows 0..57 whole, row 58 (picture row 5)
    // up to its byte 151.
    EXPECT_EQ(image.RowBytes(6)[191], static_cast<uint8_t>(11135 * 7));
    EXPECT_EQ(image.RowBytes(5)[151], static_cast<uint8_t>(11287 * 7));
    // Byte 152 of stored row 58 is past the cut, so it stays zero.
    EXPECT_EQ(image.RowBytes(5)[152], 0);
}

TEST(BmpReader, MissingFileFailsToOpenWithThePath) {
    testing::TempDir dir;
    const std::string path = dir.File("missing.bmp");
    TBitmap image;
    try {
        BmpLoadFromPath(path, image);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        // The error is EFOpenError, and its message carries the path.
        EXPECT_EQ(std::string(e.what()), "ファイル " + path + " は開けません");
    }
}

TEST(BmpReader, LoaderReadsBmpFilesThroughTheRegisteredRow) {
    RegisterBmpCodec();
    // After registration the probe for ImageKind::Bmp is BmpProbeFile itself.
    EXPECT_EQ(FindProbe(ImageKind::Bmp), &BmpProbeFile);
    testing::TempDir dir;
    // The file is named .png yet holds bitmap bytes, and it still loads as a bitmap.
    const std::string path = dir.File("picture.png");
    testing::WriteFileBytes(path, Rgb24().Build());
    TBitmap image;
    // For this 2 x 2 picture the loader returns the text "2 * 2".
    EXPECT_EQ(LoadImageFile(path, image), std::optional<std::string>("2 * 2"));
    EXPECT_EQ(BgrRows(image), kRgb24Rows);
}

}  // namespace
}  // namespace palimora

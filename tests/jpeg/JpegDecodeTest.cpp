// Loading and decoding through TJpegPicture: header checks, the message
// codes of bad input, truncated data, colour, gray and 8-bit output,
// four-component and unusual files, size limits, and failures that must
// leave the caller's raster alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <jerror.h>

#include "codecs/jpeg/JpegPicture.h"
#include "core/Errors.h"
#include "core/Stream.h"
#include "jpeg/JpegTestUtil.h"

namespace palimora {
namespace {

using testing::FindMarker;
using testing::FlatSamples;
using testing::GradientSamples;
using testing::JpegRecipe;
using testing::MakeJpeg;

std::string JpegErrorText(int code) { return "JPEG エラー #" + std::to_string(code); }

void Load(TJpegPicture& picture, const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    picture.LoadFromStream(stream);
}

TBitmap Decode(const std::vector<uint8_t>& bytes, bool eightBit = false) {
    TJpegPicture picture;
    picture.SetEightBitOutput(eightBit);
    Load(picture, bytes);
    TBitmap target;
    target.CopyImageFrom(picture);
    return target;
}

// Runs f and checks that it raises exactly class E with the text.
template <class E, class F>
void ExpectError(F f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(typeid(e), typeid(E));
        EXPECT_EQ(e.Message(), text);
    }
}

std::vector<uint8_t> ColourJpeg(int width = 37, int height = 29) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    return MakeJpeg(recipe, GradientSamples(width, height, 3));
}

// Everything before the first scan: the header markers alone.
std::vector<uint8_t> HeaderOnly(const std::vector<uint8_t>& jpeg) {
    size_t pos = 2;
    while (jpeg[pos + 1] != 0xDA) pos += 2 + (static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    return {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos)};
}

struct BadHeaderCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    int code;
};

class BadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(BadHeader, LoadingRaisesTheLibraryCode) {
    const BadHeaderCase& c = GetParam();
    std::vector<uint8_t> bytes = c.make();
    TJpegPicture picture;
    ExpectError<EJpegError>([&] { Load(picture, bytes); }, JpegErrorText(c.code));

    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("in.jpg"), bytes);
    TJpegPicture fromPath;
    ExpectError<EJpegError>([&] { fromPath.LoadFromPath(dir.File("in.jpg")); }, JpegErrorText(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, BadHeader,
    ::testing::Values(
        BadHeaderCase{"NoStartOfImage",
                      [] {
                          auto bytes = ColourJpeg();
                          bytes[1] = 0xE0;
                          return bytes;
                      },
                      JERR_NO_SOI},
        // This library names a frame header without a scan apart from a
        // file that has no frame at all.
        BadHeaderCase{"FrameHeaderThenEndOfImage",
                      [] {
                          auto bytes = HeaderOnly(ColourJpeg());
                          bytes.push_back(0xFF);
                          bytes.push_back(0xD9);
                          return bytes;
                      },
                      JERR_SOF_NO_SOS},
        BadHeaderCase{"EndsAfterFrameHeader", [] { return HeaderOnly(ColourJpeg()); }, JERR_SOF_NO_SOS},
        BadHeaderCase{"TablesThenEndOfImage",
                      [] {
                          auto bytes = HeaderOnly(ColourJpeg());
                          bytes.resize(FindMarker(bytes, 0xC0));
                          bytes.push_back(0xFF);
                          bytes.push_back(0xD9);
                          return bytes;
                      },
                      JERR_NO_IMAGE},
        BadHeaderCase{"EndsAfterTables",
                      [] {
                          auto bytes = HeaderOnly(ColourJpeg());
                          bytes.resize(FindMarker(bytes, 0xC0));
                          return bytes;
                      },
                      JERR_NO_IMAGE},
        BadHeaderCase{"StartThenEnd", [] { return std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}; },
                      JERR_NO_IMAGE},
        BadHeaderCase{"TwelveBitSamples",
                      [] {
                          auto bytes = ColourJpeg();
                          bytes[FindMarker(bytes, 0xC0) + 4] = 12;
                          return bytes;
                      },
                      JERR_BAD_PRECISION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, EmptyInputLoadsButDecodingFindsNoByte) {
    TJpegPicture picture;
    Load(picture, {});
    ASSERT_NE(picture.Bytes(), nullptr);
    EXPECT_EQ(picture.Bytes()->Size(), 0u);
    ExpectError<EJpegError>([&] { picture.DecodeToBitmap(); }, JpegErrorText(JERR_INPUT_EMPTY));

    TJpegPicture fresh;
    ExpectError<EJpegError>([&] { fresh.DecodeToBitmap(); }, JpegErrorText(JERR_INPUT_EMPTY));
}

TEST(JpegDecode, LoadingKeepsBytesAndDecodesOnlyWhenAsked) {
    std::vector<uint8_t> bytes = ColourJpeg();
    TJpegPicture picture;
    Load(picture, bytes);
    EXPECT_FALSE(picture.HasRaster());
    ASSERT_NE(picture.Bytes(), nullptr);
    EXPECT_EQ(picture.Bytes()->Bytes(), bytes);
    const TBitmap& raster = picture.DecodeToBitmap();
    EXPECT_TRUE(picture.HasRaster());
    EXPECT_EQ(&raster, &picture.DecodeToBitmap());
    // Saving a loaded picture writes the loaded bytes, not a new encoding.
    TMemoryStream out;
    picture.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), bytes);
}

TEST(JpegDecode, LoadingReadsFromTheStreamPositionToTheEnd) {
    std::vector<uint8_t> jpeg = ColourJpeg();
    std::vector<uint8_t> bytes{'x', 'y', 'z'};
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    stream.SetPosition(3);
    TJpegPicture picture;
    picture.LoadFromStream(stream);
    EXPECT_EQ(picture.Bytes()->Bytes(), jpeg);
    EXPECT_EQ(stream.Position(), bytes.size());
}

// Announces more bytes than it can deliver.
class ShortStream : public TReadOnlyMemoryStream {
public:
    using TReadOnlyMemoryStream::TReadOnlyMemoryStream;
    uint64_t Size() const override { return TReadOnlyMemoryStream::Size() + 10; }
};

TEST(JpegDecode, StreamShorterThanItsSizeIsAReadError) {
    std::vector<uint8_t> bytes = ColourJpeg();
    ShortStream stream(bytes.data(), bytes.size());
    TJpegPicture picture;
    ExpectError<EReadError>([&] { picture.LoadFromStream(stream); }, msg::kReadError);
}

TEST(JpegDecode, ColourGivesBits24InBlueGreenRedOrder) {
    // Pure colours survive JPEG coding nearly unchanged; red must land in byte 2.
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.quality = 100;
    TBitmap red = Decode(MakeJpeg(recipe, FlatSamples(16, 16, {250, 10, 10})));
    ASSERT_EQ(red.Layout(), PixelLayout::Bits24);
    ASSERT_EQ(red.Width(), 16);
    ASSERT_EQ(red.Height(), 16);
    const uint8_t* p = red.RowBytes(7) + 3 * 7;
    EXPECT_NEAR(p[0], 10, 2);
    EXPECT_NEAR(p[1], 10, 2);
    EXPECT_NEAR(p[2], 250, 2);
}

TEST(JpegDecode, TruncatedInsideDataDecodesWithoutMessage) {
    std::vector<uint8_t> full = ColourJpeg(64, 64);
    TBitmap whole = Decode(full);
    size_t sos = HeaderOnly(full).size();
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(sos + (full.size() - sos) / 2));
    TBitmap part;
    ASSERT_NO_THROW(part = Decode(cut));
    ASSERT_EQ(part.Width(), 64);
    ASSERT_EQ(part.Height(), 64);
    ASSERT_EQ(part.Layout(), PixelLayout::Bits24);
    // The first block row was fully present.
    EXPECT_EQ(0, std::memcmp(part.RowBytes(0), whole.RowBytes(0), 64 * 3));
}

TEST(JpegDecode, GrayGivesBits8With236DitheredGrays) {
    JpegRecipe recipe;
    recipe.width = 23;
    recipe.height = 17;
    recipe.components = 1;
    recipe.in = JCS_GRAYSCALE;
    TBitmap gray = Decode(MakeJpeg(recipe, GradientSamples(23, 17, 1)));
    ASSERT_EQ(gray.Layout(), PixelLayout::Bits8);
    EXPECT_EQ(gray.Width(), 23);
    EXPECT_EQ(gray.Height(), 17);
    const auto& palette = gray.Palette();
    ASSERT_EQ(palette.size(), 236u);
    EXPECT_EQ(palette.front(), (PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(palette.back(), (PaletteEntry{255, 255, 255, 0}));
    for (size_t i = 1; i < palette.size(); ++i) {
        EXPECT_EQ(palette[i].red, palette[i].green);
        EXPECT_EQ(palette[i].red, palette[i].blue);
        EXPECT_GT(palette[i].red, palette[i - 1].red);
    }
}

TEST(JpegDecode, EightBitOutputQuantizesColourTo236) {
    TBitmap indexed = Decode(ColourJpeg(), true);
    EXPECT_EQ(indexed.Layout(), PixelLayout::Bits8);
    EXPECT_EQ(indexed.Width(), 37);
    EXPECT_EQ(indexed.Height(), 29);
    EXPECT_GT(indexed.Palette().size(), 1u);
    EXPECT_LE(indexed.Palette().size(), 236u);
}

TEST(JpegDecode, EightBitOutputFollowsTheDefaultsAtCreation) {
    EXPECT_FALSE(JpegOptionDefaults().eightBitOutput);
    EXPECT_FALSE(TJpegPicture().EightBitOutput());
    JpegOptionDefaults().eightBitOutput = true;
    TJpegPicture picture;
    JpegOptionDefaults().eightBitOutput = false;
    EXPECT_TRUE(picture.EightBitOutput());
    Load(picture, ColourJpeg());
    EXPECT_EQ(picture.DecodeToBitmap().Layout(), PixelLayout::Bits8);
}

struct OddComponentsCase {
    const char* name;
    JpegRecipe recipe;
    std::vector<uint8_t> pixel;     // samples as given to the library
    std::vector<uint8_t> expected;  // B, G, R after decoding
};

class OddComponents : public ::testing::TestWithParam<OddComponentsCase> {};

// Odd sizes: a row converted past its end shows under the sanitizers.
TEST_P(OddComponents, DecodeToBits24) {
    const OddComponentsCase& c = GetParam();
    TBitmap picture = Decode(MakeJpeg(c.recipe, FlatSamples(c.recipe.width, c.recipe.height, c.pixel)));
    ASSERT_EQ(picture.Layout(), PixelLayout::Bits24);
    ASSERT_EQ(picture.Width(), c.recipe.width);
    ASSERT_EQ(picture.Height(), c.recipe.height);
    for (int32_t y : {0, c.recipe.height / 2, c.recipe.height - 1}) {
        for (int32_t x : {0, c.recipe.width / 2, c.recipe.width - 1}) {
            const uint8_t* p = picture.RowBytes(y) + 3 * x;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.expected[static_cast<size_t>(i)], 3) << x << "," << y;
        }
    }
}

JpegRecipe OddSpec(int components, J_COLOR_SPACE in, J_COLOR_SPACE stored = JCS_UNKNOWN, bool adobe = true) {
    JpegRecipe recipe;
    recipe.width = 21;
    recipe.height = 13;
    recipe.components = components;
    recipe.in = in;
    recipe.stored = stored;
    recipe.adobeMarker = adobe;
    recipe.quality = 100;
    return recipe;
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, OddComponents,
    ::testing::Values(
        // Adobe stores CMYK inverted: 255 means no ink.
        OddComponentsCase{"AdobeCmyk", OddSpec(4, JCS_CMYK), {255, 128, 0, 200}, {0, 100, 200}},
        OddComponentsCase{"AdobeYcck", OddSpec(4, JCS_CMYK, JCS_YCCK), {255, 128, 0, 200}, {0, 100, 200}},
        OddComponentsCase{"PlainCmyk", OddSpec(4, JCS_CMYK, JCS_UNKNOWN, false), {0, 127, 255, 55}, {0, 100, 200}},
        OddComponentsCase{"TwoComponents", OddSpec(2, JCS_UNKNOWN), {90, 30}, {90, 90, 90}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, OddComponentsIgnoreEightBitOutput) {
    OddComponentsCase c{"", OddSpec(4, JCS_CMYK), {255, 128, 0, 200}, {}};
    TBitmap picture = Decode(MakeJpeg(c.recipe, FlatSamples(21, 13, c.pixel)), true);
    EXPECT_EQ(picture.Layout(), PixelLayout::Bits24);
}

TEST(JpegDecode, DecodingErrorLeavesTargetAndPictureUnchanged) {
    // Without its quantization tables the header still reads; decoding fails.
    std::vector<uint8_t> bytes = testing::WithoutSegments(ColourJpeg(), 0xDB);
    TJpegPicture picture;
    ASSERT_NO_THROW(Load(picture, bytes));

    TBitmap target;
    target.ConvertTo24Bit();
    target.SetSize(3, 2);
    target.RowBytes(1)[4] = 0x42;
    TBitmap before(target);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExpectError<EJpegError>([&] { target.CopyImageFrom(picture); }, JpegErrorText(JERR_NO_QUANT_TABLE));
        EXPECT_FALSE(picture.HasRaster());
    }
    ASSERT_EQ(target.Width(), 3);
    ASSERT_EQ(target.Height(), 2);
    EXPECT_EQ(target.Layout(), PixelLayout::Bits24);
    for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(0, std::memcmp(target.RowBytes(y), before.RowBytes(y), 9));
}

// A progressive file whose last scan is repeated: each repeat is only a
// warning to the library, but every scan passes over the whole image.
std::vector<uint8_t> WithRepeatedLastScan(int repeats) {
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.progressive = true;
    std::vector<uint8_t> bytes = MakeJpeg(recipe, GradientSamples(16, 16, 3));
    // FF DA occurs only as a marker: entropy data stuffs every FF with 00.
    size_t last = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) last = i;
    std::vector<uint8_t> scan(bytes.begin() + static_cast<std::ptrdiff_t>(last), bytes.end() - 2);
    bytes.resize(bytes.size() - 2);
    for (int i = 0; i < repeats; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

TEST(JpegDecode, ScanCountIsBounded) {
    // The file has 10 scans of its own.
    ASSERT_NO_THROW(Decode(WithRepeatedLastScan(900)));
    ExpectError<EJpegError>([&] { Decode(WithRepeatedLastScan(1000)); }, JpegErrorText(JERR_BAD_SCAN_SCRIPT));
}

class JpegLimits : public ::testing::Test {
protected:
    void TearDown() override { SetRasterByteLimit(saved); }
    uint64_t saved = RasterByteLimit();
};

TEST_F(JpegLimits, ClaimedSizeBeyondRasterLimitFailsBeforeDecoding) {
    std::vector<uint8_t> bytes = ColourJpeg();
    size_t sof = FindMarker(bytes, 0xC0);
    // Height and width of the frame header: 60000 each.
    bytes[sof + 5] = 0xEA;
    bytes[sof + 6] = 0x60;
    bytes[sof + 7] = 0xEA;
    bytes[sof + 8] = 0x60;
    SetRasterByteLimit(uint64_t{64} << 20);
    TJpegPicture picture;
    ASSERT_NO_THROW(Load(picture, bytes));
    TBitmap target;
    ExpectError<EOutOfResources>([&] { target.CopyImageFrom(picture); }, msg::kOutOfResources);
    EXPECT_TRUE(target.Empty());
}

TEST_F(JpegLimits, WorkingMemoryBeyondLimitIsOutOfMemory) {
    // 3000 x 3000, progressive, no chroma subsampling: the raster takes
    // 27 MB, the library's coefficient buffers 54 MB.
    JpegRecipe recipe;
    recipe.width = 8;
    recipe.height = 8;
    recipe.progressive = true;
    recipe.fullChroma = true;
    std::vector<uint8_t> bytes = MakeJpeg(recipe, GradientSamples(8, 8, 3));
    size_t sof = FindMarker(bytes, 0xC2);
    ASSERT_NE(sof, std::string::npos);
    bytes[sof + 5] = 0x0B;
    bytes[sof + 6] = 0xB8;
    bytes[sof + 7] = 0x0B;
    bytes[sof + 8] = 0xB8;
    SetRasterByteLimit(uint64_t{40} << 20);
    TJpegPicture picture;
    ASSERT_NO_THROW(Load(picture, bytes));
    TBitmap target;
    ExpectError<EOutOfMemory>([&] { target.CopyImageFrom(picture); }, msg::kOutOfMemory);
    EXPECT_TRUE(target.Empty());
    // With room for both it decodes (the missing data comes out flat).
    SetRasterByteLimit(uint64_t{60} << 20);
    TJpegPicture again;
    Load(again, bytes);
    target.CopyImageFrom(again);
    EXPECT_EQ(target.Width(), 3000);
}

}  // namespace
}  // namespace palimora

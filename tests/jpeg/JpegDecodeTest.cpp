// Loading and decoding through TJpegPicture: header checks, the message
// codes of bad input, truncated data, colour, gray and 8-bit output,
// four-component and unusual files, size limits, and failures that must
// leave the caller's raster alone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jerror.h>

#include "codecs/jpeg/JpegDecode.h"
#include "codecs/jpeg/JpegPicture.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"
#include "jpeg/JpegTestUtil.h"

namespace palimora {
namespace {

using testing::FindMarker;
using testing::FlatSamples;
using testing::GradientSamples;
using testing::JpegRecipe;
using testing::MakeJpeg;
using testing::WithRepeatedLastScan;

// Gives the exact message EJpegError carries for a library code: a fixed prefix followed by the
// decimal code, so code 42 ends in "#42".
std::string JpegErrorText(int code) { return "JPEG エラー #" + std::to_string(code); }

void Load(TJpegPicture& picture, const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    picture.LoadFromStream(stream);
}

// SetEightBitOutput is called before loading. CopyImageFrom is the step that decodes, so decoding
// errors surface there.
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
    // Catching const E& also catches subclasses of E, so the typeid check is what demands exactly
    // E. Exceptions of any other type are not caught and propagate out of the test.
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(typeid(e), typeid(E));
        EXPECT_EQ(e.Message(), text);
    }
}

// The default size of 37 x 29 is not a multiple of 8, so edge blocks are partial.
std::vector<uint8_t> ColourJpeg(int width = 37, int height = 29) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    return MakeJpeg(recipe, GradientSamples(width, height, 3));
}

// Everything before the first scan: the header markers alone.
std::vector<uint8_t> HeaderOnly(const std::vector<uint8_t>& jpeg) {
    // Position 2 is just past SOI. Each segment is FF, a code byte and a big-endian length that
    // counts its own two bytes, so the walk jumps 2 + length; an FF E0 segment with length 16
    // moves 18 bytes. The walk relies on segments following one another directly, and stops at the
    // FF of the DA (start of scan) marker.
    size_t pos = 2;
    while (jpeg[pos + 1] != 0xDA) pos += 2 + (static_cast<size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    return {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(pos)};
}

struct BadHeaderCase {
    const char* name;
    // A plain function pointer is used, which the captureless lambdas below convert to.
    std::vector<uint8_t> (*make)();
    int code;
};

class BadHeader : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(BadHeader, LoadingRaisesTheLibraryCode) {
    const BadHeaderCase& c = GetParam();
    // Both the stream route and the path route must report the same code.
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
                          // The file no longer starts with FF D8.
                          bytes[1] = 0xE0;
                          return bytes;
                      },
                      JERR_NO_SOI},
        // This library names a frame header without a scan apart from a
        // file that has no frame at all.
        BadHeaderCase{"FrameHeaderThenEndOfImage",
                      [] {
                          // The frame header is kept and the scan is dropped, then an end-of-image
                          // marker is appended.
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
                          // Cutting at the FF C0 frame marker leaves only the tables before it.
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
                          // Offset 4 from the FF is the precision byte of the frame header, here
                          // set to 12.
                          bytes[FindMarker(bytes, 0xC0) + 4] = 12;
                          return bytes;
                      },
                      JERR_BAD_PRECISION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, EmptyInputLoadsButDecodingFindsNoByte) {
    TJpegPicture picture;
    // Empty input loads and keeps an empty byte store. Decoding it, or decoding a picture that was
    // never loaded, reports empty input.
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
    // Loading only stores the bytes, so no raster exists until DecodeToBitmap is called.
    EXPECT_FALSE(picture.HasRaster());
    ASSERT_NE(picture.Bytes(), nullptr);
    EXPECT_EQ(picture.Bytes()->Bytes(), bytes);
    const TBitmap& raster = picture.DecodeToBitmap();
    EXPECT_TRUE(picture.HasRaster());
    // The raster is kept after the first decode, so asking again returns the same object.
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
    // Position 3 skips the "xyz" prefix. Loading takes the bytes from there to the end and leaves
    // the position at the end.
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
    // Size reports 10 bytes more than the data holds, so a load that reads up to Size must come up
    // short.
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
    // The samples are given as red, green, blue, and the bitmap stores them blue, green, red.
    TBitmap red = Decode(MakeJpeg(recipe, FlatSamples(16, 16, {250, 10, 10})));
    ASSERT_EQ(red.Layout(), PixelLayout::Bits24);
    ASSERT_EQ(red.Width(), 16);
    ASSERT_EQ(red.Height(), 16);
    // Row 7, pixel 7, at 3 bytes per pixel, lies inside the picture, away from its edges.
    const uint8_t* p = red.RowBytes(7) + 3 * 7;
    EXPECT_NEAR(p[0], 10, 2);
    EXPECT_NEAR(p[1], 10, 2);
    EXPECT_NEAR(p[2], 250, 2);
}

TEST(JpegDecode, TruncatedInsideDataDecodesWithoutMessage) {
    std::vector<uint8_t> full = ColourJpeg(64, 64);
    TBitmap whole = Decode(full);
    // The header length is the offset of the start-of-scan marker. The cut keeps half of
    // everything after it; for a 3000-byte file with sos 600 it keeps 600 + 1200 = 1800 bytes.
    size_t sos = HeaderOnly(full).size();
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(sos + (full.size() - sos) / 2));
    TBitmap part;
    // Missing data raises nothing, and the picture keeps its full size and layout.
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
    // The gray palette always has exactly 236 entries, from black to white, with the fourth field
    // 0.
    ASSERT_EQ(palette.size(), 236u);
    EXPECT_EQ(palette.front(), (PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(palette.back(), (PaletteEntry{255, 255, 255, 0}));
    // Each entry has equal channels and is strictly brighter than the one before it.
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
    // The gradient holds more than one colour, so at least two entries are expected, and no more
    // than 236.
    EXPECT_GT(indexed.Palette().size(), 1u);
    EXPECT_LE(indexed.Palette().size(), 236u);
}

TEST(JpegDecode, EightBitOutputFollowsTheDefaultsAtCreation) {
    EXPECT_FALSE(JpegOptionDefaults().eightBitOutput);
    EXPECT_FALSE(TJpegPicture().EightBitOutput());
    // The default is read when a picture is constructed. It is put back before the assertions, so
    // a failure below cannot leave it set for later tests.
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
    // Nine points are sampled: the first, middle and last row crossed with the first, middle and
    // last column, which covers the right and bottom edges of odd sizes.
    for (int32_t y : {0, c.recipe.height / 2, c.recipe.height - 1}) {
        for (int32_t x : {0, c.recipe.width / 2, c.recipe.width - 1}) {
            const uint8_t* p = picture.RowBytes(y) + 3 * x;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.expected[static_cast<size_t>(i)], 3) << x << "," << y;
        }
    }
}

// 21 x 13 gives partial blocks, and quality 100 keeps flat colours near their values. The stored
// colour space defaults to JCS_UNKNOWN and the Adobe marker to present.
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
    // The expected field stays empty because only the layout is checked.
    OddComponentsCase c{"", OddSpec(4, JCS_CMYK), {255, 128, 0, 200}, {}};
    TBitmap picture = Decode(MakeJpeg(c.recipe, FlatSamples(21, 13, c.pixel)), true);
    // Even with eight-bit output asked for, a four-component file comes out as Bits24.
    EXPECT_EQ(picture.Layout(), PixelLayout::Bits24);
}

TEST(JpegDecode, DecodingErrorLeavesTargetAndPictureUnchanged) {
    // Without its quantization tables the header still reads; decoding fails.
    std::vector<uint8_t> bytes = testing::WithoutSegments(ColourJpeg(), 0xDB);
    TJpegPicture picture;
    ASSERT_NO_THROW(Load(picture, bytes));

    TBitmap target;
    // The target is given known content: 3 x 2 at 24 bits, with one byte marked. The copy made
    // below lets the test check that a failed decode changes nothing.
    target.ConvertTo24Bit();
    target.SetSize(3, 2);
    target.RowBytes(1)[4] = 0x42;
    TBitmap before(target);
    // A failed decode keeps no raster, so a second attempt fails in the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ExpectError<EJpegError>([&] { target.CopyImageFrom(picture); }, JpegErrorText(JERR_NO_QUANT_TABLE));
        EXPECT_FALSE(picture.HasRaster());
    }
    ASSERT_EQ(target.Width(), 3);
    ASSERT_EQ(target.Height(), 2);
    EXPECT_EQ(target.Layout(), PixelLayout::Bits24);
    // 9 bytes is one row: 3 pixels of 3 bytes.
    for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(0, std::memcmp(target.RowBytes(y), before.RowBytes(y), 9));
}


// The scans' work is bounded by the picture, not by their number: a small
// picture takes thousands of scans, a large one far fewer than that.
TEST(JpegDecode, ScanWorkIsBoundedByThePictureSize) {
    JpegRecipe small;
    small.width = small.height = 16;
    small.progressive = true;
    EXPECT_NO_THROW(Decode(WithRepeatedLastScan(MakeJpeg(small, GradientSamples(16, 16, 3)), 5000)));

    JpegRecipe large;
    large.width = large.height = 2048;
    large.progressive = true;
    // A 2048-pixel side holds 256 blocks of 8, and 256 * 256 = 65536.
    std::vector<uint8_t> flat = MakeJpeg(large, FlatSamples(2048, 2048, {20, 120, 220}));
    // Each repeat passes over 65536 blocks.
    EXPECT_NO_THROW(Decode(WithRepeatedLastScan(flat, 10)));
    // 200 repeats would pass over 13,107,200 blocks, which is refused, while 10 repeats (655,360)
    // are accepted.
    ExpectError<EJpegError>([&] { Decode(WithRepeatedLastScan(flat, 200)); }, JpegErrorText(JERR_BAD_SCAN_SCRIPT));
}

std::string TooShortText(int width, int height) {
    // The too-short message with the width and height filled in, in that order.
    return FormatMessage(jpeg::kJpegDataTooShort, {std::to_string(width), std::to_string(height)});
}

// Cut inside the entropy-coded data of the first scan, keeping share 0..1 of it.
std::vector<uint8_t> CutInData(std::vector<uint8_t> bytes, double share) {
    size_t sos = FindMarker(bytes, 0xDA);
    // The scan data begins after the two marker bytes plus the scan header's length. With share 0
    // only the scan header is kept, and with 0.5 half of what follows it.
    size_t data = sos + 2 + (static_cast<size_t>(bytes[sos + 2]) << 8 | bytes[sos + 3]);
    bytes.resize(data + static_cast<size_t>(static_cast<double>(bytes.size() - data) * share));
    return bytes;
}

std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, int width, int height) {
    // The frame markers tried in turn are C0, C2, C9 and CA.
    size_t sof = FindMarker(bytes, 0xC0);
    if (sof == std::string::npos) sof = FindMarker(bytes, 0xC2);
    if (sof == std::string::npos) sof = FindMarker(bytes, 0xC9);
    if (sof == std::string::npos) sof = FindMarker(bytes, 0xCA);
    // After FF, code, two length bytes and precision, offsets 5-6 hold the big-endian height and
    // 7-8 the width. 20000, for example, becomes 0x4E, 0x20.
    bytes.at(sof + 5) = static_cast<uint8_t>(height >> 8), bytes.at(sof + 6) = static_cast<uint8_t>(height);
    bytes.at(sof + 7) = static_cast<uint8_t>(width >> 8), bytes.at(sof + 8) = static_cast<uint8_t>(width);
    return bytes;
}

struct DataBoundCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    int width, height;
    bool loads;  // false: refused as too short for its size, at loading already
};

class DataBound : public ::testing::TestWithParam<DataBoundCase> {};

TEST_P(DataBound, RefusesOnlySizesTheDataCannotFill) {
    const DataBoundCase& c = GetParam();
    std::vector<uint8_t> bytes = c.make();
    TJpegPicture picture;
    // A refused size fails already at loading, and a direct DecodeJpeg fails with the same text.
    if (!c.loads) {
        ExpectError<EJpegError>([&] { Load(picture, bytes); }, TooShortText(c.width, c.height));
        ExpectError<EJpegError>([&] { jpeg::DecodeJpeg(bytes.data(), bytes.size(), false); },
                                TooShortText(c.width, c.height));
        return;
    }
    TBitmap decoded = Decode(bytes);
    EXPECT_EQ(decoded.Width(), c.width);
    EXPECT_EQ(decoded.Height(), c.height);
}

std::vector<uint8_t> Made(int width, int height, bool flat, bool progressive, bool arithmetic = false) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.progressive = progressive;
    recipe.arithmetic = arithmetic;
    // Flat colour gives the densest coding, and the gradient gives a more ordinary file.
    return MakeJpeg(recipe, flat ? FlatSamples(width, height, {200, 100, 50}) : GradientSamples(width, height, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Jpeg, DataBound,
    ::testing::Values(
        // Complete files at the densest coding there is load, however large.
        DataBoundCase{"FlatBaseline", [] { return Made(2048, 1536, true, false); }, 2048, 1536, true},
        DataBoundCase{"FlatProgressive", [] { return Made(2048, 1536, true, true); }, 2048, 1536, true},
        DataBoundCase{"FlatArithmetic", [] { return Made(2048, 1536, true, false, true); }, 2048, 1536, true},
        DataBoundCase{"FlatArithmeticProgressive", [] { return Made(2048, 1536, true, true, true); }, 2048, 1536, true},
        // A real file cut anywhere in its data keeps loading.
        DataBoundCase{"CutAtNinetyPercent", [] { return CutInData(Made(640, 480, false, false), 0.9); }, 640, 480, true},
        DataBoundCase{"CutAtHalf", [] { return CutInData(Made(640, 480, false, false), 0.5); }, 640, 480, true},
        DataBoundCase{"CutAtTenPercent", [] { return CutInData(Made(640, 480, false, false), 0.1); }, 640, 480, true},
        DataBoundCase{"ProgressiveCutAtTenPercent", [] { return CutInData(Made(640, 480, false, true), 0.1); }, 640, 480,
                      true},
        // A small picture cut to nothing still loads flat (the slack).
        DataBoundCase{"SmallCutToNothing", [] { return CutInData(Made(64, 64, false, false), 0.0); }, 64, 64, true},
        // Tiny files claiming large sizes are refused.
        DataBoundCase{"BaselineClaimingLarge", [] { return WithFrameSize(Made(16, 16, false, false), 20000, 20000); },
                      20000, 20000, false},
        DataBoundCase{"BaselineCutClaimingLarge",
                      [] { return CutInData(WithFrameSize(Made(16, 16, false, false), 4000, 3000), 0.5); }, 4000, 3000,
                      false},
        DataBoundCase{"ProgressiveClaimingLarge", [] { return WithFrameSize(Made(16, 16, false, true), 8000, 8000); },
                      8000, 8000, false},
        DataBoundCase{"ArithmeticClaimingHuge",
                      [] { return WithFrameSize(Made(16, 16, true, false, true), 65000, 65000); }, 65000, 65000,
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

class JpegLimits : public ::testing::Test {
protected:
    // Resetting after each test stops a budget set by one test from reaching the next.
    void TearDown() override { SetMemoryBudget(0); }
};

TEST_F(JpegLimits, RasterBeyondTheBudgetFailsBeforeDecoding) {
    // 1024 x 1024: 3 MiB of raster.
    std::vector<uint8_t> bytes = Made(1024, 1024, false, false);
    // 2 MiB is below the raster's size. Loading still succeeds because it does not decode.
    SetMemoryBudget(2u << 20);
    TJpegPicture picture;
    ASSERT_NO_THROW(Load(picture, bytes));
    TBitmap target;
    ExpectError<EOutOfResources>([&] { target.CopyImageFrom(picture); }, msg::kOutOfResources);
    // The refused copy leaves the target empty.
    EXPECT_TRUE(target.Empty());
}

TEST_F(JpegLimits, LibraryBuffersCountAgainstTheBudget) {
    // 1024 x 1024, progressive, no chroma subsampling: the raster takes
    // 3 MiB, the library's coefficient buffers 6 MiB.
    JpegRecipe recipe;
    recipe.width = recipe.height = 1024;
    recipe.progressive = true;
    // With full chroma, each of the three components has 128 x 128 blocks. Each JBLOCK is 64
    // two-byte coefficients, so 3 * 16384 * 128 bytes = 6 MiB; with the 3 MiB raster that exceeds
    // the 8 MiB budget.
    recipe.fullChroma = true;
    std::vector<uint8_t> bytes = MakeJpeg(recipe, GradientSamples(1024, 1024, 3));
    SetMemoryBudget(8u << 20);
    TJpegPicture picture;
    ASSERT_NO_THROW(Load(picture, bytes));
    TBitmap target;
    ExpectError<EOutOfResources>([&] { target.CopyImageFrom(picture); }, msg::kOutOfResources);
    EXPECT_TRUE(target.Empty());
    SetMemoryBudget(64u << 20);
    // This reservation snapshot lets the test check that everything is released afterwards.
    const uint64_t before = MemoryReserved();
    {
        // A row decoder holds its coefficients for its whole life.
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        jpeg::JpegRowDecoder rows(stream, false);
        // At least one JBLOCK per block of all three components is reserved while the decoder
        // lives.
        EXPECT_GE(MemoryReserved() - before, uint64_t{3} * 128 * 128 * sizeof(JBLOCK));
        // Only 1 MiB is left above what the first decoder holds, so a second decoder needing
        // another 6 MiB must be refused.
        SetMemoryBudget(MemoryReserved() + (1u << 20));
        TReadOnlyMemoryStream again(bytes.data(), bytes.size());
        ExpectError<EOutOfResources>([&] { jpeg::JpegRowDecoder second(again, false); }, msg::kOutOfResources);
    }
    // Leaving the scope returns every reservation made inside it.
    EXPECT_EQ(MemoryReserved(), before);
    SetMemoryBudget(64u << 20);
    // With a 64 MiB budget the same picture decodes.
    target.CopyImageFrom(picture);
    EXPECT_EQ(target.Width(), 1024);
}

}  // namespace
}  // namespace palimora

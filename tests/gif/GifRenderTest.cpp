// Rendering the first frame into a raster image: the frame's own 8-bit
// raster when it covers the screen, else a white screen-sized picture.
#include <gtest/gtest.h>

#include <optional>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifRender.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "gif/GifBuilder.h"
#include "gif/GifTestSupport.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::GifBuilder;
using testing::LoadGif;

// Builder colours: entry i is (i, 255 - i, i * 7).
PaletteEntry Colour(int i) {
    // Each channel wraps to 8 bits: entry 40 is (40, 215, 24), as 40 * 7 = 280 wraps to 24.
    PaletteEntry e;
    e.red = static_cast<uint8_t>(i);
    e.green = static_cast<uint8_t>(255 - i);
    e.blue = static_cast<uint8_t>(i * 7);
    return e;
}

// Index (i * 7 + row) % colours, the row shifting each row's pattern: width 100 and 16 colours
// give pixel 101, row 1, (707 + 1) % 16 = 4.
Bytes Gradient(int width, int height, int colours) {
    Bytes pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / width) % colours);
    return pixels;
}

// Loads, then renders the first frame; a failure in either step throws out to the test.
TBitmap Render(const Bytes& gif) {
    auto loaded = LoadGif(gif);
    TBitmap target;
    target.CopyImageFrom(*loaded->picture);
    return target;
}

// B, G, R of a 32-bit or 24-bit pixel.
PaletteEntry PixelAt(const TBitmap& bitmap, int x, int y) {
    // 4 bytes per pixel for 32-bit, 3 for 24-bit; an 8-bit raster must be converted first, since
    // its bytes are indices.
    const int bytes = bitmap.BitsPerPixel() / 8;
    const uint8_t* p = bitmap.RowBytes(y) + x * bytes;
    PaletteEntry e;
    e.blue = p[0];
    e.green = p[1];
    e.red = p[2];
    return e;
}

const PaletteEntry kWhite{255, 255, 255, 0};

// The frame fills the screen, so its offset 10, 5 is ignored and pixel (x, y) sits at column x of
// row y; the palette is padded to 256 entries, the 16 given colours then zeros.
TEST(GifRender, FrameAsLargeAsTheScreenGivesItsIndexedRasterUnplaced) {
    Bytes pixels = Gradient(100, 50, 16);
    TBitmap raster = Render(GifBuilder().Header(100, 50, 16).Image(10, 5, 100, 50).Pixels(pixels, 4).Trailer().Take());
    ASSERT_EQ(raster.Width(), 100);
    ASSERT_EQ(raster.Height(), 50);
    EXPECT_EQ(raster.Layout(), PixelLayout::Bits8);
    ASSERT_EQ(raster.Palette().size(), 256u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(raster.Palette()[i], Colour(i)) << i;
    for (int i = 16; i < 256; ++i) EXPECT_EQ(raster.Palette()[i], PaletteEntry{}) << i;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(raster.RowBytes(y)[x], pixels[y * 100 + x]) << x << "," << y;
}

// Index 9 is past the 4-entry table and draws black; index 1, though marked transparent, keeps its
// colour.
TEST(GifRender, IndexPastTheTableIsBlackAndTransparentIndexKeepsItsColour) {
    TBitmap raster = Render(
        GifBuilder().Header(2, 1, 4).GraphicControl(true, 1).Image(0, 0, 2, 1).Pixels({9, 1}, 4).Trailer().Take());
    ASSERT_EQ(raster.Layout(), PixelLayout::Bits8);
    // Converted so PixelAt reads colours instead of indices.
    raster.ConvertTo24Bit();
    EXPECT_EQ(PixelAt(raster, 0, 0), PaletteEntry{});
    EXPECT_EQ(PixelAt(raster, 1, 0), Colour(1));
}

struct PlacementCase {
    const char* name;
    uint16_t left, top, width, height;
};

class GifRenderPlacement : public ::testing::TestWithParam<PlacementCase> {};

// On a 100 x 50 screen a smaller frame is drawn into a 32-bit canvas, whose palette reports the
// global table's 16 entries.
TEST_P(GifRenderPlacement, SmallerFrameIsDrawnAtItsPlaceOnWhiteAndClipped) {
    const PlacementCase& c = GetParam();
    Bytes pixels = Gradient(c.width, c.height, 16);
    TBitmap raster = Render(GifBuilder()
                                .Header(100, 50, 16)
                                .Image(c.left, c.top, c.width, c.height)
                                .Pixels(pixels, 4)
                                .Trailer()
                                .Take());
    ASSERT_EQ(raster.Width(), 100);
    ASSERT_EQ(raster.Height(), 50);
    EXPECT_EQ(raster.Layout(), PixelLayout::Device);
    EXPECT_EQ(raster.Palette().size(), 16u);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            // ClippedAtTheCorner at 90, 40 with 20 x 20 shows only its top-left 10 x 10 part;
            // EntirelyOutside at 200, 100 leaves the whole canvas white.
            const int fx = x - c.left, fy = y - c.top;
            const bool inside = fx >= 0 && fy >= 0 && fx < c.width && fy < c.height;
            const PaletteEntry expected = inside ? Colour(pixels[fy * c.width + fx]) : kWhite;
            ASSERT_EQ(PixelAt(raster, x, y), expected) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GifRenderPlacement,
                         ::testing::Values(PlacementCase{"Inside", 10, 5, 40, 20},
                                           PlacementCase{"ClippedAtTheCorner", 90, 40, 20, 20},
                                           PlacementCase{"AtTheRightEdge", 60, 0, 40, 50},
                                           PlacementCase{"WiderThanTheScreen", 0, 0, 300, 10},
                                           PlacementCase{"EntirelyOutside", 200, 100, 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifRender, ExtensionOnlyFirstFrameGivesAWhiteScreen) {
    // The comment extension makes a first frame without pixels; the image of index 1 that follows
    // is not drawn, so the screen stays white.
    Bytes withGlobal = GifBuilder().Header(8, 4, 4).Comment("x").Raw({0}).Image(0, 0, 8, 4).Pixels(Bytes(32, 1), 2).Trailer().Take();
    TBitmap raster = Render(withGlobal);
    ASSERT_EQ(raster.Width(), 8);
    ASSERT_EQ(raster.Height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(raster, x, y), kWhite);
}

struct NoTableCase {
    const char* name;
    Bytes bytes;
};

class GifRenderWithoutColours : public ::testing::TestWithParam<NoTableCase> {};

// The target is preset to 3 x 3 at 24 bits; the failed copy must leave it so, width still 3.
TEST_P(GifRenderWithoutColours, FailsForLackOfAColorTable) {
    auto loaded = LoadGif(GetParam().bytes);
    TBitmap target;
    target.ChangeLayout(PixelLayout::Bits24);
    target.SetSize(3, 3);
    try {
        target.CopyImageFrom(*loaded->picture);
        FAIL() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
    EXPECT_EQ(target.Width(), 3);
}

// A colour count of 0 in Header means no global table; in ExtensionOnlyFrame the image's 4-entry
// local table does not help, as the drawn first frame holds only the comment.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifRenderWithoutColours,
    ::testing::Values(
        NoTableCase{"FrameAsScreen", GifBuilder().Header(2, 2, 0).Image(0, 0, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take()},
        NoTableCase{"SmallerFrame", GifBuilder().Header(4, 4, 0).Image(1, 1, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take()},
        NoTableCase{"ExtensionOnlyFrame",
                    GifBuilder().Header(4, 4, 0).Comment("x").Raw({0}).Image(0, 0, 4, 4, 4).Pixels(Bytes(16, 1), 2).Trailer().Take()}),
    [](const auto& info) { return std::string(info.param.name); });

// A local table alone is enough: index 3 keeps its value and the palette holds colour 3.
TEST(GifRender, LocalTableWithoutGlobalRenders) {
    TBitmap raster = Render(GifBuilder().Header(2, 1, 0).Image(0, 0, 2, 1, 4).Pixels({3, 2}, 2).Trailer().Take());
    ASSERT_EQ(raster.Layout(), PixelLayout::Bits8);
    EXPECT_EQ(raster.Palette()[3], Colour(3));
    EXPECT_EQ(raster.RowBytes(0)[0], 3);
}

TEST(GifRender, OnlyTheFirstOfSeveralFramesShowsAndIsDecoded) {
    GifBuilder b;
    b.Header(4, 1, 4);
    // Frame i is all index i % 4, so only frame 0 puts 0 in the raster.
    for (int i = 0; i < 10; ++i) b.Image(0, 0, 4, 1).Pixels(Bytes(4, static_cast<uint8_t>(i % 4)), 2);
    auto loaded = LoadGif(b.Trailer().Take());
    EXPECT_EQ(loaded->picture->Frames.Count(), 10u);
    TBitmap raster;
    raster.CopyImageFrom(*loaded->picture);
    EXPECT_EQ(raster.RowBytes(0)[3], 0);

    // Codes that make a circular table entry fail the frame that is
    // decoded; in a later frame they are never read, and the file loads.
    const Bytes circular = testing::CodeWriter().Put(4, 3).Put(6, 3).Put(6, 3).Put(6, 3).bytes();
    GifBuilder bad;
    // The second frame carries the circular codes; they are never decoded, so loading succeeds and
    // frame 0's index 1 shows.
    bad.Header(4, 1, 4).Image(0, 0, 4, 1).Pixels(Bytes(4, 1), 2);
    bad.Image(0, 0, 4, 1).Data(2, circular);
    TBitmap later = Render(bad.Trailer().Take());
    EXPECT_EQ(later.RowBytes(0)[0], 1);
    GifBuilder badFirst;
    // The same codes in the first frame throw from LoadGif itself, so that frame is decoded during
    // the load, not at render time.
    badFirst.Header(4, 1, 4).Image(0, 0, 4, 1).Data(2, circular);
    try {
        LoadGif(badFirst.Trailer().Take());
        ADD_FAILURE() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Circular decoder table entry");
    }
}

TEST(GifRender, NoFramesGiveAnEmptyRaster) {
    TBitmap raster;
    raster.ChangeLayout(PixelLayout::Bits24);
    raster.SetSize(2, 2);
    // No frames: the preset 2 x 2 raster is cleared to 0 x 0.
    raster.CopyImageFrom(*LoadGif(GifBuilder().Header(5, 5, 2).Trailer().Take())->picture);
    EXPECT_EQ(raster.Width(), 0);
    EXPECT_EQ(raster.Height(), 0);
}

TEST(GifRender, RasterIsComposedOnceAndCached) {
    auto loaded = LoadGif(GifBuilder().Header(3, 1, 4).Image(0, 0, 3, 1).Pixels({1, 2, 3}, 2).Trailer().Take());
    // Repeated calls return the same pointer, both for the picture's raster and for a frame's.
    const TBitmap* first = loaded->picture->ComposeRaster();
    EXPECT_EQ(loaded->picture->ComposeRaster(), first);
    EXPECT_EQ(loaded->picture->Frames[0].FrameRaster(), loaded->picture->Frames[0].FrameRaster());
}

// A screen may exceed the shown frame's part of it by 4 Mi pixels plus four
// times that part; past it the white canvas is refused before it is made.
struct ScreenCase {
    // Screen size and the frame's rectangle on it; renders tells whether the canvas is allowed.
    const char* name;
    uint16_t screenWidth, screenHeight;
    uint16_t left, top, width, height;
    bool renders;
};

class GifScreenFill : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(GifScreenFill, ScreenFarLargerThanTheFrameIsRefused) {
    const ScreenCase& c = GetParam();
    // 400 zero data bytes give every frame here enough reach, so only the screen rule decides.
    Bytes gif = GifBuilder().Header(c.screenWidth, c.screenHeight, 2).Image(c.left, c.top, c.width, c.height)
                    .Data(2, Bytes(400, 0)).Trailer().Take();
    auto loaded = LoadGif(gif);
    TBitmap target;
    if (c.renders) {
        target.CopyImageFrom(*loaded->picture);
        EXPECT_EQ(target.Width(), c.screenWidth);
        EXPECT_EQ(target.Height(), c.screenHeight);
        // A successful render comes with a certain size.
        EXPECT_EQ(loaded->picture->CertainSize().has_value(), true);
        return;
    }
    try {
        target.CopyImageFrom(*loaded->picture);
        ADD_FAILURE() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Invalid image dimensions");
    }
    // A refused canvas is never made: the target keeps width 0.
    EXPECT_EQ(target.Width(), 0);
}

// Limit = 4 Mi + 4 x visible frame pixels. 4096 x 768 = 3 Mi gives 16 Mi = 4096 x 4096, allowed;
// 767 rows give 4,194,304 + 4 x 3,141,632 = 16,760,832, short of 16,777,216. At left 4000 only 96
// columns show: 4 Mi + 4 x 73,728 = 4,489,216.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifScreenFill,
    ::testing::Values(ScreenCase{"SmallFrameOnAnAllowedScreen", 2048, 2048, 7, 9, 2, 2, true},
                      ScreenCase{"SmallFrameOnAHugeScreen", 65535, 65535, 0, 0, 2, 2, false},
                      // 4096 x 4096 = 4 Mi + 4 * 3 Mi: just within.
                      ScreenCase{"FrameOfAQuarterPlusTheAllowance", 4096, 4096, 0, 0, 4096, 768, true},
                      ScreenCase{"OneRowLessRefused", 4096, 4096, 0, 0, 4096, 767, false},
                      // Only the part of the frame on the screen counts.
                      ScreenCase{"FrameMostlyOffTheScreen", 4096, 4096, 4000, 0, 4096, 768, false}),
    [](const auto& info) { return std::string(info.param.name); });

// 4096 x 1024 passes the screen rule (4 Mi + 16 Mi), but the 16 Mi-pixel canvas at 4 bytes a pixel
// needs 64 MiB, over the 32 MiB cap set here.
TEST(GifRender, ScreenObeysTheRasterCap) {
    Bytes gif = GifBuilder().Header(4096, 4096, 2).Image(0, 0, 4096, 1024).Data(2, Bytes(400, 0)).Trailer().Take();
    auto loaded = LoadGif(gif);
    // Saved and restored so later tests run with the usual cap; the checks before the restore do
    // not abort.
    const uint64_t saved = RasterByteLimit();
    SetRasterByteLimit(32u << 20);
    TBitmap target;
    try {
        target.CopyImageFrom(*loaded->picture);
        ADD_FAILURE() << "no failure";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "システム リソースが足りません");
    }
    // Under this cap the picture names no certain size.
    EXPECT_FALSE(loaded->picture->CertainSize().has_value());
    SetRasterByteLimit(saved);
    EXPECT_EQ(target.Width(), 0);
}

// A side of 0 gives no picture at all, like a file without frames.
TEST(GifRender, ScreenWithASideOfZeroGivesAnEmptyRaster) {
    // Each zero side clears the preset 2 x 2 raster and leaves the size uncertain.
    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{0, 5}, {5, 0}, {0, 0}}) {
        auto loaded = LoadGif(GifBuilder().Header(width, height, 2).Image(0, 0, 0, 0).Pixels({}, 2).Trailer().Take());
        TBitmap raster;
        raster.ChangeLayout(PixelLayout::Bits24);
        raster.SetSize(2, 2);
        raster.CopyImageFrom(*loaded->picture);
        EXPECT_EQ(raster.Width(), 0) << width << " x " << height;
        EXPECT_EQ(raster.Height(), 0) << width << " x " << height;
        EXPECT_FALSE(loaded->picture->CertainSize().has_value());
    }
}

TEST(GifRender, DibWriterRefusesOtherFormatsAndSizes) {
    TBitmap target;
    // Returns the message of the EGifError the constructor throws, or "no failure".
    auto failure = [&](int width, int height, int bits) -> std::string {
        try {
            TDibWriter writer(target, {}, width, height, bits);
        } catch (const EGifError& e) {
            return e.what();
        }
        return "no failure";
    };
    // 16 bits is refused by format; 8 and 24 pass that check and fail on a side of zero instead.
    EXPECT_EQ(failure(2, 2, 16), "Unsupported PixelFormat");
    EXPECT_EQ(failure(0, 2, 8), "Invalid image dimensions");
    EXPECT_EQ(failure(2, 0, 24), "Invalid image dimensions");

    // 3 pixels at 24 bits is 9 bytes, padded to 12 so each row is a multiple of 4 bytes; rows run
    // 0 to 1, so 2 throws.
    TDibWriter writer(target, {Colour(0), Colour(1)}, 3, 2, 24);
    EXPECT_THROW(writer.RowAt(2), EInvalidGraphic);
    EXPECT_EQ(writer.RowSize(), 12u);
    uint8_t* top = writer.RowAt(0);
    std::fill(top, top + 9, 0x11);
    uint8_t* bottom = writer.RowAt(1);
    std::fill(bottom, bottom + 9, 0x22);
    // Rows reach the target at Commit; RowAt(0) becomes the target's row 0, and byte 8 of row 1 is
    // its last pixel's red.
    writer.Commit();
    ASSERT_EQ(target.Layout(), PixelLayout::Bits24);
    EXPECT_EQ(target.RowBytes(0)[0], 0x11);
    EXPECT_EQ(target.RowBytes(1)[8], 0x22);
}

TEST(GifRender, LoaderReadsGifFilesThroughTheRegistry) {
    RegisterGifCodec();
    testing::TempDir dir;
    // The .bmp name does not stop the GIF bytes from loading; the call returns the size text "6 *
    // 3".
    const std::string path = dir.File("picture.bmp");
    testing::WriteFileBytes(path, GifBuilder().Header(6, 3, 4).Image(0, 0, 6, 3).Pixels(Bytes(18, 2), 2).Trailer().Take());
    TBitmap target;
    EXPECT_EQ(LoadImageFile(path, target), std::optional<std::string>("6 * 3"));
    EXPECT_EQ(target.Layout(), PixelLayout::Bits8);

    const std::string broken = dir.File("broken.gif");
    // The signature plus two bytes of a screen descriptor that is cut short.
    testing::WriteFileBytes(broken, {'G', 'I', 'F', '8', '9', 'a', 1, 0});
    try {
        LoadImageFile(broken, target);
        FAIL() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Premature end of data");
    }
    // The failed load leaves the earlier 6 x 3 picture in target.
    EXPECT_EQ(target.Width(), 6);
}

// The probe reads the blocks without decoding and names a size only where
// the whole load gives that size; in every doubt it names none.
struct ProbeCase {
    const char* name;
    Bytes bytes;
    bool sized;
};

class GifProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(GifProbe, NamesASizeOnlyWhereTheLoadGivesIt) {
    RegisterGifCodec();
    // Registering makes GifProbeFile the probe for the GIF kind.
    EXPECT_EQ(FindProbe(ImageKind::Gif), &GifProbeFile);
    const ProbeCase& c = GetParam();
    testing::TempDir dir;
    const std::string path = dir.File("probe.gif");
    testing::WriteFileBytes(path, c.bytes);
    // Where the probe names a size, loading the same file must yield exactly that size.
    const std::optional<PictureSize> probed = GifProbeFile(path);
    ASSERT_EQ(probed.has_value(), c.sized);
    if (!probed) return;
    TBitmap target;
    LoadImageFile(path, target);
    EXPECT_EQ(target.Width(), probed->width);
    EXPECT_EQ(target.Height(), probed->height);
}

// Clear, then 6 three times at 3 bits; decoded in a first frame it fails with a circular table
// entry.
const Bytes kCircular = testing::CodeWriter().Put(4, 3).Put(6, 3).Put(6, 3).Put(6, 3).bytes();

// Later damaged frames keep a size because they are walked, not decoded; every other unsized case
// has a load or render that fails or yields an empty picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, GifProbe,
    ::testing::Values(
        ProbeCase{"FrameCoveringTheScreen", GifBuilder().Header(6, 3, 4).Image(0, 0, 6, 3).Pixels(Gradient(6, 3, 4), 2).Trailer().Take(), true},
        ProbeCase{"SmallFrameOnTheScreen", GifBuilder().Header(9, 7, 4).Image(2, 3, 2, 2).Pixels({0, 1, 2, 3}, 2).Trailer().Take(), true},
        ProbeCase{"LaterFramesWithDamagedCodes",
                  GifBuilder().Header(4, 1, 4).Image(0, 0, 4, 1).Pixels(Bytes(4, 1), 2).Image(0, 0, 4, 1).Data(2, kCircular).Trailer().Take(),
                  true},
        // The load fails with "Circular decoder table entry".
        ProbeCase{"FirstFrameNamesAnUndefinedEntry", GifBuilder().Header(4, 1, 4).Image(0, 0, 4, 1).Data(2, kCircular).Trailer().Take(), false},
        // A decoder done after the first sub-block meets 0x2C next.
        ProbeCase{"LaterSubBlockSizeLooksLikeABlock",
                  GifBuilder().Header(1, 1, 4).Image(0, 0, 1, 1)
                      .Raw({2, 2}).Raw(testing::CodeWriter().Put(4, 3).Put(1, 3).Put(1, 3).bytes())
                      .Raw({0x2C}).Raw(Bytes(0x2C, 0)).Raw({0}).Trailer().Take(),
                  false},
        ProbeCase{"NoColourTable", GifBuilder().Header(2, 2, 0).Image(0, 0, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take(), false},
        ProbeCase{"NoFrames", GifBuilder().Header(5, 5, 2).Trailer().Take(), false},
        ProbeCase{"ScreenWithASideOfZero", GifBuilder().Header(0, 5, 2).Image(0, 0, 0, 0).Pixels({}, 2).Trailer().Take(), false},
        ProbeCase{"ScreenTheFrameCannotFill", GifBuilder().Header(65535, 65535, 2).Image(0, 0, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take(), false},
        ProbeCase{"FrameTheDataCannotReach", GifBuilder().Header(9000, 9000, 2).Image(0, 0, 9000, 9000).Pixels({0}, 2).Trailer().Take(), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

// Rendering the first frame into a raster image: the frame's own 8-bit
// raster when it covers the screen, else a white screen-sized picture.
#include <gtest/gtest.h>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifRender.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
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
    PaletteEntry e;
    e.red = static_cast<uint8_t>(i);
    e.green = static_cast<uint8_t>(255 - i);
    e.blue = static_cast<uint8_t>(i * 7);
    return e;
}

Bytes Gradient(int width, int height, int colours) {
    Bytes pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / width) % colours);
    return pixels;
}

TBitmap Render(const Bytes& gif) {
    auto loaded = LoadGif(gif);
    TBitmap target;
    target.CopyImageFrom(*loaded->picture);
    return target;
}

// B, G, R of a 32-bit or 24-bit pixel.
PaletteEntry PixelAt(const TBitmap& bitmap, int x, int y) {
    const int bytes = bitmap.BitsPerPixel() / 8;
    const uint8_t* p = bitmap.RowBytes(y) + x * bytes;
    PaletteEntry e;
    e.blue = p[0];
    e.green = p[1];
    e.red = p[2];
    return e;
}

const PaletteEntry kWhite{255, 255, 255, 0};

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

TEST(GifRender, IndexPastTheTableIsBlackAndTransparentIndexKeepsItsColour) {
    TBitmap raster = Render(
        GifBuilder().Header(2, 1, 4).GraphicControl(true, 1).Image(0, 0, 2, 1).Pixels({9, 1}, 4).Trailer().Take());
    ASSERT_EQ(raster.Layout(), PixelLayout::Bits8);
    raster.ConvertTo24Bit();
    EXPECT_EQ(PixelAt(raster, 0, 0), PaletteEntry{});
    EXPECT_EQ(PixelAt(raster, 1, 0), Colour(1));
}

struct PlacementCase {
    const char* name;
    uint16_t left, top, width, height;
};

class GifRenderPlacement : public ::testing::TestWithParam<PlacementCase> {};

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

INSTANTIATE_TEST_SUITE_P(
    Cases, GifRenderWithoutColours,
    ::testing::Values(
        NoTableCase{"FrameAsScreen", GifBuilder().Header(2, 2, 0).Image(0, 0, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take()},
        NoTableCase{"SmallerFrame", GifBuilder().Header(4, 4, 0).Image(1, 1, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take()},
        NoTableCase{"ExtensionOnlyFrame",
                    GifBuilder().Header(4, 4, 0).Comment("x").Raw({0}).Image(0, 0, 4, 4, 4).Pixels(Bytes(16, 1), 2).Trailer().Take()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifRender, LocalTableWithoutGlobalRenders) {
    TBitmap raster = Render(GifBuilder().Header(2, 1, 0).Image(0, 0, 2, 1, 4).Pixels({3, 2}, 2).Trailer().Take());
    ASSERT_EQ(raster.Layout(), PixelLayout::Bits8);
    EXPECT_EQ(raster.Palette()[3], Colour(3));
    EXPECT_EQ(raster.RowBytes(0)[0], 3);
}

TEST(GifRender, OnlyTheFirstOfSeveralFramesShowsButAllAreDecoded) {
    GifBuilder b;
    b.Header(4, 1, 4);
    for (int i = 0; i < 10; ++i) b.Image(0, 0, 4, 1).Pixels(Bytes(4, static_cast<uint8_t>(i % 4)), 2);
    auto loaded = LoadGif(b.Trailer().Take());
    EXPECT_EQ(loaded->picture->Frames.Count(), 10u);
    TBitmap raster;
    raster.CopyImageFrom(*loaded->picture);
    EXPECT_EQ(raster.RowBytes(0)[3], 0);

    GifBuilder bad;
    bad.Header(4, 1, 4).Image(0, 0, 4, 1).Pixels(Bytes(4, 1), 2);
    bad.Image(0, 0, 4, 1).Data(2, testing::CodeWriter().Put(4, 3).Put(6, 3).Put(6, 3).Put(6, 3).bytes());
    TGifPicture picture;
    Bytes bytes = bad.Trailer().Take();
    TMemoryStream stream(bytes);
    EXPECT_THROW(picture.LoadFromStream(stream), EGifError);
}

TEST(GifRender, NoFramesGiveAnEmptyRaster) {
    TBitmap raster;
    raster.ChangeLayout(PixelLayout::Bits24);
    raster.SetSize(2, 2);
    raster.CopyImageFrom(*LoadGif(GifBuilder().Header(5, 5, 2).Trailer().Take())->picture);
    EXPECT_EQ(raster.Width(), 0);
    EXPECT_EQ(raster.Height(), 0);
}

TEST(GifRender, RasterIsComposedOnceAndCached) {
    auto loaded = LoadGif(GifBuilder().Header(3, 1, 4).Image(0, 0, 3, 1).Pixels({1, 2, 3}, 2).Trailer().Take());
    const TBitmap* first = loaded->picture->ComposeRaster();
    EXPECT_EQ(loaded->picture->ComposeRaster(), first);
    EXPECT_EQ(loaded->picture->Frames[0].FrameRaster(), loaded->picture->Frames[0].FrameRaster());
}

TEST(GifRender, HugeScreenObeysTheRasterCap) {
    Bytes gif = GifBuilder().Header(65535, 65535, 2).Image(0, 0, 2, 2).Pixels({0, 1, 1, 0}, 2).Trailer().Take();
    auto loaded = LoadGif(gif);
    const uint64_t saved = RasterByteLimit();
    SetRasterByteLimit(64u << 20);
    TBitmap target;
    try {
        target.CopyImageFrom(*loaded->picture);
        ADD_FAILURE() << "no failure";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "システム リソースが足りません");
    }
    SetRasterByteLimit(saved);
    EXPECT_EQ(target.Width(), 0);
}

TEST(GifRender, DibWriterRefusesOtherFormatsAndSizes) {
    TBitmap target;
    auto failure = [&](int width, int height, int bits) -> std::string {
        try {
            TDibWriter writer(target, {}, width, height, bits);
        } catch (const EGifError& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(failure(2, 2, 16), "Unsupported PixelFormat");
    EXPECT_EQ(failure(0, 2, 8), "Invalid image dimensions");
    EXPECT_EQ(failure(2, 0, 24), "Invalid image dimensions");

    TDibWriter writer(target, {Colour(0), Colour(1)}, 3, 2, 24);
    EXPECT_THROW(writer.RowAt(2), EInvalidGraphic);
    EXPECT_EQ(writer.RowSize(), 12u);
    uint8_t* top = writer.RowAt(0);
    std::fill(top, top + 9, 0x11);
    uint8_t* bottom = writer.RowAt(1);
    std::fill(bottom, bottom + 9, 0x22);
    writer.Commit();
    ASSERT_EQ(target.Layout(), PixelLayout::Bits24);
    EXPECT_EQ(target.RowBytes(0)[0], 0x11);
    EXPECT_EQ(target.RowBytes(1)[8], 0x22);
}

TEST(GifRender, LoaderReadsGifFilesThroughTheRegistry) {
    RegisterGifCodec();
    testing::TempDir dir;
    const std::string path = dir.File("picture.bmp");
    testing::WriteFileBytes(path, GifBuilder().Header(6, 3, 4).Image(0, 0, 6, 3).Pixels(Bytes(18, 2), 2).Trailer().Take());
    TBitmap target;
    EXPECT_EQ(LoadImageFile(path, target), std::optional<std::string>("6 * 3"));
    EXPECT_EQ(target.Layout(), PixelLayout::Bits8);

    const std::string broken = dir.File("broken.gif");
    testing::WriteFileBytes(broken, {'G', 'I', 'F', '8', '9', 'a', 1, 0});
    try {
        LoadImageFile(broken, target);
        FAIL() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Premature end of data");
    }
    EXPECT_EQ(target.Width(), 6);
}

}  // namespace
}  // namespace palimora

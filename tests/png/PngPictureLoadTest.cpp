// Loading through TPngPicture: what the object keeps, what a raster image
// receives, and the loader's PNG row.
#include <gtest/gtest.h>

#include "codecs/png/PngPicture.h"
#include "codecs/png/PngReadMessages.h"
#include "core/Loader.h"
#include "png/PngDecodeHelpers.h"
#include "support/TestSupport.h"

namespace palimora::testing {
namespace {

void Load(TPngPicture& picture, const Bytes& png) {
    TReadOnlyMemoryStream stream(png.data(), png.size());
    picture.LoadFromStream(stream);
}

Bytes RgbaPng() {
    return PngBuilder()
        .Ihdr(2, 1, 8, 6)
        .Text("Comment", "hello")
        .Chunk("gAMA", {0, 0, 0xAF, 0xC8})
        .Idat(Zlib({0, 10, 20, 30, 0, 40, 50, 60, 255}))
        .Iend()
        .Data();
}

TEST(PngPictureLoadTest, AttributesComeBackAndTheMaskStaysBehind) {
    TPngPicture picture;
    Load(picture, RgbaPng());
    EXPECT_TRUE(picture.HasMask);
    EXPECT_EQ(picture.Comment, "hello\r\n");
    EXPECT_DOUBLE_EQ(picture.Gamma, 0.45);
    EXPECT_FALSE(picture.GrayOutput);
    EXPECT_EQ(picture.SourceBits, 24);
    EXPECT_EQ(picture.MaskImage().Width(), 2);
    EXPECT_EQ(RowBytesOf(picture.MaskImage(), 0, 2), (Bytes{255, 0}));

    TBitmap target;
    target.CopyImageFrom(picture);
    EXPECT_EQ(target.Layout(), PixelLayout::Bits24);
    EXPECT_EQ(RowBytesOf(target, 0, 6), (Bytes{30, 20, 10, 60, 50, 40}));
}

TEST(PngPictureLoadTest, ALoadResetsWhatTheFileDoesNotGive) {
    TPngPicture picture;
    Load(picture, RgbaPng());
    Load(picture, PngBuilder().Ihdr(1, 1, 8, 0).Idat(Zlib({0, 9})).Iend().Data());
    EXPECT_FALSE(picture.HasMask);
    EXPECT_TRUE(picture.MaskImage().Empty());
    EXPECT_EQ(picture.Comment, "");
    EXPECT_EQ(picture.Gamma, 0.0);
    EXPECT_TRUE(picture.GrayOutput);
    EXPECT_EQ(picture.Time, PngTime{});
}

TEST(PngPictureLoadTest, AFailedLoadKeepsTheAttributes) {
    TPngPicture picture;
    picture.Comment = "kept";
    Bytes png = PngBuilder().Ihdr(1, 1, 8, 0).Idat(Zlib({7, 9})).Iend().Data();
    try {
        Load(picture, png);
        ADD_FAILURE() << "no error";
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pngmsg::kReadError);
    }
    EXPECT_EQ(picture.Comment, "kept");
    EXPECT_DOUBLE_EQ(picture.Gamma, 0.45455);
}

TEST(PngPictureLoadTest, ColourKeyMarksPictureAndImageTransparent) {
    Bytes png = PngBuilder()
                    .Ihdr(2, 1, 8, 3)
                    .Chunk("PLTE", {1, 2, 3, 4, 5, 6})
                    .Chunk("tRNS", {255, 0})
                    .Idat(Zlib({0, 0, 1}))
                    .Iend()
                    .Data();
    TPngPicture picture;
    Load(picture, png);
    EXPECT_TRUE(picture.Transparent());
    EXPECT_EQ(picture.TransparentColour, 0x01000001);
    TBitmap target;
    target.CopyImageFrom(picture);
    EXPECT_TRUE(target.TransparencyInfo().transparent);
    EXPECT_EQ(target.Palette().size(), 2u);
}

TEST(PngPictureLoadTest, LoaderReadsPngByItsBytesWhateverTheName) {
    RegisterPngCodec();
    TempDir dir;
    std::string path = dir.File("picture.jpg");
    WriteFileBytes(path, PngBuilder().Ihdr(3, 2, 8, 2).Idat(Zlib(Bytes(2 * 10, 0))).Iend().Data());
    TBitmap target;
    auto caption = LoadImageFile(path, target);
    ASSERT_TRUE(caption.has_value());
    EXPECT_EQ(*caption, "3 * 2");
    EXPECT_EQ(target.Layout(), PixelLayout::Bits24);
}

TEST(PngPictureLoadTest, LoaderLeavesTheTargetAloneOnFailure) {
    RegisterPngCodec();
    TempDir dir;
    std::string path = dir.File("broken.png");
    WriteFileBytes(path, PngBuilder().Ihdr(1, 1, 8, 1).Data());
    TBitmap target;
    target.ChangeLayout(PixelLayout::Bits24);
    target.SetSize(5, 5);
    try {
        LoadImageFile(path, target);
        ADD_FAILURE() << "no error";
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pngmsg::kErrorColorType);
    }
    EXPECT_EQ(target.Width(), 5);
}

}  // namespace
}  // namespace palimora::testing

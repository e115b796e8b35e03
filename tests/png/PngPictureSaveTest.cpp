// The PNG graphic object on the save side: attributes handed to the
// writer, copying, atomic saving to a path, and its encoder row.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/png/PngEncoder.h"
#include "codecs/png/PngPicture.h"
#include "core/Registry.h"
#include "png/PngTestUtil.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::FindChunk;
using testing::ParseChunks;

// Fills only the w * 3 pixel bytes of each row, leaving any row padding alone.
TBitmap Rgb(int32_t w, int32_t h, uint8_t fill = 0x40) {
    TBitmap image;
    image.ChangeLayout(PixelLayout::Bits24);
    image.SetSize(w, h);
    for (int32_t y = 0; y < h; ++y) std::memset(image.RowBytes(y), fill, static_cast<size_t>(w) * 3);
    return image;
}

Bytes Save(TPngPicture& picture) {
    TMemoryStream out;
    picture.SaveToStream(out);
    return out.Bytes();
}

TEST(PngPicture, NewObjectHasTheDocumentedDefaults) {
    TPngPicture p;
    EXPECT_EQ(p.IdatSize, 32768);
    EXPECT_EQ(p.CompressionLevel, -1);
    EXPECT_EQ(p.FilterMode, 1);
    EXPECT_EQ(p.Interlace, 0);
    EXPECT_FALSE(p.GrayOutput);
    EXPECT_EQ(p.BackgroundColour, kNoColour);
    EXPECT_EQ(p.TransparentColour, kNoColour);
    EXPECT_DOUBLE_EQ(p.Gamma, 0.45455);
    EXPECT_TRUE(p.SkipMacBinary);
    EXPECT_TRUE(p.WriteCurrentTime);
    // A new picture already carries a timestamp, which is checked only by a non-zero year.
    EXPECT_NE(p.Time.year, 0);
    EXPECT_TRUE(p.Empty());
    EXPECT_STREQ(p.ClassName(), "TPngPicture");
}

TEST(PngPicture, AttributesReachTheFile) {
    TPngPicture p;
    p.CopyImageFrom(Rgb(60, 40));
    p.Comment = "note";
    p.Interlace = 1;
    p.GrayOutput = true;
    p.PhysUnit = 1;
    p.PhysX = 2835;
    p.PhysY = 2835;
    p.IdatSize = 256;
    p.CompressionLevel = 0;  // stored: several IDAT chunks of 256 bytes
    auto chunks = ParseChunks(Save(p));
    // IHDR data byte 9 is the PNG colour type and byte 12 is the interlace method.
    EXPECT_EQ(chunks[0].data[9], 0);   // gray
    EXPECT_EQ(chunks[0].data[12], 1);  // Adam7
    EXPECT_NE(FindChunk(chunks, "pHYs"), nullptr);
    const auto* comment = FindChunk(chunks, "tEXt");
    ASSERT_NE(comment, nullptr);
    // The explicit length of 12 keeps the NUL between the keyword and the text, which is how tEXt
    // separates them.
    EXPECT_EQ(std::string(comment->data.begin(), comment->data.end()), std::string("Comment\0note", 12));
    // A 60 x 40 stored image is far larger than 256 bytes, so the first IDAT has to be filled
    // exactly to IdatSize.
    EXPECT_EQ(FindChunk(chunks, "IDAT")->data.size(), 256u);
}

TEST(PngPicture, BadIdatSizeFailsBeforeAnyByte) {
    TPngPicture p;
    p.CopyImageFrom(Rgb(2, 2));
    // 100001 is rejected as an IdatSize, and the check runs before the signature is written, so
    // the stream stays empty.
    p.IdatSize = 100001;
    TMemoryStream out;
    try {
        p.SaveToStream(out);
        FAIL();
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pngmsg::kIdatSize);
    }
    EXPECT_EQ(out.Size(), 0u);
}

TEST(PngPicture, MaskIsWrittenAsAlphaOnlyWithHasMask) {
    TPngPicture p;
    p.CopyImageFrom(Rgb(3, 2));
    TBitmap& mask = p.MaskImage();
    mask.ChangeLayout(PixelLayout::Bits8);
    mask.SetSize(3, 2);
    std::memset(mask.RowBytes(0), 0, 3);
    std::memset(mask.RowBytes(1), 255, 3);
    // A mask alone does not change the output, which stays colour type 2 (RGB) until HasMask is
    // set, and then becomes 6 (RGBA).
    EXPECT_EQ(ParseChunks(Save(p))[0].data[9], 2);
    p.HasMask = true;
    Bytes file = Save(p);
    EXPECT_EQ(ParseChunks(file)[0].data[9], 6);
    auto ref = testing::ReadWithLibpng(file);
    EXPECT_EQ(ref.rows[0][3], 255);
    // Mask 0 comes out as alpha 255 and mask 255 as alpha 0, the same inversion the loader
    // applies.
    EXPECT_EQ(ref.rows[1][3], 0);
}

TEST(PngPicture, CopyFromAnotherPngTakesImagesAndSaveAttributes) {
    TPngPicture a;
    a.CopyImageFrom(Rgb(4, 4, 0x11));
    a.MaskImage().ChangeLayout(PixelLayout::Bits8);
    a.MaskImage().SetSize(4, 4);
    a.Comment = "c";
    a.Gamma = 1.0;
    a.FilterMode = 0;
    a.HasMask = true;
    a.Gifg = {1, 2, 3, 4};
    a.Time = PngTime{2000, 1, 2, 3, 4, 5};
    TPngPicture b;
    // Copying through the TGraphic base takes both images and the save attributes. HasMask and
    // Gifg are not copied and keep their defaults.
    b.CopyImageFrom(static_cast<const TGraphic&>(a));
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.MaskImage().Width(), 4);
    EXPECT_EQ(b.Comment, "c");
    EXPECT_DOUBLE_EQ(b.Gamma, 1.0);
    EXPECT_EQ(b.FilterMode, 0);
    EXPECT_EQ(b.Time, a.Time);
    EXPECT_FALSE(b.HasMask);
    EXPECT_EQ(b.Gifg, PngGifg{});
    // The copy is a value: changing it leaves the source alone.
    b.MainImage().RowBytes(0)[0] = 0x99;
    EXPECT_EQ(a.MainImage().RowBytes(0)[0], 0x11);
}

TEST(PngPicture, SettingASizeLeavesAnEmptyMaskEmpty) {
    TPngPicture p;
    p.CopyImageFrom(Rgb(2, 2));
    // Resizing the main image does not create a mask when there was none.
    p.SetWidth(5);
    EXPECT_EQ(p.Width(), 5);
    EXPECT_TRUE(p.MaskImage().Empty());
}

TEST(PngPicture, SaveToPathReplacesTheFileWhole) {
    testing::TempDir dir;
    std::string path = dir.File("out.png");
    // A 3-byte file already sits at the path, so the save must replace it, not patch it.
    testing::WriteFileBytes(path, Bytes{1, 2, 3});
    TPngPicture p;
    p.CopyImageFrom(Rgb(30, 20));
    p.SaveToPath(path);
    Bytes file = testing::ReadFileBytes(path);
    EXPECT_EQ(ParseChunks(file).back().type, "IEND");
    EXPECT_EQ(testing::ReadWithLibpng(file).width, 30u);
    // An empty complaint means the checker found nothing wrong with the written file.
    EXPECT_EQ(testing::PngCheckComplaint(path), "");
}

TEST(PngPicture, FailedSaveToPathLeavesNoFileAndNoTemporary) {
    testing::TempDir dir;
    std::string fresh = dir.File("fresh.png");
    std::string existing = dir.File("existing.png");
    testing::WriteFileBytes(existing, Bytes{9, 9});
    TPngPicture p;  // empty: the writer refuses it
    // A new path that fails to save must not be left behind as a file.
    EXPECT_THROW(p.SaveToPath(fresh), EInvalidGraphic);
    p.CopyImageFrom(Rgb(2, 2));
    // An IdatSize of 1 makes the writer raise EPngError, which here covers the case of an existing
    // file.
    p.IdatSize = 1;
    EXPECT_THROW(p.SaveToPath(existing), EPngError);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The existing file keeps its original two bytes.
    EXPECT_EQ(testing::ReadFileBytes(existing), (Bytes{9, 9}));
    size_t files = 0;
    // Only existing.png remains in the directory, so no temporary file was left behind by either
    // failure.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST(PngPicture, FullDeviceRaisesTheStreamWriteError) {
    // Writes to /dev/full fail for lack of space, which makes the stream's write error appear
    // partway through a save.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    TFileStream full("/dev/full", TFileStream::Mode::Create);
    TPngPicture p;
    p.CopyImageFrom(Rgb(64, 64));
    try {
        p.SaveToStream(full);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), msg::kWriteError);
    }
}

TEST(PngPicture, RegisteredEncoderRowWritesPng) {
    RegisterPngCodec();
    EncoderFactory factory = FindEncoder(EncoderRow::Png);
    ASSERT_NE(factory, nullptr);
    // The factory builds an encoder object that is saved like any picture. A 24-bit source comes
    // out as colour type 2.
    auto encoder = factory(70);
    encoder->CopyImageFrom(Rgb(3, 3));
    TMemoryStream out;
    encoder->SaveToStream(out);
    EXPECT_EQ(testing::ReadWithLibpng(out.Bytes()).colourType, 2);
}

}  // namespace
}  // namespace palimora

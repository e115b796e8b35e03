// Loading through TPngPicture: what the object keeps, what a raster image
// receives, and the loader's PNG row.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/png/PngPicture.h"
#include "codecs/png/PngReadMessages.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "png/PngDecodeHelpers.h"
#include "support/TestSupport.h"

namespace palimora::testing {
namespace {

// Decodes the bytes through an in-memory stream into the given picture.
void Load(TPngPicture& picture, const Bytes& png) {
    TReadOnlyMemoryStream stream(png.data(), png.size());
    picture.LoadFromStream(stream);
}

// A 2 x 1 RGBA picture at 8 bits. The gAMA value 45000 is read as 45000 / 100000 = 0.45. The
// scanline is a 0 filter byte, then pixel (10,20,30) with alpha 0 and pixel (40,50,60) with alpha
// 255.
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
    // Each text entry comes back with "\r\n" appended.
    EXPECT_EQ(picture.Comment, "hello\r\n");
    EXPECT_DOUBLE_EQ(picture.Gamma, 0.45);
    EXPECT_FALSE(picture.GrayOutput);
    // Only the 24 colour bits are counted here; the alpha went into the mask.
    EXPECT_EQ(picture.SourceBits, 24);
    EXPECT_EQ(picture.MaskImage().Width(), 2);
    // Alpha values 0 and 255 become mask bytes 255 and 0, so the mask holds the inverted alpha.
    EXPECT_EQ(RowBytesOf(picture.MaskImage(), 0, 2), (Bytes{255, 0}));

    TBitmap target;
    target.CopyImageFrom(picture);
    EXPECT_EQ(target.Layout(), PixelLayout::Bits24);
    // The target is 24-bit with each pixel's bytes reversed from the file's RGB order, and it
    // carries no alpha.
    EXPECT_EQ(RowBytesOf(target, 0, 6), (Bytes{30, 20, 10, 60, 50, 40}));
}

TEST(PngPictureLoadTest, ALoadResetsWhatTheFileDoesNotGive) {
    TPngPicture picture;
    Load(picture, RgbaPng());
    // The second file is a 1 x 1 gray picture with no text, gAMA or tIME chunk. Those attributes
    // are reset rather than carried over from the first load, and Gamma becomes 0.0, not the
    // constructor's 0.45455.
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
    // The scanline's filter byte is 7, which is outside the valid PNG filter types 0 to 4, so
    // decoding fails.
    Bytes png = PngBuilder().Ihdr(1, 1, 8, 0).Idat(Zlib({7, 9})).Iend().Data();
    try {
        Load(picture, png);
        ADD_FAILURE() << "no error";
    } catch (const EPngError& e) {
        EXPECT_EQ(e.Message(), pngmsg::kReadError);
    }
    EXPECT_EQ(picture.Comment, "kept");
    // After the failed load, Gamma is still the constructor default; nothing from the bad file was
    // applied.
    EXPECT_DOUBLE_EQ(picture.Gamma, 0.45455);
}

TEST(PngPictureLoadTest, ColourKeyMarksPictureAndImageTransparent) {
    // A 2-entry palette where tRNS gives index 0 alpha 255 and index 1 alpha 0. The single row
    // holds filter byte 0 and then indices 0 and 1.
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
    // The copied image keeps the 2-entry palette and reports itself as transparent.
    EXPECT_EQ(target.Palette().size(), 2u);
}

TEST(PngPictureLoadTest, FileAndMemoryReadsAgreeAcrossBufferRefills) {
    // Incompressible rows in many small IDAT chunks: chunk headers and
    // data straddle the 64 KiB buffer boundaries of the file reader.
    const uint32_t w = 211, h = 400;
    Bytes raw;
    uint32_t seed = 12345;
    // Each row gets filter byte y % 5, cycling through all five filter types, followed by 633
    // noise bytes. That is 400 x 634 = 253,600 raw bytes, which barely compress.
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5));
        for (uint32_t i = 0; i < w * 3; ++i) {
            seed = seed * 1103515245u + 12345u;
            raw.push_back(static_cast<uint8_t>(seed >> 24));
        }
    }
    Bytes png = PngBuilder().Ihdr(w, h, 8, 2).Text("Comment", "c").Idat(Zlib(raw), 997).Iend().Data();
    // More than 3 x 65536 bytes guarantees the file reader refills its buffer at least three
    // times.
    ASSERT_GT(png.size(), 3u * 65536u);
    TempDir dir;
    std::string path = dir.File("noise.png");
    WriteFileBytes(path, png);
    TPngPicture fromFile;
    fromFile.LoadFromPath(path);
    TPngPicture fromMemory;
    Load(fromMemory, png);
    ASSERT_EQ(fromFile.Width(), static_cast<int32_t>(w));
    for (int32_t y = 0; y < static_cast<int32_t>(h); ++y)
        ASSERT_EQ(RowBytesOf(fromFile.MainImage(), y, w * 3), RowBytesOf(fromMemory.MainImage(), y, w * 3));
    EXPECT_EQ(fromFile.Comment, "c\r\n");
}

TEST(PngPictureLoadTest, LoaderReadsPngByItsBytesWhateverTheName) {
    RegisterPngCodec();
    TempDir dir;
    // The .jpg name does not match the content; the loader must pick the PNG codec from the bytes
    // themselves.
    std::string path = dir.File("picture.jpg");
    // A 3 x 2 RGB picture whose data is 2 rows of 10 zero bytes (a filter byte plus 9 pixel
    // bytes).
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
    // Colour type 1 is not a valid PNG colour type, and the file ends right after IHDR.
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
    // The target keeps its earlier 5 x 5 size, so a failed load leaves it untouched.
    EXPECT_EQ(target.Width(), 5);
}

// The size probe answers only where a load would deliver exactly that size
// (or raise); every doubtful file is left to the load.
TEST(PngProbeTest, AnswersOnlyWhatALoadWouldDeliver) {
    RegisterPngCodec();
    ProbeFn probe = FindProbe(ImageKind::Png);
    ASSERT_NE(probe, nullptr);
    TempDir dir;
    std::string path = dir.File("probe.png");
    struct Case {
        const char* name;
        Bytes png;
        bool answers;
    };
    // Only "Valid" may be answered, with size 3 x 2. Each of the others lacks something a load
    // needs: image data, a leading IHDR, a legal depth, a nonzero width, enough data for the
    // claimed 100000 x 100000 size, or an IEND with a single IHDR and PLTE present.
    const Case cases[] = {
        {"Valid", PngBuilder().Ihdr(3, 2, 8, 2).Idat(Zlib(Bytes(20, 0))).Iend().Data(), true},
        {"NoImageData", PngBuilder().Ihdr(3, 2, 8, 2).Iend().Data(), false},
        {"ImageDataWithoutHeader", PngBuilder().Idat(Zlib(Bytes(20, 0))).Iend().Data(), false},
        {"BadDepth", PngBuilder().Ihdr(3, 2, 3, 2).Idat(Zlib(Bytes(20, 0))).Iend().Data(), false},
        {"ZeroWidth", PngBuilder().Ihdr(0, 2, 8, 2).Idat(Zlib(Bytes(2, 0))).Iend().Data(), false},
        {"ClaimTheDataCannotFill", PngBuilder().Ihdr(100000, 100000, 8, 2).Idat(Zlib({0})).Iend().Data(), false},
        {"SecondHeaderLater", PngBuilder().Ihdr(1, 1, 8, 0).Idat(Zlib({0, 0})).Ihdr(1, 1, 8, 0).Data(), false},
        {"PaletteAlphaStopsSilently", PngBuilder().Ihdr(1, 1, 8, 3).Chunk("tRNS", {}).Idat(Zlib({0, 0})).Data(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, c.png);
        auto size = probe(path);
        ASSERT_EQ(size.has_value(), c.answers);
        if (size) {
            EXPECT_EQ(size->width, 3);
            EXPECT_EQ(size->height, 2);
        }
    }
    // A path that does not exist gives no answer instead of an exception.
    EXPECT_FALSE(probe(dir.File("missing.png")).has_value());
}

TEST(PngProbeTest, AgreesWithLoadingOverTheSuite) {
    std::filesystem::path corpus = SharedCorpus();
    if (corpus.empty() || !std::filesystem::is_directory(corpus / "pngsuite"))
        GTEST_SKIP() << "PNG suite not found under the shared corpus; skipped";
    RegisterPngCodec();
    ProbeFn probe = FindProbe(ImageKind::Png);
    int answered = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "pngsuite")) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        auto size = probe(entry.path().string());
        // Files the probe declines are not loaded; only answered files have to agree with a load.
        if (!size) continue;
        ++answered;
        TBitmap target;
        try {
            LoadImageFile(entry.path().string(), target);
        } catch (const EPngError&) {
            // A load that raises is acceptable even after the probe answered.
            continue;
        }
        EXPECT_EQ(target.Width(), size->width);
        EXPECT_EQ(target.Height(), size->height);
    }
    // The threshold makes sure the probe does not pass simply by declining most of the suite.
    EXPECT_GT(answered, 150);
}

}  // namespace
}  // namespace palimora::testing

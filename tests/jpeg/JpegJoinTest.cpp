// The whole road through the registered JPEG rows: JPEG inputs joined both
// ways and written as JPEG, read back, white where no picture lies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <jerror.h>

#include "codecs/jpeg/JpegPicture.h"
#include "core/Errors.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "jpeg/JpegTestUtil.h"

namespace palimora {
namespace {

using testing::TempDir;

class JpegJoin : public ::testing::Test {
protected:
    // Each test joins JPEG inputs through the registered codec.
    void SetUp() override { RegisterJpegCodec(); }

    // A flat picture given as R, G, B.
    std::string Input(const std::string& name, int width, int height, std::vector<uint8_t> rgb) {
        // Quality 100 on a flat colour, so the decoded colours stay within the small tolerance
        // used by ExpectColour.
        testing::JpegRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.quality = 100;
        testing::WriteFileBytes(dir.File(name), testing::MakeJpeg(recipe, testing::FlatSamples(width, height, rgb)));
        return dir.File(name);
    }

    TBitmap Output(const std::string& path) {
        TBitmap picture;
        EXPECT_TRUE(LoadImageFile(path, picture).has_value());
        return picture;
    }

    // Checks the pixel at (x, y) against R, G, B, allowing for JPEG coding.
    static void ExpectColour(const TBitmap& picture, int x, int y, std::vector<uint8_t> rgb) {
        // Raster bytes are B, G, R, so p[2] is compared with red. A tolerance of 6 allows for
        // coding error.
        const uint8_t* p = picture.RowBytes(y) + 3 * x;
        EXPECT_NEAR(p[2], rgb[0], 6) << x << "," << y;
        EXPECT_NEAR(p[1], rgb[1], 6) << x << "," << y;
        EXPECT_NEAR(p[0], rgb[2], 6) << x << "," << y;
    }

    TempDir dir;
    const std::vector<uint8_t> red{220, 30, 40};
    const std::vector<uint8_t> blue{20, 60, 200};
    const std::vector<uint8_t> white{255, 255, 255};
};

TEST_F(JpegJoin, SideBySide) {
    FileList files{Input("a.jpg", 40, 20, red), Input("b.jpg", 24, 36, blue)};
    // The width is the sum, 40 + 24 = 64, and the height is the taller input, 36. Below the red
    // picture's 20 rows the output must be white.
    JoinFiles(dir.File("out.jpg"), files, {1, 0, 95, {}});
    TBitmap out = Output(dir.File("out.jpg"));
    ASSERT_EQ(out.Width(), 64);
    ASSERT_EQ(out.Height(), 36);
    ExpectColour(out, 20, 10, red);
    ExpectColour(out, 2, 2, red);
    ExpectColour(out, 20, 30, white);
    ExpectColour(out, 2, 33, white);
    ExpectColour(out, 52, 10, blue);
    ExpectColour(out, 52, 30, blue);
}

TEST_F(JpegJoin, OneUnderAnother) {
    FileList files{Input("a.jpg", 40, 20, red), Input("b.jpg", 24, 36, blue)};
    // The width is the wider input, 40, and the height is the sum, 20 + 36 = 56. The 24-wide blue
    // picture leaves columns 24 to 39 white.
    JoinFiles(dir.File("out.jpg"), files, {0, 0, 95, {}});
    TBitmap out = Output(dir.File("out.jpg"));
    ASSERT_EQ(out.Width(), 40);
    ASSERT_EQ(out.Height(), 56);
    ExpectColour(out, 20, 10, red);
    ExpectColour(out, 12, 38, blue);
    ExpectColour(out, 34, 40, white);
    ExpectColour(out, 37, 53, white);
}

TEST_F(JpegJoin, BadInputEndsTheJobWithoutOutput) {
    std::vector<uint8_t> broken = testing::ReadFileBytes(Input("bad.jpg", 8, 8, red));
    // A zeroed second byte means there is no SOI, so the library fails with JERR_NO_SOI.
    broken[1] = 0x00;
    testing::WriteFileBytes(dir.File("bad.jpg"), broken);
    FileList files{Input("a.jpg", 40, 20, red), dir.File("bad.jpg")};
    try {
        JoinFiles(dir.File("out.jpg"), files, {1, 0, 95, {}});
        ADD_FAILURE() << "no error";
    } catch (const EJpegError& e) {
        EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(JERR_NO_SOI));
    }
    // The failed job leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
}

TEST_F(JpegJoin, ProbeReadsTheSizeFromTheHeader) {
    ProbeFn probe = FindProbe(ImageKind::Jpeg);
    ASSERT_NE(probe, nullptr);
    auto size = probe(Input("a.jpg", 40, 20, red));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 40);
    EXPECT_EQ(size->height, 20);

    std::vector<uint8_t> broken = testing::ReadFileBytes(dir.File("a.jpg"));
    broken[1] = 0x00;
    testing::WriteFileBytes(dir.File("bad.jpg"), broken);
    // A damaged header and a missing file both give an empty result rather than an exception.
    EXPECT_FALSE(probe(dir.File("bad.jpg")).has_value());
    EXPECT_FALSE(probe(dir.File("missing.jpg")).has_value());
}

}  // namespace
}  // namespace palimora

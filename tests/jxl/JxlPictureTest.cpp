// The codec as the program uses it: through the loader's tables, within
// the memory budget, reading a file longer than one input chunk, with its
// message in both languages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/jxl/JxlDecode.h"
#include "codecs/jxl/JxlInput.h"
#include "codecs/jxl/JxlPixels.h"
#include "codecs/jxl/JxlPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/RowSource.h"
#include "core/Stream.h"
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora {
namespace {

using testing::TempDir;

std::string SmallJxl(const TempDir& dir) {
    const std::string png = dir.File("small.png");
    const std::string jxl = dir.File("small.jxl");
    EXPECT_TRUE(testing::WritePng(png, testing::PatternPicture(64, 8, 3)));
    EXPECT_TRUE(testing::RunTool("cjxl " + png + " " + jxl + " -d 0"));
    return jxl;
}

class BudgetGuard {
public:
    explicit BudgetGuard(uint64_t bytes) { SetMemoryBudget(bytes); }
    ~BudgetGuard() { SetMemoryBudget(0); }
};

TEST(JxlPicture, LoadsThroughTheLoadersTables) {
    RegisterJxlCodec();
    TempDir dir;
    const std::string jxl = SmallJxl(dir);
    TBitmap picture;
    EXPECT_EQ(LoadImageFile(jxl, picture), "64 * 8");
    TBitmap work;
    EXPECT_EQ(MeasureImageFile(jxl, work).size.height, 8);
    // The probe answered: nothing was decoded to measure.
    EXPECT_TRUE(work.Empty());
    auto rows = OpenRowSource(jxl);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Width(), 64);
}

TEST(JxlPicture, MissingFileIsAnOpenError) {
    TBitmap picture;
    EXPECT_THROW(JxlLoadFromPath("/nonexistent/picture.jxl", picture), EFOpenError);
    EXPECT_THROW(JxlOpenRowSource("/nonexistent/picture.jxl"), EFOpenError);
    EXPECT_FALSE(JxlProbeFile("/nonexistent/picture.jxl"));
}

TEST(JxlPicture, MessageHasItsEnglishForm) {
    RegisterJxlCodec();
    EXPECT_EQ(EnglishMessage(jxl::kJxlReadError), "The JPEG XL picture cannot be read");
}

TEST(JxlPicture, ReservesThePictureBeforeDecodingIt) {
    TempDir dir;
    const std::string jxl = SmallJxl(dir);
    {
        BudgetGuard budget(64 * 8 * 3);
        TBitmap picture;
        EXPECT_THROW(JxlLoadFromPath(jxl, picture), EOutOfResources);
        EXPECT_THROW(JxlOpenRowSource(jxl), EOutOfResources);
        EXPECT_FALSE(JxlProbeFile(jxl));
        EXPECT_EQ(MemoryReserved(), 0u);
    }
    {
        BudgetGuard budget(uint64_t{1} << 20);
        TBitmap picture;
        JxlLoadFromPath(jxl, picture);
        EXPECT_TRUE(JxlProbeFile(jxl));
        // Only the bitmap stays held; the library's share is given back.
        EXPECT_EQ(MemoryReserved(), picture.StorageSize());
    }
}

// Noise compresses badly: the file spans many input chunks and the
// decoder needs pieces longer than the first chunk, so the input buffer
// grows and carries over what the decoder left unused.
TEST(JxlPicture, ReadsAFileLongerThanOneChunk) {
    TempDir dir;
    testing::ToolPicture noise{640, 400, 3, 8, {}};
    uint32_t state = 12345;
    for (size_t i = 0; i < size_t{640} * 400 * 3; ++i) {
        state = state * 1103515245 + 12345;
        noise.samples.push_back(static_cast<uint16_t>(state >> 24));
    }
    ASSERT_TRUE(testing::WritePng(dir.File("noise.png"), noise));
    ASSERT_TRUE(testing::RunTool("cjxl " + dir.File("noise.png") + " " + dir.File("noise.jxl") + " -d 0 -e 1"));
    ASSERT_GT(testing::ReadFileBytes(dir.File("noise.jxl")).size(), 4 * jxl::kFirstChunkBytes);
    TBitmap picture;
    JxlLoadFromPath(dir.File("noise.jxl"), picture);
    EXPECT_EQ(testing::MaxDifference(picture, noise), 0);
}

// cjxl and libjxl 0.7's encoder cannot write a file flagged premultiplied,
// so the conversion of such samples is held to its arithmetic here: one
// pixel of each layout libjxl may hand out.
struct PixelCase {
    const char* name;
    jxl::SampleLayout layout;
    std::vector<uint8_t> samples;
    std::vector<uint8_t> bgr;
};

class JxlPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(JxlPixels, BecomeBlueGreenRedOnWhite) {
    const PixelCase& c = GetParam();
    std::vector<uint8_t> out(3);
    jxl::PixelsToBgr(c.samples.data(), 1, c.layout, out.data());
    EXPECT_EQ(out, c.bgr);
}

const PixelCase kPixels[] = {
    {"Gray", {1, false}, {77}, {77, 77, 77}},
    {"GrayHalfClear", {2, false}, {0, 128}, {127, 127, 127}},
    {"Rgb", {3, false}, {10, 20, 30}, {30, 20, 10}},
    {"RgbaStraight", {4, false}, {200, 100, 0, 51}, {204, 224, 244}},
    {"RgbaClear", {4, false}, {200, 100, 0, 0}, {255, 255, 255}},
    // 40 of 51 is colour 200 times alpha: the same pixel as the straight one.
    {"RgbaPremultiplied", {4, true}, {40, 20, 0, 51}, {204, 224, 244}},
    {"RgbaPremultipliedAboveItsAlpha", {4, true}, {250, 60, 0, 51}, {204, 255, 255}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, JxlPixels, ::testing::ValuesIn(kPixels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

// The codec as the program uses it: through the loader's tables, within
// the memory budget, with its message in both languages.
#include <gtest/gtest.h>

#include <string>

#include "codecs/heif/HeifFile.h"
#include "codecs/heif/HeifPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/RowSource.h"
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora {
namespace {

using testing::TempDir;

// A wide, low AVIF: its side passes libheif's limit at budgets its
// pixels do not fit in, so the decoder's own reservation is what refuses.
std::string WideAvif(const TempDir& dir) {
    const std::string png = dir.File("wide.png");
    const std::string avif = dir.File("wide.avif");
    EXPECT_TRUE(testing::WritePng(png, testing::PatternPicture(64, 8, 3)));
    EXPECT_TRUE(testing::RunTool("avifenc " + png + " " + avif));
    return avif;
}

class BudgetGuard {
public:
    explicit BudgetGuard(uint64_t bytes) { SetMemoryBudget(bytes); }
    ~BudgetGuard() { SetMemoryBudget(0); }
};

TEST(HeifPicture, LoadsThroughTheLoadersTables) {
    RegisterHeifCodec();
    TempDir dir;
    const std::string avif = WideAvif(dir);
    TBitmap picture;
    EXPECT_EQ(LoadImageFile(avif, picture), "64 * 8");
    EXPECT_EQ(picture.Layout(), PixelLayout::Bits24);
    TBitmap work;
    EXPECT_EQ(MeasureImageFile(avif, work).size.width, 64);
    // The probe answered: nothing was decoded to measure.
    EXPECT_TRUE(work.Empty());
    auto rows = OpenRowSource(avif);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Height(), 8);
}

TEST(HeifPicture, MissingFileIsAnOpenError) {
    TBitmap picture;
    EXPECT_THROW(HeifLoadFromPath("/nonexistent/picture.heic", picture), EFOpenError);
    EXPECT_THROW(HeifOpenRowSource("/nonexistent/picture.heic"), EFOpenError);
    EXPECT_FALSE(HeifProbeFile("/nonexistent/picture.heic"));
}

TEST(HeifPicture, MessageHasItsEnglishForm) {
    RegisterHeifCodec();
    EXPECT_EQ(EnglishMessage(FormatMessage(heif::kHeifReadError, {"Invalid input: No 'meta' box"})),
              "The HEIF/AVIF picture cannot be read: Invalid input: No 'meta' box");
}

TEST(HeifPicture, ReservesThePeakBeforeDecoding) {
    TempDir dir;
    const std::string avif = WideAvif(dir);
    const uint64_t peak = 64 * 8 * heif::kLibraryBytesPerPixel;
    {
        BudgetGuard budget(peak / 2);
        TBitmap picture;
        EXPECT_THROW(HeifLoadFromPath(avif, picture), EOutOfResources);
        EXPECT_THROW(HeifOpenRowSource(avif), EOutOfResources);
        EXPECT_FALSE(HeifProbeFile(avif));
        EXPECT_EQ(MemoryReserved(), 0u);
    }
    {
        BudgetGuard budget(peak * 2);
        TBitmap picture;
        HeifLoadFromPath(avif, picture);
        EXPECT_EQ(picture.Width(), 64);
        EXPECT_TRUE(HeifProbeFile(avif));
        // Only the bitmap stays held; the library's share is given back.
        EXPECT_EQ(MemoryReserved(), picture.StorageSize());
    }
}

}  // namespace
}  // namespace palimora

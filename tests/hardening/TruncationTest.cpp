// Every valid file cut short at every offset must end in one of its
// format's errors or load (partially, where the format allows), quickly.
#include <gtest/gtest.h>

#include <time.h>

#include <filesystem>

#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Join.h"
#include "support/ReferenceJoin.h"
#include "core/Loader.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Offsets to cut at: all of them for small files; for large ones the first
// and last 4 KiB and every 97th in between.
std::vector<size_t> CutOffsets(size_t size) {
    constexpr size_t kEdge = 4096;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < size; ++i)
        if (size <= 3 * kEdge || i < kEdge || i >= size - kEdge || i % 97 == 0) cuts.push_back(i);
    return cuts;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A gradient picture written by the join's own encoder row.
std::vector<uint8_t> Encoded(const TempDir& dir, int format, int width, int height) {
    TBitmap picture;
    picture.ConvertTo24Bit();
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.RowBytes(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x ^ y);
        }
    std::string path = dir.File(format == 0 ? "enc.jpg" : "enc.png");
    SaveJoinedImage(path, picture, {1, format, 80, {}});
    return ReadFileBytes(path);
}

class Truncation : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { RegisterAllCodecs(); }

    std::vector<uint8_t> Source() {
        const std::string& name = GetParam();
        if (name == "encoded-jpeg") return Encoded(dir, 0, 160, 120);
        if (name == "encoded-png") return Encoded(dir, 1, 160, 120);
        return ReadFileBytes(std::string(PALIMORA_SOURCE_DIR) + "/samples/" + name);
    }
    TempDir dir;
};

TEST_P(Truncation, EveryCutEndsInAFormatErrorOrALoadQuickly) {
    std::vector<uint8_t> bytes = Source();
    ASSERT_GT(bytes.size(), 16u);
    std::string path = dir.File("cut");
    size_t loaded = 0, refused = 0;
    for (size_t cut : CutOffsets(bytes.size())) {
        WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        TBitmap target;
        double start = CpuSeconds();
        try {
            LoadImageFile(path, target);
            target.ConvertTo24Bit();
            ++loaded;
        } catch (const EInvalidGraphic& e) {
            EXPECT_FALSE(e.Message().empty());
            ++refused;
        } catch (const EStreamError& e) {
            EXPECT_EQ(e.Message(), msg::kReadError) << "cut at " << cut;
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cut at " << cut << ": unexpected " << e.what();
        }
        // CPU time, so a busy machine does not make the bound flaky.
        EXPECT_LT(CpuSeconds() - start, 0.25) << "cut at " << cut;
    }
    EXPECT_GT(refused, 0u);
    // The whole file loads.
    WriteFileBytes(path, bytes);
    TBitmap whole;
    EXPECT_TRUE(LoadImageFile(path, whole).has_value());
    EXPECT_FALSE(whole.Empty());
    RecordProperty("loaded", static_cast<int>(loaded));
}

INSTANTIATE_TEST_SUITE_P(Formats, Truncation,
                         ::testing::Values("a-sunset.bmp", "b-rings.jpg", "c-checker.png", "d-stripes.gif",
                                           "encoded-jpeg", "encoded-png"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace palimora

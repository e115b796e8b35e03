// Decoded pixels against the library's own command-line decoder: files of
// each kind written by the command-line encoders from pictures made here,
// decoded by dwebp and, where alpha is present, flattened on white by the
// same rule. Both sides run the same library, so pixels compare exactly.
// For each kind, the probe gives the decoded size and the row source the
// whole load's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/webp/WebPReader.h"
#include "core/Bitmap.h"
#include "core/RowSource.h"
#include "webp/WebPTestSupport.h"

namespace palimora {
namespace {

using testing::Picture;
using testing::TempDir;

constexpr int kWidth = 37;
constexpr int kHeight = 23;
// The smaller first frame of an animation, and where it lies on the canvas
// (frame offsets are stored halved, so they are even).
constexpr int kFrameWidth = 20;
constexpr int kFrameHeight = 10;
constexpr int kFrameLeft = 6;
constexpr int kFrameTop = 4;

struct Variant {
    const char* name;
    // Shell commands run in the test's folder, which holds rgb.pam and
    // rgba.pam (kWidth x kHeight, the second with an alpha ramp),
    // second.pam (other colours) and small.pam (kFrameWidth x kFrameHeight
    // with alpha); they write out.webp and the still file ref.webp whose
    // dwebp decoding is expected at (left, top) of the canvas.
    const char* make;
    bool alpha;     // dwebp -pam flattened on white, else dwebp -ppm
    bool animated;  // out.webp must hold frames
    int left;
    int top;
};

void PrintTo(const Variant& c, std::ostream* os) { *os << c.name; }

class Conformance : public ::testing::TestWithParam<Variant> {};

std::string ChunkTags(const std::vector<uint8_t>& file) {
    std::string tags;
    for (const char* tag : {"ALPH", "VP8 ", "VP8L", "ANMF"})
        if (!testing::FindChunks(file, tag).empty()) tags += std::string(tag) + ";";
    return tags;
}

TEST_P(Conformance, DecodesLikeTheLibrary) {
    for (const char* tool : {"cwebp", "dwebp", "img2webp", "webpmux"})
        if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " (package webp) is not installed";
    const Variant& v = GetParam();
    TempDir dir;
    testing::WritePam(dir.File("rgb.pam"), testing::SourcePicture(kWidth, kHeight, false));
    testing::WritePam(dir.File("rgba.pam"), testing::SourcePicture(kWidth, kHeight, true));
    testing::WritePam(dir.File("second.pam"), testing::SourcePicture(kWidth, kHeight, false, 77));
    testing::WritePam(dir.File("small.pam"), testing::SourcePicture(kFrameWidth, kFrameHeight, true, 31));
    ASSERT_TRUE(testing::RunIn(dir, v.make)) << v.make;
    const std::vector<uint8_t> file = testing::ReadFileBytes(dir.File("out.webp"));
    ASSERT_EQ(!testing::FindChunks(file, "ANMF").empty(), v.animated) << ChunkTags(file);

    ASSERT_TRUE(testing::RunIn(dir, std::string("dwebp ref.webp ") + (v.alpha ? "-pam" : "-ppm") + " -o ref.pnm"));
    const auto reference = testing::ReadPnm(dir.File("ref.pnm"));
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->channels, v.alpha ? 4 : 3);

    TBitmap decoded;
    WebPLoadFromPath(dir.File("out.webp"), decoded);
    ASSERT_EQ(decoded.Layout(), PixelLayout::Bits24);
    ASSERT_EQ(decoded.Width(), kWidth);
    ASSERT_EQ(decoded.Height(), kHeight);
    const Picture expected = testing::OnWhiteCanvas(*reference, kWidth, kHeight, v.left, v.top);
    EXPECT_EQ(testing::FirstDifference(testing::RgbOf(decoded), expected), "");

    const auto probed = WebPProbeFile(dir.File("out.webp"));
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, kWidth);
    EXPECT_EQ(probed->height, kHeight);

    auto rows = WebPOpenRowSource(dir.File("out.webp"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->Width(), kWidth);
    ASSERT_EQ(rows->Height(), kHeight);
    // Served a few rows at a time into a wider stride than needed.
    const size_t rowBytes = size_t(kWidth) * 3, stride = rowBytes + 5;
    std::vector<uint8_t> band(stride * 4);
    for (int y = 0; y < kHeight; y += 4) {
        const int count = std::min(4, kHeight - y);
        rows->ReadRows(band.data(), stride, count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(std::memcmp(band.data() + stride * size_t(i), decoded.RowBytes(y + i), rowBytes), 0)
                << "row " << y + i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    WebP, Conformance,
    ::testing::Values(
        Variant{"lossy", "cwebp -q 80 rgb.pam -o out.webp && cp out.webp ref.webp", false, false, 0, 0},
        Variant{"lossless", "cwebp -lossless rgb.pam -o out.webp && cp out.webp ref.webp", false, false, 0, 0},
        Variant{"lossy_alpha", "cwebp -q 80 rgba.pam -o out.webp && cp out.webp ref.webp", true, false, 0, 0},
        Variant{"lossy_quantized_alpha",
                "cwebp -q 80 -alpha_q 20 -alpha_filter best rgba.pam -o out.webp && cp out.webp ref.webp", true, false,
                0, 0},
        Variant{"lossless_alpha_exact", "cwebp -lossless -exact rgba.pam -o out.webp && cp out.webp ref.webp", true,
                false, 0, 0},
        Variant{"animated",
                "img2webp -loop 0 -lossy -q 80 rgba.pam -lossless second.pam -o out.webp && "
                "webpmux -get frame 1 out.webp -o ref.webp",
                true, true, 0, 0},
        Variant{"animated_offset_first_frame",
                "cwebp -q 80 small.pam -o ref.webp && cwebp -lossless second.pam -o second.webp && "
                "webpmux -frame ref.webp +100+6+4 -frame second.webp +100+0+0 -loop 0 -o out.webp",
                true, true, kFrameLeft, kFrameTop}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

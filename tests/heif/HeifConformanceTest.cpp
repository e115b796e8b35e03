// Files written by heif-enc and avifenc from a picture made here, decoded by
// us and by heif-convert (the same library: equal pixels) and avifdec (its
// own colour conversion: a stated tolerance), with the probe and the row
// source held to the whole load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/heif/HeifPicture.h"
#include "core/Bitmap.h"
#include "core/RowSource.h"
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora {
namespace {

using testing::MaxDifference;
using testing::ReadPng;
using testing::RunTool;
using testing::TempDir;

// avifdec converts YUV to RGB with its own code, not libheif's: with the
// same (nearest) chroma upsampling a sample may still round a step or two
// apart.
constexpr int kOtherConversion = 2;
// A 10- or 12-bit picture: libheif's own 8-bit output against its 16-bit
// one scaled down.
constexpr int kDeepSamples = 1;
// heif-enc's lossless HEVC comes within one step of its RGB source.
constexpr int kHeifEncLossless = 1;
constexpr int kNotCompared = -1;

struct HeifCase {
    const char* name;
    int width = 37;
    int height = 23;
    int channels = 3;  // of the source picture: 1 gray, 3 RGB, 4 RGBA
    const char* encode = nullptr;  // {in} the source PNG, {out} the file
    const char* extension = ".avif";
    int sameLibrary = 0;             // tolerance against heif-convert
    int avifdec = kOtherConversion;  // tolerance against avifdec
    int source = kNotCompared;       // tolerance against the source picture
    // heif-convert writes a premultiplied picture's samples as decoded.
    testing::AlphaForm heifConvertAlpha = testing::AlphaForm::Straight;
    // What the file's properties do to the picture; avifdec leaves it as
    // coded, so the test turns avifdec's picture itself.
    testing::ToolTransform transform = {};
};

std::string Expand(std::string command, const std::string& in, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
    }
    return command;
}

void ExpectRowsEqual(RowSource& rows, const TBitmap& whole) {
    ASSERT_EQ(rows.Width(), whole.Width());
    ASSERT_EQ(rows.Height(), whole.Height());
    const size_t rowBytes = static_cast<size_t>(whole.Width()) * 3;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < whole.Height(); ++y) {
        rows.ReadRows(row.data(), rowBytes, 1);
        ASSERT_EQ(std::memcmp(row.data(), whole.RowBytes(y), rowBytes), 0) << "row " << y;
    }
}

class HeifConformance : public ::testing::TestWithParam<HeifCase> {};

TEST_P(HeifConformance, DecodesAsTheReferenceTools) {
    const HeifCase& c = GetParam();
    TempDir dir;
    const testing::ToolPicture source = testing::PatternPicture(c.width, c.height, c.channels);
    const std::string png = dir.File("source.png");
    const std::string file = dir.File(std::string("picture") + c.extension);
    ASSERT_TRUE(testing::WritePng(png, source));
    ASSERT_TRUE(RunTool(Expand(c.encode, png, file))) << Expand(c.encode, png, file);

    TBitmap ours;
    HeifLoadFromPath(file, ours);
    const testing::ToolPicture shown = Transformed(source, c.transform);
    ASSERT_EQ(ours.Width(), shown.width);
    ASSERT_EQ(ours.Height(), shown.height);

    std::string where;
    const std::string same = dir.File("same.png");
    ASSERT_TRUE(RunTool("heif-convert " + file + " " + same));
    const auto reference = ReadPng(same);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->channels, c.channels == 4 ? 4 : 3);
    const int sameDifference = MaxDifference(ours, *reference, &where, c.heifConvertAlpha);
    EXPECT_GE(sameDifference, 0);
    EXPECT_LE(sameDifference, c.sameLibrary) << "heif-convert " << where;

    if (c.avifdec != kNotCompared) {
        const std::string other = dir.File("other.png");
        ASSERT_TRUE(RunTool("avifdec -u nearest " + file + " " + other));
        const auto independent = ReadPng(other);
        ASSERT_TRUE(independent);
        const int d = MaxDifference(ours, Transformed(*independent, c.transform), &where);
        EXPECT_GE(d, 0);
        EXPECT_LE(d, c.avifdec) << "avifdec " << where;
    }
    if (c.source != kNotCompared) {
        EXPECT_LE(MaxDifference(ours, shown, &where), c.source) << "source " << where;
    }

    const auto probed = HeifProbeFile(file);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, ours.Width());
    EXPECT_EQ(probed->height, ours.Height());

    auto rows = HeifOpenRowSource(file);
    ASSERT_TRUE(rows);
    ExpectRowsEqual(*rows, ours);
}

// heif-enc writes a picture whose sides are not multiples of the coding
// block as a one-tile grid cut to size; 38x24 goes as one picture.
const HeifCase kCases[] = {
    {.name = "HeicOddSizeGrid", .encode = "heif-enc -q 90 {in} -o {out}", .extension = ".heic", .avifdec = kNotCompared},
    {.name = "HeicEvenSize", .width = 38, .height = 24, .encode = "heif-enc -q 60 {in} -o {out}", .extension = ".heic",
     .avifdec = kNotCompared},
    {.name = "HeicLossless", .encode = "heif-enc -L -p chroma=444 --matrix_coefficients=0 {in} -o {out}",
     .extension = ".heic", .avifdec = kNotCompared, .source = kHeifEncLossless},
    {.name = "HeicAlpha", .channels = 4, .encode = "heif-enc -q 90 {in} -o {out}", .extension = ".heic",
     .avifdec = kNotCompared},
    {.name = "HeicGray", .channels = 1, .encode = "heif-enc -q 90 {in} -o {out}", .extension = ".heic",
     .avifdec = kNotCompared},
    {.name = "AvifFromHeifEnc", .encode = "heif-enc -A -q 80 {in} -o {out}"},
    {.name = "AvifLossless", .encode = "avifenc -l {in} {out}", .avifdec = 0, .source = 0},
    {.name = "AvifLossy420", .encode = "avifenc -y 420 {in} {out}"},
    {.name = "AvifTenBit", .encode = "avifenc -d 10 {in} {out}", .sameLibrary = kDeepSamples},
    {.name = "AvifTwelveBitAlpha", .channels = 4, .encode = "avifenc -d 12 {in} {out}", .sameLibrary = kDeepSamples},
    {.name = "AvifAlpha", .channels = 4, .encode = "avifenc {in} {out}"},
    {.name = "AvifLosslessAlpha", .channels = 4, .encode = "avifenc -l {in} {out}", .avifdec = 0, .source = 0},
    {.name = "AvifPremultipliedAlpha", .channels = 4, .encode = "avifenc -p {in} {out}",
     .heifConvertAlpha = testing::AlphaForm::Premultiplied},
    {.name = "AvifGray", .channels = 1, .encode = "avifenc -y 400 {in} {out}"},
    {.name = "AvifRotatedQuarter", .encode = "avifenc --irot 1 {in} {out}", .transform = {.quarterTurns = 1}},
    {.name = "AvifRotatedThreeQuarters", .encode = "avifenc --irot 3 {in} {out}", .transform = {.quarterTurns = 3}},
    {.name = "AvifMirroredLeftRight", .encode = "avifenc --imir 1 {in} {out}", .transform = {.mirror = 1}},
    {.name = "AvifMirroredTopBottom", .encode = "avifenc --imir 0 {in} {out}", .transform = {.mirror = 0}},
    {.name = "AvifCropped", .encode = "avifenc --crop 3,2,20,15 {in} {out}",
     .transform = {.cropX = 3, .cropY = 2, .cropWidth = 20, .cropHeight = 15}},
    {.name = "AvifCroppedRotatedMirrored", .width = 38, .height = 24,
     .encode = "avifenc --crop 4,2,20,16 --irot 1 --imir 0 {in} {out}",
     .transform = {.cropX = 4, .cropY = 2, .cropWidth = 20, .cropHeight = 16, .quarterTurns = 1, .mirror = 0}},
};

INSTANTIATE_TEST_SUITE_P(Files, HeifConformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

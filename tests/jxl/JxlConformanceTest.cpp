// Files written by cjxl from a picture made here, decoded by us and by
// djxl (the same library: equal pixels; 16-bit references rounded to 8)
// and against what the source shows; the probe and the row source are held
// to the whole load. cjxl 0.7 refuses a GIF whose first frame covers only
// part of the screen, so the first frame here always covers it all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/jxl/JxlPicture.h"
#include "core/Bitmap.h"
#include "core/RowSource.h"
#include "jxl/JxlSources.h"
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora {
namespace {

using testing::MaxDifference;
using testing::ReadPng;
using testing::RunTool;
using testing::TempDir;
using testing::ToolPicture;

constexpr int kNotCompared = -1;
// libjxl decodes a recompressed JPEG's coefficients with its own inverse
// transform; djpeg's pixels of the same file differ by a few steps (5 at
// the pattern's hard edge). A picture turned the wrong way differs by far
// more.
constexpr int kOtherJpegDecoder = 6;

enum class Source {
    Png,                     // 8-bit PNG of the pattern, channels as given
    DeepPpm,                 // 16-bit PPM
    AnimatedGif,             // two frames, each covering the screen
    JpegWithOrientation,     // a JPEG carrying an EXIF orientation
};

struct JxlCase {
    const char* name;
    Source source = Source::Png;
    int channels = 3;
    int orientation = 1;
    const char* encode = "cjxl {in} {out} -d 0";
    int sourceTolerance = kNotCompared;  // against what the source shows
};

std::string Expand(std::string command, const std::string& in, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", in}, {"{out}", out}}) {
        for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
    }
    return command;
}

// Writes the case's source file; returns its path and what it shows.
std::pair<std::string, ToolPicture> MakeSource(const JxlCase& c, const TempDir& dir) {
    switch (c.source) {
        case Source::Png: {
            ToolPicture p = testing::PatternPicture(37, 23, c.channels);
            EXPECT_TRUE(testing::WritePng(dir.File("source.png"), p));
            return {dir.File("source.png"), p};
        }
        case Source::DeepPpm: {
            ToolPicture p = testing::DeepPattern(37, 23);
            testing::WritePpm(dir.File("source.ppm"), p);
            return {dir.File("source.ppm"), p};
        }
        case Source::AnimatedGif:
            return {dir.File("source.gif"), testing::WriteTwoFrameGif(dir.File("source.gif"), 37, 23)};
        case Source::JpegWithOrientation: {
            testing::WritePpm(dir.File("source.ppm"), testing::PatternPicture(37, 23, 3));
            EXPECT_TRUE(RunTool("cjpeg -quality 95 -sample 1x1 -outfile " + dir.File("plain.jpg") + " " + dir.File("source.ppm")));
            std::vector<uint8_t> jpeg = testing::ReadFileBytes(dir.File("plain.jpg"));
            testing::AddExifOrientation(jpeg, c.orientation);
            testing::WriteFileBytes(dir.File("source.jpg"), jpeg);
            EXPECT_TRUE(RunTool("djpeg -dct float -outfile " + dir.File("plain.ppm") + " " + dir.File("plain.jpg")));
            return {dir.File("source.jpg"), testing::Oriented(testing::ReadPpm(dir.File("plain.ppm")), c.orientation)};
        }
    }
    return {};
}

class JxlConformance : public ::testing::TestWithParam<JxlCase> {};

TEST_P(JxlConformance, DecodesAsTheReferenceTools) {
    const JxlCase& c = GetParam();
    TempDir dir;
    const auto [sourcePath, shown] = MakeSource(c, dir);
    const std::string file = dir.File("picture.jxl");
    ASSERT_TRUE(RunTool(Expand(c.encode, sourcePath, file))) << Expand(c.encode, sourcePath, file);

    TBitmap ours;
    JxlLoadFromPath(file, ours);
    ASSERT_EQ(ours.Width(), shown.width);
    ASSERT_EQ(ours.Height(), shown.height);

    std::string where;
    const std::string same = dir.File("same.png");
    ASSERT_TRUE(RunTool("djxl " + file + " " + same));
    const auto reference = ReadPng(same);
    ASSERT_TRUE(reference);
    EXPECT_EQ(MaxDifference(ours, *reference, &where), 0) << "djxl " << where;
    if (c.sourceTolerance != kNotCompared) {
        const int d = MaxDifference(ours, shown, &where);
        EXPECT_GE(d, 0);
        EXPECT_LE(d, c.sourceTolerance) << "source " << where;
    }

    const auto probed = JxlProbeFile(file);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, ours.Width());
    EXPECT_EQ(probed->height, ours.Height());

    auto rows = JxlOpenRowSource(file);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->Width(), ours.Width());
    ASSERT_EQ(rows->Height(), ours.Height());
    const size_t rowBytes = static_cast<size_t>(ours.Width()) * 3;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < ours.Height(); ++y) {
        rows->ReadRows(row.data(), rowBytes, 1);
        ASSERT_EQ(std::memcmp(row.data(), ours.RowBytes(y), rowBytes), 0) << "row " << y;
    }
}

const JxlCase kCases[] = {
    {.name = "Lossless", .sourceTolerance = 0},
    {.name = "Lossy", .encode = "cjxl {in} {out} -d 1"},
    {.name = "LosslessAlpha", .channels = 4, .sourceTolerance = 0},
    {.name = "LossyAlpha", .channels = 4, .encode = "cjxl {in} {out} -d 1"},
    {.name = "PremultipliedAlpha", .channels = 4, .encode = "cjxl {in} {out} -d 0 --premultiply=1"},
    {.name = "Gray", .channels = 1, .sourceTolerance = 0},
    {.name = "GrayAlpha", .channels = 2, .sourceTolerance = 0},
    {.name = "Container", .encode = "cjxl {in} {out} -d 0 --container=1", .sourceTolerance = 0},
    {.name = "SixteenBitSource", .source = Source::DeepPpm, .sourceTolerance = 0},
    {.name = "AnimationFirstFrame", .source = Source::AnimatedGif, .sourceTolerance = 0},
    {.name = "JpegRecompressedUpright", .source = Source::JpegWithOrientation, .encode = "cjxl {in} {out}",
     .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedMirrored", .source = Source::JpegWithOrientation, .orientation = 2,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedHalfTurn", .source = Source::JpegWithOrientation, .orientation = 3,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedFlipped", .source = Source::JpegWithOrientation, .orientation = 4,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedTransposed", .source = Source::JpegWithOrientation, .orientation = 5,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedQuarterClockwise", .source = Source::JpegWithOrientation, .orientation = 6,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedTransverse", .source = Source::JpegWithOrientation, .orientation = 7,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
    {.name = "JpegRecompressedQuarterAnticlockwise", .source = Source::JpegWithOrientation, .orientation = 8,
     .encode = "cjxl {in} {out}", .sourceTolerance = kOtherJpegDecoder},
};

INSTANTIATE_TEST_SUITE_P(Files, JxlConformance, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

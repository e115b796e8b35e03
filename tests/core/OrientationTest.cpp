/*
 * Tests orientation handling in three layers: ExifOrientation reading the tag from an EXIF block
 * and falling back to Normal on malformed input, ApplyOrientation turning a 3 x 2 letter picture
 * into each of the eight tagged views, and the loader honouring LoadOptions. The loader tests
 * register functions for ImageKind::Bmp so the BM file written in SetUp decodes to the letter
 * picture, with a global choosing the orientation the registered reader reports. With
 * auto-rotation on, the caption, the measured size and the row source all report the turned 2 x 3
 * shape; with it off, or with no reader registered, the stored 3 x 2 stays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Loader.h"
#include "core/Orientation.h"
#include "core/Registry.h"
#include "core/RowSource.h"
#include "support/ExifBuilder.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;
using testing::ExifBuilder;
using testing::WriteFileBytes;

// exif describes the block to build; expected is what ExifOrientation must return for the built
// bytes.
struct ExifCase {
    const char* name;
    ExifBuilder exif;
    Orientation expected;
};

class ExifOrientationTable : public ::testing::TestWithParam<ExifCase> {};

TEST_P(ExifOrientationTable, ReadsTheTagOrFallsBackToNormal) {
    const auto bytes = GetParam().exif.Build();
    EXPECT_EQ(ExifOrientation(bytes.data(), bytes.size()), GetParam().expected);
}

// Starts from a default block and lets one lambda change a few fields, so each case states only
// what differs; the default block alone reads as Rotate90.
ExifBuilder With(void (*change)(ExifBuilder&)) {
    ExifBuilder b;
    change(b);
    return b;
}

// Every malformed case expects Normal except EntryCountPastEnd, where the claimed entry count runs
// past the data yet the orientation entry is still found. Values 0 and 9 lie outside the eight tag
// values and so read as Normal.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ExifOrientationTable,
    ::testing::Values(
        ExifCase{"LittleEndianShort", ExifBuilder{}, Orientation::Rotate90},
        ExifCase{"BigEndianShort", With([](ExifBuilder& b) { b.bigEndian = true, b.value = 8; }), Orientation::Rotate270},
        ExifCase{"BehindExifPrefix", With([](ExifBuilder& b) { b.exifPrefix = true, b.value = 3; }), Orientation::Rotate180},
        ExifCase{"LongType", With([](ExifBuilder& b) { b.type = 4, b.value = 5, b.bigEndian = true; }), Orientation::Transpose},
        ExifCase{"ValueZero", With([](ExifBuilder& b) { b.value = 0; }), Orientation::Normal},
        ExifCase{"ValueNine", With([](ExifBuilder& b) { b.value = 9; }), Orientation::Normal},
        ExifCase{"WrongType", With([](ExifBuilder& b) { b.type = 2; }), Orientation::Normal},
        ExifCase{"CountZero", With([](ExifBuilder& b) { b.count = 0; }), Orientation::Normal},
        ExifCase{"NoOrientationEntry", With([](ExifBuilder& b) { b.tag = 273; }), Orientation::Normal},
        ExifCase{"WrongMagic", With([](ExifBuilder& b) { b.magic = 43; }), Orientation::Normal},
        ExifCase{"DirectoryPastEnd", With([](ExifBuilder& b) { b.ifdOffset = 0xFFFFFFF0u; }), Orientation::Normal},
        ExifCase{"EntryCountPastEnd", With([](ExifBuilder& b) { b.entries = 0xFFFF; }), Orientation::Rotate90},
        ExifCase{"CutInsideTheEntry", With([](ExifBuilder& b) { b.cutTo = 8 + 2 + 12 + 9; }), Orientation::Normal},
        ExifCase{"CutInsideTheHeader", With([](ExifBuilder& b) { b.cutTo = 5; }), Orientation::Normal}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pointer reads as Normal even with a non-zero size, and so does a block holding only the
// six-byte Exif prefix.
TEST(ExifOrientationTable, EmptyAndNullBlocksAreNormal) {
    EXPECT_EQ(ExifOrientation(nullptr, 10), Orientation::Normal);
    const uint8_t prefixOnly[] = {'E', 'x', 'i', 'f', 0, 0};
    EXPECT_EQ(ExifOrientation(prefixOnly, sizeof prefixOnly), Orientation::Normal);
}

// The stored picture, three wide and two high, one letter a pixel:
//   a b c
//   d e f
// The letter is kept in the blue byte; green and red tell the channels apart.
TBitmap Letters() {
    TBitmap picture;
    // Bits24 gives three bytes a pixel, which the RowBytes(y) + 3 * x addressing below relies on.
    picture.AllocateStorage(3, 2, PixelLayout::Bits24, true, TBitmap::Fill::Zero);
    const char* rows[] = {"abc", "def"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = picture.RowBytes(y) + 3 * x;
            // Green 10 and red 20 are the same for every pixel, so Shown can catch a turn that
            // drops or swaps channels.
            p[0] = uint8_t(rows[y][x]), p[1] = 10, p[2] = 20;
        }
    return picture;
}

// Reads a 24-bit picture back into one string per row of blue bytes, failing the test if any
// pixel's other two bytes changed; Letters() alone gives {"abc", "def"}.
std::vector<std::string> Shown(const TBitmap& picture) {
    std::vector<std::string> rows;
    for (int y = 0; y < picture.Height(); ++y) {
        std::string row;
        for (int x = 0; x < picture.Width(); ++x) {
            const uint8_t* p = picture.RowBytes(y) + 3 * x;
            EXPECT_EQ(p[1], 10);
            EXPECT_EQ(p[2], 20);
            row += char(p[0]);
        }
        rows.push_back(row);
    }
    return rows;
}

struct TurnCase {
    const char* name;
    Orientation orientation;
    std::vector<std::string> shown;
};

class Turning : public ::testing::TestWithParam<TurnCase> {};

// Worked example for Rotate90: each new row is an old column read bottom to top, so column a, d
// becomes row "da" and the 3 x 2 picture becomes 2 x 3.
TEST_P(Turning, ShowsTheStoredPictureTheRightWayUp) {
    TBitmap picture = Letters();
    ApplyOrientation(picture, GetParam().orientation);
    EXPECT_EQ(Shown(picture), GetParam().shown);
}

// Where the tag says row 0 and column 0 belong, pictured by hand.
INSTANTIATE_TEST_SUITE_P(
    AllEight, Turning,
    ::testing::Values(TurnCase{"TopLeft", Orientation::Normal, {"abc", "def"}},
                      TurnCase{"TopRight", Orientation::MirrorHorizontal, {"cba", "fed"}},
                      TurnCase{"BottomRight", Orientation::Rotate180, {"fed", "cba"}},
                      TurnCase{"BottomLeft", Orientation::MirrorVertical, {"def", "abc"}},
                      TurnCase{"LeftTop", Orientation::Transpose, {"ad", "be", "cf"}},
                      TurnCase{"RightTop", Orientation::Rotate90, {"da", "eb", "fc"}},
                      TurnCase{"RightBottom", Orientation::Transverse, {"fc", "eb", "da"}},
                      TurnCase{"LeftBottom", Orientation::Rotate270, {"cf", "be", "ad"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A paletted 8-bit picture is converted to 24 bits before turning. Rotate90 turns the 2 x 1
// picture into 1 x 2 with the left pixel on top: row 0 holds index 1's first palette byte, 1, and
// row 1 holds index 2's, 4.
TEST(Turning, ConvertsOtherLayoutsFirst) {
    TBitmap picture;
    picture.ChangeLayout(PixelLayout::Bits8);
    picture.SetSize(2, 1);
    std::vector<PaletteEntry> palette(256);
    palette[1] = {1, 2, 3, 0};
    palette[2] = {4, 5, 6, 0};
    picture.SetPalette(palette);
    picture.RowBytes(0)[0] = 1, picture.RowBytes(0)[1] = 2;
    ApplyOrientation(picture, Orientation::Rotate90);
    ASSERT_EQ(picture.Layout(), PixelLayout::Bits24);
    ASSERT_EQ(picture.Width(), 1);
    ASSERT_EQ(picture.Height(), 2);
    EXPECT_EQ(picture.RowBytes(0)[0], 1);
    EXPECT_EQ(picture.RowBytes(1)[0], 4);
}

// A stand-in codec: any "BM" file decodes to the letters picture and
// records the orientation the test chose.
Orientation gRecorded = Orientation::Normal;
// Set false to make the probe report no size, so the measure test runs both with and without a
// probed size.
bool gProbeKnows = true;

// Ignores the path and always yields the letters picture, whatever the file holds.
void LettersDecode(const std::string&, TBitmap& target) { target = Letters(); }
std::optional<PictureSize> LettersProbe(const std::string&) {
    if (!gProbeKnows) return std::nullopt;
    return PictureSize{3, 2};
}
// Reports whatever orientation the test last stored in gRecorded, whatever the file.
Orientation RecordedOrientation(const std::string&) { return gRecorded; }

class AutoRotateLoad : public ::testing::Test {
protected:
    // Registers the functions for ImageKind::Bmp before each test and resets both globals, since
    // tests change them.
    void SetUp() override {
        RegisterDecoder(ImageKind::Bmp, &LettersDecode);
        RegisterProbe(ImageKind::Bmp, &LettersProbe);
        RegisterRowSource(ImageKind::Bmp, nullptr);
        RegisterOrientation(ImageKind::Bmp, &RecordedOrientation);
        // Rotate90 turns 3 x 2 into 2 x 3, so a turned load and an unturned one differ in caption
        // as well as pixels.
        gRecorded = Orientation::Rotate90;
        gProbeKnows = true;
        WriteFileBytes(path, {'B', 'M', 0, 0});
    }
    // Clears the orientation reader and the probe so Bmp files in later tests are not turned or
    // probed by these functions.
    void TearDown() override {
        RegisterOrientation(ImageKind::Bmp, nullptr);
        RegisterProbe(ImageKind::Bmp, nullptr);
    }
    TempDir dir;
    // Built after dir because members are initialised in declaration order, so the temporary
    // folder already exists.
    std::string path = dir.File("photo.bmp");
};

TEST_F(AutoRotateLoad, OffLeavesThePixelsAsStored) {
    TBitmap target;
    // Default options leave auto-rotation off, so the caption keeps the stored 3 * 2 and the
    // pixels stay as stored.
    EXPECT_EQ(LoadImageFile(path, target), "3 * 2");
    EXPECT_EQ(Shown(target), (std::vector<std::string>{"abc", "def"}));
    TBitmap work;
    EXPECT_EQ(MeasureImageFile(path, work).caption, "3 * 2");
}

TEST_F(AutoRotateLoad, OnTurnsTheLoadTheMeasureAndTheRows) {
    // Setting the first LoadOptions field true turns auto-rotation on for load, measure and row
    // source.
    const LoadOptions on{true};
    TBitmap target;
    EXPECT_EQ(LoadImageFile(path, target, on), "2 * 3");
    EXPECT_EQ(Shown(target), (std::vector<std::string>{"da", "eb", "fc"}));

    // Both paths, with and without a probed size, must report the turned 2 x 3 size.
    for (bool probeKnows : {true, false}) {
        gProbeKnows = probeKnows;
        TBitmap work;
        const Measured measured = MeasureImageFile(path, work, on);
        EXPECT_EQ(measured.caption, "2 * 3") << probeKnows;
        EXPECT_EQ(measured.size.width, 2);
        EXPECT_EQ(measured.size.height, 3);
    }

    auto rows = OpenRowSource(path, nullptr, on);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->Width(), 2);
    ASSERT_EQ(rows->Height(), 3);
    std::vector<uint8_t> bytes(2 * 3 * 3);
    // Reads 3 rows of 6 bytes (2 pixels of 3 bytes). Row 0 is "da", so byte 0 is d and byte 3 is
    // a; row 2 is "fc", starting at byte 12 with f, then c at 15.
    rows->ReadRows(bytes.data(), 6, 3);
    EXPECT_EQ(bytes[0], 'd');
    EXPECT_EQ(bytes[3], 'a');
    EXPECT_EQ(bytes[12], 'f');
    EXPECT_EQ(bytes[15], 'c');
}

// With the orientation reader cleared, auto-rotation has no tag to follow and the caption stays 3
// * 2.
TEST_F(AutoRotateLoad, KindsWithoutAReaderAreNotTurned) {
    RegisterOrientation(ImageKind::Bmp, nullptr);
    TBitmap target;
    EXPECT_EQ(LoadImageFile(path, target, LoadOptions{true}), "3 * 2");
}

}  // namespace
}  // namespace palimora

// The orientation a JPEG records in its Exif segment, and the join turning
// a phone photo only when asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/jpeg/JpegExif.h"
#include "codecs/jpeg/JpegPicture.h"
#include "codecs/png/PngPicture.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "core/Stream.h"
#include "jpeg/JpegTestUtil.h"
#include "support/ExifBuilder.h"

namespace palimora {
namespace {

using testing::ExifWithOrientation;
using testing::TempDir;

constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kSos = 0xDA;

// The stored length counts the two length bytes but not the marker, big-endian. For example, a
// 9-byte payload gives FF E1 00 0B.
std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& payload) {
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> out{0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> ExifSegment(uint32_t orientation) { return Segment(kApp1, ExifWithOrientation(orientation, true)); }

// A 100-quality gradient file made by libjpeg itself, with no Exif segment.
std::vector<uint8_t> Photo(int width, int height) {
    testing::JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.quality = 100;
    return testing::MakeJpeg(recipe, testing::GradientSamples(width, height, 3));
}

// The photo with segments inserted right after SOI (or at a given offset).
std::vector<uint8_t> With(std::vector<uint8_t> jpeg, const std::vector<std::vector<uint8_t>>& segments, size_t at = 2) {
    // Each segment is inserted at the same offset, so going through them in reverse leaves them in
    // the given order. The default offset 2 is just past SOI.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), it->begin(), it->end());
    return jpeg;
}

Orientation Read(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    return JpegExifOrientation(stream);
}

TEST(JpegExif, ReadsEveryOrientation) {
    const auto photo = Photo(8, 8);
    // Orientation values 1 to 8 are checked against the enum by a direct cast.
    for (uint32_t value = 1; value <= 8; ++value)
        EXPECT_EQ(Read(With(photo, {ExifSegment(value)})), static_cast<Orientation>(value)) << value;
}

TEST(JpegExif, FindsExifBehindOtherSegments) {
    const auto photo = Photo(8, 8);
    const std::vector<uint8_t> xmp{'h', 't', 't', 'p', ':', '/', '/', 'n', 's'};
    // The Exif segment comes after JFIF, after an APP1 that is not Exif, and after a 3000-byte
    // APP2. The reader has to skip each of these by its length.
    EXPECT_EQ(Read(With(photo, {Segment(kApp0, {'J', 'F', 'I', 'F', 0}), Segment(kApp1, xmp),
                                Segment(kApp2, std::vector<uint8_t>(3000, 7)), ExifSegment(6)})),
              Orientation::Rotate90);
}

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

class JpegExifDamaged : public ::testing::TestWithParam<DamagedCase> {};

// Every damaged file must read as Normal, with no exception.
TEST_P(JpegExifDamaged, IsNormal) { EXPECT_EQ(Read(GetParam().bytes), Orientation::Normal); }

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Where the first scan's entropy-coded data begins.
size_t AfterScanHeader(const std::vector<uint8_t>& jpeg) {
    const size_t sos = testing::FindMarker(jpeg, kSos);
    // The SOS offset, plus its two marker bytes, plus its length, which covers the scan header.
    // For example, SOS at 600 with length 12 gives 614.
    return sos + 2 + (size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
}

// SegmentLongerThanFile cuts the file 28 bytes into the Exif segment. LengthBelowTwo puts an
// impossible length in front of a valid Exif segment. ExifAfterTheScanStarts hides the segment
// inside the entropy-coded data, where the reader must not look.
INSTANTIATE_TEST_SUITE_P(
    Files, JpegExifDamaged,
    ::testing::Values(
        DamagedCase{"NoExif", Photo(8, 8)},
        DamagedCase{"NoStartOfImage", std::vector<uint8_t>{0x00, 0xD8, 0xFF, 0xE1}},
        DamagedCase{"SegmentLongerThanFile", Cut(With(Photo(8, 8), {ExifSegment(6)}), 30)},
        DamagedCase{"LengthBelowTwo", With(Photo(8, 8), {std::vector<uint8_t>{0xFF, kApp1, 0, 1}, ExifSegment(6)})},
        DamagedCase{"ExifAfterTheScanStarts",
                    With(Photo(8, 8), {ExifSegment(6)}, AfterScanHeader(Photo(8, 8)))},
        DamagedCase{"Empty", std::vector<uint8_t>{}}),
    [](const auto& info) { return std::string(info.param.name); });

class JpegAutoRotate : public ::testing::Test {
protected:
    void SetUp() override {
        // The join reads JPEG inputs and writes PNG output, so both codecs are needed.
        RegisterJpegCodec();
        RegisterPngCodec();
    }
    TempDir dir;
};

TEST_F(JpegAutoRotate, JoinTurnsThePhotoOnlyWhenAsked) {
    const std::string photo = dir.File("phone.jpg");
    testing::WriteFileBytes(photo, With(Photo(40, 16), {ExifSegment(6)}));
    TBitmap stored;
    // The photo as stored: 40 x 16, before any turn.
    ASSERT_TRUE(LoadImageFile(photo, stored).has_value());

    for (bool autoRotate : {false, true}) {
        FileList files{photo};
        JoinOptions options{1, 1, 70, {}};
        options.autoRotate = autoRotate;
        const std::string out = dir.File(autoRotate ? "turned.png" : "stored.png");
        JoinFiles(out, files, options);
        TBitmap joined;
        // Orientation 6 turns the picture, swapping width and height. The PNG output keeps pixels
        // exact, so they can be compared without tolerance.
        ASSERT_EQ(LoadImageFile(out, joined), autoRotate ? "16 * 40" : "40 * 16");
        // Turned clockwise: the stored picture's bottom-left pixel is shown top-left.
        const uint8_t* shownFirst = joined.RowBytes(0);
        // After a clockwise turn of a 40 x 16 picture, shown (x, y) is stored (y, 15 - x). So
        // shown (0, 0) is stored (0, 15), and shown (15, 39) is stored (39, 0).
        const uint8_t* storedPixel = autoRotate ? stored.RowBytes(15) : stored.RowBytes(0);
        EXPECT_EQ(std::vector<uint8_t>(shownFirst, shownFirst + 3), std::vector<uint8_t>(storedPixel, storedPixel + 3));
        const uint8_t* shownLast = joined.RowBytes(joined.Height() - 1) + 3 * (joined.Width() - 1);
        const uint8_t* storedLast = autoRotate ? stored.RowBytes(0) + 3 * 39 : stored.RowBytes(15) + 3 * 39;
        EXPECT_EQ(std::vector<uint8_t>(shownLast, shownLast + 3), std::vector<uint8_t>(storedLast, storedLast + 3));
    }
}

}  // namespace
}  // namespace palimora

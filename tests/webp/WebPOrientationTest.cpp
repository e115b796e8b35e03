// The orientation reader: the EXIF chunk of an extended file, found by a
// walk over chunk headers (odd sizes padded), gives each of the eight
// orientations; a file without one, or with chunk sizes that do not add up,
// gives Normal and never more than the bytes it has.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/webp/WebPReader.h"
#include "core/Bitmap.h"
#include "core/Loader.h"
#include "core/Orientation.h"
#include "webp/WebPTestSupport.h"

namespace palimora {
namespace {

using testing::Chunk;
using testing::TempDir;
using Bytes = std::vector<uint8_t>;

// Stand-ins for the chunks the walk passes over: it never decodes them.
const Bytes kIcc(13, 0x11);  // odd: followed by a pad byte
const Bytes kImage(30, 0x22);

// The extended header of a 37 x 23 picture that says it has EXIF.
Bytes Extended() { return testing::Vp8xChunk(testing::kVp8xExifFlag, 37, 23); }

Bytes ExtendedFileWithExif(const Bytes& exif) {
    return testing::RiffFile({Extended(), Chunk("ICCP", kIcc), Chunk("VP8 ", kImage), Chunk("EXIF", exif)});
}

Orientation OfBytes(const Bytes& b) { return WebPOrientation(b.data(), b.size()); }

struct Tagged {
    const char* name;
    uint16_t value;
    bool bigEndian;
    bool exifPrefix;  // the "Exif\0\0" some writers keep before the TIFF header
};

void PrintTo(const Tagged& c, std::ostream* os) { *os << c.name; }

class EachOrientation : public ::testing::TestWithParam<Tagged> {};

TEST_P(EachOrientation, IsReadFromTheExifChunk) {
    const Tagged& t = GetParam();
    const Bytes file = ExtendedFileWithExif(testing::ExifWithOrientation(t.value, t.bigEndian, t.exifPrefix));
    EXPECT_EQ(OfBytes(file), static_cast<Orientation>(t.value));
    TempDir dir;
    testing::WriteFileBytes(dir.File("o.webp"), file);
    EXPECT_EQ(WebPOrientationOfFile(dir.File("o.webp")), static_cast<Orientation>(t.value));
}

INSTANTIATE_TEST_SUITE_P(WebP, EachOrientation,
                         ::testing::Values(Tagged{"normal", 1, false, false},
                                           Tagged{"mirror_horizontal", 2, true, false},
                                           Tagged{"rotate180", 3, false, true},
                                           Tagged{"mirror_vertical", 4, true, true},
                                           Tagged{"transpose", 5, false, false}, Tagged{"rotate90", 6, true, false},
                                           Tagged{"transverse", 7, false, true}, Tagged{"rotate270", 8, true, true}),
                         [](const ::testing::TestParamInfo<Tagged>& info) { return std::string(info.param.name); });

const Bytes kRotate90 = testing::ExifWithOrientation(6, false, false);

struct Malformed {
    const char* name;
    Bytes file;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class NoOrientation : public ::testing::TestWithParam<Malformed> {};

TEST_P(NoOrientation, IsNormal) {
    const Bytes& file = GetParam().file;
    EXPECT_EQ(OfBytes(file), Orientation::Normal);
    // Every prefix too: the walk never reads past what it was given.
    for (size_t keep = 0; keep < file.size(); ++keep) {
        const Bytes cut(file.begin(), file.begin() + long(keep));
        EXPECT_EQ(OfBytes(cut), Orientation::Normal) << keep;
    }
}

Bytes WithoutPadByte() {
    // The ICC chunk's odd payload loses its pad byte, so the walk lands one
    // byte early and finds no EXIF chunk.
    return testing::RiffFile(
        {Extended(), Chunk("ICCP", kIcc, {}, false), Chunk("VP8 ", kImage), Chunk("EXIF", kRotate90)});
}

INSTANTIATE_TEST_SUITE_P(
    WebP, NoOrientation,
    ::testing::Values(
        Malformed{"no_exif_chunk",
                  testing::RiffFile({testing::Vp8xChunk(0, 37, 23), Chunk("VP8 ", kImage), Chunk("XMP ", kIcc)})},
        Malformed{"simple_file_with_exif_chunk", testing::RiffFile({Chunk("VP8 ", kImage), Chunk("EXIF", kRotate90)})},
        Malformed{"exif_size_past_the_data",
                  testing::RiffFile({Extended(),
                                     Chunk("EXIF", kRotate90, uint32_t(kRotate90.size() + 2))})},
        Malformed{"exif_size_largest",
                  testing::RiffFile({Extended(),
                                     Chunk("EXIF", kRotate90, 0xFFFFFFFFu)})},
        Malformed{"earlier_chunk_past_the_data",
                  testing::RiffFile({Extended(),
                                     Chunk("VP8 ", kImage, 0xFFFFFFF0u), Chunk("EXIF", kRotate90)})},
        Malformed{"exif_beyond_the_riff_size",
                  [] {
                      Bytes inside = testing::RiffFile({Extended()});
                      const Bytes exif = Chunk("EXIF", kRotate90);
                      inside.insert(inside.end(), exif.begin(), exif.end());
                      return inside;
                  }()},
        Malformed{"riff_size_smaller_than_the_header",
                  testing::RiffFile({Extended(), Chunk("EXIF", kRotate90)}, 2)},
        Malformed{"odd_chunk_without_pad_byte", WithoutPadByte()},
        Malformed{"empty_exif", testing::RiffFile({Extended(), Chunk("EXIF", {})})},
        Malformed{"exif_not_tiff", ExtendedFileWithExif(Bytes(40, 'M'))},
        Malformed{"not_riff", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}}),
    [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// The reader sees what the library's own muxer writes, and the loader
// applies it (only) when asked.
TEST(WebPOrientationFromMuxer, TurnsTheLoadedPictureWhenAsked) {
    for (const char* tool : {"cwebp", "webpmux"})
        if (!testing::HaveTool(tool)) GTEST_SKIP() << tool << " (package webp) is not installed";
    TempDir dir;
    testing::WritePam(dir.File("rgb.pam"), testing::SourcePicture(37, 23, false));
    testing::WriteFileBytes(dir.File("o.exif"), testing::ExifWithOrientation(6, true, false));
    ASSERT_TRUE(testing::RunIn(dir,
                               "cwebp -lossless rgb.pam -o plain.webp && "
                               "webpmux -set exif o.exif plain.webp -o turned.webp"));
    RegisterWebPCodec();
    EXPECT_EQ(WebPOrientationOfFile(dir.File("plain.webp")), Orientation::Normal);
    EXPECT_EQ(WebPOrientationOfFile(dir.File("turned.webp")), Orientation::Rotate90);

    TBitmap stored, turned;
    ASSERT_EQ(LoadImageFile(dir.File("turned.webp"), stored), "37 * 23");
    LoadOptions rotate;
    rotate.autoRotate = true;
    ASSERT_EQ(LoadImageFile(dir.File("turned.webp"), turned, rotate), "23 * 37");
    // Turned clockwise: the stored bottom-left pixel shows at the top left.
    EXPECT_EQ(std::memcmp(turned.RowBytes(0), stored.RowBytes(22), 3), 0);
}

}  // namespace
}  // namespace palimora

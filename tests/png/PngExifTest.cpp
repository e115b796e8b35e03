// The orientation a PNG records in its eXIf chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/png/PngExif.h"
#include "codecs/png/PngPicture.h"
#include "core/Bitmap.h"
#include "core/Loader.h"
#include "core/Stream.h"
#include "png/PngTestBuilder.h"
#include "support/ExifBuilder.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::ExifWithOrientation;

// A 3 x 2 truecolour picture; the eXIf chunk before or after the data.
testing::Bytes Picture(const testing::Bytes& exif, bool exifAfterData = false) {
    // Two scanlines of 10 bytes each: a filter byte of 0 (no filtering) followed by 3 pixels of 3
    // bytes. The zeros at index 0 and index 10 are those filter bytes.
    const testing::Bytes raw{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    testing::PngBuilder png;
    png.Ihdr(3, 2, 8, 2);
    // An empty exif buffer writes no eXIf chunk at all, which gives the "missing chunk" case.
    if (!exifAfterData && !exif.empty()) png.Chunk("eXIf", exif);
    png.Idat(testing::Zlib(raw));
    if (exifAfterData && !exif.empty()) png.Chunk("eXIf", exif);
    return png.Iend().Data();
}

// Reads the orientation straight from an in-memory stream, without decoding any pixels.
Orientation Read(const testing::Bytes& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    return PngExifOrientation(stream);
}

TEST(PngExif, ReadsEveryOrientationBeforeOrAfterTheData) {
    // Orientation values 1 to 8 are compared by a plain cast, so each enumerator must equal the
    // EXIF orientation number it stands for.
    for (uint32_t value = 1; value <= 8; ++value) {
        EXPECT_EQ(Read(Picture(ExifWithOrientation(value))), static_cast<Orientation>(value)) << value;
        EXPECT_EQ(Read(Picture(ExifWithOrientation(value), true)), static_cast<Orientation>(value)) << value;
    }
}

TEST(PngExif, DamagedOrMissingChunksAreNormal) {
    EXPECT_EQ(Read(Picture({})), Orientation::Normal);
    auto longer = Picture(ExifWithOrientation(6));
    // The offset is the 8 signature bytes plus the 25-byte IHDR chunk (4 length, 4 type, 13 data,
    // 4 CRC), which puts the eXIf chunk at 33. The big-endian length field's last byte is then at
    // 36, and 0xFF there makes the claimed data run beyond what the file holds.
    longer[8 + 25 + 3] = 0xFF;  // the eXIf length's low byte, past the end
    EXPECT_EQ(Read(longer), Orientation::Normal);
    auto cut = Picture(ExifWithOrientation(6));
    // Cuts the file 43 bytes in: past the 8-byte eXIf chunk header and 2 bytes of its data, so the
    // body is truncated.
    cut.resize(8 + 25 + 10);
    EXPECT_EQ(Read(cut), Orientation::Normal);
    // Only the first four of the eight signature bytes are present.
    EXPECT_EQ(Read(testing::Bytes{0x89, 'P', 'N', 'G'}), Orientation::Normal);
}

TEST(PngExif, LoaderTurnsThePictureWhenAsked) {
    RegisterPngCodec();
    testing::TempDir dir;
    const std::string path = dir.File("turned.png");
    testing::WriteFileBytes(path, Picture(ExifWithOrientation(8)));
    TBitmap stored, turned;
    // The caption is "width * height". Without options the picture stays as stored;
    // LoadOptions{true} applies orientation 8, which swaps the two sides.
    EXPECT_EQ(LoadImageFile(path, stored), "3 * 2");
    EXPECT_EQ(LoadImageFile(path, turned, LoadOptions{true}), "2 * 3");
    // Turned anticlockwise: the stored top-right pixel is shown top-left.
    EXPECT_EQ(0, std::memcmp(turned.RowBytes(0), stored.RowBytes(0) + 6, 3));
}

}  // namespace
}  // namespace palimora

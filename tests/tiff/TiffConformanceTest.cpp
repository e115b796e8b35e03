// Every stored form the reader promises, written by libtiff (and some
// rewritten by tiffcp), decoded by us and by libtiff's own converter
// tiff2rgba: the same library decodes both, so the pixels agree exactly,
// whole load and row source alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"
#include "tiff/TiffBuilder.h"
#include "tiff/TiffTestUtil.h"

namespace palimora::testing {
namespace {

// Each variant lists only how its picture differs from TiffForm's defaults: 37 x 23, 8-bit RGB,
// contiguous, uncompressed, in strips of 5 rows. The third and fourth positional entries are the
// tiffcp options and straightAlpha.
struct Variant {
    const char* name;
    TiffForm form;
    // Options of a tiffcp run over the written file; none when empty.
    const char* tiffcp = "";
    // The library leaves grey with unassociated alpha unmultiplied.
    bool straightAlpha = false;
};

constexpr uint16_t kGray = PHOTOMETRIC_MINISBLACK;
// 37 = 2 x 16 + 5 and 23 = 16 + 7, so the right column of tiles holds 5 real columns and the
// bottom row of tiles holds 7 real rows.
constexpr uint16_t kTileSide = 16;  // 37 x 23 leaves partial tiles at the right and bottom

// Designated initializers must follow TiffForm's declaration order, so photometric, bits and
// samples appear in that order. Every other field keeps its default.
TiffForm Gray(uint16_t bits) { return TiffForm{.photometric = kGray, .bits = bits, .samples = 1}; }

// GrayAlphaUnassociated8 is the only entry that sets straightAlpha. The Tiffcp* entries start from
// a libtiff-written form that is then rewritten with the listed options.
const Variant kVariants[] = {
    {"Gray1", Gray(1)},
    {"Gray2", Gray(2)},
    {"Gray4", Gray(4)},
    {"Gray8", Gray(8)},
    {"Gray16", Gray(16)},
    {"MinIsWhite1", {.photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .samples = 1}},
    {"MinIsWhite8", {.photometric = PHOTOMETRIC_MINISWHITE, .bits = 8, .samples = 1}},
    {"Palette4", {.photometric = PHOTOMETRIC_PALETTE, .bits = 4, .samples = 1}},
    {"Palette8", {.photometric = PHOTOMETRIC_PALETTE, .bits = 8, .samples = 1}},
    {"Rgb8", {}},
    {"Rgb16", {.bits = 16}},
    {"RgbaAssociated8", {.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA}},
    {"RgbaUnassociated8", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}},
    {"RgbaUnassociated16", {.bits = 16, .samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}},
    {"GrayAlphaUnassociated8", {.photometric = kGray, .samples = 2, .extra = EXTRASAMPLE_UNASSALPHA}, "", true},
    {"GrayAlphaAssociated8", {.photometric = kGray, .samples = 2, .extra = EXTRASAMPLE_ASSOCALPHA}},
    {"Cmyk8", {.photometric = PHOTOMETRIC_SEPARATED, .samples = 4}},
    {"RgbSeparatePlanes", {.planar = PLANARCONFIG_SEPARATE}},
    {"RgbaSeparatePlanes", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE}},
    {"RgbTilesWithEdgeTiles", {.tileWidth = kTileSide, .tileLength = kTileSide}},
    {"GrayTiles4", {.photometric = kGray, .bits = 4, .samples = 1, .tileWidth = kTileSide, .tileLength = kTileSide}},
    {"RgbaTilesSeparatePlanes",
     {.samples = 4, .extra = EXTRASAMPLE_ASSOCALPHA, .planar = PLANARCONFIG_SEPARATE, .tileWidth = kTileSide,
      .tileLength = kTileSide}},
    {"JpegYCbCr", {.photometric = PHOTOMETRIC_YCBCR, .compression = COMPRESSION_JPEG, .rowsPerStrip = 16}},
    {"JpegGray", {.photometric = kGray, .samples = 1, .compression = COMPRESSION_JPEG, .rowsPerStrip = 8}},
    {"Lzw", {.compression = COMPRESSION_LZW}},
    {"LzwPredictor16", {.bits = 16, .compression = COMPRESSION_LZW, .predictor = PREDICTOR_HORIZONTAL}},
    {"Deflate", {.compression = COMPRESSION_ADOBE_DEFLATE, .predictor = PREDICTOR_HORIZONTAL}},
    {"PackBits", {.photometric = PHOTOMETRIC_PALETTE, .bits = 8, .samples = 1, .compression = COMPRESSION_PACKBITS}},
    {"Zstd", {.compression = COMPRESSION_ZSTD}},
    {"Fax4", {.photometric = PHOTOMETRIC_MINISWHITE, .bits = 1, .samples = 1, .compression = COMPRESSION_CCITTFAX4}},
    {"SingleStrip", {.rowsPerStrip = 23}},
    {"BigTiff", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA, .compression = COMPRESSION_LZW, .bigTiff = true}},
    {"BigEndian16", {.bits = 16, .bigEndian = true}},
    {"BigTiffBigEndianTiles", {.tileWidth = kTileSide, .tileLength = kTileSide, .bigTiff = true, .bigEndian = true}},
    {"TiffcpJpeg", {}, "-c jpeg:90 -r 16"},
    {"TiffcpTiles", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}, "-t -w 16 -l 32"},
    {"TiffcpSeparateLzw", {.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA}, "-p separate -c lzw"},
    {"TiffcpZip", {.photometric = PHOTOMETRIC_PALETTE, .bits = 4, .samples = 1}, "-c zip"},
    {"TiffcpPackBitsTiles", {.photometric = kGray, .bits = 2, .samples = 1}, "-c packbits -t -w 32 -l 16"},
};

// Each Variant in kVariants becomes one test instance through INSTANTIATE_TEST_SUITE_P below.
class TiffConformance : public ::testing::TestWithParam<Variant> {};

TEST_P(TiffConformance, EqualsTiff2RgbaWholeAndByRows) {
    const Variant& v = GetParam();
    TempDir dir;
    std::string path = dir.File("source.tif");
    ASSERT_TRUE(WriteTiff(path, v.form));
    // A non-empty tiffcp string triggers the rewrite step. Once it succeeds, path points at the
    // rewritten file, so every later step (our load, tiff2rgba and the row source) reads tiffcp's
    // output rather than the source file.
    if (v.tiffcp[0] != '\0') {
        const std::string variant = dir.File("variant.tif");
        const std::string command = std::string("tiffcp ") + v.tiffcp + " '" + path + "' '" + variant + "'";
        // std::system must return 0. On failure the streamed command shows exactly what was run.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        path = variant;
    }

    const Decoded ours = LoadWhole(path);
    // ReferenceRgba writes reference.tif into the same temporary directory, so the directory is
    // cleaned up with the rest of the test's files.
    const Decoded reference = ReferenceRgba(path, dir.Path().string(), v.straightAlpha);
    ASSERT_EQ(ours.error, "");
    ASSERT_EQ(reference.error, "");
    // Our size is checked against the form rather than the reference. The bgr size comparison
    // below then ties the reference to the same size.
    EXPECT_EQ(ours.width, v.form.width);
    EXPECT_EQ(ours.height, v.form.height);
    // The sizes are asserted equal first so that every index in the byte loop is valid in both
    // vectors.
    ASSERT_EQ(ours.bgr.size(), reference.bgr.size());
    for (size_t i = 0; i < ours.bgr.size(); ++i) {
        // Bytes come three per pixel. For example, i = 115 gives pixel 38, which at width 37 is x
        // 1, y 1, channel 1 (green, since channel 0 is blue).
        const size_t pixel = i / 3;
        ASSERT_EQ(ours.bgr[i], reference.bgr[i])
            << "x " << pixel % static_cast<size_t>(ours.width) << " y " << pixel / static_cast<size_t>(ours.width)
            << " channel " << i % 3;
    }

    // The row source reads from memory rather than the file, 3 rows per call. The 23 rows take
    // seven calls of 3 and a last call of 2, which exercises the short final call.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const Decoded rows = LoadRows(bytes, 3);
    EXPECT_EQ(rows.error, "");
    // The row result is compared with our whole load, which already equals the reference byte for
    // byte.
    EXPECT_EQ(rows.bgr, ours.bgr);
}

// The name generator turns each variant's name into the test's suffix, so every name in kVariants
// must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Variants, TiffConformance, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora::testing

// Files the reader must refuse: each case takes a small valid file laid out
// directory first and breaks one field or cuts the data. The whole load,
// the row source and the probe must all refuse it cleanly and quickly, with
// the codec's error class and text.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tiff/TiffBuilder.h"
#include "tiff/TiffTestUtil.h"

namespace palimora::testing {
namespace {

// These sizes match the numbers in the expected texts. 23 rows in strips of 5 gives five strips,
// the last holding 3 rows.
constexpr uint32_t kWidth = 37;
constexpr uint32_t kHeight = 23;
constexpr uint32_t kRowsPerStrip = 5;
// kHuge x kHuge is the declared size quoted in the HugeDeclaredSize texts.
constexpr uint32_t kHuge = 100000;
constexpr uint32_t kTile = 16;
// Far longer than any of these files takes to refuse.
constexpr auto kQuickly = std::chrono::seconds(2);

// Each call builds a fresh valid LZW file, so a case that edits or cuts its bytes cannot affect
// another case.
std::vector<uint8_t> Lzw() { return CodedRgb(kWidth, kHeight, kRowsPerStrip, COMPRESSION_LZW).Bytes(); }

// Set replaces the whole field, so a multi-valued tag such as BitsPerSample needs every value, for
// example {3, 3, 3} for RGB.
ClassicTiff PlainWith(uint16_t tag, std::vector<uint32_t> values, bool asLong = false) {
    ClassicTiff t = PlainRgb(kWidth, kHeight, kRowsPerStrip);
    t.Set(tag, std::move(values), asLong);
    return t;
}

// One uncompressed 16 x 16 RGB tile whose stored length is off by delta.
std::vector<uint8_t> PlainTile(int delta) {
    // PlainRgb(16, 16, 16) is one uncompressed strip of 16 x 16 x 3 = 768 bytes, which UseTiles
    // relabels as a single 16 x 16 tile.
    ClassicTiff t = PlainRgb(kTile, kTile, kTile);
    t.UseTiles(kTile, kTile);
    // The size goes through int so that a negative delta works. Delta -1 leaves 767 bytes, and +1
    // appends one zero byte for 769. The byte count follows the resized data because it is not set
    // explicitly.
    t.Strips()[0].resize(static_cast<size_t>(static_cast<int>(t.Strips()[0].size()) + delta), 0);
    return t.Bytes();
}

struct Malformed {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
    std::string detail;          // libtiff's text or ours, inside the codec's message
    // The test expects the probe to report a picture exactly when this field is false.
    bool probeRefuses = true;    // refused before any pixel is decoded
};

// Byte edits rely on the classic little-endian header: the version is at bytes 2-3 (normally 42),
// and the directory offset is at bytes 4-7. Writing 0x7F into byte 6 therefore pushes the offset
// to at least 0x7F0000, far past the end of these files.
const Malformed kCases[] = {
    {"TruncatedLzwStripData", [] { auto b = Lzw(); b.resize(b.size() - 10); return b; },
     "TIFFFillStrip: Read error at scanline 15; got 208 bytes, expected 218", false},
    {"TruncatedPlainStripData",
     [] { auto b = PlainRgb(kWidth, kHeight, kRowsPerStrip).Bytes(); b.resize(b.size() - 10); return b; },
     "the data is too short for 37 x 23 pixels"},
    {"StripByteCountBeyondFile",
     [] {
         ClassicTiff t = CodedRgb(kWidth, kHeight, kRowsPerStrip, COMPRESSION_LZW);
         std::vector<uint32_t> counts;
         // The counts are copied from the real strip sizes, so only strip 1's count is wrong.
         for (const auto& s : t.Strips()) counts.push_back(static_cast<uint32_t>(s.size()));
         // 0x7FFFFFF0 is the 2147483632 quoted in the expected text.
         counts[1] = 0x7FFFFFF0;
         // asLong is needed because the value does not fit a SHORT. Setting the field also stops
         // Bytes from writing the true counts after the strips.
         t.Set(TIFFTAG_STRIPBYTECOUNTS, counts, true);
         return t.Bytes();
     }, "TIFFFillStrip: Too large strip byte count 2147483632, strip 1. Limiting to 9646", false},
    {"CorruptLzwData",
     [] {
         ClassicTiff t = CodedRgb(kWidth, kHeight, kRowsPerStrip, COMPRESSION_LZW);
         // Bytes 0 and 1 of the first strip are kept, and the rest are overwritten with 0xFF.
         for (size_t i = 2; i < t.Strips()[0].size(); ++i) t.Strips()[0][i] = 0xFF;
         return t.Bytes();
     }, "Using code not yet in table", false},
    {"BadVersion", [] { auto b = Lzw(); b[2] = 44; return b; }, "Not a TIFF file, bad version number 44 (0x2c)"},
    {"DirectoryBeyondFile", [] { auto b = Lzw(); b[6] = 0x7F; return b; },
     "TIFFFetchDirectory: Can not read TIFF directory count"},
    {"HeaderOnly", [] { auto b = Lzw(); b.resize(8); return b; },
     "TIFFFetchDirectory: Can not read TIFF directory count"},
    {"ZeroWidth", [] { return PlainWith(TIFFTAG_IMAGEWIDTH, {0}, true).Bytes(); },
     "TIFFScanlineSize64: Computed scanline size is zero"},
    {"ZeroHeight", [] { return PlainWith(TIFFTAG_IMAGELENGTH, {0}, true).Bytes(); },
     "TIFFReadDirectory: Cannot handle zero number of strips"},
    {"HugeDeclaredSizePlain",
     [] {
         ClassicTiff t = PlainWith(TIFFTAG_IMAGEWIDTH, {kHuge}, true);
         t.Set(TIFFTAG_IMAGELENGTH, {kHuge}, true);
         // RowsPerStrip is raised along with the height so the declared picture is one strip.
         t.Set(TIFFTAG_ROWSPERSTRIP, {kHuge}, true);
         // Only the first strip of the 37 x 23 data is kept, 37 x 5 x 3 = 555 bytes, and its byte
         // count follows it. That is far short of 100000 x 100000 pixels.
         t.Strips().resize(1);
         return t.Bytes();
     }, "the data is too short for 100000 x 100000 pixels"},
    {"HugeDeclaredSizeLzw",
     [] {
         // Passing kHeight as the strip height gives one LZW strip holding the whole 37 x 23
         // picture. Its declared size is then raised, and the expected text matches the
         // uncompressed case.
         ClassicTiff t = CodedRgb(kWidth, kHeight, kHeight, COMPRESSION_LZW);
         t.Set(TIFFTAG_IMAGEWIDTH, {kHuge}, true);
         t.Set(TIFFTAG_IMAGELENGTH, {kHuge}, true);
         t.Set(TIFFTAG_ROWSPERSTRIP, {kHuge}, true);
         return t.Bytes();
     }, "the data is too short for 100000 x 100000 pixels"},
    {"ThreeBitSamples", [] { return PlainWith(TIFFTAG_BITSPERSAMPLE, {3, 3, 3}).Bytes(); },
     "Sorry, can not handle images with 3-bit samples"},
    {"PaletteWithoutColourMap",
     [] {
         // The photometric tag becomes palette with one 4-bit sample, but no Colormap tag is ever
         // set.
         ClassicTiff t = PlainWith(TIFFTAG_PHOTOMETRIC, {PHOTOMETRIC_PALETTE});
         t.Set(TIFFTAG_SAMPLESPERPIXEL, {1});
         t.Set(TIFFTAG_BITSPERSAMPLE, {4});
         return t.Bytes();
     }, "MissingRequired: TIFF directory is missing required \"Colormap\" field"},
    {"UnknownCompression", [] { return PlainWith(TIFFTAG_COMPRESSION, {12345}).Bytes(); },
     "compression scheme 12345 is not supported"},
    {"PlainTileTooShort", [] { return PlainTile(-1); }, "the data is too short for 16 x 16 pixels"},
    {"PlainTileTooLong", [] { return PlainTile(+1); },
     "TIFFFillTile: Data buffer too small to hold tile 0", false},
};

class TiffMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(TiffMalformed, RefusedCleanlyWithTheCodecsError) {
    const Malformed& c = GetParam();
    const std::vector<uint8_t> bytes = c.bytes();
    const auto start = std::chrono::steady_clock::now();
    // The same bytes go through the whole load, the row source (4 rows per call) and the probe.
    // The row source must fail with exactly the same class and text as the whole load.
    const Decoded whole = LoadWhole(bytes);
    EXPECT_EQ(whole.error, TiffError(c.detail));
    const Decoded rows = LoadRows(bytes, 4);
    EXPECT_EQ(rows.error, whole.error);
    // The probe gets its own stream over the bytes, separate from the streams the two loads used.
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    EXPECT_EQ(TiffProbeStream(stream).has_value(), !c.probeRefuses);
    // The clock started before the whole load, so the limit covers all three readings together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kQuickly);
}

INSTANTIATE_TEST_SUITE_P(Cases, TiffMalformed, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora::testing

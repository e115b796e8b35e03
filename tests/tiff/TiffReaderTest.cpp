// The reader's behaviour beyond the pixel forms: stored row order whatever
// the Orientation tag says, the first page only, a probe that decodes
// nothing, a row source that holds one band, the memory budget, and
// failures kept apart between threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "codecs/tiff/TiffReader.h"
#include "core/Loader.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/Orientation.h"
#include "support/TestSupport.h"
#include "tiff/TiffBuilder.h"
#include "tiff/TiffTestUtil.h"

namespace palimora::testing {
namespace {

// Restores the default budget however the test ends.
struct BudgetScope {
    // The budget is what is already reserved plus the given bytes, so the argument is headroom
    // measured from the moment of construction.
    explicit BudgetScope(uint64_t bytes) { SetMemoryBudget(MemoryReserved() + bytes); }
    ~BudgetScope() { SetMemoryBudget(0); }
};

std::string Written(const TempDir& dir, const std::string& name, const TiffForm& form) {
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT because this is a helper: a failed write is reported and the path
    // is still returned.
    EXPECT_TRUE(WriteTiff(path, form)) << name;
    return path;
}

TEST(TiffReader, StoredSamplesComeOutAsBlueGreenRed) {
    TempDir dir;
    const TiffForm rgb;
    const TiffForm rgba{.samples = 4, .extra = EXTRASAMPLE_UNASSALPHA};
    const Decoded plain = LoadWhole(Written(dir, "rgb.tif", rgb));
    const Decoded alpha = LoadWhole(Written(dir, "rgba.tif", rgba));
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(alpha.error, "");
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Stored channel c (red, green, blue) lands at byte 2 - c. For example, x 1, y 0,
                // c 0 gives (0 x 37 + 1) x 3 + 2 = 5, the red byte of pixel 1.
                const size_t at = (static_cast<size_t>(y) * rgb.width + x) * 3 + (2 - c);
                ASSERT_EQ(plain.bgr[at], SampleAt(rgb, 0, x, y, c)) << x << "," << y;
                // Unassociated alpha flattened on white; libtiff rounds once
                // more when it multiplies the alpha in.
                const int flat = FlattenStraight(SampleAt(rgba, 0, x, y, c), SampleAt(rgba, 0, x, y, 3));
                ASSERT_NEAR(alpha.bgr[at], flat, 1) << x << "," << y;
            }
}

TEST(TiffReader, OrientationTagLeavesRowsAsStoredAndIsReportedApart) {
    TempDir dir;
    // The top-left tag is the stored order itself, so it gives the bytes every other tag must
    // reproduce.
    const Decoded upright = LoadWhole(Written(dir, "upright.tif", TiffForm{.orientation = ORIENTATION_TOPLEFT}));
    ASSERT_EQ(upright.error, "");
    for (uint16_t tag : {ORIENTATION_BOTRIGHT, ORIENTATION_BOTLEFT, ORIENTATION_LEFTTOP, ORIENTATION_LEFTBOT}) {
        // Each tag is tried in strips and in 16 x 16 tiles. The file name is reused, so each form
        // overwrites the previous file.
        for (const TiffForm& form : {TiffForm{.orientation = tag},
                                     TiffForm{.tileWidth = 16, .tileLength = 16, .orientation = tag}}) {
            const std::string path = Written(dir, "turned.tif", form);
            EXPECT_EQ(LoadWhole(path).bgr, upright.bgr) << tag;
            EXPECT_EQ(LoadRows(ReadFileBytes(path), 5).bgr, upright.bgr) << tag;
            EXPECT_EQ(TiffOrientationOfFile(path), OrientationFromTag(tag));
        }
    }
    EXPECT_EQ(TiffOrientationOfFile(Written(dir, "untagged.tif", TiffForm{})), Orientation::Normal);
    const std::string broken = dir.File("broken.tif");
    // The header's directory offset is 0x7FFFFFFF, beyond this 8-byte file. The orientation query
    // falls back to Normal here, as it does for a missing file.
    WriteFileBytes(broken, {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(TiffOrientationOfFile(broken), Orientation::Normal);
    EXPECT_EQ(TiffOrientationOfFile(dir.File("missing.tif")), Orientation::Normal);
}

TEST(TiffReader, LoaderTurnsOnlyWhenAsked) {
    // Registration makes LoadImageFile recognise TIFF files.
    RegisterTiffCodec();
    TempDir dir;
    const std::string path = Written(dir, "turned.tif", TiffForm{.orientation = ORIENTATION_BOTRIGHT});
    TBitmap stored, turned;
    LoadImageFile(path, stored);
    LoadImageFile(path, turned, LoadOptions{.autoRotate = true});
    ASSERT_EQ(turned.Width(), stored.Width());
    ASSERT_EQ(turned.Height(), stored.Height());
    const uint8_t* first = stored.RowBytes(0);
    // Bottom-right is a half turn, so the stored first pixel must become the last pixel of the
    // turned bitmap, with width and height unchanged.
    const uint8_t* last = turned.RowBytes(turned.Height() - 1) + (turned.Width() - 1) * 3;
    EXPECT_TRUE(std::equal(first, first + 3, last));
}

TEST(TiffReader, ReadsTheFirstPageOnly) {
    TempDir dir;
    const Decoded single = LoadWhole(Written(dir, "one.tif", TiffForm{}));
    // Pages 2 and 3 are smaller and hold other content, so a match with the single-page file shows
    // only page 1 was read.
    const std::string path = Written(dir, "three.tif", TiffForm{.pages = 3});
    const Decoded first = LoadWhole(path);
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.width, 37);
    EXPECT_EQ(first.height, 23);
    EXPECT_EQ(first.bgr, single.bgr);
    const auto probed = TiffProbeFile(path);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, 37);
    EXPECT_EQ(probed->height, 23);
}

TEST(TiffReader, ProbeReadsTheDirectoryAndDecodesNothing) {
    ClassicTiff t = CodedRgb(37, 23, 5, COMPRESSION_LZW);
    // This is the same damage as CorruptLzwData. The probe still succeeds while the whole load
    // fails, showing the probe never decodes strips.
    for (auto& strip : t.Strips()) std::fill(strip.begin() + 2, strip.end(), 0xFF);
    const std::vector<uint8_t> bytes = t.Bytes();
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    const auto probed = TiffProbeStream(stream);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, 37);
    EXPECT_EQ(probed->height, 23);
    EXPECT_NE(LoadWhole(bytes).error, "");
    TempDir dir;
    EXPECT_FALSE(TiffProbeFile(dir.File("missing.tif")));
}

struct BandCase {
    const char* name;
    TiffForm form;
};

class TiffBands : public ::testing::TestWithParam<BandCase> {};

// A picture of 9 MB as 24 bits, in strips or tiles of 64 KB or so.
TEST_P(TiffBands, RowSourceHoldsOneBandWhereTheWholePictureDoesNotFit) {
    TempDir dir;
    const std::string path = Written(dir, "wide.tif", GetParam().form);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // This reference load runs before the budget is lowered.
    const Decoded whole = LoadWhole(bytes);
    ASSERT_EQ(whole.error, "");
    // The headroom is 6 MiB = 6291456 bytes, below the 3000 x 1000 x 3 = 9000000 bytes of the
    // whole picture.
    BudgetScope budget(uint64_t{6} << 20);
    EXPECT_EQ(LoadWhole(bytes).error, Describe(EOutOfResources(msg::kOutOfResources)));
    const Decoded rows = LoadRows(bytes, 7);
    EXPECT_EQ(rows.error, "");
    // EXPECT_TRUE on == avoids printing two 9 MB vectors when the comparison fails.
    EXPECT_TRUE(rows.bgr == whole.bgr);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffBands,
    ::testing::Values(BandCase{"Strips", {.width = 3000, .height = 1000, .compression = COMPRESSION_LZW, .rowsPerStrip = 8}},
                      BandCase{"Tiles", {.width = 3000, .height = 1000, .compression = COMPRESSION_ADOBE_DEFLATE,
                                         .tileWidth = 128, .tileLength = 16}}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

// One strip of 12 MB as a band: refused once libtiff's converter has
// started, which must still be ended (the sanitizer build sees a leak).
TEST(TiffReader, BandBeyondTheBudgetIsRefusedAfterTheConverterStarted) {
    TempDir dir;
    const std::string path =
        Written(dir, "tall.tif", {.width = 3000, .height = 1000, .compression = COMPRESSION_LZW, .rowsPerStrip = 1000});
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    BudgetScope budget(uint64_t{6} << 20);
    const std::string refused = Describe(EOutOfResources(msg::kOutOfResources));
    EXPECT_EQ(LoadWhole(bytes).error, refused);
    EXPECT_EQ(LoadRows(bytes, 1).error, refused);
}

TEST(TiffReader, HugeSizeOfUnboundedCodingIsLeftToTheBudget) {
    // Zstd data is used because a 100000 x 100000 declaration makes 3 x 10^10 bytes of pixels, far
    // above the 256 MiB headroom. The refusal must come from the budget within two seconds.
    ClassicTiff t = CodedRgb(37, 23, 23, COMPRESSION_ZSTD);
    t.Set(TIFFTAG_IMAGEWIDTH, {100000}, true);
    t.Set(TIFFTAG_IMAGELENGTH, {100000}, true);
    t.Set(TIFFTAG_ROWSPERSTRIP, {100000}, true);
    const std::vector<uint8_t> bytes = t.Bytes();
    BudgetScope budget(uint64_t{256} << 20);
    const auto start = std::chrono::steady_clock::now();
    const std::string refused = Describe(EOutOfResources(msg::kOutOfResources));
    EXPECT_EQ(LoadWhole(bytes).error, refused);
    EXPECT_EQ(LoadRows(bytes, 1).error, refused);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(TiffReader, UnopenableFileAndEnglishText) {
    RegisterTiffCodec();
    TempDir dir;
    const std::string missing = dir.File("missing.tif");
    // The missing path makes TFileStream throw, and LoadWhole(path) reports that as EFOpenError
    // with the path in its text.
    EXPECT_EQ(LoadWhole(missing).error, Describe(EFOpenError(FormatMessage(msg::kFOpen, {missing}))));
    EXPECT_EQ(EnglishMessage(FormatMessage(tiff::kTiffErrorText, {"Using code not yet in table"})),
              "The TIFF picture cannot be read: Using code not yet in table");
}

// Each handle keeps its own report: threads refusing different files at
// once each get their own file's text, and good files still load.
TEST(TiffReader, FailuresStayWithTheirOwnFileAcrossThreads) {
    const std::vector<uint8_t> good = CodedRgb(37, 23, 5, COMPRESSION_LZW).Bytes();
    std::vector<uint8_t> cut = good;
    // Cutting the last 10 bytes and setting the version byte to 44 give the two different failures
    // quoted in TiffMalformedTest.
    cut.resize(cut.size() - 10);
    std::vector<uint8_t> version = good;
    version[2] = 44;
    // The expected texts are taken single-threaded first. ASSERT_NE ensures that swapping the two
    // texts between threads would be detected.
    const std::string expectedCut = LoadWhole(cut).error;
    const std::string expectedVersion = LoadWhole(version).error;
    ASSERT_NE(expectedCut, expectedVersion);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the counts are read after the joins. In total 4
    // threads x 50 rounds x 3 loads gives 600 loads.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                wrong[t] += LoadWhole(cut).error != expectedCut;
                wrong[t] += LoadWhole(version).error != expectedVersion;
                wrong[t] += LoadWhole(good).error != "";
            }
        });
    for (auto& thread : threads) thread.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace palimora::testing

// Encoding through TJpegPicture: the bytes the library's own compressor
// makes, quantization at the quality extremes, layouts other than 24 bits,
// empty pictures, and failures of the library and of the output stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <jerror.h>

#include "codecs/jpeg/JpegEncode.h"
#include "codecs/jpeg/JpegLib.h"
#include "codecs/jpeg/JpegPicture.h"
#include "core/Errors.h"
#include "core/Stream.h"
#include "jpeg/JpegTestUtil.h"

namespace palimora {
namespace {

using testing::TempDir;

// The full message text of an EJpegError for a library error code. The tests compare messages
// whole, so this must match the program's wording exactly.
std::string JpegErrorText(int code) { return "JPEG エラー #" + std::to_string(code); }

// Passes only when f throws E exactly: typeid rules out subclasses, and Message() must equal text.
// If f returns normally, the test fails. An exception of an unrelated type leaves this function
// and fails the test through gtest.
template <class E, class F>
void ExpectError(F f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(typeid(e), typeid(E));
        EXPECT_EQ(e.Message(), text);
    }
}

// A smooth Bits24 picture with detail in every channel and an odd size
// (no wrap-around at the default size).
TBitmap Gradient(int32_t width = 45, int32_t height = 31) {
    TBitmap picture;
    // The loop below writes three bytes per pixel, so the picture is made Bits24 before its rows
    // are filled.
    picture.ConvertTo24Bit();
    picture.SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = picture.RowBytes(y);
        for (int32_t x = 0; x < width; ++x) {
            // The three bytes of a pixel are B, G, R, as WritePpm reads them. At the default 45 x
            // 31 no value needs the mask: the largest first byte is 44*4+30 = 206, the largest
            // second is 30*7+44 = 254, and the third falls no lower than 255-132-90 = 33.
            row[3 * x] = static_cast<uint8_t>((x * 4 + y) & 0xFF);
            row[3 * x + 1] = static_cast<uint8_t>((y * 7 + x) & 0xFF);
            row[3 * x + 2] = static_cast<uint8_t>((255 - x * 3 - y * 3) & 0xFF);
        }
    }
    return picture;
}

// Saves a raster through a fresh TJpegPicture at the given quality and returns the bytes written.
// The other tests compare their output against this.
std::vector<uint8_t> Encode(const TBitmap& picture, uint8_t quality) {
    TJpegPicture jpeg;
    jpeg.CopyImageFrom(picture);
    jpeg.SetEncodeQuality(quality);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    return out.Bytes();
}

// The quantization tables of a JPEG file, as the library reads them.
std::vector<std::vector<unsigned>> QuantTables(const std::vector<uint8_t>& bytes) {
    // Only the header is read, through the library's memory source and its standard error manager,
    // which ends the program on a fault. Tables are collected up to the first empty slot, 64
    // values each.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    std::vector<std::vector<unsigned>> tables;
    for (int t = 0; t < NUM_QUANT_TBLS && info.quant_tbl_ptrs[t]; ++t)
        tables.emplace_back(info.quant_tbl_ptrs[t]->quantval, info.quant_tbl_ptrs[t]->quantval + DCTSIZE2);
    // Applies to every file read here: the encoder must have written a sequential file, not a
    // progressive one.
    EXPECT_FALSE(info.progressive_mode);
    jpeg_destroy_decompress(&info);
    return tables;
}

class MatchesCompressor : public ::testing::TestWithParam<int> {};

// Same pixels, same quality, baseline forced: the same bytes as cjpeg.
TEST_P(MatchesCompressor, ByteForByte) {
    // HaveTool asks the shell through command -v, so without cjpeg the test is skipped rather than
    // failed.
    if (!testing::HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) is not installed";
    TempDir dir;
    TBitmap picture = Gradient();
    testing::WritePpm(dir.File("in.ppm"), picture);
    int quality = GetParam();
    // The PPM holds the same pixels reordered to R, G, B. With -baseline, cjpeg keeps every table
    // value within 1..255, so the reference can match an encoder that limits its tables the same
    // way.
    ASSERT_EQ(0, testing::RunQuiet("cjpeg -quality " + std::to_string(quality) + " -baseline -outfile '" +
                                   dir.File("ref.jpg") + "' '" + dir.File("in.ppm") + "'"));
    // Equal bytes require the same pixels, the same quality and the same coding choices as cjpeg,
    // down to the headers.
    EXPECT_EQ(Encode(picture, static_cast<uint8_t>(quality)), testing::ReadFileBytes(dir.File("ref.jpg")));
}

// 0 lies below the library's quality scale, which treats it as 1. Quality 100 is the other end.
INSTANTIATE_TEST_SUITE_P(Jpeg, MatchesCompressor, ::testing::Values(0, 1, 24, 50, 70, 90, 99, 100),
                         [](const auto& info) { return "Quality" + std::to_string(info.param); });

// Checks the default twice: by the getter, and by output equal to an explicit quality of 90.
TEST(JpegEncode, DefaultQualityIs90) {
    TJpegPicture jpeg;
    EXPECT_EQ(jpeg.EncodeQuality(), 90);
    jpeg.CopyImageFrom(Gradient());
    TMemoryStream out;
    jpeg.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), Encode(Gradient(), 90));
}

// With baseline tables, quality 0 (scaled as 1, that is 5000%) pushes every entry past 255, so
// each is held at 255. For example, the base value 16 becomes 800. Quality 100 scales by 0%,
// rounding every entry to 0, which is then raised to 1. There is one table each for luminance and
// chrominance.
TEST(JpegEncode, QualityExtremesGiveFlatTables) {
    auto coarse = QuantTables(Encode(Gradient(), 0));
    ASSERT_EQ(coarse.size(), 2u);
    for (const auto& table : coarse) EXPECT_EQ(table, std::vector<unsigned>(DCTSIZE2, 255));
    auto fine = QuantTables(Encode(Gradient(), 100));
    ASSERT_EQ(fine.size(), 2u);
    for (const auto& table : fine) EXPECT_EQ(table, std::vector<unsigned>(DCTSIZE2, 1));
}

// A 4 x 2 reference gives eight pixels. The palette holds one entry per pixel, so the palette
// picture loses no colour, and the Bits32 copy adds only a zero fourth byte.
TEST(JpegEncode, PalettedAndBits32EncodeTheir24BitColours) {
    TBitmap reference = Gradient(4, 2);

    TBitmap paletted;
    paletted.ChangeLayout(PixelLayout::Bits8);
    paletted.SetSize(4, 2);
    std::vector<PaletteEntry> palette(8);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint8_t* p = reference.RowBytes(y) + 3 * x;
            uint8_t index = static_cast<uint8_t>(y * 4 + x);
            palette[index] = PaletteEntry{p[0], p[1], p[2], 0};
            paletted.RowBytes(y)[x] = index;
        }
    }
    paletted.SetPalette(palette);

    TBitmap wide;
    wide.ChangeLayout(PixelLayout::Bits32);
    wide.SetSize(4, 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const uint8_t* p = reference.RowBytes(y) + 3 * x;
            uint8_t* q = wide.RowBytes(y) + 4 * x;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = 0;  // carries no colour, and no transparency either
        }
    }

    std::vector<uint8_t> expected = Encode(reference, 80);
    for (const TBitmap* source : {&paletted, &wide}) {
        TJpegPicture jpeg;
        jpeg.CopyImageFrom(*source);
        jpeg.SetEncodeQuality(80);
        TMemoryStream out;
        jpeg.SaveToStream(out);
        EXPECT_EQ(out.Bytes(), expected);
        // Saving must not change the raster the picture keeps: decoding gives back the source's
        // layout, not Bits24.
        EXPECT_EQ(jpeg.DecodeToBitmap().Layout(), source->Layout());
    }
}

// Quality 100 leaves only chroma subsampling and rounding as sources of error, so 12 levels is
// enough.
TEST(JpegEncode, RoundTripKeepsSizeAndColours) {
    TBitmap picture = Gradient();
    TJpegPicture written;
    written.CopyImageFrom(picture);
    written.SetEncodeQuality(100);
    TMemoryStream file;
    written.SaveToStream(file);
    // Writing left the position at the end, so it is rewound before loading.
    file.SetPosition(0);
    TJpegPicture read;
    read.LoadFromStream(file);
    TBitmap decoded;
    decoded.CopyImageFrom(read);
    ASSERT_EQ(decoded.Width(), picture.Width());
    ASSERT_EQ(decoded.Height(), picture.Height());
    EXPECT_EQ(decoded.Layout(), PixelLayout::Bits24);
    // Chroma is subsampled 2 x 2: colours come back close, not exact.
    int worst = 0;
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width() * 3; ++x)
            worst = std::max(worst, std::abs(decoded.RowBytes(y)[x] - picture.RowBytes(y)[x]));
    EXPECT_LE(worst, 12);
}

// Assigning a raster must discard the loaded file's bytes. Otherwise SaveToStream could write the
// old 45 x 31 file instead of encoding the new 9 x 5 raster.
TEST(JpegEncode, AssigningARasterDropsLoadedBytes) {
    TJpegPicture jpeg;
    std::vector<uint8_t> first = Encode(Gradient(), 50);
    TReadOnlyMemoryStream in(first.data(), first.size());
    jpeg.LoadFromStream(in);
    jpeg.CopyImageFrom(Gradient(9, 5));
    EXPECT_EQ(jpeg.Bytes(), nullptr);
    jpeg.SetEncodeQuality(50);
    TMemoryStream out;
    jpeg.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), Encode(Gradient(9, 5), 50));
}

// A zero width, a zero height, or both give a zero-length stream and a zero-length file. A
// TJpegPicture given no raster at all also writes nothing.
TEST(JpegEncode, EmptyPictureWritesNothing) {
    TempDir dir;
    for (auto [width, height] : {std::pair{0, 0}, std::pair{5, 0}, std::pair{0, 5}}) {
        TBitmap empty;
        empty.ConvertTo24Bit();
        empty.SetSize(width, height);
        TJpegPicture jpeg;
        jpeg.CopyImageFrom(empty);
        TMemoryStream out;
        jpeg.SaveToStream(out);
        EXPECT_EQ(out.Size(), 0u);
        jpeg.SaveToPath(dir.File("empty.jpg"));
        // file_size throws when the path is missing, so this also checks that the empty file was
        // created. The same path is reused on every pass.
        EXPECT_EQ(std::filesystem::file_size(dir.File("empty.jpg")), 0u);
    }
    TJpegPicture nothing;
    TMemoryStream out;
    nothing.SaveToStream(out);
    EXPECT_EQ(out.Size(), 0u);
}

// Wider than a JPEG frame can say: the library refuses at the start.
TEST(JpegEncode, FailedEncodeLeavesNoFileAndKeepsAnOldOne) {
    TempDir dir;
    TBitmap tooWide;
    tooWide.ConvertTo24Bit();
    // One column past the library's limit. The library raises JERR_IMAGE_TOO_BIG as compression
    // starts, before any data is written.
    tooWide.SetSize(JPEG_MAX_DIMENSION + 1, 1);
    TJpegPicture jpeg;
    jpeg.CopyImageFrom(tooWide);
    ExpectError<EJpegError>([&] { jpeg.SaveToPath(dir.File("new.jpg")); }, JpegErrorText(JERR_IMAGE_TOO_BIG));
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.jpg")));
    EXPECT_EQ(jpeg.Bytes(), nullptr);

    testing::WriteFileBytes(dir.File("old.jpg"), {1, 2, 3});
    ExpectError<EJpegError>([&] { jpeg.SaveToPath(dir.File("old.jpg")); }, JpegErrorText(JERR_IMAGE_TOO_BIG));
    EXPECT_EQ(testing::ReadFileBytes(dir.File("old.jpg")), (std::vector<uint8_t>{1, 2, 3}));
    // Exactly one entry is left in the directory, old.jpg: neither failed save left a new or side
    // file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

// Takes at most `limit` bytes in all, then writes short or fails.
class LimitedStream : public TMemoryStream {
public:
    // Size() counts the bytes already held. A write that would pass limit either throws or stores
    // only what still fits and returns that short count. For example, with limit 100, Size 96 and
    // count 4096, it stores 4.
    LimitedStream(size_t limit, bool throws) : limit_(limit), throws_(throws) {}
    size_t Write(const void* buffer, size_t count) override {
        if (Size() + count > limit_) {
            if (throws_) throw EStreamError(msg::kMemoryStreamGrow);
            count = limit_ - Size();
        }
        return TMemoryStream::Write(buffer, count);
    }

private:
    size_t limit_;
    bool throws_;
};

struct OutputFailureCase {
    const char* name;
    bool atTail;  // the stream takes every whole block, and refuses only the last part block
    bool throws;
};

class OutputFailure : public ::testing::TestWithParam<OutputFailureCase> {};

// A 4096-byte block that does not fit, and the final part block that does not.
TEST_P(OutputFailure, IsReported) {
    const OutputFailureCase& c = GetParam();
    // At 200 x 200 and quality 90 the file must exceed one block and not end on a block boundary.
    // The first assertions below check this, since the tail cases depend on it.
    TBitmap picture = Gradient(200, 200);
    TMemoryStream whole;
    jpeg::EncodeJpeg(picture, 90, whole);
    ASSERT_GT(whole.Size(), jpeg::kJpegBlockBytes);
    ASSERT_NE(whole.Size() % jpeg::kJpegBlockBytes, 0u);
    // At the tail, the limit is rounded down to whole blocks. For example, a 10000-byte file gets
    // a limit of 8192, so two blocks fit and the last 1808 bytes are refused. Otherwise a limit of
    // 100 makes the first 4096-byte block fail.
    size_t limit = c.atTail ? whole.Size() / jpeg::kJpegBlockBytes * jpeg::kJpegBlockBytes : 100;
    LimitedStream out(limit, c.throws);
    if (c.throws) {
        // A stream that throws: its EStreamError comes out of the encoder unchanged, with its own
        // message.
        ExpectError<EStreamError>([&] { jpeg::EncodeJpeg(picture, 90, out); }, msg::kMemoryStreamGrow);
    } else {
        // A stream that only writes short: the encoder reports the short write as the library
        // error JERR_FILE_WRITE.
        ExpectError<EJpegError>([&] { jpeg::EncodeJpeg(picture, 90, out); }, JpegErrorText(JERR_FILE_WRITE));
    }
}

INSTANTIATE_TEST_SUITE_P(Jpeg, OutputFailure,
                         ::testing::Values(OutputFailureCase{"ShortBlock", false, false},
                                           OutputFailureCase{"ShortTail", true, false},
                                           OutputFailureCase{"StreamCannotGrow", false, true},
                                           OutputFailureCase{"StreamCannotGrowAtTail", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

// The PNG row source against the whole load: for every file the rows are
// those of LoadImageFile plus ConvertTo24Bit, byte for byte, or the failure
// is the same class with the same text; whatever batch sizes the rows are
// read in. Also that non-interlaced files are really streamed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "codecs/png/PngPicture.h"
#include "codecs/png/PngReadMessages.h"
#include "codecs/png/PngRowSource.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/Stream.h"
#include "png/PngTestBuilder.h"
#include "support/TestSupport.h"

namespace palimora::testing {
namespace {

namespace fs = std::filesystem;

// Bytes the caller leaves between rows; the source must not touch them.
constexpr size_t kRowGap = 5;
// Every buffer byte is set to this before each ReadRows call, so any gap byte that differs
// afterwards was written by the source during that call.
constexpr uint8_t kGapByte = 0xCD;
// Read every row in one call.
constexpr int32_t kAllRows = 0;
// One row per call, three rows per call (which leaves a shorter last call when the height is not a
// multiple of 3), and all rows at once. The truncation tests also pick from this array by index.
constexpr int32_t kBatches[] = {1, 3, kAllRows};

// A picture as 24-bit rows, or the failure that ended its reading.
struct Outcome {
    // Holds Describe's output, so two failures compare equal only when both the class name and the
    // message text match.
    std::string error;  // class and text; empty on success
    int32_t width = 0;
    int32_t height = 0;
    // Each entry holds exactly width * 3 bytes: three per pixel, with no padding.
    std::vector<Bytes> rows;  // empty for no picture

    // The defaulted comparison checks all four fields, so outcomes are equal only when the error,
    // the size and every row byte agree.
    bool operator==(const Outcome&) const = default;
};

// The class part is the name typeid gives for the caught reference. That string is
// implementation-defined, but both sides of every comparison are produced in the same run.
std::string Describe(const Exception& e) { return std::string(typeid(e).name()) + ": " + e.Message(); }

// gtest uses this overload in failure messages, so a mismatch prints the error or "picture", the
// size and the row count, not thousands of raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.error.empty() ? "picture " : o.error) << " " << o.width << "x" << o.height << ", "
        << o.rows.size() << " rows";
}

// Builds the reference outcome: a full load, a conversion to 24 bits, and then a copy of each
// row's pixel bytes.
Outcome WholeLoad(const std::string& path) {
    Outcome o;
    try {
        TBitmap bitmap;
        LoadImageFile(path, bitmap);
        bitmap.ConvertTo24Bit();
        // An empty bitmap gives the default Outcome: zero size, no rows and no error. This matches
        // ReadAll when the opener returns null.
        if (bitmap.Empty()) return o;
        o.width = bitmap.Width();
        o.height = bitmap.Height();
        for (int32_t y = 0; y < o.height; ++y) {
            const uint8_t* row = std::as_const(bitmap).RowBytes(y);
            // Copies only width * 3 bytes per row. Anything the bitmap stores after the pixels is
            // left out, so the rows are comparable with the source's rows.
            o.rows.emplace_back(row, row + static_cast<size_t>(o.width) * 3);
        }
    } catch (const Exception& e) {
        // Clears any size or rows filled before the throw, so failures compare on the error text
        // alone.
        o = Outcome{};
        o.error = Describe(e);
    }
    return o;
}

// Reads all rows of source in calls of batch rows (kAllRows: one call),
// checking that the gaps between rows stay untouched.
Outcome ReadAll(const std::function<std::unique_ptr<RowSource>()>& open, int32_t batch) {
    // Every exit yields either a complete picture or an Outcome with only the error set, in the
    // same shape as WholeLoad.
    Outcome o;
    try {
        // A null source means no picture and leaves o at its defaults.
        std::unique_ptr<RowSource> source = open();
        if (!source) return o;
        o.width = source->Width();
        o.height = source->Height();
        const size_t bytes = static_cast<size_t>(o.width) * 3;
        // For width 3: 9 pixel bytes and a stride of 14, so five gap bytes follow every row,
        // including the last one in the buffer.
        const size_t stride = bytes + kRowGap;
        // kAllRows turns into the full height, so the loop makes a single call. A zero height
        // makes no call at all.
        const int32_t step = batch == kAllRows ? o.height : batch;
        std::vector<uint8_t> buffer;
        for (int32_t y = 0; y < o.height;) {
            // The last batch is cut short: with a height of 5 and a batch of 3, the counts are 3
            // and then 2.
            const int32_t count = std::min(step, o.height - y);
            // The buffer is refilled with the gap byte before every call, so each gap check sees
            // only what that call wrote.
            buffer.assign(stride * static_cast<size_t>(count), kGapByte);
            // Row i of the batch is expected at offset stride * i. The source must write the pixel
            // bytes and nothing else.
            source->ReadRows(buffer.data(), stride, count);
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* row = buffer.data() + stride * static_cast<size_t>(i);
                o.rows.emplace_back(row, row + bytes);
                // The loop checks the gap after every row, including the final one, so a write
                // past the last row's pixels is also caught.
                for (size_t g = 0; g < kRowGap; ++g)
                    if (row[bytes + g] != kGapByte) ADD_FAILURE() << "row gap written at row " << y + i;
            }
            // y counts rows already read and is used only to number rows in the gap failure
            // message.
            y += count;
        }
    } catch (const Exception& e) {
        // The same reset as in WholeLoad: partial rows read before the throw are dropped.
        o = Outcome{};
        o.error = Describe(e);
    }
    return o;
}

// The lambda captures path by reference. This holds because ReadAll calls the opener before it
// returns.
Outcome Streamed(const std::string& path, int32_t batch) {
    return ReadAll([&path] { return OpenRowSource(path); }, batch);
}

// Every batch size of the row source agrees with the whole load, and so
// does the source over the same bytes in memory. Returns the whole load's.
Outcome ExpectSameAsWholeLoad(const std::string& path) {
    // The reference is computed once and compared against every batch size and against the
    // in-memory source.
    const Outcome whole = WholeLoad(path);
    for (int32_t batch : kBatches) {
        SCOPED_TRACE(::testing::Message() << "batch " << batch);
        // The trace above adds the batch size to any failure raised in this iteration.
        EXPECT_EQ(Streamed(path, batch), whole);
    }
    const Bytes bytes = ReadFileBytes(path);
    // Only bytes whose signature matches PNG go to the memory opener. Truncated or non-PNG files
    // are compared through the path-based opener alone.
    if (MatchSignature(bytes.data(), bytes.size()) == ImageKind::Png) {
        EXPECT_EQ(ReadAll([&bytes] { return OpenPngRowsFromMemory(bytes.data(), bytes.size()); }, 1), whole)
            << "in memory";
    }
    // Returned so callers can count the files whose whole load failed.
    return whole;
}

class RowSourceFiles : public ::testing::Test {
protected:
    // Runs RegisterPngCodec once, before the first test of any suite built on this fixture.
    static void SetUpTestSuite() { RegisterPngCodec(); }

    // Each loop iteration writes its bytes before reading that path, so reusing the default name
    // across iterations never mixes files.
    std::string Write(const Bytes& bytes, const std::string& name = "picture.png") {
        const std::string path = dir_.File(name);
        WriteFileBytes(path, bytes);
        return path;
    }

    // A fresh TempDir for each test instance holds every file the test writes.
    TempDir dir_;
};

// ---- the conformance suite ----

std::vector<fs::path> SuiteFiles() {
    std::vector<fs::path> files;
    const fs::path corpus = SharedCorpus();
    // A missing corpus or pngsuite directory gives an empty list, and the tests skip on that.
    if (corpus.empty() || !fs::is_directory(corpus / "pngsuite")) return files;
    for (const auto& entry : fs::directory_iterator(corpus / "pngsuite"))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    // directory_iterator order is unspecified. Sorting keeps the file order, and so the trace
    // output, the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

using PngRowSourceSuiteTest = RowSourceFiles;

// Every suite file must match the whole load. Files whose whole load fails are counted, to show
// the damaged files took part.
TEST_F(PngRowSourceSuiteTest, EveryFileGivesTheWholeLoadsRowsOrError) {
    const auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "PNG suite not found under the shared corpus; skipped";
    int failures = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        // Only the whole load's error is counted here; the comparisons inside report their own
        // failures.
        if (!ExpectSameAsWholeLoad(path.string()).error.empty()) ++failures;
    }
    // The damaged files are in the comparison, not all skipped as empty.
    EXPECT_GT(failures, 5);
}

// Four suite files are cut at every seventh length, and each cut must give the same outcome as the
// whole load.
TEST_F(PngRowSourceSuiteTest, TruncatedFilesGiveTheWholeLoadsOutcome) {
    const auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "PNG suite not found under the shared corpus; skipped";
    for (const char* name : {"basn6a16.png", "tbrn2c08.png", "basn3p02.png", "f04n2c08.png"}) {
        // files is non-empty at this point, so the first entry's directory is the pngsuite folder.
        const fs::path original = files.front().parent_path() / name;
        // A missing named file is skipped rather than failing the test.
        if (!fs::exists(original)) continue;
        const Bytes file = ReadFileBytes(original.string());
        // Cut lengths start at 0, an empty file, and never reach the full size. A 100-byte file is
        // tried at lengths 0, 7, …, 98.
        for (size_t length = 0; length < file.size(); length += 7) {
            SCOPED_TRACE(::testing::Message() << name << " cut to " << length);
            const std::string path = Write(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
            // The batch cycles with the length: 14 % 3 = 2 picks kAllRows, and 21 % 3 = 0 picks
            // single rows.
            const int32_t batch = kBatches[length % 3];
            // ASSERT stops the test at the first mismatch, so one bad cut does not flood the log.
            ASSERT_EQ(Streamed(path, batch), WholeLoad(path));
        }
    }
}

// ---- files written by the encoder ----

struct EncoderCase {
    // Also used as the test name suffix and by PrintTo.
    const char* name;
    PixelLayout layout;
    // Adds an 8-bit mask image to the encoded picture.
    bool mask;
    // Sets the writer's GrayOutput.
    bool gray;
    int32_t width;
    int32_t height;
};

// Prints only the case name in gtest messages, not the struct's bytes.
void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }

// Builds the picture the encoder saves: a palette for every layout except 24 bits, then
// pseudo-random pixel bytes.
TBitmap SourcePicture(const EncoderCase& c) {
    TBitmap image;
    image.ChangeLayout(c.layout);
    image.SetSize(c.width, c.height);
    if (c.layout != PixelLayout::Bits24) {
        // The palette size follows the layout: 2 entries for one bit, 16 for four bits, and 256
        // otherwise.
        const int entries = c.layout == PixelLayout::Bits1 ? 2 : c.layout == PixelLayout::Bits4 ? 16 : 256;
        std::vector<PaletteEntry> palette;
        for (int i = 0; i < entries; ++i)
            palette.push_back(PaletteEntry{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
        image.SetPalette(palette);
    }
    // Noise from a small generator: rows that compress badly, so the data
    // of the larger pictures spans many reads of the inflate input.
    uint32_t state = 12345;
    // Counts the bytes that hold pixels, rounded up to whole bytes: width 13 at one bit per pixel
    // gives (13 + 7) / 8 = 2 bytes. Only these bytes are filled.
    const size_t used = (static_cast<size_t>(c.width) * static_cast<size_t>(image.BitsPerPixel()) + 7) / 8;
    for (int32_t y = 0; y < c.height; ++y) {
        uint8_t* row = image.RowBytes(y);
        for (size_t i = 0; i < used; ++i) {
            // The generator restarts from 12345 on every call, so a given case always gives the
            // same pixels, and repeated Encode calls produce identical input.
            state = state * 1103515245u + 12345u;
            // The upper bits of the state are mixed with the column and row, so neighbouring bytes
            // rarely repeat.
            row[i] = static_cast<uint8_t>((state >> 16) ^ (i * 3) ^ static_cast<size_t>(y));
        }
    }
    return image;
}

// Encodes one case with the chosen interlace and filter setting and returns the file's bytes.
Bytes Encode(const EncoderCase& c, uint8_t interlace, uint8_t filter) {
    TPngPicture writer;
    writer.CopyImageFrom(SourcePicture(c));
    writer.Interlace = interlace;
    writer.FilterMode = filter;
    writer.GrayOutput = c.gray;
    writer.IdatSize = 300;
    if (c.mask) {
        TBitmap mask;
        mask.ChangeLayout(PixelLayout::Bits8);
        mask.SetSize(c.width, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x) mask.RowBytes(y)[x] = static_cast<uint8_t>(x * 23 + y * 41);
        writer.MaskImage().CopyImageFrom(mask);
        // The mask is copied in before HasMask is set.
        writer.HasMask = true;
    }
    TMemoryStream file;
    writer.SaveToStream(file);
    return file.Bytes();
}

class PngRowSourceEncodedTest : public RowSourceFiles, public ::testing::WithParamInterface<EncoderCase> {};

// Each case is written with interlace 0 and 1 and filter settings 0 through 5, twelve files in
// all. Every batch size must match the whole load of each file.
TEST_P(PngRowSourceEncodedTest, EveryFilterAndInterlaceGivesTheWholeLoadsRows) {
    const EncoderCase& c = GetParam();
    for (uint8_t interlace : {0, 1}) {
        for (uint8_t filter = 0; filter <= 5; ++filter) {
            SCOPED_TRACE(::testing::Message() << "interlace " << int(interlace) << " filter " << int(filter));
            const std::string path = Write(Encode(c, interlace, filter));
            const Outcome whole = WholeLoad(path);
            // A failed whole load would make the comparisons meaningless, so the test stops here.
            ASSERT_TRUE(whole.error.empty()) << whole.error;
            // Checks that the reference really holds the case's rows, not an empty outcome the
            // source could match trivially.
            ASSERT_EQ(whole.height, c.height);
            for (int32_t batch : kBatches) EXPECT_EQ(Streamed(path, batch), whole) << "batch " << batch;
        }
    }
}

TEST_P(PngRowSourceEncodedTest, TruncatedFilesGiveTheWholeLoadsOutcome) {
    const Bytes file = Encode(GetParam(), 0, 0);
    // The step is at least 3 bytes and otherwise one 300th of the file: a 9000-byte file is cut
    // every 30 bytes, about 300 cuts.
    const size_t step = std::max<size_t>(3, file.size() / 300);
    for (size_t length = 0; length < file.size(); length += step) {
        SCOPED_TRACE(::testing::Message() << "cut to " << length);
        const std::string path = Write(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        // The batch cycles with the cut index: cut 0 reads one row per call, cut 1 three, cut 2
        // all at once.
        ASSERT_EQ(Streamed(path, kBatches[(length / step) % 3]), WholeLoad(path));
    }
}

// Eight layouts. The two large ones (301x97 and 517x83) make the image data span many reads. Names
// must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PngRowSourceEncodedTest,
    ::testing::Values(EncoderCase{"OneBit", PixelLayout::Bits1, false, false, 13, 5},
                      EncoderCase{"FourBitWithMask", PixelLayout::Bits4, true, false, 11, 7},
                      EncoderCase{"EightBitGray", PixelLayout::Bits8, false, true, 9, 6},
                      EncoderCase{"EightBitGrayWithMask", PixelLayout::Bits8, true, true, 9, 6},
                      EncoderCase{"Truecolour", PixelLayout::Bits24, false, false, 10, 4},
                      EncoderCase{"TruecolourWithMask", PixelLayout::Bits24, true, false, 10, 4},
                      EncoderCase{"LargeTruecolour", PixelLayout::Bits24, false, false, 301, 97},
                      EncoderCase{"LargePaletteWithMask", PixelLayout::Bits8, true, false, 517, 83}),
    [](const ::testing::TestParamInfo<EncoderCase>& info) { return std::string(info.param.name); });

// ---- hand-built files, each with one thing of note ----

// Filtered image data: one filter byte and the row bytes per row.
Bytes Rows(std::initializer_list<Bytes> rows, uint8_t filter = 0) {
    // Puts the same filter byte before every row. Two rows of 9 bytes give 20 bytes.
    Bytes raw;
    for (const Bytes& row : rows) {
        raw.push_back(filter);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    return raw;
}

// A 3x2 truecolour picture, the base most cases break one field of.
PngBuilder RgbHeader() {
    PngBuilder b;
    // Width 3, height 2, depth 8, colour type 2. The ZeroWidth and ColourTypeOne cases below use
    // the same argument order.
    b.Ihdr(3, 2, 8, 2);
    return b;
}
// Row 0 takes raw bytes 0 to 9 (filter byte plus 9 data bytes), so raw[10] is the second row's
// filter byte.
Bytes RgbRows() { return Rows({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 30, 40, 50, 60, 70, 80, 90}}); }
// A complete, valid file that the whole-file cases below embed as is.
Bytes RgbFile() { return RgbHeader().Idat(Zlib(RgbRows())).Iend().Data(); }

// Three bytes per palette entry, passed through unchanged.
Bytes Palette(std::initializer_list<uint8_t> rgb) { return Bytes(rgb); }

struct BuiltCase {
    const char* name;
    // A plain function pointer; the captureless lambdas in the table convert to it.
    Bytes (*build)();
    // What the whole load does with it, so the case keeps showing what it
    // is named for: the message it raises (or none), and whether it gives
    // a picture.
    const char* wholeError;
    // Whether the whole load yields rows, checked against !rows.empty().
    bool picture;
};

// Each case breaks or stretches one thing. Every case is compared with the whole load, and
// wholeError and picture pin what the whole load does.
const BuiltCase kBuiltCases[] = {
    {"GraySixteenBit",
     [] { Bytes r = Rows({{0x12, 0x34, 0xFF, 0x00, 0x80, 0x01}}); return PngBuilder().Ihdr(3, 1, 16, 0).Idat(Zlib(r)).Iend().Data(); },
     nullptr, true},
    {"GrayAlphaSixteenBit",
     [] { Bytes r = Rows({{1, 2, 3, 4, 200, 6, 7, 8}}); return PngBuilder().Ihdr(2, 1, 16, 4).Idat(Zlib(r)).Iend().Data(); },
     nullptr, true},
    {"GrayTwoBitWithTransparentLevel",
     [] {
         // Five 2-bit pixels take 10 bits, so each row is 2 bytes. The two-byte tRNS marks gray
         // level 2 as transparent.
         return PngBuilder().Ihdr(5, 2, 2, 0).Chunk("tRNS", {0, 2}).Idat(Zlib(Rows({{0x1B, 0xC0}, {0xE4, 0x40}})))
             .Iend().Data();
     },
     nullptr, true},
    {"TruecolourSixteenBitWithTransparentColour",
     [] {
         // Two pixels × three channels × two bytes gives 12 bytes per row.
         Bytes r = Rows({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
         // A six-byte tRNS names the 16-bit colour with channels 1, 3 and 5.
         return PngBuilder().Ihdr(2, 1, 16, 2).Chunk("tRNS", {0, 1, 0, 3, 0, 5}).Idat(Zlib(r)).Iend().Data();
     },
     nullptr, true},
    {"PaletteShorterThanItsIndices",
     [] {
         // The palette has two entries, while the row uses indices 2 and 255, past its end.
         return PngBuilder().Ihdr(4, 1, 8, 3).Chunk("PLTE", Palette({255, 0, 0, 0, 255, 0}))
             .Idat(Zlib(Rows({{0, 1, 2, 255}}))).Iend().Data();
     },
     nullptr, true},
    {"PaletteWithOneTransparentEntry",
     [] {
         // Alpha 0 for entry 1; entries 0 and 2 stay at 255.
         return PngBuilder().Ihdr(3, 1, 8, 3).Chunk("PLTE", Palette({1, 2, 3, 4, 5, 6, 7, 8, 9}))
             .Chunk("tRNS", {255, 0, 255}).Idat(Zlib(Rows({{0, 1, 2}}))).Iend().Data();
     },
     nullptr, true},
    {"PaletteWithPartialAlpha",
     [] {
         // At four bits, 0x01 and 0x20 give indices 0, 1, 2 and a padding nibble. Entries 0 and 1
         // get alpha 0 and entry 2 gets 128.
         return PngBuilder().Ihdr(3, 1, 4, 3).Chunk("PLTE", Palette({1, 2, 3, 4, 5, 6, 7, 8, 9}))
             .Chunk("tRNS", {0, 0, 128}).Idat(Zlib(Rows({{0x01, 0x20}}))).Iend().Data();
     },
     nullptr, true},
    {"PaletteTwoBitWithoutPlte",
     [] { return PngBuilder().Ihdr(6, 1, 2, 3).Idat(Zlib(Rows({{0x1B, 0x90}}))).Iend().Data(); }, nullptr, true},
    {"EveryFilterAcrossRows",
     [] {
         // Builds five rows, one for each filter type 0 to 4, so every filter is decoded on top of
         // the previous row.
         Bytes raw;
         for (uint8_t filter = 0; filter <= 4; ++filter) {
             // The first byte changes with the filter, so no two rows are the same.
             Bytes r = Rows({{uint8_t(filter * 9), 200, 3, 90, 5, 250, 7, 8, 9}}, filter);
             raw.insert(raw.end(), r.begin(), r.end());
         }
         return PngBuilder().Ihdr(3, 5, 8, 2).Idat(Zlib(raw)).Iend().Data();
     },
     nullptr, true},
    {"UnknownFilterInTheSecondRow",
     [] {
         Bytes raw = RgbRows();
         // 5 is not one of the PNG filter types 0 to 4. The whole load must fail with kReadError.
         raw[10] = 5;
         return RgbHeader().Idat(Zlib(raw)).Iend().Data();
     },
     pngmsg::kReadError, false},
    {"ImageDataInOneBytePieces",
     [] { return RgbHeader().Idat(Zlib(RgbRows()), 1).Iend().Data(); }, nullptr, true},
    {"EmptyImageDataChunkBetweenPieces",
     [] {
         // The zlib stream is split after 6 bytes, so the empty IDAT chunk lies inside the stream.
         const Bytes z = Zlib(RgbRows());
         return RgbHeader()
             .Chunk("IDAT", Bytes(z.begin(), z.begin() + 6))
             .Chunk("IDAT", {})
             .Chunk("IDAT", Bytes(z.begin() + 6, z.end()))
             .Iend()
             .Data();
     },
     nullptr, true},
    {"OtherChunkInsideTheImageData",
     [] {
         const Bytes z = Zlib(RgbRows());
         // A tEXt chunk between the two IDAT halves must end both loads with kReadError.
         return RgbHeader()
             .Chunk("IDAT", Bytes(z.begin(), z.begin() + 6))
             .Text("Comment", "in between")
             .Chunk("IDAT", Bytes(z.begin() + 6, z.end()))
             .Iend()
             .Data();
     },
     pngmsg::kReadError, false},
    {"DeflateStreamEndsBeforeTheLastRow",
     [] {
         Bytes raw = RgbRows();
         // 20 raw bytes become 16, so the second row lacks its last four bytes.
         raw.resize(raw.size() - 4);
         return RgbHeader().Idat(Zlib(raw)).Iend().Data();
     },
     pngmsg::kReadError, false},
    {"DeflateChecksumWrong",
     [] {
         Bytes z = Zlib(RgbRows());
         // This flips bits in the stream's last byte, which belongs to the zlib Adler-32 trailer.
         z.back() ^= 0x55;
         return RgbHeader().Idat(z).Iend().Data();
     },
     pngmsg::kReadError, false},
    {"DataCutAfterTheRowsWithoutChecksumOrEnd",
     [] {
         Bytes z = Zlib(RgbRows());
         // This removes the four-byte Adler-32, and no IEND follows. The whole load still gives
         // the picture.
         z.resize(z.size() - 4);
         return RgbHeader().Idat(z).Data();
     },
     nullptr, true},
    {"MoreRowsThanTheHeaderClaims",
     [] {
         Bytes raw = RgbRows();
         Bytes more = RgbRows();
         // Four rows of data under a header that declares two.
         raw.insert(raw.end(), more.begin(), more.end());
         return RgbHeader().Idat(Zlib(raw)).Iend().Data();
     },
     nullptr, true},
    {"BrokenChecksumsOfChunks",
     [] {
         Bytes ihdr;
         PutUInt32BE(ihdr, 3);
         PutUInt32BE(ihdr, 2);
         // Bit depth 8, colour type 2, then zeros for the compression, filter and interlace
         // fields.
         ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
         return PngBuilder().Chunk("IHDR", ihdr, true).Chunk("IDAT", Zlib(RgbRows()), true).Iend().Data();
     },
     nullptr, true},
    {"SecondHeaderAfterTheImageData",
     [] { return RgbHeader().Idat(Zlib(RgbRows())).Ihdr(3, 2, 8, 2).Iend().Data(); }, pngmsg::kTwoIhdr,
     false},
    {"SecondHeaderAfterTheEnd", [] { return PngBuilder(false).Raw(RgbFile()).Raw(RgbFile()).Data(); }, nullptr,
     true},
    {"ImageDataBeforeTheHeader",
     [] { return PngBuilder().Idat(Zlib(RgbRows())).Ihdr(3, 2, 8, 2).Idat(Zlib(RgbRows())).Iend().Data(); },
     nullptr, false},
    {"NoImageData", [] { return RgbHeader().Iend().Data(); }, nullptr, false},
    {"ZeroWidth", [] { return PngBuilder().Ihdr(0, 2, 8, 2).Idat(Zlib({0, 0})).Iend().Data(); }, nullptr, false},
    {"SizeTheDataCannotFill",
     [] { return PngBuilder().Ihdr(100000, 100000, 8, 2).Idat(Zlib(RgbRows())).Iend().Data(); },
     pngmsg::kReadError, false},
    {"ColourTypeOne", [] { return PngBuilder().Ihdr(3, 2, 8, 1).Idat(Zlib(RgbRows())).Iend().Data(); },
     pngmsg::kErrorColorType, false},
    {"PaletteOfSixteenBits", [] { return PngBuilder().Ihdr(3, 2, 16, 3).Idat(Zlib(RgbRows())).Iend().Data(); },
     pngmsg::kErrorBitDepthCapital, false},
    {"InterlacedPalette",
     [] {
         // The fifth argument is interlace 1. The 20 zero bytes mean filter 0 and palette index 0
         // throughout.
         return PngBuilder().Ihdr(3, 3, 8, 3, 1).Chunk("PLTE", Palette({9, 8, 7, 6, 5, 4}))
             .Idat(Zlib(Bytes(20, 0))).Iend().Data();
     },
     nullptr, true},
    {"LongCommentAfterTheImageData",
     [] { return RgbHeader().Idat(Zlib(RgbRows())).Text("Comment", std::string(200000, 'c')).Iend().Data(); },
     nullptr, true},
    {"ChunkClaimingMoreThanTheFileAfterTheImageData",
     [] {
         Bytes tail;
         PutUInt32BE(tail, 1000000);
         // The length claims 1000000 bytes, but only the type and one byte follow before the file
         // ends.
         tail.insert(tail.end(), {'t', 'E', 'X', 't', 'C'});
         return RgbHeader().Idat(Zlib(RgbRows())).Raw(tail).Data();
     },
     nullptr, true},
    {"GarbageAfterTheEnd",
     [] { return PngBuilder(false).Raw(RgbFile()).Raw(Bytes(100, 0xEE)).Data(); }, nullptr, true},
};

// Prints the case name in gtest failure messages.
void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.name; }

class PngRowSourceBuiltTest : public RowSourceFiles, public ::testing::WithParamInterface<BuiltCase> {};

TEST_P(PngRowSourceBuiltTest, GivesTheWholeLoadsOutcome) {
    const BuiltCase& c = GetParam();
    // Each case writes its bytes to the default name in the test's own directory.
    const std::string path = Write(c.build());
    const Outcome whole = WholeLoad(path);
    if (c.wholeError) {
        // find accepts the message anywhere in Describe's text, after the class name.
        EXPECT_NE(whole.error.find(c.wholeError), std::string::npos) << whole.error;
    }
    // Checked in both directions: a case expecting no picture must also give no rows.
    EXPECT_EQ(!whole.rows.empty(), c.picture) << whole.error;
    // The returned outcome is not needed here; the comparisons report through EXPECT.
    ExpectSameAsWholeLoad(path);
}

INSTANTIATE_TEST_SUITE_P(Cases, PngRowSourceBuiltTest, ::testing::ValuesIn(kBuiltCases),
                         [](const ::testing::TestParamInfo<BuiltCase>& info) {
                             return std::string(info.param.name);
                         });


// ---- streaming itself ----

// Serves bytes from memory like a file (not read in place), noting how far
// reading has gone.
class WatchedStream : public TStream {
public:
    // Keeps references to the bytes and the counter, so both must outlive the stream. The test's
    // factory captures them by reference.
    WatchedStream(const Bytes& bytes, uint64_t& furthest) : bytes_(bytes), furthest_(furthest) {}
    size_t Read(void* buffer, size_t count) override {
        // Copies at most the bytes left after position_.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        // Records the end of bytes actually delivered, not the size asked for.
        furthest_ = std::max(furthest_, position_);
        return n;
    }
    size_t Write(const void*, size_t) override { return 0; }
    uint64_t Position() const override { return position_; }
    // Repositioning is allowed, so a source that seeks back still works. furthest_ keeps the
    // highest point reached.
    void SetPosition(uint64_t position) override { position_ = position; }
    uint64_t Size() const override { return bytes_.size(); }

private:
    const Bytes& bytes_;
    uint64_t& furthest_;
    uint64_t position_ = 0;
};

TEST(PngRowSourceStreamingTest, PlainFilesAreReadOnceAndOnlyAsFarAsTheRowsNeed) {
    // 800x500 truecolour with a mask: large enough that reading the whole file for one row would
    // exceed both bounds below.
    const EncoderCase big{"Big", PixelLayout::Bits24, true, false, 800, 500};
    for (uint8_t interlace : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "interlace " << int(interlace));
        const Bytes file = Encode(big, interlace, 0);
        int opens = 0;
        uint64_t furthest = 0;
        // OpenPngRows receives a factory, and opens counts how many streams it asks for.
        auto source = OpenPngRows([&] {
            ++opens;
            return std::make_unique<WatchedStream>(file, furthest);
        });
        ASSERT_NE(source, nullptr);
        std::vector<uint8_t> row(static_cast<size_t>(source->Width()) * 3);
        // One row with a stride of exactly width * 3, so no gap follows it.
        source->ReadRows(row.data(), row.size(), 1);
        if (interlace) {
            EXPECT_EQ(opens, 2) << "interlaced data is decoded whole";
            continue;
        }
        EXPECT_EQ(opens, 1);
        // The first row needs a few kilobytes of data: one stream buffer
        // and one inflate input are read ahead, never the file.
        EXPECT_LT(furthest, file.size() / 4);
        // 3 × 65536 is 196608 bytes: a small, fixed ceiling whatever the file size.
        EXPECT_LE(furthest, 3u * 65536u);
    }
}

// Every plain suite file that loads is streamed: the bytes are opened once,
// no whole decode behind the rows.
TEST(PngRowSourceStreamingTest, PlainSuiteFilesAreNotDecodedWhole) {
    const auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "PNG suite not found under the shared corpus; skipped";
    // 8 + 8 + 12 = 28 is the interlace byte's offset.
    constexpr size_t kInterlaceByte = 8 + 8 + 12;  // signature, chunk head, IHDR fields before it
    int streamed = 0;
    for (const auto& path : files) {
        const Bytes file = ReadFileBytes(path.string());
        // Skips files whose name starts with 'x', files too short to hold byte 28, and interlaced
        // files.
        if (path.filename().string()[0] == 'x' || file.size() <= kInterlaceByte || file[kInterlaceByte] != 0)
            continue;
        SCOPED_TRACE(path.filename().string());
        int opens = 0;
        auto source = OpenPngRows([&] {
            ++opens;
            // file is declared before source, so it outlives anything source holds.
            return std::make_unique<TReadOnlyMemoryStream>(file.data(), file.size());
        });
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(opens, 1);
        ++streamed;
    }
    // Guards against the filter above quietly skipping almost everything.
    EXPECT_GT(streamed, 100);
}

// Lowers the raster budget for one test.
class RasterLimit {
public:
    // Saves the current limit before lowering it.
    explicit RasterLimit(uint64_t bytes) : old_(RasterByteLimit()) { SetRasterByteLimit(bytes); }
    // Restores the saved limit even when an ASSERT ends the test early.
    ~RasterLimit() { SetRasterByteLimit(old_); }
    // Not copyable, so the limit is restored exactly once.
    RasterLimit(const RasterLimit&) = delete;
    RasterLimit& operator=(const RasterLimit&) = delete;

private:
    uint64_t old_;
};

using PngRowSourceBudgetTest = RowSourceFiles;

// 800x400 one-bit palette pixels: 40 kB whole, 320 kB as a mask, 960 kB in 24 bits.
Bytes OneBitPalette(bool partialAlpha) {
    PngBuilder b;
    b.Ihdr(800, 400, 1, 3).Chunk("PLTE", Palette({10, 20, 30, 200, 100, 50}));
    // Sets alpha 0 for both palette entries.
    if (partialAlpha) b.Chunk("tRNS", {0, 0});
    Bytes raw;
    for (int y = 0; y < 400; ++y) {
        raw.push_back(0);
        // 800 one-bit pixels are 100 bytes per row after the filter byte, 40000 bytes over 400
        // rows.
        for (int x = 0; x < 100; ++x) raw.push_back(static_cast<uint8_t>(x * 7 + y));
    }
    return b.Idat(Zlib(raw)).Iend().Data();
}

// With a 100000-byte limit, 300x200 in 24 bits needs 180000 bytes and the mask needs 320000. Both
// loads must refuse with the same error.
TEST_F(PngRowSourceBudgetTest, RefusesWhatTheWholeLoadRefuses) {
    const EncoderCase truecolour{"Truecolour", PixelLayout::Bits24, false, false, 300, 200};
    const std::pair<const char*, Bytes> files[] = {{"truecolour image", Encode(truecolour, 0, 0)},
                                                   {"mask of partial palette alpha", OneBitPalette(true)}};
    const RasterLimit limit(100000);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = Write(bytes);
        const Outcome whole = WholeLoad(path);
        // Compared with a freshly built exception, so the class and the message must both match.
        EXPECT_EQ(whole.error, Describe(EOutOfResources(msg::kOutOfResources)));
        EXPECT_EQ(Streamed(path, 1), whole);
    }
}

// Without tRNS the whole load keeps 40 kB of one-bit pixels, under the limit. The source must
// still give all 400 rows in 24 bits.
TEST_F(PngRowSourceBudgetTest, StreamsAPictureWhose24BitFormWouldNotFit) {
    const RasterLimit limit(100000);
    const std::string path = Write(OneBitPalette(false));
    TBitmap bitmap;
    LoadImageFile(path, bitmap);
    // The reference comes from the loaded bitmap directly, not from WholeLoad, whose
    // ConvertTo24Bit would need the 960 kB form.
    auto expected = WholePictureRows(bitmap);
    auto source = OpenRowSource(path);
    ASSERT_NE(source, nullptr);
    // 800 × 3 = 2400 bytes per row for each side.
    std::vector<uint8_t> want(800 * 3), got(800 * 3);
    for (int32_t y = 0; y < 400; ++y) {
        expected->ReadRows(want.data(), want.size(), 1);
        source->ReadRows(got.data(), got.size(), 1);
        ASSERT_EQ(got, want) << "row " << y;
    }
}

// Four different layouts are read at once on four threads. Each result must match its own whole
// load.
TEST_F(RowSourceFiles, SourcesOnSeveralThreadsAtOnceGiveTheirOwnRows) {
    const EncoderCase cases[] = {{"A", PixelLayout::Bits24, true, false, 301, 97},
                                 {"B", PixelLayout::Bits8, false, true, 517, 83},
                                 {"C", PixelLayout::Bits4, true, false, 250, 120},
                                 {"D", PixelLayout::Bits1, false, false, 999, 61}};
    std::vector<std::string> paths;
    std::vector<Outcome> expected;
    for (const EncoderCase& c : cases) {
        paths.push_back(Write(Encode(c, 0, 0), std::string(c.name) + ".png"));
        // The references are computed serially before any thread starts.
        expected.push_back(WholeLoad(paths.back()));
    }
    // Sized before the threads start, so no element moves while threads write.
    std::vector<Outcome> got(paths.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i)
        threads.emplace_back([&, i] { got[i] = Streamed(paths[i], 1); });
    // Every thread is joined before got is read.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(got[i], expected[i]) << cases[i].name;
}

}  // namespace
}  // namespace palimora::testing

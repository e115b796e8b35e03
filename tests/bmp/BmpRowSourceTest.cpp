// The bitmap row source against the whole load: for any bytes, the rows it
// serves equal the whole picture converted to 24 bits, and its failures
// carry the whole load's class and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "bmp/BmpBuilder.h"
#include "bmp/BmpTestUtil.h"
#include "codecs/bmp/BmpReader.h"
#include "codecs/bmp/BmpRowSource.h"
#include "codecs/bmp/DibHeader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "core/Stream.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

namespace fs = std::filesystem;
using testing::BmpBuilder;

// What reading a file gave: its error, or its size and rows.
struct Outcome {
    std::string error;  // class and text of the failure; empty when it read
    int32_t width = 0;  // 0 with height 0: nothing to read (empty picture, no source)
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // width * 3 bytes a row, top row first

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    if (!o.error.empty()) {
        *os << "error " << o.error;
    } else {
        *os << o.width << " x " << o.height << ", " << o.pixels.size() << " bytes";
    }
}

Outcome Failed(const Exception& e) {
    Outcome o;
    o.error = std::string(typeid(e).name()) + ": " + e.what();
    return o;
}

// The rows of a loaded picture, or its error.
Outcome Converted(const std::function<void(TBitmap&)>& load) {
    TBitmap image;
    Outcome o;
    try {
        load(image);
        if (image.Empty()) return o;
        image.ConvertTo24Bit();
    } catch (const Exception& e) {
        return Failed(e);
    }
    o.width = image.Width();
    o.height = image.Height();
    const size_t rowBytes = static_cast<size_t>(o.width) * 3;
    for (int32_t r = 0; r < o.height; ++r) {
        const uint8_t* row = image.RowBytes(r);
        o.pixels.insert(o.pixels.end(), row, row + rowBytes);
    }
    return o;
}

Outcome WholeLoad(const std::string& path) {
    return Converted([&](TBitmap& image) { LoadImageFile(path, image); });
}

// Sizes of successive ReadRows calls, repeated until the picture ends; 0
// asks for every row left.
struct BatchPlan {
    const char* name;
    std::vector<int32_t> counts;
};
const BatchPlan kOneRow{"one row", {1}};
const BatchPlan kSevenRows{"seven rows", {7}};
const BatchPlan kAllRows{"all rows", {0}};
const BatchPlan kMixed{"3, 1, 5 rows", {3, 1, 5}};
const std::vector<BatchPlan> kEveryPlan{kOneRow, kSevenRows, kAllRows, kMixed};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 5;  // past each row, must stay untouched

Outcome Streamed(std::unique_ptr<RowSource> source, const BatchPlan& plan) {
    Outcome o;
    if (!source) return o;
    o.width = source->Width();
    o.height = source->Height();
    const size_t rowBytes = static_cast<size_t>(o.width) * 3;
    const size_t stride = rowBytes + kGuardBytes;
    std::vector<uint8_t> buffer;
    size_t step = 0;
    for (int32_t done = 0; done < o.height; ++step) {
        const int32_t asked = plan.counts[step % plan.counts.size()];
        const int32_t count = asked == 0 ? o.height - done : std::min(asked, o.height - done);
        buffer.assign(stride * static_cast<size_t>(count), kGuard);
        source->ReadRows(buffer.data(), stride, count);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* row = buffer.data() + stride * static_cast<size_t>(i);
            o.pixels.insert(o.pixels.end(), row, row + rowBytes);
            EXPECT_TRUE(
                std::all_of(row + rowBytes, row + stride, [](uint8_t b) { return b == kGuard; }))
                << "wrote past row " << done + i;
        }
        done += count;
    }
    return o;
}

Outcome StreamedFile(const std::string& path, const BatchPlan& plan) {
    try {
        return Streamed(OpenRowSource(path), plan);
    } catch (const Exception& e) {
        return Failed(e);
    }
}

// Every plan's rows equal the whole load's; returns the whole load.
Outcome ExpectSameAsWholeLoad(const std::string& path,
                              const std::vector<BatchPlan>& plans = kEveryPlan) {
    const Outcome whole = WholeLoad(path);
    for (const BatchPlan& plan : plans) {
        SCOPED_TRACE(plan.name);
        EXPECT_EQ(StreamedFile(path, plan), whole);
    }
    return whole;
}

// Cut points: every one for a small file, else every header byte, a comb
// through the colour table and a spread over the pixels.
std::vector<size_t> CutPoints(size_t size) {
    std::vector<size_t> cuts;
    if (size <= 2048) {
        for (size_t n = 0; n < size; ++n) cuts.push_back(n);
        return cuts;
    }
    for (size_t n = 0; n < 80; ++n) cuts.push_back(n);
    for (size_t n = 80; n < 1100; n += 13) cuts.push_back(n);
    constexpr size_t kSpread = 40;
    for (size_t i = 0; i < kSpread; ++i) cuts.push_back(1100 + (size - 1100) * i / kSpread);
    cuts.push_back(size - 1);
    return cuts;
}

// Cut copies go through memory streams: the same reading code without a
// file written per cut.
void ExpectTruncationsMatch(const std::vector<uint8_t>& bytes) {
    for (size_t cut : CutPoints(bytes.size())) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Outcome whole = Converted([&](TBitmap& image) {
            TReadOnlyMemoryStream stream(bytes.data(), cut);
            BmpLoadFromStream(stream, image);
        });
        Outcome streamed;
        try {
            streamed = Streamed(
                BmpRowsFromStream(std::make_unique<TReadOnlyMemoryStream>(bytes.data(), cut)),
                kMixed);
        } catch (const Exception& e) {
            streamed = Failed(e);
        }
        EXPECT_EQ(streamed, whole);
        if (::testing::Test::HasFailure()) return;  // one cut point tells the fault
    }
}

class BmpRowSourceTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterBmpCodec(); }
    testing::TempDir dir_;
};

// Filler bytes that differ from row to row and pixel to pixel.
std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

std::vector<std::vector<uint8_t>> NoisyColours(size_t n) {
    std::vector<std::vector<uint8_t>> colours;
    const std::vector<uint8_t> bytes = Noise(n * 3, 7);
    for (size_t i = 0; i < n; ++i)
        colours.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    return colours;
}

// A picture of the given depth with noise for pixels, rows padded as stored.
BmpBuilder Picture(uint16_t bitCount, int32_t width, int32_t height) {
    BmpBuilder b;
    b.bitCount = bitCount;
    b.width = width;
    b.height = height;
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
    b.pixels = Noise(bmp::UncompressedSize(width, height, bitCount), bitCount + rows);
    if (bitCount <= 8) b.colours = NoisyColours(size_t{1} << bitCount);
    return b;
}

BmpBuilder Masked(uint16_t bitCount, int32_t width, int32_t height, std::vector<uint32_t> masks) {
    BmpBuilder b = Picture(bitCount, width, height);
    b.compression = bmp::kBiBitfields;
    b.masks = std::move(masks);
    return b;
}

template <typename Edit>
BmpBuilder With(BmpBuilder b, Edit edit) {
    edit(b);
    return b;
}

// Palette 0 black, 1 red, 2 green, 3 blue; rows from the bottom: a run of
// 4 reds, a delta up one row and right 1, an absolute run, end of bitmap.
BmpBuilder Rle(uint32_t compression) {
    BmpBuilder b;
    b.width = 4;
    b.height = 3;
    b.bitCount = compression == bmp::kBiRle8 ? 8 : 4;
    b.compression = compression;
    b.clrUsed = 4;
    b.colours = {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    if (compression == bmp::kBiRle8) {
        b.pixels = {4, 1, 0, 0, 0, 2, 1, 1, 0, 3, 2, 3, 2, 0, 0, 1};
    } else {
        b.pixels = {4, 0x12, 0, 0, 0, 2, 1, 1, 0, 3, 0x31, 0x20, 0, 1};
    }
    return b;
}

struct FileCase {
    std::string name;
    std::function<BmpBuilder()> make;
    bool loads;  // the whole load succeeds: the case shows pixels, not a refusal
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Widths with and without row padding; heights of several bands of rows
// where the rows are short.
const std::vector<FileCase> kFileCases = {
    {"Pal1BottomUp", [] { return Picture(1, 13, 5); }, true},
    {"Pal1TopDown", [] { return Picture(1, 13, -5); }, true},
    {"Pal4IndicesPastTheTable",
     [] {
         return With(Picture(4, 7, 4), [](BmpBuilder& b) {
             b.clrUsed = 5;
             b.colours.resize(5);
         });
     },
     true},
    {"Pal8", [] { return Picture(8, 5, 6); }, true},
    {"Pal8TopDown", [] { return Picture(8, 5, -6); }, true},
    {"Pal8CoreHeader",
     [] { return With(Picture(8, 3, 3), [](BmpBuilder& b) { b.headerSize = 12; }); }, true},
    {"Pal8TableBeyondTheRoom",
     [] {
         return With(Picture(8, 3, 3), [](BmpBuilder& b) {
             b.colours = NoisyColours(300);
             b.clrUsed = 300;
         });
     },
     true},
    {"Rgb16", [] { return Picture(16, 3, 4); }, true},
    {"Rgb16TopDown", [] { return Picture(16, 3, -4); }, true},
    {"Bitfields565",
     [] {
         return Masked(16, 3, -4, {0xF800, 0x07E0, 0x001F});
     },
     true},
    {"Bitfields555",
     [] {
         return Masked(16, 5, 3, {0x7C00, 0x03E0, 0x001F});
     },
     true},
    {"Bitfields4444InV5Header",
     [] {
         return With(Masked(16, 5, 3, {0x0F00, 0x00F0, 0x000F}),
                     [](BmpBuilder& b) { b.headerSize = 124; });
     },
     true},
    {"Bitfields32TenBitChannels",
     [] {
         return Masked(32, 3, 3, {0x3FF00000, 0x000FFC00, 0x000003FF});
     },
     true},
    {"Bitfields32InV4HeaderTopDown",
     [] {
         return With(Masked(32, 3, -3, {0x000000FF, 0x0000FF00, 0x00FF0000}),
                     [](BmpBuilder& b) { b.headerSize = 108; });
     },
     true},
    {"Rgb24", [] { return Picture(24, 5, 4); }, true},
    {"Rgb24TopDown", [] { return Picture(24, 5, -4); }, true},
    {"Rgb24CoreHeader",
     [] { return With(Picture(24, 2, 3), [](BmpBuilder& b) { b.headerSize = 12; }); }, true},
    // The table is passed over: the pixels follow it.
    {"Rgb24WithColourTable",
     [] {
         return With(Picture(24, 3, 2), [](BmpBuilder& b) {
             b.colours = NoisyColours(3);
             b.clrUsed = 3;
         });
     },
     true},
    {"Rgb32DropsTheFourthByte", [] { return Picture(32, 3, 3); }, true},
    {"Rgb32TopDown", [] { return Picture(32, 3, -3); }, true},
    {"SizeImageEndsInsideARow",
     [] { return With(Picture(24, 5, 4), [](BmpBuilder& b) { b.sizeImage = 23; }); }, true},
    {"SizeImageEndsInsideARowTopDown",
     [] { return With(Picture(24, 5, -4), [](BmpBuilder& b) { b.sizeImage = 23; }); }, true},
    {"DataBeyondTheStorage",
     [] {
         return With(Picture(8, 3, 3), [](BmpBuilder& b) {
             b.pixels.resize(100, 0xEE);
             b.sizeImage = 100;
         });
     },
     true},
    {"DataEndsEarly",
     [] { return With(Picture(24, 5, 4), [](BmpBuilder& b) { b.pixels.resize(30); }); }, true},
    {"DataEndsEarlyTopDown",
     [] { return With(Picture(24, 5, -4), [](BmpBuilder& b) { b.pixels.resize(30); }); }, true},
    // Rows of 12000 bytes: several to a band, data for the bottom 25 only.
    {"LargeClaimLittleData",
     [] {
         return With(Picture(24, 4000, 60), [](BmpBuilder& b) { b.pixels.resize(12000 * 25 + 7); });
     },
     true},
    // Each row longer than a band.
    {"RowsLongerThanABand",
     [] {
         return With(Picture(24, 50000, 3), [](BmpBuilder& b) { b.pixels.resize(150000 + 90001); });
     },
     true},
    // Tens of thousands of short rows: many full bands and a partial one.
    {"ManyShortRows", [] { return Picture(8, 3, 70001); }, true},
    {"ManyShortRowsTopDown", [] { return Picture(8, 3, -70001); }, true},
    {"Rle8", [] { return Rle(bmp::kBiRle8); }, true},
    {"Rle4", [] { return Rle(bmp::kBiRle4); }, true},
    {"Rle8CutShort",
     [] { return With(Rle(bmp::kBiRle8), [](BmpBuilder& b) { b.pixels.resize(5); }); }, true},
    {"PlanesZero", [] { return With(Picture(24, 2, 2), [](BmpBuilder& b) { b.planes = 0; }); },
     false},
    {"BitCount2", [] { return With(Picture(24, 2, 2), [](BmpBuilder& b) { b.bitCount = 2; }); },
     false},
    {"BitfieldsWithoutMasks",
     [] {
         return With(Masked(32, 2, 2, {0xFF, 0xFF00, 0xFF0000}),
                     [](BmpBuilder& b) { b.headerSize = 44; });
     },
     false},
    {"ColourTableShort",
     [] { return With(Picture(8, 2, 2), [](BmpBuilder& b) { b.truncateAt = 14 + 40 + 4 * 255; }); },
     false},
    {"Rle8TopDown", [] { return With(Rle(bmp::kBiRle8), [](BmpBuilder& b) { b.height = -3; }); },
     false},
    {"PictureTooLarge",
     [] {
         return With(Picture(24, 2, 2), [](BmpBuilder& b) {
             b.width = 0x7FFFFFFF;
             b.height = 0x7FFFFFFF;
         });
     },
     false},
    {"RleTooLarge",
     [] {
         return With(Rle(bmp::kBiRle8), [](BmpBuilder& b) {
             b.width = 0x7FFFFFFF;
             b.height = 0x7FFFFFFF;
         });
     },
     false},
};

class BmpRowSourceFiles : public BmpRowSourceTest, public ::testing::WithParamInterface<FileCase> {
protected:
    std::string Write(const std::vector<uint8_t>& bytes) {
        const std::string path = dir_.File("case.bmp");
        testing::WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_P(BmpRowSourceFiles, RowsEqualTheWholeLoadInEveryBatchSize) {
    const Outcome whole = ExpectSameAsWholeLoad(Write(GetParam().make().Build()));
    EXPECT_EQ(whole.error.empty(), GetParam().loads) << whole.error;
}

TEST_P(BmpRowSourceFiles, EveryTruncationEqualsTheWholeLoad) {
    ExpectTruncationsMatch(GetParam().make().Build());
}

// The stream form starts where the stream stands, also when it falls back
// to the whole load.
TEST_P(BmpRowSourceFiles, StreamReadFromItsPosition) {
    const std::vector<uint8_t> file = GetParam().make().Build();
    const Outcome whole = WholeLoad(Write(file));
    std::vector<uint8_t> bytes{'B', 'M', 0};
    bytes.insert(bytes.end(), file.begin(), file.end());
    auto stream = std::make_unique<TMemoryStream>(std::move(bytes));
    stream->SetPosition(3);
    Outcome streamed;
    try {
        streamed = Streamed(BmpRowsFromStream(std::move(stream)), kSevenRows);
    } catch (const Exception& e) {
        streamed = Failed(e);
    }
    EXPECT_EQ(streamed, whole);
}

INSTANTIATE_TEST_SUITE_P(Table, BmpRowSourceFiles, ::testing::ValuesIn(kFileCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             return info.param.name;
                         });

TEST_F(BmpRowSourceTest, CodecRegistersTheStreamingSource) {
    EXPECT_EQ(FindRowSource(ImageKind::Bmp), &BmpOpenRowSource);
}

// The edge of the raster limit: storage of exactly the limit is served,
// one byte less refuses the picture as the whole load does.
TEST_F(BmpRowSourceTest, RasterLimitRefusesAsTheWholeLoad) {
    const uint64_t saved = RasterByteLimit();
    const std::string path = dir_.File("limit.bmp");
    testing::WriteFileBytes(path, Picture(24, 5, 4).Build());  // 16 * 4 bytes stored
    for (uint64_t limit : {64, 63}) {
        SCOPED_TRACE(limit);
        SetRasterByteLimit(limit);
        const Outcome whole = ExpectSameAsWholeLoad(path, {kSevenRows});
        EXPECT_EQ(whole.error.empty(), limit == 64) << whole.error;
    }
    SetRasterByteLimit(saved);
}

// Rows come from the file as they are asked for, not from a copy taken
// when the source opened.
TEST_F(BmpRowSourceTest, ReadsThePixelsWhenTheRowsAreAskedFor) {
    const std::string path = dir_.File("late.bmp");
    BmpBuilder b = Picture(24, 5, -4);
    testing::WriteFileBytes(path, b.Build());
    std::unique_ptr<RowSource> source = OpenRowSource(path);
    ASSERT_NE(source, nullptr);
    b.pixels = Noise(b.pixels.size(), 99);
    testing::WriteFileBytes(path, b.Build());
    EXPECT_EQ(Streamed(std::move(source), kAllRows), WholeLoad(path));
}

TEST_F(BmpRowSourceTest, FileShortenedAfterOpeningIsAReadError) {
    const std::string path = dir_.File("shrunk.bmp");
    BmpBuilder b = Picture(24, 5, 4);
    testing::WriteFileBytes(path, b.Build());
    std::unique_ptr<RowSource> source = OpenRowSource(path);
    ASSERT_NE(source, nullptr);
    b.truncateAt = 14 + 40 + 10;
    testing::WriteFileBytes(path, b.Build());
    std::vector<uint8_t> row(15);
    try {
        source->ReadRows(row.data(), row.size(), 1);
        FAIL() << "read a row the file no longer holds";
    } catch (const Exception& e) {
        EXPECT_EQ(typeid(e), typeid(EReadError));
        EXPECT_STREQ(e.what(), msg::kReadError);
    }
}

TEST_F(BmpRowSourceTest, MissingFileFailsToOpenWithThePath) {
    const std::string path = dir_.File("missing.bmp");
    try {
        BmpOpenRowSource(path);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "ファイル " + path + " は開けません");
    }
}

// Sources of several files read at once on their own threads.
TEST_F(BmpRowSourceTest, SourcesOnSeveralThreadsReadTheirOwnFiles) {
    const std::vector<BmpBuilder> pictures = {Picture(8, 3, 9000), Picture(24, 500, -300),
                                              Masked(16, 77, 400, {0x7C00, 0x03E0, 0x001F}),
                                              Picture(1, 1000, -200)};
    std::vector<std::string> paths;
    std::vector<Outcome> wanted;
    for (size_t i = 0; i < pictures.size(); ++i) {
        paths.push_back(dir_.File("thread" + std::to_string(i) + ".bmp"));
        testing::WriteFileBytes(paths.back(), pictures[i].Build());
        wanted.push_back(WholeLoad(paths.back()));
    }
    std::vector<Outcome> got(pictures.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < pictures.size(); ++i)
        threads.emplace_back([&, i] { got[i] = StreamedFile(paths[i], kSevenRows); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(got, wanted);
}

// The shared corpus, good and broken files alike, whole and cut short.
TEST_F(BmpRowSourceTest, CorpusFilesEqualTheWholeLoad) {
    const fs::path corpus = testing::SharedCorpus();
    std::vector<fs::path> files;
    for (const char* folder : {"bmp", "bad"}) {
        const fs::path dir = corpus.empty() ? fs::path() : corpus / "ext" / folder;
        std::error_code ec;
        if (dir.empty() || !fs::is_directory(dir, ec)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".bmp")
                files.push_back(entry.path());
    }
    if (files.empty()) GTEST_SKIP() << "shared corpus of bitmap files not found beside the project";
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        ExpectSameAsWholeLoad(file.string());
        ExpectTruncationsMatch(testing::ReadFileBytes(file.string()));
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace palimora

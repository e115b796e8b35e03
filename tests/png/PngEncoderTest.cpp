// The PNG writer at byte level: the default chunk sequence, raw rows, IDAT
// sizing, filter choice, and the rules of the ancillary chunks.
#include <gtest/gtest.h>

#include <random>

#include "codecs/png/PngEncoder.h"
#include "codecs/png/PngFilter.h"
#include "codecs/png/PngPicture.h"
#include "codecs/png/PngStream.h"
#include "png/PngTestUtil.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::ChunkTypes;
using testing::FindChunk;
using testing::InflateIdat;
using testing::ParseChunks;

// Fills every byte of each row, padding included, from a seeded mt19937, so one seed always gives
// the same pixels. No palette is set.
TBitmap MakeImage(PixelLayout layout, int32_t w, int32_t h, uint32_t seed = 1) {
    TBitmap image;
    image.ChangeLayout(layout);
    image.SetSize(w, h);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = image.RowBytes(y);
        for (size_t i = 0; i < image.Stride(); ++i) row[i] = static_cast<uint8_t>(rng());
    }
    return image;
}

// Writes through the given writer into memory and returns the bytes, so tests can configure the
// writer first.
Bytes Encode(TPngWriteStream& writer, const TBitmap& image) {
    TMemoryStream out;
    writer.WriteToStream(image, out);
    return out.Bytes();
}

Bytes Encode(const TBitmap& image) {
    TPngWriteStream writer;
    return Encode(writer, image);
}

// A default save through TPngPicture must produce exactly this chunk order, each with a correct
// CRC.
TEST(PngEncoder, DefaultSaveOfAJoinedPictureHasTheFixedChunkSequence) {
    TPngPicture picture;
    picture.CopyImageFrom(MakeImage(PixelLayout::Bits24, 2, 2));
    TMemoryStream out;
    PngTime before = CurrentUtcTime();
    picture.SaveToStream(out);
    PngTime after = CurrentUtcTime();
    const Bytes& file = out.Bytes();
    ASSERT_GE(file.size(), 8u);
    EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), file.begin()));
    auto chunks = ParseChunks(file);
    EXPECT_EQ(ChunkTypes(chunks),
              (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tpNG", "gAMA", "IDAT", "IEND"}));
    for (const auto& c : chunks) EXPECT_TRUE(c.crcOk) << c.type;
    // IHDR: width 2, height 2, depth 8, colour type 2, then compression, filter and interlace all
    // 0.
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0}));
    const Bytes& t = chunks[1].data;
    ASSERT_EQ(t.size(), 7u);
    // The year is big-endian in the first two bytes. Comparing tuples in field order orders times
    // chronologically, so the written time must lie between the two clock readings.
    PngTime written{static_cast<uint16_t>((t[0] << 8) | t[1]), t[2], t[3], t[4], t[5], t[6]};
    auto key = [](const PngTime& x) {
        return std::tuple(x.year, x.month, x.day, x.hour, x.minute, x.second);
    };
    EXPECT_LE(key(before), key(written));
    EXPECT_LE(key(written), key(after));
    std::string text(chunks[2].data.begin(), chunks[2].data.end());
    // The explicit length of 29 keeps the NUL that separates keyword and text.
    EXPECT_EQ(text, std::string("Software\0Palimora PNG ver 3.4", 29));
    EXPECT_EQ(chunks[3].data, (Bytes{'P', 'L', 'M', '3', 0, 0, 0, 0}));
    EXPECT_EQ(chunks[4].data, (Bytes{0, 0, 0xB1, 0x8F}));  // 45455
    EXPECT_EQ(chunks.back().data, Bytes{});
}

// IHDR byte 9 is colour type 2. The stored bytes 10, 20, 30 are written as 30, 20, 10 after filter
// byte 0.
TEST(PngEncoder, OnePixelRowIsFilterByteThenRedGreenBlue) {
    TBitmap image;
    image.ChangeLayout(PixelLayout::Bits24);
    image.SetSize(1, 1);
    image.RowBytes(0)[0] = 10, image.RowBytes(0)[1] = 20, image.RowBytes(0)[2] = 30;
    auto chunks = ParseChunks(Encode(image));
    EXPECT_EQ(chunks[0].data[9], 2);
    EXPECT_EQ(InflateIdat(chunks), (Bytes{0, 30, 20, 10}));
}

// A Bits16 pixel with every bit set widens to 255 in each channel, and sBIT records 5, 6, 5
// significant bits.
TEST(PngEncoder, SixteenBitWhiteWidensToFullWhite) {
    TBitmap image;
    image.ChangeLayout(PixelLayout::Bits16);
    image.SetSize(1, 1);
    image.RowBytes(0)[0] = 0xFF, image.RowBytes(0)[1] = 0xFF;
    auto chunks = ParseChunks(Encode(image));
    EXPECT_EQ(InflateIdat(chunks), (Bytes{0, 255, 255, 255}));
    const Chunk* sbit = FindChunk(chunks, "sBIT");
    ASSERT_NE(sbit, nullptr);
    EXPECT_EQ(sbit->data, (Bytes{5, 6, 5}));
}

// An out-of-range size throws EPngError and leaves the current size at its default. Both bounds
// themselves are accepted.
TEST(PngEncoder, IdatSizeOutsideItsRangeIsRefusedAndKept) {
    TPngWriteStream writer;
    for (int32_t bad : {kMinIdatSize - 1, kMaxIdatSize + 1}) {
        try {
            writer.SetIdatSize(bad);
            FAIL() << bad;
        } catch (const EPngError& e) {
            EXPECT_EQ(e.Message(), "Write PNG Param: Err IDAT Size(min:256  max:100000)");
        }
        EXPECT_EQ(writer.IdatSize(), kDefaultIdatSize);
    }
    writer.SetIdatSize(kMinIdatSize);
    EXPECT_EQ(writer.IdatSize(), kMinIdatSize);
    writer.SetIdatSize(kMaxIdatSize);
    EXPECT_EQ(writer.IdatSize(), kMaxIdatSize);
}

// Data sizes of the IDAT chunks in file order.
std::vector<size_t> IdatLengths(const std::vector<Chunk>& chunks) {
    std::vector<size_t> lengths;
    for (const auto& c : chunks)
        if (c.type == "IDAT") lengths.push_back(c.data.size());
    return lengths;
}

// For each size, every IDAT but the last is exactly that size, and the last holds 1..size bytes.
// The inflated data is 200 rows × (1 filter byte + 300 × 3).
TEST(PngEncoder, IdatChunksAreFullExceptTheLast) {
    for (int32_t size : {kMinIdatSize, 1000, kDefaultIdatSize, kMaxIdatSize}) {
        TPngWriteStream writer;
        writer.SetIdatSize(size);
        auto chunks = ParseChunks(Encode(writer, MakeImage(PixelLayout::Bits24, 300, 200)));
        auto lengths = IdatLengths(chunks);
        ASSERT_GE(lengths.size(), 2u) << size;
        for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], static_cast<size_t>(size));
        EXPECT_GT(lengths.back(), 0u);
        EXPECT_LE(lengths.back(), static_cast<size_t>(size));
        EXPECT_EQ(InflateIdat(chunks).size(), 200u * 901u);
    }
}

// Finds a one-row 8-bit palette image whose stored (level 0) zlib stream is
// exactly `target` bytes long.
TEST(PngEncoder, DataOfExactlyOneBufferGivesOneChunkAndNoEmptyOne) {
    for (int32_t idat : {kMinIdatSize, kDefaultIdatSize}) {
        bool found = false;
        // At level 0 the stored stream grows by one byte per pixel of an 8-bit row, so one of the
        // 41 widths tried makes the total equal idat. That case must then be a single chunk, with
        // no trailing empty IDAT.
        for (int32_t w = idat - 40; w <= idat && !found; ++w) {
            TBitmap image = MakeImage(PixelLayout::Bits8, w, 1);
            image.SetPalette(std::vector<PaletteEntry>(256));
            TPngWriteStream writer;
            writer.CompressionLevel = 0;
            writer.SetIdatSize(idat);
            auto chunks = ParseChunks(Encode(writer, image));
            auto lengths = IdatLengths(chunks);
            size_t total = 0;
            for (size_t l : lengths) total += l;
            if (total != static_cast<size_t>(idat)) continue;
            found = true;
            EXPECT_EQ(lengths, std::vector<size_t>{static_cast<size_t>(idat)});
            EXPECT_EQ(chunks.back().type, "IEND");
        }
        EXPECT_TRUE(found) << "no width gives " << idat << " bytes";
    }
}

// An empty bitmap throws EInvalidGraphic before anything reaches the stream, so the output size
// stays 0.
TEST(PngEncoder, EmptyImageIsRefusedBeforeAnyByte) {
    TMemoryStream out;
    TPngWriteStream writer;
    TBitmap empty;
    try {
        writer.WriteToStream(empty, out);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), msg::kInvalidBitmap);
    }
    EXPECT_EQ(out.Size(), 0u);
}

// ---- filter choice ----

TEST(PngFilter, RowScoreCountsDistinctValuesAndTopCounts) {
    Bytes same(100, 7);
    // A row of one repeated value scores kScoreVeryCompressible.
    EXPECT_EQ(RowScore(same.data(), same.size(), 24), kScoreVeryCompressible);
    Bytes nine{0, 1, 2, 3, 4, 5, 6, 7, 8};
    // 9 distinct values, c1 = c2 = c3 = 1, n = 9.
    EXPECT_EQ(RowScore(nine.data(), nine.size(), 24), static_cast<int64_t>(9 / 1.5 / 9 * 1000 + 3.0 / 9 * 1000));
    // At 4 output bits the first term scales by 1500 instead of 1000, and only the top two counts
    // enter the second term.
    EXPECT_EQ(RowScore(nine.data(), nine.size(), 4), static_cast<int64_t>(9 / 1.5 / 9 * 1500 + 2.0 / 9 * 1000));
    // One value at 90 % of the row is very compressible despite many others.
    Bytes mostly(100, 0);
    for (int i = 0; i < 10; ++i) mostly[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    // Value 0 fills 90 of the 100 bytes; that alone makes the row very compressible.
    EXPECT_EQ(RowScore(mostly.data(), mostly.size(), 8), kScoreVeryCompressible);
}

// Returns the first output byte, which is the filter type ChooseAndFilterRow chose. Out and
// scratch need one byte for that type plus the row.
uint8_t ChosenFilter(uint32_t mode, int outputBits, int bpp, const Bytes& raw, const Bytes& previous) {
    Bytes out(raw.size() + 1), scratch(raw.size() + 1);
    return ChooseAndFilterRow(mode, outputBits, bpp, raw.data(), previous.data(), raw.size(), out.data(),
                              scratch.data())[0];
}

TEST(PngFilter, AdaptiveChoiceFollowsTheScores) {
    Bytes zeros(60, 0);
    // A constant row of 0x5A keeps None (0).
    EXPECT_EQ(ChosenFilter(kFilterModeAdaptive, 24, 24, Bytes(60, 0x5A), zeros), 0);
    // Pixels rising by one in every channel: the Sub row is 1s after the first pixel.
    Bytes ramp;
    for (int i = 0; i < 20; ++i) {
        ramp.push_back(static_cast<uint8_t>(10 + i));
        ramp.push_back(static_cast<uint8_t>(100 + i));
        ramp.push_back(static_cast<uint8_t>(200 + i));
    }
    EXPECT_EQ(ChosenFilter(kFilterModeAdaptive, 24, 24, ramp, zeros), 1);
    // The same ramp in the row above makes Up all zeros once Sub is not decisive.
    Bytes noise(60);
    std::mt19937 rng(5);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    // Noise repeated in the row above gives Up (2), whose output is all zeros.
    EXPECT_EQ(ChosenFilter(kFilterModeAdaptive, 24, 24, noise, noise), 2);
    // 4-bit output keeps None whatever the row.
    EXPECT_EQ(ChosenFilter(kFilterModeAdaptive, 4, 4, noise, noise), 0);
    // Fixed modes 2..5 select filters 1..4 (Sub, Up, Average, Paeth), and mode 6 gives None.
    for (uint32_t mode = 2; mode <= 5; ++mode) EXPECT_EQ(ChosenFilter(mode, 24, 24, noise, zeros), mode - 1);
    EXPECT_EQ(ChosenFilter(6, 24, 24, noise, zeros), 0);
}

TEST(PngFilter, FiltersMatchTheirDefinitions) {
    Bytes raw{10, 20, 30, 40, 50, 60, 70}, prev{5, 200, 3, 250, 1, 2, 3};
    Bytes out(8);
    // Sub with 3 bytes per pixel subtracts the byte 3 back: the first pixel is unchanged, then 40
    // - 10 = 30 and so on.
    FilterRow(1, raw.data(), prev.data(), raw.size(), 3, out.data());
    EXPECT_EQ(out, (Bytes{1, 10, 20, 30, 30, 30, 30, 30}));
    FilterRow(2, raw.data(), prev.data(), raw.size(), 3, out.data());
    EXPECT_EQ(out, (Bytes{2, 5, static_cast<uint8_t>(20 - 200), 27, static_cast<uint8_t>(40 - 250), 49, 58, 67}));
    // Average subtracts the floor of (left + up) / 2: x0 is 10 - 5/2 = 8, and x3 is 40 - (10 +
    // 250)/2 = 40 - 130.
    FilterRow(3, raw.data(), prev.data(), raw.size(), 3, out.data());
    EXPECT_EQ(out, (Bytes{3, 8, static_cast<uint8_t>(20 - 100), 29, static_cast<uint8_t>(40 - 130), 50 - 10, 60 - 16,
                          70 - 21}));
    // Paeth at x = 3: a = 10, b = 250, c = 5 -> p = 255: pa 245, pb 5, pc 250 -> b.
    FilterRow(4, raw.data(), prev.data(), raw.size(), 3, out.data());
    EXPECT_EQ(out[4], static_cast<uint8_t>(40 - 250));
    // At x = 4: a = 20, b = 1, c = 200 -> p = -179: pa 199, pb 180, pc 379 -> b.
    EXPECT_EQ(out[5], static_cast<uint8_t>(50 - 1));
    // A tie of b and c goes to b: a = 25, b = 10, c = 20 -> p = 15: pa 10, pb 5, pc 5.
    Bytes tieRaw{25, 99}, tiePrev{20, 10};
    Bytes tieOut(3);
    FilterRow(4, tieRaw.data(), tiePrev.data(), 2, 1, tieOut.data());
    EXPECT_EQ(tieOut[2], static_cast<uint8_t>(99 - 10));
}

// Each row is 8 pixels × 3 bytes + 1 filter byte = 25, so raw[25] is row 1's filter type.
TEST(PngEncoder, AdaptiveModeWritesTheChosenFilterPerRow) {
    // Row 0 repeats one byte (None); row 1 is a channel ramp (Sub).
    TBitmap image;
    image.ChangeLayout(PixelLayout::Bits24);
    image.SetSize(8, 2);
    std::memset(image.RowBytes(0), 0x33, 24);
    for (int x = 0; x < 8; ++x) {
        uint8_t* p = image.RowBytes(1) + 3 * x;
        // Every channel rises by one per pixel, so Sub gives 1s after the first pixel.
        p[2] = static_cast<uint8_t>(10 + x), p[1] = static_cast<uint8_t>(100 + x), p[0] = static_cast<uint8_t>(200 + x);
    }
    TPngWriteStream writer;
    writer.FilterMode = kFilterModeAdaptive;
    Bytes raw = InflateIdat(ParseChunks(Encode(writer, image)));
    ASSERT_EQ(raw.size(), 2u * 25u);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[25], 1);
}

// ---- ancillary chunks ----

std::vector<PaletteEntry> Palette(std::initializer_list<std::array<uint8_t, 3>> rgb) {
    std::vector<PaletteEntry> p;
    // Stores each RGB triple reversed with a zero fourth byte, the same order the decoder
    // produces.
    for (const auto& c : rgb) p.push_back(PaletteEntry{c[2], c[1], c[0], 0});
    return p;
}

// Packs red into the low byte: Rgb(1, 2, 3) = 0x030201.
ColourValue Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

TEST(PngEncoder, PaletteImageWritesPlteAndIndexedColourChunks) {
    TBitmap image = MakeImage(PixelLayout::Bits8, 4, 2);
    image.SetPalette(Palette({{0, 0, 0}, {250, 0, 0}, {0, 250, 0}, {250, 0, 0}, {9, 9, 9}, {0, 0, 0}, {1, 2, 3},
                              {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21},
                              {22, 23, 24}, {25, 26, 27}, {28, 29, 30}}));
    TPngWriteStream writer;
    // Entries 1 and 3 are both (250, 0, 0) and equally near, and the lower index wins.
    writer.BackgroundColour = Rgb(255, 1, 1);     // nearest: entry 1 (tie with 3 goes low)
    writer.TransparentColour = kPaletteColourFlag + 4;
    auto chunks = ParseChunks(Encode(writer, image));
    EXPECT_EQ(chunks[0].data[8], 8);
    EXPECT_EQ(chunks[0].data[9], 3);
    const Chunk* plte = FindChunk(chunks, "PLTE");
    ASSERT_NE(plte, nullptr);
    EXPECT_EQ(plte->data.size(), 48u);
    EXPECT_EQ(Bytes(plte->data.begin() + 3, plte->data.begin() + 6), (Bytes{250, 0, 0}));
    EXPECT_EQ(FindChunk(chunks, "bKGD")->data, Bytes{1});
    // Palette index 4 as the transparent colour gives alpha 255 for entries 0..3 and 0 for entry
    // 4. The tRNS stops at that entry.
    EXPECT_EQ(FindChunk(chunks, "tRNS")->data, (Bytes{255, 255, 255, 255, 0}));
    EXPECT_EQ(ChunkTypes(chunks), (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tpNG", "PLTE", "bKGD", "tRNS",
                                                             "IDAT", "IEND"}));
    // An empty palette has no nearest entry and returns -1.
    EXPECT_EQ(NearestPaletteEntry({}, 1, 2, 3), -1);
}

TEST(PngEncoder, AllAncillaryChunksInTheirOrder) {
    // Second 60 is accepted and written as given.
    PngTime time{2024, 2, 29, 23, 59, 60};
    PngChromaticities chrm{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    PngGifg gifg{1, 0, 10, 0};
    TPngWriteStream writer;
    writer.Comment = "hello";
    writer.WriteCurrentTime = false;
    writer.Time = &time;
    writer.Chromaticities = &chrm;
    writer.Gifg = &gifg;
    writer.Gamma = 1.0;
    writer.SignificantBits = 0x070605;
    writer.BackgroundColour = Rgb(1, 2, 3);
    writer.TransparentColour = Rgb(200, 100, 50);
    writer.PhysUnit = kPhysUnitInch;
    writer.PhysX = 96;
    writer.PhysY = 300;
    auto chunks = ParseChunks(Encode(writer, MakeImage(PixelLayout::Bits24, 3, 3)));
    EXPECT_EQ(ChunkTypes(chunks),
              (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tEXt", "tpNG", "gIFg", "gAMA", "cHRM", "sBIT", "bKGD",
                                        "tRNS", "pHYs", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].data, (Bytes{0x07, 0xE8, 2, 29, 23, 59, 60}));
    EXPECT_EQ(chunks[2].data, (Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(chunks[5].data, (Bytes{1, 0, 10, 0}));
    // Gamma 1.0 is written as 100000 = 0x000186A0.
    EXPECT_EQ(chunks[6].data, (Bytes{0x00, 0x01, 0x86, 0xA0}));
    // The eighth big-endian value of cHRM, at offset 28, is the last one set (6000).
    EXPECT_EQ(testing::BigEndian32(&chunks[7].data[28]), 6000u);
    // The three low bytes of SignificantBits are written low first: 0x070605 → 5, 6, 7.
    EXPECT_EQ(chunks[8].data, (Bytes{5, 6, 7}));
    EXPECT_EQ(chunks[9].data, (Bytes{0, 1, 0, 2, 0, 3}));
    // The 16-bit bKGD and tRNS samples are red, green, blue, each in the low byte.
    EXPECT_EQ(chunks[10].data, (Bytes{0, 200, 0, 100, 0, 50}));
    // 96 dpi -> 3779 dots per metre, 300 dpi -> 11811.
    EXPECT_EQ(chunks[11].data, (Bytes{0, 0, 0x0E, 0xC3, 0, 0, 0x2E, 0x23, 1}));
}

// One chunk rule: setup configures the writer, and absent names the chunk that must not appear.
struct SkipCase {
    const char* name;
    void (*setup)(TPngWriteStream&);
    const char* absent;
};

// Month 13 makes the time invalid. gHalfWhite has a white point with y = 0, and gZeroGifg is all
// zero.
PngTime gBadTime{2024, 13, 1, 0, 0, 0};
PngChromaticities gHalfWhite{31270, 0, 1, 1, 1, 1, 1, 1};
PngGifg gZeroGifg{};

class ChunkRule : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ChunkRule, ChunkIsLeftOut) {
    TPngWriteStream writer;
    GetParam().setup(writer);
    auto chunks = ParseChunks(Encode(writer, MakeImage(PixelLayout::Bits24, 2, 2)));
    EXPECT_EQ(FindChunk(chunks, GetParam().absent), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkRule,
    ::testing::Values(
        SkipCase{"InvalidTimeRecord",
                 [](TPngWriteStream& w) {
                     w.WriteCurrentTime = false;
                     w.Time = &gBadTime;
                 },
                 "tIME"},
        SkipCase{"NoTimeRecord", [](TPngWriteStream& w) { w.WriteCurrentTime = false; }, "tIME"},
        SkipCase{"GammaBelowOneUnit", [](TPngWriteStream& w) { w.Gamma = 0.000009; }, "gAMA"},
        SkipCase{"WhitePointHalfZero", [](TPngWriteStream& w) { w.Chromaticities = &gHalfWhite; }, "cHRM"},
        SkipCase{"ZeroGifg", [](TPngWriteStream& w) { w.Gifg = &gZeroGifg; }, "gIFg"},
        SkipCase{"PhysYZero",
                 [](TPngWriteStream& w) {
                     w.PhysX = 5;
                     w.PhysY = 0;
                 },
                 "pHYs"},
        SkipCase{"SignificantBitsWithGray",
                 [](TPngWriteStream& w) {
                     w.SignificantBits = 0x080808;
                     w.GrayOutput = true;
                 },
                 "sBIT"},
        SkipCase{"TruecolourHasNoPalette", [](TPngWriteStream& w) { w.BackgroundColour = 0; }, "PLTE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngEncoder, GrayOutputColourChunksUseTheGrayLevel) {
    TPngWriteStream writer;
    writer.GrayOutput = true;
    writer.BackgroundColour = Rgb(255, 255, 255);
    writer.TransparentColour = Rgb(100, 0, 0);
    auto chunks = ParseChunks(Encode(writer, MakeImage(PixelLayout::Bits24, 2, 2)));
    EXPECT_EQ(chunks[0].data[8], 8);
    EXPECT_EQ(chunks[0].data[9], 0);
    EXPECT_EQ(FindChunk(chunks, "bKGD")->data, (Bytes{0, 255}));
    // Gray output writes the gray level: white gives 255, and (100, 0, 0) gives 100 × 77 / 256 =
    // 30.
    EXPECT_EQ(FindChunk(chunks, "tRNS")->data, (Bytes{0, 100 * 77 / 256}));
    // A 1-bit source: the level of a palette colour becomes 0 or 1.
    TBitmap bw = MakeImage(PixelLayout::Bits1, 9, 2);
    bw.SetPalette(Palette({{255, 255, 255}, {0, 0, 0}}));
    TPngWriteStream w1;
    w1.GrayOutput = true;
    w1.BackgroundColour = kPaletteColourFlag + 0;
    auto c1 = ParseChunks(Encode(w1, bw));
    EXPECT_EQ(c1[0].data[8], 1);
    // With gray output, palette entry 0 (white) becomes level 1 at depth 1, and no PLTE is
    // written.
    EXPECT_EQ(FindChunk(c1, "bKGD")->data, (Bytes{0, 1}));
    EXPECT_EQ(FindChunk(c1, "PLTE"), nullptr);
}

// A PNG palette holds at most 2^depth entries, and a palette image needs a
// PLTE: a longer palette is cut, a missing one written black (the colour
// such indices convert to), so every file stays readable.
TEST(PngEncoder, PaletteIsCutToTheDepthAndNeverMissing) {
    TBitmap four = MakeImage(PixelLayout::Bits4, 5, 3);
    four.SetPalette(std::vector<PaletteEntry>(256, PaletteEntry{1, 2, 3, 0}));
    Bytes file = Encode(four);
    // A 256-entry palette on a 4-bit image is cut to 16 entries (48 bytes), and libpng reads 16.
    EXPECT_EQ(FindChunk(ParseChunks(file), "PLTE")->data.size(), 48u);
    EXPECT_EQ(testing::ReadWithLibpng(file).palette.size(), 16u);

    TBitmap bare = MakeImage(PixelLayout::Bits8, 5, 3);
    Bytes bareFile = Encode(bare);
    // An 8-bit image without a palette gets 256 black entries, 768 zero bytes.
    EXPECT_EQ(FindChunk(ParseChunks(bareFile), "PLTE")->data, Bytes(768, 0));
    EXPECT_EQ(testing::ReadWithLibpng(bareFile).palette.size(), 256u);
}

// Only real 5-5-5 and 5-6-5 pixels claim reduced significant bits; a
// Custom layout's masks may hold more.
TEST(PngEncoder, SignificantBitsOnlyForFifteenAndSixteenBitLayouts) {
    TBitmap custom;
    // 10-10-10 masks in 32 bits produce no sBIT.
    custom.SetMaskedLayout(ChannelMasks{0x3FF00000, 0x000FFC00, 0x000003FF, 32});
    custom.SetSize(2, 2);
    EXPECT_EQ(FindChunk(ParseChunks(Encode(custom)), "sBIT"), nullptr);
    TBitmap fifteen = MakeImage(PixelLayout::Bits15, 2, 2);
    TBitmap mask = MakeImage(PixelLayout::Bits8, 2, 2);
    TPngWriteStream writer;
    writer.MaskImage = &mask;
    // A 15-bit image with a mask image gets sBIT 5, 5, 5 for colour and 8 for the alpha.
    EXPECT_EQ(FindChunk(ParseChunks(Encode(writer, fifteen)), "sBIT")->data, (Bytes{5, 5, 5, 8}));
}

TEST(PngEncoder, PhysicalSizeUnitsBeyondInchAreWrittenAsUnknown) {
    TPngWriteStream writer;
    writer.PhysUnit = 7;
    writer.PhysX = 3;
    writer.PhysY = 4;
    // Unit 7 is written as unit 0 with X and Y unchanged, since only the inch unit is converted to
    // metres.
    EXPECT_EQ(FindChunk(ParseChunks(Encode(writer, MakeImage(PixelLayout::Bits24, 1, 1))), "pHYs")->data,
              (Bytes{0, 0, 0, 3, 0, 0, 0, 4, 0}));
}

TEST(PngEncoder, WriteErrorOfTheByteStreamPassesThrough) {
    testing::SpyStream out(100000);
    TPngWriteStream writer;
    try {
        // The error raised by the stream reaches the caller as EWriteError with kWriteError.
        writer.WriteToStream(MakeImage(PixelLayout::Bits24, 400, 400), out);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), msg::kWriteError);
    }
}

}  // namespace
}  // namespace palimora

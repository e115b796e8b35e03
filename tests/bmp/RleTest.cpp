/*
 * Checks the RLE decoder against a table of short encoded streams for 8-bit and 4-bit indices.
 * Each case is decoded into zeroed bottom-up storage followed by spare bytes. Its indices are read
 * back top row first as hexadecimal digits and compared with the expected rows. The spare bytes
 * must still be zero, so a case fails both on wrong pixels and on writes outside the picture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/bmp/Rle.h"
#include "core/Bitmap.h"

namespace palimora::bmp {
namespace {

struct RleCase {
    std::string name;
    RleKind kind;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> data;
    // One hexadecimal digit per pixel index, top row first.
    std::vector<std::string> rows;
};

// Decodes into bottom-up storage with a guard zone behind it, and reads
// the indices back as hexadecimal digits.
std::vector<std::string> Decode(const RleCase& c, bool& guardIntact) {
    const int bits = c.kind == RleKind::Rle8 ? 8 : 4;
    const size_t stride = RowStride(static_cast<uint64_t>(c.width), bits);
    const size_t guard = 64;
    // Storage starts zeroed, so pixels the stream never reaches read as 0, and the 64 bytes after
    // the last row stay 0 unless the decoder writes past the picture.
    std::vector<uint8_t> storage(stride * static_cast<size_t>(c.height) + guard, 0);
    RleTarget target{storage.data(), static_cast<ptrdiff_t>(stride), c.width, c.height};
    DecodeRle(c.kind, c.data.data(), c.data.size(), target);
    guardIntact = true;
    for (size_t i = stride * static_cast<size_t>(c.height); i < storage.size(); ++i)
        guardIntact = guardIntact && storage[i] == 0;
    std::vector<std::string> rows;
    // Rows are read from the last stored row down. In Rle8EndOfLine the run of 5 fills the first
    // stored row, end-of-line moves up a row, and the run of 6 fills the second, so the expected
    // text is {"60", "50"}.
    for (int32_t r = c.height - 1; r >= 0; --r) {
        const uint8_t* row = storage.data() + static_cast<size_t>(r) * stride;
        std::string text;
        for (int32_t x = 0; x < c.width; ++x) {
            // With 4 bits an even column is the high nibble of byte x / 2 and an odd column its
            // low nibble; the mask keeps one digit, so the 8-bit cases use indices below 16.
            unsigned v = bits == 8 ? row[x] : (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
            text += "0123456789ABCDEF"[v & 0x0F];
        }
        rows.push_back(text);
    }
    return rows;
}

// Makes gtest print a failing case by its name rather than its bytes.
void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }

class RleDecoding : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleDecoding, WritesIndicesInsideThePictureOnly) {
    bool guardIntact = false;
    EXPECT_EQ(Decode(GetParam(), guardIntact), GetParam().rows);
    EXPECT_TRUE(guardIntact);
}

constexpr RleKind k8 = RleKind::Rle8;
constexpr RleKind k4 = RleKind::Rle4;

// In Rle8Delta the delta 0, 2, 1, 1 moves one column right and one row up before the run 1, 7, so
// the 7 lands at column 1 of the middle of three rows.
INSTANTIATE_TEST_SUITE_P(
    Table, RleDecoding,
    ::testing::Values(
        RleCase{"Rle8EncodedRuns", k8, 4, 1, {2, 5, 2, 7, 0, 1}, {"5577"}},
        // The padding byte after an odd absolute run is skipped, not read as a count.
        RleCase{"Rle8AbsoluteRunPadded", k8, 4, 2, {0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, {"0000", "1239"}},
        RleCase{"Rle8EndOfLine", k8, 2, 2, {1, 5, 0, 0, 1, 6, 0, 1}, {"60", "50"}},
        RleCase{"Rle8Delta", k8, 4, 3, {0, 2, 1, 1, 1, 7, 0, 1}, {"0000", "0700", "0000"}},
        RleCase{"Rle8RunPastRowEndIsCut", k8, 3, 2, {5, 4, 0, 0, 1, 2, 0, 1}, {"200", "444"}},
        RleCase{"Rle8AbsoluteRunPastRowEndIsCut", k8, 2, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {"12"}},
        RleCase{"Rle8DeltaPastRowEndDropsTheRun", k8, 2, 2, {0, 2, 5, 0, 2, 3, 0, 0, 1, 4},
                {"40", "00"}},
        RleCase{"Rle8DeltaPastTheTopEnds", k8, 2, 2, {0, 2, 0, 5, 1, 3}, {"00", "00"}},
        RleCase{"Rle8EndOfLinePastTheTopEnds", k8, 2, 2, {0, 0, 0, 0, 0, 0, 2, 9}, {"00", "00"}},
        RleCase{"Rle8DataEndsInsideAPair", k8, 3, 1, {2, 3, 5}, {"330"}},
        RleCase{"Rle8DataEndsInsideAnAbsoluteRun", k8, 4, 1, {0, 4, 1, 2}, {"1200"}},
        RleCase{"Rle8DataEndsInsideADelta", k8, 2, 1, {0, 2, 1}, {"00"}},
        RleCase{"Rle8NothingAfterEndOfBitmap", k8, 2, 1, {0, 1, 2, 6}, {"00"}},
        RleCase{"Rle4EncodedRunAlternates", k4, 5, 1, {5, 0x12}, {"12121"}},
        RleCase{"Rle4EncodedRunAtOddColumn", k4, 4, 1, {1, 0x30, 3, 0x12}, {"3121"}},
        RleCase{"Rle4AbsoluteRunPadded", k4, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x70, 0, 1},
                {"123457"}},
        RleCase{"Rle4AbsoluteRunAtOddColumn", k4, 4, 1, {1, 0x90, 0, 3, 0x12, 0x30, 0, 1},
                {"9123"}},
        RleCase{"Rle4RunPastRowEndIsCut", k4, 3, 2, {7, 0x12, 0, 0, 1, 0x50}, {"500", "121"}},
        RleCase{"Rle4DataEndsInsideAnAbsoluteRun", k4, 4, 1, {0, 4, 0x12}, {"1200"}}),
    [](const ::testing::TestParamInfo<RleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace palimora::bmp

// The row unfilters against a byte-at-a-time rendering of the five filters,
// for every pixel width, on rows whose length is and is not a whole number
// of vector-sized pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/png/PngUnfilter.h"

namespace palimora {
namespace {

// The filters written out one byte at a time. a is the byte bpp to the left, already reconstructed
// because row is updated in place from left to right. b is the byte above and c the byte
// above-left, with neighbours before the row start taken as 0. row is taken by value so the
// caller's filtered copy survives.
std::vector<uint8_t> Reference(uint8_t type, std::vector<uint8_t> row, const std::vector<uint8_t>& prev,
                               size_t bpp) {
    for (size_t i = 0; i < row.size(); ++i) {
        int a = i >= bpp ? row[i - bpp] : 0;
        int b = prev[i];
        int c = i >= bpp ? prev[i - bpp] : 0;
        int add = 0;
        switch (type) {
            case 1: add = a; break;
            case 2: add = b; break;
            // Summed as int, so 200 and 100 average to 150 without 8-bit overflow.
            case 3: add = (a + b) / 2; break;
            case 4: {
                int p = a + b - c;
                int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties prefer a, then b. For a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c wins.
                add = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
        }
        // The cast wraps the sum modulo 256.
        row[i] = static_cast<uint8_t>(row[i] + add);
    }
    return row;
}

TEST(PngUnfilterTest, EveryFilterAndPixelWidthMatchesTheDefinition) {
    std::mt19937 random(7);
    for (size_t bpp = 1; bpp <= 8; ++bpp) {
        // 0 pixels gives an empty row; 33 is not a multiple of any vector width.
        for (size_t pixels : {0u, 1u, 2u, 5u, 33u}) {
            const size_t length = pixels * bpp;
            for (uint8_t type = 0; type <= 4; ++type) {
                for (int round = 0; round < 20; ++round) {
                    std::vector<uint8_t> row(length), prev(length);
                    // Extreme values make the Paeth ties and wraparounds likely.
                    for (auto& v : row) v = static_cast<uint8_t>(round < 10 ? random() : (random() & 1) * 255);
                    for (auto& v : prev) v = static_cast<uint8_t>(round < 10 ? random() : (random() & 3) * 85);
                    // The reference is taken before UnfilterRow changes row in place.
                    auto expected = Reference(type, row, prev, bpp);
                    ASSERT_TRUE(UnfilterRow(type, row.data(), prev.data(), length, bpp));
                    ASSERT_EQ(row, expected) << "type " << int(type) << " bpp " << bpp << " pixels " << pixels;
                }
            }
        }
    }
}

TEST(PngUnfilterTest, UnknownFilterTypeIsRefusedAndLeavesTheRow) {
    std::vector<uint8_t> row = {1, 2, 3}, prev = {4, 5, 6};
    for (int type : {5, 6, 255}) {
        // The same row is reused for every type, so a write by any refused type would show in the
        // next check.
        EXPECT_FALSE(UnfilterRow(static_cast<uint8_t>(type), row.data(), prev.data(), 3, 1));
        EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3}));
    }
}

}  // namespace
}  // namespace palimora

/*
 * Builds the bytes of an uncompressed 24-bit bitmap filled with one colour. It writes a 14-byte
 * file header and a 40-byte info header, then rows of blue, green, red triples, each row padded to
 * four bytes.
 */
#pragma once
// One-colour 24-bit bitmap files for the batch road's tests.
#include <cstdint>
#include <vector>

namespace palimora::testing {

struct Colour {
    uint8_t b, g, r;
};
inline constexpr Colour kRed{0, 0, 255};
inline constexpr Colour kBlue{255, 0, 0};

// A 24-bit bottom-up bitmap file of one colour.
inline std::vector<uint8_t> SolidBmp(int width, int height, Colour c) {
    auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    // Rows pad to a multiple of four bytes, so width 5 gives 15 bytes, rounded up to 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> f{'B', 'M'};
    le(f, 54 + stride * static_cast<uint32_t>(height), 4);
    le(f, 0, 4);
    le(f, 54, 4);
    le(f, 40, 4);
    le(f, static_cast<uint32_t>(width), 4);
    le(f, static_cast<uint32_t>(height), 4);
    le(f, 1, 2);
    le(f, 24, 2);
    for (int i = 0; i < 6; ++i) le(f, 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) f.insert(f.end(), {c.b, c.g, c.r});
        // Appends the row's padding as zero bytes; width 5 adds one.
        f.resize(f.size() + stride - 3 * static_cast<uint32_t>(width), 0);
    }
    return f;
}

}  // namespace palimora::testing

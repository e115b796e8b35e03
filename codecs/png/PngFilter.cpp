/*
 * Applies the five PNG row filters and, in adaptive mode, picks one by a score built from a
 * histogram of the row's bytes. ChooseAndFilterRow writes the filter type byte and the filtered
 * row into one of two caller buffers and returns whichever holds the result. RowScore rates a
 * filtered row, a higher score meaning more compressible.
 */
#include "codecs/png/PngFilter.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace palimora {

namespace {

// Picks whichever of left, above and upper-left is closest to left + above - upper-left, with ties
// going first to left, then to above.
inline uint8_t Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

}  // namespace

void FilterRow(uint8_t type, const uint8_t* raw, const uint8_t* previous, size_t length, size_t bpp,
               uint8_t* out) {
    out[0] = type;
    uint8_t* o = out + 1;
    // The first bpp bytes have no left neighbour, which counts as 0; lead also caps this for rows
    // shorter than one pixel.
    size_t lead = bpp < length ? bpp : length;
    switch (type) {
        case 1:  // Sub
            std::memcpy(o, raw, lead);
            // Differences wrap modulo 256, as the PNG filters define them.
            for (size_t i = lead; i < length; ++i) o[i] = static_cast<uint8_t>(raw[i] - raw[i - bpp]);
            break;
        case 2:  // Up
            for (size_t i = 0; i < length; ++i) o[i] = static_cast<uint8_t>(raw[i] - previous[i]);
            break;
        case 3:  // Average
            // Without a left neighbour, Average subtracts half of the byte above.
            for (size_t i = 0; i < lead; ++i) o[i] = static_cast<uint8_t>(raw[i] - (previous[i] >> 1));
            for (size_t i = lead; i < length; ++i)
                o[i] = static_cast<uint8_t>(raw[i] - ((raw[i - bpp] + previous[i]) >> 1));
            break;
        case 4:  // Paeth; without a left neighbour it reduces to Up
            for (size_t i = 0; i < lead; ++i) o[i] = static_cast<uint8_t>(raw[i] - Paeth(0, previous[i], 0));
            for (size_t i = lead; i < length; ++i)
                o[i] = static_cast<uint8_t>(raw[i] - Paeth(raw[i - bpp], previous[i], previous[i - bpp]));
            break;
        default:  // None
            std::memcpy(o, raw, length);
            break;
    }
}

// Counts each byte value, then keeps the three largest counts and the number of distinct values.
int64_t RowScore(const uint8_t* row, size_t n, int bitsPerPixel) {
    std::array<uint32_t, 256> counts{};
    for (size_t i = 0; i < n; ++i) ++counts[row[i]];
    int distinct = 0;
    uint64_t c1 = 0, c2 = 0, c3 = 0;
    for (uint32_t k : counts) {
        if (k == 0) continue;
        ++distinct;
        if (k >= c1) {
            c3 = c2;
            c2 = c1;
            c1 = k;
        } else if (k >= c2) {
            c3 = c2;
            c2 = k;
        } else if (k >= c3) {
            c3 = k;
        }
    }
    // c1 >= 90 % of n, in integers.
    if (distinct <= kFewDistinctValues || c1 * 10 >= static_cast<uint64_t>(n) * 9) return kScoreVeryCompressible;
    double len = static_cast<double>(n);
    // Fewer distinct values, and a larger share for the top two values (sub-8-bit pixels) or top
    // three, raise the score. For 300 bytes at 8 bits or more with 20 distinct values whose top
    // three cover 150 bytes, the score is 300/1.5/20*1000 + 0.5*1000 = 10500.
    double spread = len / 1.5 / distinct;
    double score = bitsPerPixel < 8 ? spread * 1500 + (static_cast<double>(c1 + c2) / len) * 1000
                                    : spread * 1000 + (static_cast<double>(c1 + c2 + c3) / len) * 1000;
    return static_cast<int64_t>(score);
}

const uint8_t* ChooseAndFilterRow(uint32_t mode, int outputBits, int bitsPerPixel, const uint8_t* raw,
                                  const uint8_t* previous, size_t length, uint8_t* out, uint8_t* candidate) {
    // bpp counts whole bytes per pixel and is 1 for sub-byte pixels, because the filters compare
    // whole bytes.
    size_t bpp = static_cast<size_t>((bitsPerPixel + 7) / 8);
    // Modes 2 through kFilterModePaeth force filter type mode - 1, so 3 gives Up; any other
    // non-adaptive mode gets None.
    if (mode >= 2 && mode <= kFilterModePaeth) {
        FilterRow(static_cast<uint8_t>(mode - 1), raw, previous, length, bpp, out);
        return out;
    }
    FilterRow(0, raw, previous, length, bpp, out);
    if (mode != kFilterModeAdaptive) return out;
    int64_t best = RowScore(out, length + 1, bitsPerPixel);
    // None is kept when it already scores as very compressible or for 4-bit output. For 1- and
    // 8-bit output its score is doubled, which favours it over the other filters.
    if (best == kScoreVeryCompressible || outputBits == 4) return out;
    if (outputBits == 1 || outputBits == 8) best *= 2;
    uint8_t* bestRow = out;
    uint8_t* scratch = candidate;
    for (uint8_t type = 1; type <= 4; ++type) {
        FilterRow(type, raw, previous, length, bpp, scratch);
        int64_t score = RowScore(scratch, length + 1, bitsPerPixel);
        // A very compressible candidate wins at once.
        if (score == kScoreVeryCompressible) return scratch;
        if (score > best) {
            best = score;
            // The winner's buffer is swapped aside so the next candidate overwrites only the
            // loser.
            std::swap(bestRow, scratch);
        }
    }
    return bestRow;
}

}  // namespace palimora

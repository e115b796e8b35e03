/*
 * Reverses PNG's per-row filters in place. UnfilterRow accepts the five filter types and rejects
 * the rest. None and Up are handled directly. Sub, Average and Paeth are each a chain from one
 * pixel to the next. With SSE2 and pixels of 3, 4, 6 or 8 bytes, whole pixels are processed as
 * vectors, and any bytes left at the end go to the scalar loops, which can start at any offset.
 * Other pixel widths always use the scalar loops.
 */
#include "codecs/png/PngUnfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace palimora {
namespace {

// Paeth predictor: the neighbour nearest to a + b - c, ties to a, then b.
inline uint8_t PaethPredictor(int a, int b, int c) {
    // pa, pb and pc are the distances from a + b - c to a, b and c. For a = 10, b = 20, c = 15
    // they are 5, 5 and 0, so c is chosen.
    int pa = std::abs(b - c);
    int pb = std::abs(a - c);
    int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The first bpp bytes have no left neighbour, which counts as 0, so they are left as they are.
void UnfilterSub(uint8_t* row, size_t start, size_t length, size_t bpp) {
    for (size_t i = start < bpp ? bpp : start; i < length; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

// previous must hold length bytes; the result is previous plus the stored difference, modulo 256.
void UnfilterUp(uint8_t* row, const uint8_t* previous, size_t length) {
    for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
}

void UnfilterAverageScalar(uint8_t* row, const uint8_t* previous, size_t start, size_t length,
                           size_t bpp) {
    size_t i = start;
    // With no left neighbour, the mean is just half of the byte above.
    for (; i < bpp && i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
    for (; i < length; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + previous[i]) >> 1));
}

void UnfilterPaethScalar(uint8_t* row, const uint8_t* previous, size_t start, size_t length,
                         size_t bpp) {
    size_t i = start;
    // Left of the row a and c are 0, so the predictor is always b.
    for (; i < bpp && i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
    for (; i < length; ++i)
        row[i] = static_cast<uint8_t>(
            row[i] + PaethPredictor(row[i - bpp], previous[i], previous[i - bpp]));
}

#if defined(__SSE2__)
// One pixel of N bytes (3, 4, 6 or 8) in the low bytes of a vector. The
// odd widths are put together in registers: a partial copy through memory
// would stall on store forwarding in the pixel-to-pixel chain.
template <size_t N>
inline __m128i LoadPixel(const uint8_t* p) {
    // The pixel's N bytes end up in the low bytes of a 64-bit value, with the rest zero, and are
    // moved into a vector.
    uint64_t v = 0;
    if constexpr (N == 3) {
        uint16_t low;
        std::memcpy(&low, p, 2);
        v = low | (uint64_t{p[2]} << 16);
    } else if constexpr (N == 6) {
        uint32_t low;
        uint16_t high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 2);
        v = low | (uint64_t{high} << 32);
    } else {
        std::memcpy(&v, p, N);
    }
    return _mm_cvtsi64_si128(static_cast<long long>(v));
}

template <size_t N>
inline void StorePixel(uint8_t* p, __m128i pixel) {
    // Only the low N bytes are written back, so bytes past the pixel are untouched.
    uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(pixel));
    if constexpr (N == 3) {
        uint16_t low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<uint8_t>(v >> 16);
    } else if constexpr (N == 6) {
        uint32_t low = static_cast<uint32_t>(v);
        uint16_t high = static_cast<uint16_t>(v >> 32);
        std::memcpy(p, &low, 4);
        std::memcpy(p + 4, &high, 2);
    } else {
        std::memcpy(p, &v, N);
    }
}

// The absolute value is the larger of v and 0 - v, which is enough in 16-bit lanes holding
// -510..510.
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Takes yes in the lanes where mask is all ones and no elsewhere.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Whole pixels at a time: the chain runs from pixel to pixel, the bytes of
// one pixel are independent of each other.
template <size_t N>
size_t SubVector(uint8_t* row, size_t length) {
    // The left neighbour of the first pixel is zero.
    __m128i a = _mm_setzero_si128();
    size_t i = 0;
    for (; i + N <= length; i += N) {
        a = _mm_add_epi8(LoadPixel<N>(row + i), a);
        StorePixel<N>(row + i, a);
    }
    return i;
}

template <size_t N>
size_t AverageVector(uint8_t* row, const uint8_t* previous, size_t length) {
    // one picks out the odd bit of a xor b: for a = 3 and b = 4, _mm_avg_epu8 gives 4, the odd bit
    // is 1, and the mean is 3.
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    size_t i = 0;
    for (; i + N <= length; i += N) {
        __m128i b = LoadPixel<N>(previous + i);
        // (a + b) div 2 without overflow: the rounded-up mean minus the odd bit.
        __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(LoadPixel<N>(row + i), mean);
        StorePixel<N>(row + i, a);
    }
    return i;
}

template <size_t N>
size_t PaethVector(uint8_t* row, const uint8_t* previous, size_t length) {
    const __m128i zero = _mm_setzero_si128();
    // Differences of bytes need signed 16-bit lanes: a + b - 2c ranges from -510 to 510.
    __m128i a = zero;  // 16-bit lanes
    __m128i c = zero;
    size_t i = 0;
    for (; i + N <= length; i += N) {
        __m128i b = _mm_unpacklo_epi8(LoadPixel<N>(previous + i), zero);
        // With p = a + b - c, b - c is p - a and a - c is p - b, so their sum is a + b - 2c.
        __m128i pa = _mm_sub_epi16(b, c);  // p - a
        __m128i pb = _mm_sub_epi16(a, c);  // p - b
        __m128i pc = Abs16(_mm_add_epi16(pa, pb));
        pa = Abs16(pa);
        pb = Abs16(pb);
        // Ties go to a, then b, then c, matching PaethPredictor.
        __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        __m128i nearest = Select(_mm_cmpeq_epi16(smallest, pa), a,
                                 Select(_mm_cmpeq_epi16(smallest, pb), b, c));
        // nearest is one of three bytes, so packing back to bytes never saturates.
        __m128i d = _mm_add_epi8(LoadPixel<N>(row + i), _mm_packus_epi16(nearest, nearest));
        StorePixel<N>(row + i, d);
        // The decoded pixel and the pixel above become a and c for the next pixel.
        a = _mm_unpacklo_epi8(d, zero);
        c = b;
    }
    return i;
}

template <size_t N>
void UnfilterWide(uint8_t type, uint8_t* row, const uint8_t* previous, size_t length) {
    // The vector loop stops at the last whole pixel. done then equals length for whole rows, and
    // any shorter tail continues in the scalar loop from done.
    size_t done = 0;
    switch (type) {
        case kPngFilterSub:
            done = SubVector<N>(row, length);
            if (done < length) UnfilterSub(row, done, length, N);
            return;
        case kPngFilterAverage:
            done = AverageVector<N>(row, previous, length);
            if (done < length) UnfilterAverageScalar(row, previous, done, length, N);
            return;
        case kPngFilterPaeth:
            done = PaethVector<N>(row, previous, length);
            if (done < length) UnfilterPaethScalar(row, previous, done, length, N);
            return;
        default:
            return;
    }
}
#endif

}  // namespace

// Returns false only for an unknown filter type, which leaves the row unchanged. Up, Average and
// Paeth read length bytes of previous.
bool UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t length, size_t bpp) {
    switch (type) {
        case kPngFilterNone:
            return true;
        case kPngFilterUp:
            UnfilterUp(row, previous, length);
            return true;
        case kPngFilterSub:
        case kPngFilterAverage:
        case kPngFilterPaeth:
            break;
        default:
            return false;
    }
#if defined(__SSE2__)
    // Only pixel widths of 3, 4, 6 and 8 bytes have vector paths. Narrower pixels, such as 1 or 2
    // bytes, fall through to the scalar loops.
    switch (bpp) {
        case 3: UnfilterWide<3>(type, row, previous, length); return true;
        case 4: UnfilterWide<4>(type, row, previous, length); return true;
        case 6: UnfilterWide<6>(type, row, previous, length); return true;
        case 8: UnfilterWide<8>(type, row, previous, length); return true;
        default: break;
    }
#endif
    if (type == kPngFilterSub)
        UnfilterSub(row, 0, length, bpp);
    else if (type == kPngFilterAverage)
        UnfilterAverageScalar(row, previous, 0, length, bpp);
    else
        UnfilterPaethScalar(row, previous, 0, length, bpp);
    return true;
}

}  // namespace palimora

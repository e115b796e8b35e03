#pragma once
// Applying the five PNG row filters and choosing one per row, for writing.
#include <cstddef>
#include <cstdint>

namespace palimora {

// The writer's filter modes (FilterMode): adaptive, or one fixed filter.
inline constexpr uint32_t kFilterModeAdaptive = 0;
inline constexpr uint32_t kFilterModeNone = 1;
inline constexpr uint32_t kFilterModePaeth = 5;

// RowScore of a row that deflate will squeeze well anyway.
inline constexpr int64_t kScoreVeryCompressible = -1;
// A row with this many distinct byte values or fewer is very compressible.
inline constexpr int kFewDistinctValues = 8;

// Writes the filter-type byte `type` (0..4) and `length` filtered bytes of
// `raw` to out[0 .. length]. `previous` is the raw row above (zeros for the
// first row of a pass); `bpp` the bytes per complete pixel (>= 1).
void FilterRow(uint8_t type, const uint8_t* raw, const uint8_t* previous, size_t length, size_t bpp,
               uint8_t* out);

// How well a filtered row of n bytes (filter-type byte included) is expected
// to compress: -1 when very compressible, else higher is better.
int64_t RowScore(const uint8_t* row, size_t n, int bitsPerPixel);

// Chooses and applies the filter for one row. `mode` is the writer's
// FilterMode; `outputBits` the output bits of the image (1, 4, 8, 24, 32).
// `candidate` is scratch of length + 1 bytes. Returns the row to compress
// (length + 1 bytes): `out` or `candidate`.
const uint8_t* ChooseAndFilterRow(uint32_t mode, int outputBits, int bitsPerPixel, const uint8_t* raw,
                                  const uint8_t* previous, size_t length, uint8_t* out, uint8_t* candidate);

}  // namespace palimora

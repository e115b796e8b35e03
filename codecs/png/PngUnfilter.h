#pragma once
// Undoing the five PNG row filters, one whole row at a time.
#include <cstddef>
#include <cstdint>

namespace palimora {

// Filter-type bytes that open every filtered row.
inline constexpr uint8_t kPngFilterNone = 0;
inline constexpr uint8_t kPngFilterSub = 1;
inline constexpr uint8_t kPngFilterUp = 2;
inline constexpr uint8_t kPngFilterAverage = 3;
inline constexpr uint8_t kPngFilterPaeth = 4;

// Reverses filter `type` on `row` (length bytes, the filter-type byte not
// included) in place. `previous` is the unfiltered row above (all zero for
// the first row of a pass), `bpp` the bytes per complete pixel (1..8).
// Returns false for an unknown filter type, leaving the row as it was.
bool UnfilterRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t length, size_t bpp);

}  // namespace palimora

#pragma once
// Adam7 interlacing: the seven passes and the placement of a pass row's
// converted pixels into their columns of an image row.
#include <cstdint>

namespace palimora {

inline constexpr int kAdam7PassCount = 7;

struct Adam7Pass {
    uint32_t xStart;  // first column, 0..4
    uint32_t xStep;   // column step, 1..8
    uint32_t yStart;  // first row, 0..4
    uint32_t yStep;   // row step, 2..8
};

// Passes 1..7 at indices 0..6.
extern const Adam7Pass kAdam7Passes[kAdam7PassCount];

// Pixels in one row of pass `index` (0..6) of an image `width` pixels wide.
uint32_t Adam7PassColumns(int index, uint32_t width);
// Rows of pass `index` (0..6) of an image `height` rows high.
uint32_t Adam7PassRows(int index, uint32_t height);

// Writes `count` pixels packed in `source` to the columns start, start + step,
// ... of `target`, keeping every other pixel of the target row.
// 1-bit pixels, most significant bit first.
void PlaceBits(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t start,
               uint32_t step);
// 4-bit pixels, high nibble first.
void PlaceNibbles(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t start,
                  uint32_t step);
// Pixels of `bytes` (1, 2 or 3) bytes each.
void PlaceBytes(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t start,
                uint32_t step, uint32_t bytes);

}  // namespace palimora

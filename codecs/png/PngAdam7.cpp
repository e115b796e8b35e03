/*
 * Describes the seven Adam7 passes of PNG interlacing and scatters one decoded pass row into a
 * full image row. Adam7PassColumns and Adam7PassRows size a pass from the table. The Place
 * functions then write each pass pixel to column start + i·step, choosing by pixel width: single
 * bits, nibbles, or whole 1-, 2- or 3-byte pixels. Each Place function rewrites only the bits of
 * the columns it visits, so all passes can be laid into the same target row.
 */
#include "codecs/png/PngAdam7.h"

namespace palimora {

const Adam7Pass kAdam7Passes[kAdam7PassCount] = {
    {0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2},
};

namespace {
// Count of start, start + step, ... below size, in 64 bits so no sum overflows.
uint32_t Positions(uint32_t size, uint32_t start, uint32_t step) {
    // A start at or past the edge leaves the pass empty in this dimension; for example, width 4
    // gets no columns from a pass starting at column 4.
    if (size <= start) return 0;
    // Ceiling division: size 10, start 4, step 8 gives (10 - 4 + 7) / 8 = 1 position, namely 4.
    return static_cast<uint32_t>((static_cast<uint64_t>(size) - start + step - 1) / step);
}
}  // namespace

uint32_t Adam7PassColumns(int index, uint32_t width) {
    const Adam7Pass& p = kAdam7Passes[index];
    return Positions(width, p.xStart, p.xStep);
}

uint32_t Adam7PassRows(int index, uint32_t height) {
    const Adam7Pass& p = kAdam7Passes[index];
    return Positions(height, p.yStart, p.yStep);
}

void PlaceBits(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t start,
               uint32_t step) {
    // The column is kept in 64 bits so start + i·step cannot wrap.
    uint64_t column = start;
    for (uint32_t i = 0; i < count; ++i, column += step) {
        // Source pixel i is bit 7 - (i mod 8) of byte i/8, packed densely.
        unsigned bit = (source[i >> 3] >> (7 - (i & 7))) & 1u;
        uint8_t mask = static_cast<uint8_t>(0x80u >> (column & 7));
        uint8_t& byte = target[column >> 3];
        // Sets or clears just this pixel's bit, leaving pixels placed by other passes intact.
        byte = static_cast<uint8_t>(bit ? (byte | mask) : (byte & ~mask));
    }
}

void PlaceNibbles(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t start,
                  uint32_t step) {
    uint64_t column = start;
    for (uint32_t i = 0; i < count; ++i, column += step) {
        // An even pixel i is the high nibble of byte i/2, an odd one the low nibble.
        unsigned nibble = (i & 1) ? (source[i >> 1] & 0x0Fu) : (source[i >> 1] >> 4);
        uint8_t& byte = target[column >> 1];
        byte = static_cast<uint8_t>((column & 1) ? ((byte & 0xF0u) | nibble)
                                                 : ((byte & 0x0Fu) | (nibble << 4)));
    }
}

void PlaceBytes(const uint8_t* source, uint8_t* target, uint32_t count, uint32_t start,
                uint32_t step, uint32_t bytes) {
    uint8_t* out = target + static_cast<uint64_t>(start) * bytes;
    const uint64_t stride = static_cast<uint64_t>(step) * bytes;
    switch (bytes) {
        case 1:
            for (uint32_t i = 0; i < count; ++i, out += stride) *out = source[i];
            break;
        case 2:
            for (uint32_t i = 0; i < count; ++i, out += stride, source += 2) {
                out[0] = source[0];
                out[1] = source[1];
            }
            break;
        // Any width other than 1 or 2 is copied as 3 bytes.
        default:
            for (uint32_t i = 0; i < count; ++i, out += stride, source += 3) {
                out[0] = source[0];
                out[1] = source[1];
                out[2] = source[2];
            }
            break;
    }
}

}  // namespace palimora

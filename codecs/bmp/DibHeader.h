#pragma once
// The parts of a bitmap file in front of the pixel data: the information
// header (core or any larger size), the bit-field masks and the colour
// table, each read through bounds-checked reads and counted against the
// bytes the file still holds.
#include <cstdint>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {

class TStream;

namespace bmp {

inline constexpr uint32_t kFileHeaderSize = 14;
inline constexpr uint32_t kCoreHeaderSize = 12;
inline constexpr uint32_t kInfoHeaderSize = 40;
// Headers of at least this size carry the red, green and blue masks at
// offsets 40, 44 and 48.
inline constexpr uint32_t kMaskHeaderSize = 52;
inline constexpr uint32_t kMaskBytes = 12;
inline constexpr uint32_t kMaxPaletteEntries = 256;

inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;

// What the header, masks and colour table say, after the filling-in of
// biClrUsed and biSizeImage.
struct DibHeader {
    uint32_t headerSize = 0;     // H as stored: 12 for a core header, else 4 .. the bytes left
    bool core = false;           // 12-byte header with 3-byte colour entries
    int32_t width = 0;           // biWidth, any value (the reader accepts only > 0)
    int32_t height = 0;          // biHeight, any value; negative: rows stored top to bottom
    uint16_t planes = 0;         // biPlanes, any value (the reader accepts only 1)
    uint16_t bitCount = 0;       // biBitCount, any value
    uint32_t compression = 0;    // biCompression, any value
    uint64_t sizeImage = 0;      // biSizeImage; when the file gives 0: the computed size, or
                                 // 2^64-1 (all that remains) for run-length data
    uint32_t colourCount = 0;    // biClrUsed after filling in: 0 .. 2^32-1 entries in the file
    bool hasMasks = false;       // masks came from the file (after a 40-byte header or inside a larger one)
    ChannelMasks masks;          // red, green, blue masks when hasMasks; bits = bitCount
    std::vector<PaletteEntry> palette;  // first min(colourCount, 256) table entries
};

// Reads the DIB from its header size field up to the pixel data. rest is
// the count of bytes the file holds from the stream's position on and is
// decreased by what was consumed.
// A file ending inside the header: EInvalidGraphic "ビットマップイメージが不正です".
// biPlanes other than 1: the same. Short masks or colour table: EReadError.
DibHeader ReadDibHeader(TStream& stream, uint64_t& rest);

// ((width * bits + 31) AND NOT 31) / 8 * |height|, saturated instead of
// wrapping so a later minimum with the file's size stays sound.
uint64_t UncompressedSize(int32_t width, int32_t height, uint16_t bitCount);

}  // namespace bmp
}  // namespace palimora

#pragma once
// Run-length encoded bitmap data (8 and 4 bits per pixel) decoded straight
// into the rows of an image's storage.
#include <cstddef>
#include <cstdint>

namespace palimora::bmp {

enum class RleKind { Rle8, Rle4 };

// Escapes that follow a zero count byte.
inline constexpr uint8_t kRleEscape = 0;
inline constexpr uint8_t kRleEndOfLine = 0;
inline constexpr uint8_t kRleEndOfBitmap = 1;
inline constexpr uint8_t kRleDelta = 2;
// Second bytes from this value on start an absolute run of that many pixels.
inline constexpr uint8_t kRleFirstAbsolute = 3;

// Where the decoded indices go: rows counted from the bottom of the picture,
// as the encoded data counts them.
struct RleTarget {
    uint8_t* bottomRow = nullptr;  // first byte of the picture's bottom row
    ptrdiff_t rowStep = 0;         // bytes from one row to the row above it, either sign
    int32_t width = 0;             // pixels per row, > 0
    int32_t height = 0;            // rows, > 0
};

// Decodes data into the target. Pixels that the data places outside the
// picture are dropped and pixels it never reaches keep their bytes; the
// decoding ends at the end-of-bitmap escape, at the end of the data, or
// once the position has left the top of the picture.
void DecodeRle(RleKind kind, const uint8_t* data, size_t size, const RleTarget& target);

}  // namespace palimora::bmp
